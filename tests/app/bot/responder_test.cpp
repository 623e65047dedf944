// The bot's sign-in and auto-responder over the headless platform: what the
// handlers send, log and show, with no window in the way.
#include <QFile>

#include "tests/app/bot/bot_harness.h"

namespace mrimbot::test {
namespace {

void WriteFile(const char* Name, const std::string& Bytes) {
  QFile F(QString::fromLatin1(Name));
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  ASSERT_EQ(F.write(Bytes.data(), static_cast<qint64>(Bytes.size())),
            static_cast<qint64>(Bytes.size()));
}

class Responder : public TBotHarness {
 protected:
  void SetUp() override {
    TBotHarness::SetUp();
    WriteFile("menu.bmf", "1 - prices\r\n");
    WriteFile("inmes.bhf", "");
    WriteFile("mess.bhf", "");
  }
};

TEST_F(Responder, SignInSendsTheAccountAndShowsItsBox) {
  Start();
  ASSERT_TRUE(SignIn());
  EXPECT_EQ(Boxes.Messages(), std::vector<std::string>{ToCp1251(u"Авторизация прошла успешно")});
  const auto Login = Servers.Main.WaitForPacket(mtLogin);
  ASSERT_TRUE(Login.has_value());
  const auto L = DecodeLogin(*Login);
  ASSERT_TRUE(L.has_value());
  EXPECT_EQ(L->Mail, unattended_test::BotMail);
  EXPECT_EQ(L->PassWord, unattended_test::BotPassword);
}

TEST_F(Responder, EachMessageGetsItsAnswerThenTheMenuAndIsLogged) {
  Start({{QStringLiteral("цена"), QStringLiteral("100 руб.")}});
  ASSERT_TRUE(SignIn());
  const std::string Menu = "1 - prices\r\n";
  const std::string Personal = ToCp1251(u"Ваше сообщение будет рассмотренно в ближайшее время!");
  const struct {
    const char* Name;
    std::string Text;
    std::vector<std::string> Replies;
    bool Filed;  // logged as personal too
  } Cases[] = {
      {"answer found", ToCp1251(u"цена"), {ToCp1251(u"100 руб."), Menu}, false},
      {"no answer", "hello", {"", Menu}, false},
      {"both keywords", "Edit1 Edit2 call me", {Personal, "", Menu}, true},
      {"one keyword", "Edit1 call me", {"", Menu}, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string MessBefore = Platform.mess().Text();
    EXPECT_EQ(Exchange("a@mail.ru", C.Text, C.Replies.size()), C.Replies);
    EXPECT_NE(Platform.inmes().Text().rfind(C.Text), std::string::npos);
    EXPECT_EQ(Platform.mess().Text() != MessBefore, C.Filed);
  }
}

TEST_F(Responder, AnErrorEscapingAHandlerEndsOnlyThatHandler) {
  Start();
  EXPECT_FALSE(Form->Guarded([] { throw EBotError("boom"); }));
  EXPECT_FALSE(Form->Guarded([] { throw std::runtime_error("std"); }));
  EXPECT_TRUE(Form->Guarded([] {}));
  EXPECT_EQ(Boxes.Errors(), (std::vector<std::string>{"boom", "std"}));
}

}  // namespace
}  // namespace mrimbot::test
