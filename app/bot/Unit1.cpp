#include "app/bot/Unit1.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>

#include <array>
#include <exception>
#include <utility>

#include "app/files/cp1251.h"
#include "app/files/operator_files.h"
#include "client/main_thread_call.h"

namespace mrimbot {

namespace {

Q_LOGGING_CATEGORY(lcForm, "mrimbot.app")

// The logs' places in OperatorFiles.
constexpr std::size_t InmesBox = 1;
constexpr std::size_t MessBox = 2;
static_assert(std::string_view(OperatorFiles[InmesBox].Name) == InmesFileName &&
              std::string_view(OperatorFiles[MessBox].Name) == MessFileName);

// The bot's own texts, encoded once.
#define MRIMBOT_TEXT(Name, Literal)                                  \
  const std::string& Name() {                                        \
    static const std::string Bytes = ToCp1251(QStringView(Literal)); \
    return Bytes;                                                    \
  }
MRIMBOT_TEXT(TextPersonalFrom, u"Личное сообщение от ")
MRIMBOT_TEXT(TextRequestFrom, u"Запрос от ")

// The status bar's note on an answered message: which stage found it.
QString TextAnsweredBy(const TMatchResult& Match) {
  switch (Match.Stage) {
    case TMatchStage::Exact:
      return QCoreApplication::translate("Bot", "Answered by the exact text");
    case TMatchStage::Normalized:
      return QCoreApplication::translate("Bot",
                                         "Answered by the text, ignoring case and punctuation");
    case TMatchStage::Rule:
      return QCoreApplication::translate("Bot", "Answered by rule %1")
          .arg(Match.Rule ? Match.Rule->Id : 0);
    case TMatchStage::FullText:
      return QCoreApplication::translate("Bot", "Answered by the words (score %1)")
          .arg(Match.Score, 0, 'f', 2);
    case TMatchStage::None:
      break;
  }
  return {};
}

// Said once each time otvets is found changed behind the index's back.
QString TextIndexStale() {
  return QCoreApplication::translate("Bot",
                                     "The answers index is out of date: answering by the exact "
                                     "text and rules only. Run \"%1\"")
      .arg(QLatin1String(ReindexCommand));
}

MRIMBOT_TEXT(TextPersonalReply, u"Ваше сообщение будет рассмотренно в ближайшее время!")
MRIMBOT_TEXT(TextMale, u"мужской")
MRIMBOT_TEXT(TextFemale, u"женский")
MRIMBOT_TEXT(TextUnknownSex, u"неизвестно")
#undef MRIMBOT_TEXT

// The local date and time of now as a log entry writes it. Asking for the
// local time costs a time zone lookup (a stat of the zone file) each time;
// the shown text changes at most once per second of clock time, so the zone
// is consulted once per second.
std::string NowLogDateTime() {
  thread_local qint64 LastSecond = -1;
  thread_local std::string Text;
  const qint64 Second = QDateTime::currentSecsSinceEpoch();
  if (Second != LastSecond) {
    Text = FormatLogDateTime(QDateTime::fromSecsSinceEpoch(Second));
    LastSecond = Second;
  }
  return Text;
}

// A log entry: the heading with the local date and time, then the text.
std::string LogEntry(const std::string& Heading, const std::string& From, const std::string& Text) {
  return Heading + From + " " + NowLogDateTime() + "\r\n" + Text + "\r\n";
}

// The time format without its time zone part: the log shows local time only.
QString WithoutTimeZone(const QString& Format) {
  QString Result;
  bool Quoted = false;
  for (const QChar C : Format) {
    if (C == u'\'') Quoted = !Quoted;
    if (!Quoted && C == u't') continue;
    Result += C;
  }
  return Result.trimmed();
}

std::string ExceptionText(std::exception_ptr Error) {
  try {
    std::rethrow_exception(std::move(Error));
  } catch (const EBotError& E) {
    return E.Message();
  } catch (const std::exception& E) {
    return ToCp1251(QString::fromLocal8Bit(E.what()));
  } catch (...) {
    return ToCp1251(QCoreApplication::translate("Bot", "Unknown error"));
  }
}

}  // namespace

std::vector<std::string_view> SplitWords(std::string_view Text, std::size_t MaxWords) {
  // Spaces count as line breaks, so a word ends at a space, CR or LF.
  const std::size_t Nul = Text.find('\0');
  if (Nul != std::string_view::npos) Text = Text.substr(0, Nul);
  std::vector<std::string_view> Words;
  std::size_t Start = 0;
  while (Start < Text.size() && Words.size() < MaxWords) {
    std::size_t End = Start;
    while (End < Text.size() && Text[End] != ' ' && Text[End] != '\r' && Text[End] != '\n') ++End;
    Words.push_back(Text.substr(Start, End - Start));
    if (End == Text.size()) break;
    // A space or an LF is one break, and so is CR LF or a lone CR.
    Start = End + ((Text[End] == '\r' && End + 1 < Text.size() && Text[End + 1] == '\n') ? 2 : 1);
  }
  return Words;
}

std::string FormatLogDateTime(const QDateTime& When) {
  // An entry is written for every message, but the text changes once a
  // second: the last second's text is kept, keyed by the local date and
  // time it shows.
  struct TLast {
    QDate Date;
    int Second = -1;
    std::string Text;
  };
  thread_local TLast Last;
  const QDate Date = When.date();
  const QTime Time = When.time();
  const int Second = Time.isValid() ? Time.msecsSinceStartOfDay() / 1000 : -1;
  if (Second >= 0 && Second == Last.Second && Date == Last.Date) return Last.Text;

  const QLocale Locale = QLocale::system();
  QString Result = Locale.toString(Date, QLocale::ShortFormat);
  if (Time.hour() != 0 || Time.minute() != 0 || Time.second() != 0) {
    Result += u' ';
    Result += Locale.toString(Time, WithoutTimeZone(Locale.timeFormat(QLocale::LongFormat)));
  }
  Last = {Date, Second, ToCp1251(Result)};
  return Last.Text;
}

TForm1::TForm1(IFormPlatform& Platform, const TSettings& Settings, QObject* Parent)
    : QObject(Parent),
      MailClient1(this),
      Query1(Settings.Database, this),
      Matcher1(Settings.Database, Settings.Answers),
      FPlatform(Platform),
      FDialogs(Platform.Dialogs()),
      FSignIn(MailClient1, TcpClient1, Platform, FDialogs),
      FBoxes(Platform, FDialogs, Settings) {
  const std::string RedirectHost = ToCp1251(Settings.Redirect.Host);
  MailClient1.MRIMHost = RedirectHost;
  MailClient1.Host = RedirectHost;
  MailClient1.MRIMPort = Settings.Redirect.Port;
  MailClient1.Port = Settings.Redirect.Port;
  MailClient1.PrintInterval = Settings.Client.PrintIntervalMs;
  MailClient1.SendMessageRecvOk = true;
  MailClient1.MaxBodyLen = static_cast<uint32_t>(Settings.Client.MaxPacketBytes);
  MailClient1.RecvTimeoutMs = Settings.Client.RecvTimeoutMs;
  MailClient1.SignInTimeoutMs = Settings.Client.SignInTimeoutMs;

  TcpClient1.RemoteHost = RedirectHost;
  TcpClient1.RemotePort = std::to_string(Settings.Redirect.Port);
  TcpClient1.TimeoutMs = Settings.Redirect.TimeoutMs;

  FPlatform.EdLogin().SetText(ToCp1251(Settings.Account.Login));
  FPlatform.EdPassword().SetText(ToCp1251(Settings.Account.Password));

  Wire();
  // A hand-off's messages are looked up together where the database allows
  // it (PostgreSQL); elsewhere the component is spared reading them twice.
  if (Settings.Database.Driver == QLatin1String("QPSQL"))
    MailClient1.OnMessagesAhead = [this](QObject*, const std::vector<std::string_view>& Texts) {
      Guarded([&] { Matcher1.Ahead(Texts); });
    };
}

TForm1::~TForm1() {
  // Nothing may write the journals while the rest goes (FBoxes ends them).
  MailClient1.OnBeforeSend = {};
  SetHandlerExceptionHook({});
}

bool TForm1::OpenQuery(QString* Error) {
  Query1.Close();
  Query1.SetSQL(QString::fromLatin1(StartSql));
  return Query1.Open(Error) && OpenMatcher(Error);
}

bool TForm1::OpenStore(QString* Error) {
  return OpenMatcher(Error);
}

bool TForm1::OpenMatcher(QString* Error) {
  QString Why;
  if (Matcher1.Open(Why)) return true;
  if (Error != nullptr) *Error = Why;
  return false;
}

void TForm1::Wire() {
  FPlatform.SetOnCreate([this] { Guarded([this] { FormCreate(this); }); });
  FPlatform.SetOnClose([this](TCloseAction& Action) {
    if (!Guarded([&] { FormClose(this, Action); })) Action = TCloseAction::caNone;
  });
  FPlatform.Button3().SetOnClick([this] {
    FSignIn.SetAutomatic(false);
    Guarded([this] { Button3Click(this); });
  });
  FPlatform.Button1().SetOnClick([this] { Guarded([this] { Button1Click(this); }); });

  MailClient1.OnRequestHost = [this](QObject* Sender) {
    Guarded([&] { MailClient1RequestHost(Sender); });
  };
  MailClient1.OnConnect = [this](QObject* Sender) { Guarded([&] { MailClient1Connect(Sender); }); };
  MailClient1.OnHello = [this](QObject* Sender) { Guarded([&] { MailClient1Hello(Sender); }); };
  MailClient1.OnEndRequestContactList = [this](QObject* Sender) {
    Guarded([&] { MailClient1EndRequestContactList(Sender); });
  };
  MailClient1.OnMessage = [this](QObject* Sender, uint32_t MsgID, const std::string& From,
                                 const std::string& Text, bool IsRTF) {
    Guarded([&] { MailClient1Message(Sender, MsgID, From, Text, IsRTF); });
  };
  MailClient1.OnContact = [this](QObject* Sender, uint32_t GroupID, const std::string& EMail,
                                 const std::string& Nick, TStatusClient Status,
                                 TInvisStateClient InvisState) {
    Guarded([&] { MailClient1Contact(Sender, GroupID, EMail, Nick, Status, InvisState); });
  };
  MailClient1.OnUserFound = [this](QObject* Sender, const TUserFoundInfo& Info) {
    Guarded([&] { MailClient1UserFound(Sender, Info); });
  };
  // The status panel follows every way the main connection ends.
  MailClient1.OnDisconnect = [this](QObject* Sender) {
    Guarded([&] { MailClient1Disconnect(Sender); });
  };
  MailClient1.OnErrorAuthorize = [this](QObject* Sender, const std::string& Reason) {
    Guarded([&] { MailClient1ErrorAuthorize(Sender, Reason); });
  };
  MailClient1.OnLogOut = [this](QObject* Sender, uint32_t Reason) {
    Guarded([&] { MailClient1LogOut(Sender, Reason); });
  };
  MailClient1.OnError = [this](QObject* Sender) { Guarded([&] { MailClient1Error(Sender); }); };
  connect(&MailClient1, &TMailClient::AfterSearchEnded, this,
          [this](QObject*, uint32_t Status, int Profiles) {
            Guarded([&] { SearchEnded(Status, Profiles); });
          });

  // A message is on disk before its receipt or its answer goes out; one
  // that causes no request is written before the loop waits again.
  MailClient1.OnBeforeSend = [this](QObject*) { FlushJournals(); };
  if (QAbstractEventDispatcher* Loop = QAbstractEventDispatcher::instance())
    connect(Loop, &QAbstractEventDispatcher::aboutToBlock, this, &TForm1::FlushJournals);

  SetHandlerExceptionHook([this](std::exception_ptr Error) { ShowException(std::move(Error)); });
  // A box waits for the operator: the requests a handler made before it must
  // not wait with it.
  FDialogs.SetBeforeBox([this] { MailClient1.FlushSends(); });
}

bool TForm1::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
    return true;
  } catch (...) {
    ShowException(std::current_exception());
    return false;
  }
}

