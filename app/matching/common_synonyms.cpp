#include "app/matching/common_synonyms.h"

#include <algorithm>

#include "app/matching/stemmer.h"

namespace mrimbot {
namespace {

// Only words a customer uses for the same thing. A phrase whose stop words
// leave one common word alone («забрать сам» is «забрать») would join that
// word everywhere, so phrases keep a word of their own.
// A long group goes on over two lines: a literal joined on purpose.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
const char16_t* const CommonGroupTexts[] = {
    u"цена|стоимость|сколько стоит|сколько стоят|почём|прайс|расценки",
    u"скидка|акция|скидочка|распродажа",
    u"возврат|вернуть|возвратить|вернуть деньги",
    u"оплатить картой|оплата картой|безнал|безналичный расчёт|безналичная оплата|терминал",
    u"наличные|наличка|кэш",
    u"часы работы|режим работы|график работы|время работы|до скольки работаете|"
    u"во сколько открываетесь|до скольки открыты",
    u"работаете|открыты",
    u"выходные|суббота|воскресенье",
    u"праздники|праздничные дни|новогодние каникулы|новый год",
    u"телефон|номер телефона|контактный телефон|номер для связи|контактный номер|позвонить|"
    u"связаться|контакты",
    u"email|имейл|емейл|электронная почта|электронный адрес",
    u"предоплата|аванс|задаток",
    u"изменить|поменять|внести изменения",
    u"отменить|отказаться от заказа",
    u"статус заказа|отследить заказ|отследить|отслеживание",
    u"юридическое лицо|юрлицо|юрлица|ООО|ИП",
    u"бонусная карта|карта лояльности|программа лояльности|дисконтная карта|накопительная карта|"
    u"клубная карта",
    u"подарочный сертификат|подарочная карта|ваучер",
    u"с собой|навынос|на вынос",
    u"wi-fi|wifi|вайфай|вай-фай|интернет",
    u"вакансии|трудоустройство|устроиться на работу|ищете сотрудников|подработка",
    u"зарплата|заработная плата|оклад",
    u"жалоба|пожаловаться|жаловаться|претензия|недоволен|недовольна",
    u"кейтеринг|выездное обслуживание|выездной фуршет|фуршет",
    u"оптом|опт|оптовый|оптовые закупки",
    u"забронировать|бронь|бронирование|зарезервировать|резерв",
    u"самовывоз|забрать самому|забрать самостоятельно",
    u"чек|кассовый чек|товарный чек",
    u"срок годности|срок хранения|сколько хранится",
    u"состав|ингредиенты|из чего состоит",
    u"без сахара|диабетический|для диабетиков",
    u"без глютена|безглютеновый",
    u"детская комната|игровая комната|игровая зона|детский уголок",
    u"парковка|стоянка|припарковаться|парковочные места|поставить машину|оставить машину",
    u"соцсети|социальные сети|вконтакте|вк|инстаграм|телеграм",
    u"аккаунт|профиль|личный кабинет|учётная запись",
    u"зарегистрироваться|регистрация|создать аккаунт|завести аккаунт",
    u"смс|sms|смска|эсэмэска",
    u"упаковка|упаковать|завернуть",
    u"мастер-класс|кулинарные курсы|кулинарный курс|кулинарная школа",
    u"день рождения|днюха|именины",
    u"отметить|отпраздновать|праздновать|празднование",
    u"человек|персон|гостей",
    u"кг|килограмм|кило",
    u"свежий|свежеиспечённый",
    u"фото|фотография|фотка|картинка|изображение",
    u"напечатать|печать|распечатать|фотопечать",
    u"халяль|халяльный|халал",
    u"франшиза|франчайзинг",
    u"курьер|доставщик",
    u"оформить заказ|сделать заказ|разместить заказ|оформление заказа",
    u"сколько ждать|как долго ждать|время ожидания",
    u"проехать|добраться|доехать",
    u"попробовать|дегустация|продегустировать",
    u"обед|ланч|комплексный обед",
    u"купить|приобрести|покупка",
    u"начинка|вкус|наполнитель",
    u"детский|дети|для детей|ребёнок|ребенка|малыш",
    u"собака|пёс|питомец|домашнее животное",
    u"накормит|хватит|рассчитан",
    u"ночью|ночная|ночное время",
    u"подарочный набор|подарочный бокс|подарочный сет",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

}  // namespace

std::vector<TSynonymGroup> CommonSynonyms(TStemmer& Stemmer) {
  std::vector<TSynonymGroup> Out;
  qint64 Id = 0;
  for (const char16_t* G : CommonGroupTexts) {
    TSynonymGroup Group;
    Group.Id = --Id;
    QString Why;
    if (ParseSynonymGroup({QString::fromUtf16(G)}, Stemmer, Group, Why)) Out.push_back(Group);
  }
  return Out;
}

namespace {

// Whether the stems of one phrase run, in order, inside the other's.
bool Inside(const QStringList& Part, const QStringList& Whole) {
  for (qsizetype I = 0; I + Part.size() <= Whole.size(); ++I)
    if (std::equal(Part.cbegin(), Part.cend(), Whole.cbegin() + I)) return true;
  return false;
}

}  // namespace

void AddCommonSynonyms(std::vector<TSynonymGroup>& Groups, TStemmer& Stemmer) {
  std::vector<QStringList> Held;
  for (const TSynonymGroup& G : Groups)
    for (const QString& P : G.Phrases) Held.push_back(SynonymStems(P, Stemmer));
  // A phrase the operator put in a group of their own means what they say
  // it means; the rest of its common group still means the same as each
  // other («большими партиями|оптом» leaves «оптовый|оптовые закупки»). A
  // common phrase that holds the operator's («оплатить картой» / «картой»)
  // would take their word away from their group, so it goes too.
  for (TSynonymGroup& Common : CommonSynonyms(Stemmer)) {
    Common.Phrases.removeIf([&](const QString& P) {
      const QStringList Stems = SynonymStems(P, Stemmer);
      return std::any_of(Held.cbegin(), Held.cend(),
                         [&](const QStringList& H) { return Inside(H, Stems); });
    });
    if (Common.Phrases.size() >= 2) Groups.push_back(std::move(Common));
  }
}

}  // namespace mrimbot
