/*
 * Builds two answer bodies from fixed tables: the contact list and the reply to a profile search.
 * Texts are kept here in UTF-8 and turned into Windows-1251 while a body is built; addresses,
 * digits and dates are ASCII, the same bytes in both, and go in as they are. Nothing links the two
 * tables, so a new contact needs a profile entry as well before a search can find it.
 */
#include "tools/mrim-sim/demo_contacts.h"

#include <vector>

#include "tools/fake_mrim/fake_mrim.h"
#include "tools/mrim-sim/cp1251_text.h"

std::string DemoContactListBody() {
  TFakeContactList List;
  List.Groups = {{0, Utf8ToCp1251("Друзья"), {}}, {0, Utf8ToCp1251("Работа"), {}}};
  List.Contacts = {
      {0, 0, "ivan@mail.ru", Utf8ToCp1251("Иван Петров"), 0, kStatusWireValues[1], {}},
      {0, 0, "maria@inbox.ru", Utf8ToCp1251("Мария"), 0, kStatusWireValues[2], {}},
      {0x4, 1, "alexey@bk.ru", Utf8ToCp1251("Алексей Смирнов"), 0, kStatusWireValues[1], {}},
      {0, 1, "olga@list.ru", Utf8ToCp1251("Ольга"), 0, kStatusWireValues[0], {}},
  };
  return ContactListBody(List);
}

namespace {

// Month and Day carry no leading zero and must not be empty: the date is padded by looking at
// their second character.
struct TDemoProfile {
  const char* User;
  const char* Domain;
  const char* Nickname;
  const char* FirstName;
  const char* LastName;
  const char* Sex;  // "1" male, "2" female
  const char* BirthYear;
  const char* Month;
  const char* Day;
  const char* City;
  const char* Phone;
};

// The fields of a profile row, in the order the rows carry them.
const std::vector<std::string> ProfileFieldNames = {
    "Username", "Domain", "Nickname", "FirstName", "LastName",   "Sex",   "Birthday",   "City_id",
    "Location", "Zodiac", "BMonth",   "BDay",      "Country_id", "Phone", "mrim_status"};

constexpr TDemoProfile DemoProfiles[] = {
    {"demo", "mail.ru", "Демо", "Дмитрий", "Демидов", "1", "1990", "5", "17", "Москва",
     "+7 495 000-00-01"},
    {"ivan", "mail.ru", "Иван Петров", "Иван", "Петров", "1", "1985", "4", "12", "Москва",
     "+7 495 000-00-02"},
    {"maria", "inbox.ru", "Мария", "Мария", "Соколова", "2", "1992", "9", "3", "Санкт-Петербург",
     "+7 812 000-00-03"},
    {"alexey", "bk.ru", "Алексей Смирнов", "Алексей", "Смирнов", "1", "1979", "1", "28",
     "Новосибирск", ""},
    {"olga", "list.ru", "Ольга", "Ольга", "Кузнецова", "2", "1998", "12", "31", "Казань",
     "+7 843 000-00-05"},
};

}  // namespace

std::string DemoProfileBody(const std::string& User, const std::string& Domain, bool& Found) {
  for (const TDemoProfile& P : DemoProfiles) {
    // Both parts must match exactly, case included: "Ivan" at mail.ru finds nothing.
    if (User != P.User || Domain != P.Domain) continue;
    Found = true;
    // A one-digit month or day has its terminator at index 1 and gets a "0" in front: "1992", "9",
    // "3" give 1992-09-03, while "12" stays as it is.
    const std::string Date = std::string(P.BirthYear) + "-" + (P.Month[1] ? "" : "0") + P.Month +
                             "-" + (P.Day[1] ? "" : "0") + P.Day;
    // Values are matched to ProfileFieldNames by position alone, so a field added or moved there
    // needs the same change here. Month and day appear twice: padded inside the date, and bare in
    // BMonth and BDay.
    const std::vector<std::string> Row = {P.User,
                                          P.Domain,
                                          Utf8ToCp1251(P.Nickname),
                                          Utf8ToCp1251(P.FirstName),
                                          Utf8ToCp1251(P.LastName),
                                          P.Sex,
                                          Date,
                                          "0",
                                          Utf8ToCp1251(P.City),
                                          "0",
                                          P.Month,
                                          P.Day,
                                          "24",
                                          P.Phone,
                                          "1"};
    return ProfileInfoBody(1, static_cast<uint32_t>(ProfileFieldNames.size()), 1, 0,
                           ProfileFieldNames, {Row});
  }
  Found = false;
  return ProfileInfoBody(0, 0, 0, 0, {}, {});
}