void TForm1::ShowException(std::exception_ptr Error) {
  const std::string Text = ExceptionText(std::move(Error));
  // A box that cannot be shown must not take the program down with it.
  try {
    FDialogs.ShowError(Text);
  } catch (...) {
    qCWarning(lcForm) << "error box failed";
  }
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

void TForm1::FormCreate(QObject* /*Sender*/) {
  FBoxes.Load(FLoadEachFile);
}

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) {
  if (FStopping) {
    SaveForStop();
    return;
  }
  FBoxes.SaveForClose();
}

bool TForm1::SaveBox(std::size_t I, QString& Error) {
  return FBoxes.SaveBox(I, Error);
}

void TForm1::SaveInBackground(TSaveResult Result) {
  FBoxes.SaveInBackground(std::move(Result));
}

void TForm1::FinishBackgroundSave() {
  FBoxes.FinishBackgroundSave();
}

bool TForm1::SaveForStop() {
  return FBoxes.SaveForStop();
}

void TForm1::FlushJournals() {
  FBoxes.FlushJournals();
}

// ---------------------------------------------------------------------------
// Sign-in

void TForm1::Button3Click(QObject* /*Sender*/) {
  FSignIn.Press();
}

bool TForm1::SignInAutomatically() {
  // The operator's own sign-in is waiting for its redirect query: it stays
  // the operator's, with its box, and this one counts as not started, so a
  // later try is still due should that one fail without a connection.
  // The same once it has asked and is connecting: the client does not show
  // a connection until its worker has opened the socket, and a try falling
  // due in that gap would take the sign-in over and drop the operator's box.
  if (FSignIn.Waiting() || FSignIn.OperatorsUnderWay()) return false;
  FSignIn.SetAutomatic(true);
  try {
    Button3Click(this);
    return true;
  } catch (...) {
    FSignIn.ReportRaised(ExceptionText(std::current_exception()));
    return false;
  }
}

