// NUL bytes from senders through the real window across restarts: a loaded
// file ends at its first NUL, so a NUL written as it came would cost every
// later entry at the next save. Each start must find the whole earlier log.
#include "tests/app/widgets/signed_in_window.h"

namespace mrimbot::test {
namespace {

using NulMessagesWindow = TSignedInWindowTest;

TEST_F(NulMessagesWindow, EveryEntrySurvivesTwoRestarts) {
  WriteOperatorFiles();
  CreateAnswers(DbPath(), {});
  const std::string Senders[] = {"user@mail.ru", std::string("us\0er@mail.ru", 13), "user@mail.ru"};
  std::string Inmes, Mess;
  for (const std::string& From : Senders) {
    SCOPED_TRACE(testing::PrintToString(From));
    SignIn();
    // What the last start saved is all there.
    EXPECT_EQ(Window->inmes().Text(), Inmes);
    EXPECT_EQ(Window->mess().Text(), Mess);
    // The two keywords make it a personal message too.
    Exchange(From, std::string("Edit1 Edit2 a\0b", 15), 3);
    ASSERT_TRUE(Window->close());
    Window.reset();
    const std::string NowInmes = Dir.Read("inmes.bhf");
    const std::string NowMess = Dir.Read("mess.bhf");
    EXPECT_EQ(NowInmes.rfind(Inmes, 0), 0u);
    EXPECT_EQ(NowMess.rfind(Mess, 0), 0u);
    EXPECT_EQ(NowInmes.find('\0'), std::string::npos);
    EXPECT_NE(NowInmes.find("Edit1 Edit2 a\\0b\r\n", Inmes.size()), std::string::npos);
    EXPECT_NE(NowMess.find("Edit1 Edit2 a\\0b\r\n", Mess.size()), std::string::npos);
    Inmes = NowInmes;
    Mess = NowMess;
  }
  EXPECT_NE(Inmes.find("us\\0er@mail.ru"), std::string::npos);
  // No copy kept aside: no file ever held a NUL.
  EXPECT_FALSE(Dir.Exists("inmes.bhf.nul"));
}

}  // namespace
}  // namespace mrimbot::test
