// Packets that carry lists: contact list with masks, profile search results,
// account information pairs, and the contact operation acknowledgements.
#include <gtest/gtest.h>

#include "tests/client/client_harness.h"

namespace {

// Connects before each test, so that the bodies need only send a packet and compare the events it
// raises.
class ListPackets : public TClientHarness {
 protected:
  void SetUp() override {
    TClientHarness::SetUp();
    ConnectClient();
  }
};

std::string UL(uint32_t V) {
  // Copies the four bytes in the machine's own order; on a little-endian machine UL(6) gives 06 00
  // 00 00.
  return std::string(reinterpret_cast<const char*>(&V), 4);
}
std::string LPS(const std::string& S) {
  return UL(static_cast<uint32_t>(S.size())) + S;
}

TEST_F(ListPackets, ContactListDecodesFixedFieldsAndSkipsByMask) {
  TFakeContactList List;
  List.GroupMask = "ussu";  // one more LPS and one more UL per group
  // After the six fixed fields come an s and a u that must be stepped over, or the next contact
  // would be read from the wrong place. The X has no data in the body, so it must consume nothing.
  List.ContactMask = "uussuusuX";
  // The number in the event is the group's position in the list, 0 or 1, and not the leading 7.
  List.Groups = {{7, "G0", {std::string("skip"), 9u}}, {0, "G1", {std::string(""), 0u}}};
  // The last fixed field gives the status, 3 becoming st2 and 0x80000000 st3. The flags give the
  // other state, 0x1C becoming iv3 and 0x04 iv1. The 5 is read but not reported.
  List.Contacts = {{0x1C, 1, "a@b.ru", "A", 5, 3, {std::string("s"), 4u}},
                   {0x04, 0, "c@b.ru", "C", 0, 0x80000000, {std::string(""), 0u}}};
  EXPECT_EQ(Exchange(mtContactList, ContactListBody(List)),
            (TLines{"StartContactList", "Group 0 G0", "Group 1 G1", "Contact 1 a@b.ru A st2 iv3",
                    "Contact 0 c@b.ru C st3 iv1", "EndContactList"}));
}

TEST_F(ListPackets, ContactListEdgeCases) {
  TFakeContactList Short;  // two-letter masks: fixed fields only
  Short.GroupMask = "us";
  Short.ContactMask = "uussuu";
  Short.Groups = {{0, "G", {}}};
  Short.Contacts = {{0x08, 0, "v@b.ru", "V", 0, 4, {}}};
  TFakeContactList Cut;  // breaks off inside the groups: no contact is read
  // Three groups are announced and one is there, so the contact's bytes are read as the second
  // group: 0 as its first field, then 1000 as a length that exceeds the rest. EndContactList is
  // raised all the same.
  Cut.GroupCount = 3;
  Cut.Groups = {{0, "G0", {}}};
  Cut.Contacts = {{0, 1000, "x@b.ru", "X", 0, 1, {}}};  // 1000 as a name length: no fit
  // A status other than 0 means there is no list at all, so not even the start event is raised.
  TFakeContactList Rejected;
  Rejected.Status = 1;
  Rejected.Groups = {{0, "G", {}}};
  TFakeContactList Empty;
  // In the last case a second contact has its two numbers and its address but no nick. It is left
  // out, while the complete one before it is still reported.
  const struct {
    const char* Name;
    std::string Body;
    TLines Events;
  } Cases[] = {
      {"short masks",
       ContactListBody(Short),
       {"StartContactList", "Group 0 G", "Contact 0 v@b.ru V st0 iv2", "EndContactList"}},
      {"cut in groups", ContactListBody(Cut), {"StartContactList", "Group 0 G0", "EndContactList"}},
      {"status 1", ContactListBody(Rejected), {}},
      {"no groups", ContactListBody(Empty), {"StartContactList", "EndContactList"}},
      {"contact cut short",
       ContactListBody(Short) + UL(0) + UL(0) + LPS("y@b.ru"),
       {"StartContactList", "Group 0 G", "Contact 0 v@b.ru V st0 iv2", "EndContactList"}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Exchange(mtContactList, Case.Body), Case.Events);
  }
}

std::vector<std::string> Row(const std::string& User) {
  // Only cells 0, 1 and 14 get values of their own, since those are the ones the recorded event
  // shows.
  std::vector<std::string> R(15, "v");
  R[0] = User;
  R[1] = "d.ru";
  R[14] = "st";
  return R;
}

TEST_F(ListPackets, ProfileResultsAreCutIntoRowsOfFifteen) {
  const std::vector<std::string> Names15(15, "n");
  const std::vector<std::string> Names20(20, "n");
  // Twenty values for twenty fields: the first fifteen make the one event, and the five left over
  // must not raise another.
  std::vector<std::string> Row20 = Row("w");
  for (int I = 0; I < 5; ++I) Row20.push_back("extra");
  // Status 1 means success here, the opposite of the contact list. The names come before the rows,
  // so a body that ends after three of fifteen names has no row to report, and neither does a row
  // of two values.
  const struct {
    const char* Name;
    std::string Body;
    TLines Events;
  } Cases[] = {
      {"one row",
       ProfileInfoBody(1, 15, 50, 77, Names15, {Row("u")}),
       {"UserFound 1 15 50 77 u d.ru st"}},
      {"two rows",
       ProfileInfoBody(1, 15, 50, 77, Names15, {Row("u"), Row("w")}),
       {"UserFound 1 15 50 77 u d.ru st", "UserFound 1 15 50 77 w d.ru st"}},
      {"twenty fields",
       ProfileInfoBody(1, 20, 1, 2, Names20, {Row20}),
       {"UserFound 1 20 1 2 w d.ru st"}},
      {"no fields", ProfileInfoBody(1, 0, 1, 2, {}, {Row("u")}), {}},
      {"status 0", ProfileInfoBody(0, 15, 1, 2, Names15, {Row("u")}), {}},
      {"names cut short", ProfileInfoBody(1, 15, 1, 2, std::vector<std::string>(3, "n"), {}), {}},
      {"half a row", ProfileInfoBody(1, 15, 1, 2, Names15, {{"u", "d"}}), {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Exchange(mtProfileInfo, Case.Body), Case.Events);
  }
}

TEST_F(ListPackets, UserInfoStopsAtTheFirstIncompletePair) {
  // An empty value still makes a complete pair, so k2 is reported.
  const std::string Pairs = UserInfoBody({{"k1", "v1"}, {"k2", ""}});
  EXPECT_EQ(Exchange(mtUserInfo, Pairs + LPS("lonekey")), (TLines{"KeyRead k1 v1", "KeyRead k2 "}));
  // Two bytes are too few even for a length field. The pairs read before them still count.
  EXPECT_EQ(Exchange(mtUserInfo, Pairs + "\x01\x02"), (TLines{"KeyRead k1 v1", "KeyRead k2 "}));
}

TEST_F(ListPackets, AcknowledgementsPopTheOldestQueuedOperation) {
  // An acknowledgement carries a status, and for additions the new id, but no contact. The address
  // and nick in the events can only come from the queued item.
  const TItemContact Contact{0, 3, "c@b.ru", "Nick"};
  // The cfGroup flag selects the group events, and the group's name travels in the field that
  // otherwise holds the address.
  const TItemContact Group{cfGroup, 0, "Team", ""};
  const struct {
    const char* Name;
    bool Modify;
    TItemContact Item;
    uint32_t Status;
    std::string Event;
  } Cases[] = {
      {"add contact", false, Contact, 0, "AddContact 3 44 c@b.ru Nick"},
      {"add contact error", false, Contact, 2, "AddContactError 3 44 c@b.ru Nick 2"},
      {"add group", false, Group, 0, "AddContactGroup 44 Team"},
      {"add group error", false, Group, 2, "AddContactGroupError 44 Team 2"},
      {"modify contact", true, Contact, 0, "ModifyContact 3 0 c@b.ru Nick"},
      {"modify contact error", true, Contact, 5, "ModifyContactError 3 0 c@b.ru Nick 5"},
      {"modify group", true, Group, 0, "ModifyContactGroup 0 Team"},
      {"modify group error", true, Group, 5, "ModifyContactGroupError 0 Team 5"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Modify) {
      Client->QueueModifyContact(Case.Item);
      EXPECT_EQ(Exchange(mtModifyContactAck, ModifyContactAckBody(Case.Status)),
                TLines{Case.Event});
      // A second acknowledgement finds the queue empty and raises nothing, which shows that the
      // first one removed its item even when it reported an error.
      EXPECT_EQ(Exchange(mtModifyContactAck, ModifyContactAckBody(Case.Status)), TLines{});
    } else {
      Client->QueueAddContact(Case.Item);
      EXPECT_EQ(Exchange(mtAddContactAck, AddContactAckBody(Case.Status, 44)), TLines{Case.Event});
      EXPECT_EQ(Exchange(mtAddContactAck, AddContactAckBody(Case.Status, 44)), TLines{});
    }
  }
  // First in, first out.
  Client->QueueAddContact({0, 1, "first@b.ru", "F"});
  Client->QueueAddContact({0, 2, "second@b.ru", "S"});
  // Nothing in the packet names a contact, so only the order of queueing can pick the first one.
  // The second stays queued.
  EXPECT_EQ(Exchange(mtAddContactAck, AddContactAckBody(0, 9)),
            TLines{"AddContact 1 9 first@b.ru F"});
}

}  // namespace