void TForm1::MailClient1RequestHost(QObject* /*Sender*/) {
  FSignIn.RequestHost();
}

void TForm1::MailClient1Connect(QObject* /*Sender*/) {
  FSignIn.Connected();
}

void TForm1::MailClient1Hello(QObject* /*Sender*/) {
  FSignIn.Hello();
}

void TForm1::MailClient1EndRequestContactList(QObject* /*Sender*/) {
  FSignIn.ContactListEnded();
}

void TForm1::MailClient1Disconnect(QObject* /*Sender*/) {
  FSignIn.Disconnected();
}

void TForm1::MailClient1ErrorAuthorize(QObject* /*Sender*/, const std::string& Reason) {
  FSignIn.Rejected(Reason);
}

void TForm1::MailClient1LogOut(QObject* /*Sender*/, uint32_t /*Reason*/) {
  FSignIn.LoggedOut();
}

void TForm1::MailClient1Error(QObject* /*Sender*/) {
  FSignIn.Failed();
}

// ---------------------------------------------------------------------------
// Auto-responder

void TForm1::MailClient1Message(QObject* /*Sender*/, uint32_t /*MsgID*/, const std::string& From,
                                const std::string& Text, bool /*IsRTF*/) {
  // Decided before anything goes out; a message not answered is still
  // logged in full below.
  const bool Answering = !FReplyFilter || FReplyFilter(From);
  const std::vector<std::string_view> Words = SplitWords(Text, 2);
  bool Personal = false;
  if (!Words.empty() && Words[0] == FPlatform.Edit1().Text())
    Personal = Words.size() >= 2 && Words[1] == FPlatform.Edit2().Text();

  if (Personal) {
    FBoxes.AppendLog(MessBox, LogEntry(TextPersonalFrom(), From, Text));
    if (Answering) MailClient1.SendTextMessage(From, TextPersonalReply());
  }
  FBoxes.AppendLog(InmesBox, LogEntry(TextRequestFrom(), From, Text));
  if (!Answering) return;

  TMatchResult Match;
  QString Error;
  const bool Looked = Matcher1.Match(Text, Match, &Error);
  const bool Found = Looked && Match.Stage != TMatchStage::None;
  if (!Looked) {
    // No box here: a modal box would stop the bot reading its connection.
    // The message is answered as if nothing matched; the next one tries the
    // store again.
    if (FLookupsFailed++ == 0) {
      qCWarning(lcForm).noquote() << QCoreApplication::translate(
                                         "Bot",
                                         "answer lookups fail; messages are answered without the "
                                         "database until it answers:")
                                  << Error;
      FPlatform.StatusBar1().ShowTemporaryMessage(
          ToCp1251(QCoreApplication::translate("Bot", "Answers database error: %1").arg(Error)));
    }
    Match.OtvetCp1251.clear();
  } else if (FLookupsFailed > 0) {
    qCInfo(lcForm).noquote() << QCoreApplication::translate(
                                    "Bot",
                                    "answer lookups work again; %1 message(s) were answered "
                                    "without the database")
                                    .arg(FLookupsFailed);
    FLookupsFailed = 0;
  }
  // The answers page follows the lookup: the row that answered, or none.
  const bool RowAnswered = Found && Match.Stage != TMatchStage::Rule;
  Query1.ShowAnsweredRow(
      RowAnswered && Match.Stage != TMatchStage::Exact ? Match.Inmess : FromCp1251(Text),
      RowAnswered);
  // The operator hears once that the index stopped answering, and why.
  bool ToldStale = false;
  if (Looked && Matcher1.IndexStale() != FIndexStaleTold) {
    FIndexStaleTold = Matcher1.IndexStale();
    ToldStale = FIndexStaleTold;
    if (ToldStale)
      FPlatform.StatusBar1().ShowNotice(TNoticeLevel::Warning, ToCp1251(TextIndexStale()), {});
  }
  if (Looked && !ToldStale && Match.Stage != TMatchStage::None &&
      Matcher1.Mode() != TMatchMode::Exact) {
    // Which stage answered, so the operator can see why; in exact mode
    // there is only one.
    TAnsweredNotice& N = FAnsweredNotice;
    const qint64 Rule = Match.Rule ? Match.Rule->Id : 0;
    if (N.Text.empty() || N.Stage != Match.Stage || N.Score != Match.Score || N.Rule != Rule) {
      N = {Match.Stage, Match.Score, Rule, ToCp1251(TextAnsweredBy(Match)),
           QCoreApplication::translate("Bot", "answered by stage %1 (score %2)")
               .arg(MatchStageName(Match.Stage))
               .arg(Match.Score, 0, 'f', 3)
               .toStdString()};
    }
    FPlatform.StatusBar1().ShowNotice(TNoticeLevel::Info, N.Text, N.LogText);
  }
  MailClient1.SendTextMessage(From, Match.OtvetCp1251);
  MailClient1.SendTextMessage(From, FPlatform.menu1().Text());
  if (OnAnswered) OnAnswered(From, Text, Found, Personal);
}

