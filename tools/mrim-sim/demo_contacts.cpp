#include "tools/mrim-sim/demo_contacts.h"

#include "tests/support/fake_mrim.h"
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
