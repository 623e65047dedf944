#pragma once

// Synonyms every business that sells and serves shares («цена» /
// «стоимость» / «сколько стоит», «возврат» / «вернуть», «самовывоз» /
// «забрать самому»): used beside the operator's own groups, so a bot answers
// such wordings before its operator has thought of them. An operator's group
// that holds a phrase of a common group takes that phrase from it; the setting
// [answers] common_synonyms turns them all off.

#include <vector>

#include "app/matching/synonyms.h"

namespace mrimbot {

class TStemmer;

// The common groups, parsed as the operator's are; their ids are negative,
// so no stored group's id is one of them.
std::vector<TSynonymGroup> CommonSynonyms(TStemmer& Stemmer);

// Appends to the operator's Groups the common groups without the phrases
// (once stemmed) an operator's group already holds; a common group left with
// fewer than two phrases is left out.
void AddCommonSynonyms(std::vector<TSynonymGroup>& Groups, TStemmer& Stemmer);

}  // namespace mrimbot