// ---------------------------------------------------------------------------
// Contacts and profiles

void TForm1::MailClient1Contact(QObject* /*Sender*/, uint32_t GroupID, const std::string& EMail,
                                const std::string& Nick, TStatusClient /*Status*/,
                                TInvisStateClient /*InvisState*/) {
  IListView& List = FPlatform.lv();
  const std::string Group = std::to_string(GroupID);
  // Every row with this caption is updated in place; without one, a row is
  // appended.
  const int Count = List.Count();
  if (Count < FContactRowsSeen) {  // the list was emptied meanwhile
    FContactRows.clear();
    FContactRowsSeen = 0;
  }
  for (; FContactRowsSeen < Count; ++FContactRowsSeen)
    FContactRows[List.Caption(FContactRowsSeen)].push_back(FContactRowsSeen);
  const auto Rows = FContactRows.find(EMail);
  if (Rows != FContactRows.end()) {
    for (const int I : Rows->second) {
      List.SetCaption(I, EMail);
      List.PutSubItem(I, 0, Nick);
      List.PutSubItem(I, 1, Group);
    }
  } else {
    const int Index = List.Append(EMail);
    List.AppendSubItem(Index, Nick);
    List.AppendSubItem(Index, Group);
  }
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  FSearched = FPlatform.Edit3().Text();
  MailClient1.SearchUser(FSearched, false);
}

