// Body builders and request decoders of the fake servers, on top of the codec.
#include "tools/fake_mrim/fake_mrim.h"

namespace {

// Collects body fields; the header only tracks DataLen for the codec.
class TBodyWriter {
 public:
  TBodyWriter() { InitHeader(FHeader, 0, 0, 0, "127.0.0.1"); }
  TBodyWriter& UL(uint32_t Value) {
    AppendUL(FHeader, FBody, Value);
    return *this;
  }
  TBodyWriter& LPS(std::string_view Text) {
    AppendLPS(FHeader, FBody, Text);
    return *this;
  }
  TBodyWriter& Field(const TFakeField& F) {
    if (const auto* Value = std::get_if<uint32_t>(&F)) return UL(*Value);
    return LPS(std::get<std::string>(F));
  }
  std::string Take() { return std::move(FBody); }

 private:
  TPacketHeader FHeader;
  std::string FBody;
};

}  // namespace

std::string BuildPacket(uint32_t MsgType, uint32_t Seq, const std::string& Body) {
  TPacketHeader Header;
  InitHeader(Header, Seq, MsgType, 0, "127.0.0.1");
  Header.DataLen = static_cast<uint32_t>(Body.size());
  return EncodePacket(Header, Body);
}

std::string HelloAckBody(uint32_t PingSeconds) {
  return TBodyWriter().UL(PingSeconds).Take();
}
std::string LoginRejBody(std::string_view Reason) {
  return TBodyWriter().LPS(Reason).Take();
}
std::string LogoutBody(uint32_t Reason) {
  return TBodyWriter().UL(Reason).Take();
}

std::string MessageInBody(uint32_t MsgId, uint32_t Flags, std::string_view From,
                          std::string_view Text, std::string_view Third) {
  return TBodyWriter().UL(MsgId).UL(Flags).LPS(From).LPS(Text).LPS(Third).Take();
}

std::string MessageStatusBody(uint32_t Status) {
  return TBodyWriter().UL(Status).Take();
}

std::string UserStatusBody(uint32_t Status, std::string_view EMail) {
  return TBodyWriter().UL(Status).LPS(EMail).Take();
}

std::string MailboxStatusBody(uint32_t Count) {
  return TBodyWriter().UL(Count).Take();
}

std::string NewMailBody(std::string_view Sender, std::string_view Subject, uint32_t TimeStamp,
                        uint32_t MsgNum) {
  return TBodyWriter().LPS(Sender).LPS(Subject).UL(TimeStamp).UL(MsgNum).Take();
}

std::string ConnectionParamsBody(uint32_t PingSeconds) {
  return TBodyWriter().UL(PingSeconds).Take();
}

std::string AddContactAckBody(uint32_t Status, uint32_t ContactId) {
  return TBodyWriter().UL(Status).UL(ContactId).Take();
}

std::string ModifyContactAckBody(uint32_t Status) {
  return TBodyWriter().UL(Status).Take();
}

std::string UserInfoBody(const std::vector<std::pair<std::string, std::string>>& Pairs) {
  TBodyWriter W;
  for (const auto& [Key, Value] : Pairs) W.LPS(Key).LPS(Value);
  return W.Take();
}

std::string ProfileInfoBody(uint32_t Status, uint32_t FieldNum, uint32_t MaxRows,
                            uint32_t ServerTime, const std::vector<std::string>& Names,
                            const std::vector<std::vector<std::string>>& Rows) {
  TBodyWriter W;
  W.UL(Status).UL(FieldNum).UL(MaxRows).UL(ServerTime);
  for (const auto& Name : Names) W.LPS(Name);
  for (const auto& Row : Rows)
    for (const auto& Value : Row) W.LPS(Value);
  return W.Take();
}

std::string ContactListBody(const TFakeContactList& List) {
  TBodyWriter W;
  W.UL(List.Status);
  if (List.Status != 0) return W.Take();
  W.UL(List.GroupCount.value_or(static_cast<uint32_t>(List.Groups.size())))
      .LPS(List.GroupMask)
      .LPS(List.ContactMask);
  for (const auto& G : List.Groups) {
    W.UL(G.Flags).LPS(G.Name);
    for (const auto& F : G.Extra) W.Field(F);
  }
  for (const auto& C : List.Contacts) {
    W.UL(C.Flags).UL(C.GroupId).LPS(C.EMail).LPS(C.Nick).UL(C.Unused).UL(C.Status);
    for (const auto& F : C.Extra) W.Field(F);
  }
  return W.Take();
}

std::string ContactListBody(uint32_t Status, const std::vector<TFakeGroup>& Groups,
                            std::string_view GroupMask, std::string_view ContactMask,
                            const std::vector<TFakeContact>& Contacts) {
  TFakeContactList List;
  List.Status = Status;
  List.GroupMask = GroupMask;
  List.ContactMask = ContactMask;
  List.Groups = Groups;
  List.Contacts = Contacts;
  return ContactListBody(List);
}

TBodyReader::TBodyReader(const TReceivedPacket& Packet)
    : FHeader(Packet.Header), FBody(Packet.Body) {}

uint32_t TBodyReader::UL() {
  bool Whole = false;
  uint32_t Value = ReadUL(FHeader, FBody, FCursor, &Whole);
  FOk = FOk && Whole;
  return Value;
}

std::string TBodyReader::LPS() {
  std::string Text;
  FOk = ReadLPS(FHeader, FBody, FCursor, Text) && FOk;
  return Text;
}

bool TBodyReader::AtEnd() const {
  return FCursor >= FHeader.DataLen;
}

std::optional<TLoginRequest> DecodeLogin(const TReceivedPacket& Packet) {
  if (Packet.Header.MsgType != mtLogin) return std::nullopt;
  TBodyReader R(Packet);
  TLoginRequest L;
  L.Mail = R.LPS();
  L.PassWord = R.LPS();
  L.Status = R.UL();
  L.Agent = R.LPS();
  L.Caption = R.LPS();
  if (!R.Ok()) return std::nullopt;
  return L;
}

std::optional<TTextMessage> DecodeMessage(const TReceivedPacket& Packet) {
  if (Packet.Header.MsgType != mtMessage) return std::nullopt;
  TBodyReader R(Packet);
  TTextMessage M;
  M.Seq = Packet.Header.Seq;
  M.Flags = R.UL();
  M.To = R.LPS();
  M.Text = R.LPS();
  M.Tail = R.LPS();
  if (!R.Ok()) return std::nullopt;
  return M;
}

std::optional<TMessageReceipt> DecodeMessageRecv(const TReceivedPacket& Packet) {
  if (Packet.Header.MsgType != mtMessageRecv) return std::nullopt;
  TBodyReader R(Packet);
  TMessageReceipt M;
  M.HeaderSeq = Packet.Header.Seq;
  M.From = R.LPS();
  M.MsgId = R.UL();
  if (!R.Ok()) return std::nullopt;
  return M;
}
