#pragma once
// The contact list the simulator hands every bot that logs in, and the
// profiles it answers searches with.

#include <string>

// Body of an mtContactList: two groups, a few contacts with Russian nicks in
// Windows-1251, in assorted states.
std::string DemoContactListBody();

// Body of the mtProfileInfo answer to a search for User@Domain: the demo
// profile of that address (the contacts above and the default sender), or
// a "not found" answer without rows. Found tells which it is.
std::string DemoProfileBody(const std::string& User, const std::string& Domain, bool& Found);