void TForm1::SearchEnded(uint32_t Status, int Profiles) {
  if (Profiles > 0) return;
  // The labels keep the last profile; the operator is told this search
  // found nobody.
  const QString Who = FromCp1251(FSearched).left(100);
  FPlatform.StatusBar1().ShowTemporaryMessage(
      ToCp1251(Status == 1 || Status == 0
                   ? QCoreApplication::translate("Bot", "No profile found for %1").arg(Who)
                   : QCoreApplication::translate(
                         "Bot", "The profile search for %1 failed (server status %2)")
                         .arg(Who)
                         .arg(Status)));
}

void TForm1::MailClient1UserFound(QObject* /*Sender*/, const TUserFoundInfo& Info) {
  std::string Sex;
  if (Info.Sex == "1")
    Sex = TextMale();
  else if (Info.Sex == "2")
    Sex = TextFemale();
  else
    Sex = TextUnknownSex();

  const std::array<std::pair<int, const std::string*>, 14> Fields{{
      {16, &Info.User},
      {17, &Info.Domain},
      {18, &Info.Nickname},
      {19, &Info.FistName},
      {20, &Info.LastName},
      {21, &Sex},
      {22, &Info.Birth_Day},
      {23, &Info.IDCity},
      {24, &Info.Location},
      {26, &Info.BirthMonth},
      {27, &Info.BirthDay},
      {28, &Info.IDCountry},
      {29, &Info.Phone},
      {30, &Info.mrim_Status},
  }};
  for (const auto& [Number, Value] : Fields)
    if (ILabel* L = FPlatform.Label(Number)) L->SetText(*Value);
}

}  // namespace mrimbot
