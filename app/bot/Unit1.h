#pragma once

// TForm1: the bot. It owns the client component, the redirect query's TCP
// client and the answers query, and its handlers drive the sign-in, answer
// every incoming message, fill the contacts page and show profiles. It
// reaches the window only through the platform layer, so the same handlers
// run under the Qt Widgets window and without one.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/answers/answer_store.h"
#include "app/bot/bot_error.h"
#include "app/bot/operator_boxes.h"
#include "app/bot/platform.h"
#include "app/bot/sign_in.h"
#include "app/matching/answer_matcher.h"
#include "app/settings/settings.h"
#include "app/signin/tcp_client.h"
#include "client/mail_client.h"

namespace mrimbot {

// The words of a message: spaces become line breaks, then the text is cut
// into lines at CR LF, lone CR or lone LF, stopping at the first NUL. A break
// at the very end starts no further line. At most MaxWords are returned.
std::vector<std::string_view> SplitWords(std::string_view Text, std::size_t MaxWords);

// Local date and time as the log entries write them: the system's short date,
// then a space and the long time format (without its time zone), the time
// left out at exactly midnight.
std::string FormatLogDateTime(const QDateTime& When);

class TForm1 : public QObject {
  Q_OBJECT
 public:
  // Creates and configures the components from the settings; installs the
  // wiring to the controls and events. Query1 is not opened yet: OpenQuery().
  TForm1(IFormPlatform& Platform, const TSettings& Settings, QObject* Parent = nullptr);
  ~TForm1() override;

  // The last step of the window's creation: opens Query1 with the whole
  // answers table, and the matcher's index in the modes that need one. False
  // (with the reason) means the program cannot run.
  bool OpenQuery(QString* Error);
  // The same check without a window: only the matcher opens (its lookup,
  // and its index in the modes that need one), so a program with no page to
  // show reads none of the table at start.
  bool OpenStore(QString* Error);

  // Opens the matcher: its lookup, and its index in the modes that need one.
  bool OpenMatcher(QString* Error);

  TMailClient MailClient1;
  TTcpClient TcpClient1;
  // The answers page's query; it shows the row that answered each message.
  TQuery Query1;
  // The lookup behind the auto-responder: the exact lookup, then the
  // further stages of [answers] match, on a connection of its own.
  TAnswerMatcher Matcher1;

  // Handlers, as wired in the constructor.
  void FormCreate(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void Button3Click(QObject* Sender);
  void Button1Click(QObject* Sender);
  void MailClient1RequestHost(QObject* Sender);
  void MailClient1Connect(QObject* Sender);
  void MailClient1Hello(QObject* Sender);
  void MailClient1EndRequestContactList(QObject* Sender);
  void MailClient1Message(QObject* Sender, uint32_t MsgID, const std::string& From,
                          const std::string& Text, bool IsRTF);
  void MailClient1Contact(QObject* Sender, uint32_t GroupID, const std::string& EMail,
                          const std::string& Nick, TStatusClient Status,
                          TInvisStateClient InvisState);
  void MailClient1UserFound(QObject* Sender, const TUserFoundInfo& Info);
  // After each search result: says so when it held no profile.
  void SearchEnded(uint32_t Status, int Profiles);
  void MailClient1Disconnect(QObject* Sender);
  void MailClient1ErrorAuthorize(QObject* Sender, const std::string& Reason);
  void MailClient1LogOut(QObject* Sender, uint32_t Reason);
  void MailClient1Error(QObject* Sender);

  // A sign-in nobody pressed the button for (the reconnector's, the
  // service's): the same steps as Button3Click, but its success and its
  // failure go to the status bar, never to a box. False when it failed at
  // once (the reason has been reported) or did not start because the
  // operator's own sign-in is under way.
  bool SignInAutomatically();

  TConnectionState ConnectionState() const { return FSignIn.State(); }

  // Asked for each incoming message before anything is sent: false keeps
  // the message from being answered (it is still logged). Unset: every
  // message is answered.
  void SetReplyFilter(std::function<bool(const std::string& From)> Filter) {
    FReplyFilter = std::move(Filter);
  }

  // Told of every message the auto-responder has answered: the sender and
  // the text (Windows-1251), whether the answers table held an answer, and
  // whether the message was filed as personal.
  std::function<void(const std::string& From, const std::string& Text, bool Found, bool Personal)>
      OnAnswered;

  // The service loads each operator file on its own and goes on past one
  // that fails; the window stops at the first (the files after it keep
  // their bytes, since a box whose file was not loaded never replaces it).
  void SetLoadEachFile(bool Each) { FLoadEachFile = Each; }
  // Set when the program must end (SIGTERM, the session's end): the close
  // then saves with SaveForStop() and is never refused.
  void SetStopping(bool Stopping) { FStopping = Stopping; }
  bool Stopping() const { return FStopping; }

  // Saves box I (in OperatorFiles order) the way its load allows; false
  // with the reason in Error.
  bool SaveBox(std::size_t I, QString& Error);
  // Saves all three boxes for a stop that cannot wait: the text of a box
  // whose file cannot be written goes to a recovery file, and the log says
  // where. False when a file was not written in place.
  bool SaveForStop();
  TOperatorFileKeepers& FileKeepers() { return FBoxes.FileKeepers(); }
  // The periodic save: writes the three boxes on another thread, only what
  // was appended where the file is as last written, so a long log costs
  // the main thread next to nothing. A round still writing is left to
  // finish (nothing new starts). Result hears of each box once written.
  using TSaveResult = TOperatorBoxes::TSaveResult;
  void SaveInBackground(TSaveResult Result);
  // Waits for a round of SaveInBackground and reports it; every save on
  // the main thread does this first.
  void FinishBackgroundSave();

  // The crash journals of the two logs (null for the menu and when off).
  const TPageJournal* Journal(std::size_t I) const { return FBoxes.Journal(I); }
  // Writes what the logs gained since the last call to their journals; runs
  // before any request goes out, so a message is on disk before its answer.
  void FlushJournals();

  // Runs Handler and shows whatever escapes it in the error box; false when
  // something escaped.
  bool Guarded(const std::function<void()>& Handler);
  // Shows an escaped exception in the error box.
  void ShowException(std::exception_ptr Error);

 private:
  void Wire();

  IFormPlatform& FPlatform;
  TDialogSeam FDialogs;
  TSignIn FSignIn;
  TOperatorBoxes FBoxes;
  bool FLoadEachFile = false;
  bool FStopping = false;
  bool FIndexStaleTold = false;  // the operator was told the answers index is stale
  // Messages answered without the database since its lookups began to fail:
  // an outage is one warning and one line when it ends, not one per message.
  long long FLookupsFailed = 0;
  // The last "answered by" notice, as shown and as logged: most messages
  // are answered by the same stage as the one before.
  struct TAnsweredNotice {
    TMatchStage Stage = TMatchStage::None;
    double Score = 0;
    qint64 Rule = 0;
    std::string Text, LogText;
  } FAnsweredNotice;
  std::string FSearched;  // the address of the last search, Windows-1251
  std::function<bool(const std::string&)> FReplyFilter;
  // Rows of lv by caption, beside the list view: a long contact list would
  // otherwise scan (and copy) every caption for each contact. Rows appended
  // by anyone else are taken in before each lookup.
  std::unordered_map<std::string, std::vector<int>> FContactRows;
  int FContactRowsSeen = 0;
};

}  // namespace mrimbot
