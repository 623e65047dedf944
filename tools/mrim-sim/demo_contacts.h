#pragma once
// The contact list the simulator hands every bot that logs in.

#include <string>

// Body of an mtContactList: two groups, a few contacts with Russian nicks in
// Windows-1251, in assorted states.
std::string DemoContactListBody();
