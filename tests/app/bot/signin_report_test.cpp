#include "app/bot/signin_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace mrimbot {
namespace {

// A host of any length (from the settings or a redirect server's answer)
// is cut in every line the sign-in reports, at every try.
TEST(SignInReport, HugeHostIsCutInEveryReport) {
  const std::string Host(10 * 1024 * 1024, 'h');
  const std::string Target = HostPort(Host, 2041);
  const struct {
    const char* Name;
    std::function<TSignInReport()> Make;
  } Cases[] = {
      {"redirect", [&] { return RedirectFailed(Target, TTcpFailure::Refused, 111); }},
      {"connect", [&] { return ConnectFailed(Host, 2041, "connection refused"); }},
      {"cut", [&] { return SignInCut(Target); }},
      {"timed out", [&] { return SignInTimedOut(Target, 30000); }},
      {"lost", [&] { return ConnectionLost(Target); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TSignInReport R = C.Make();
    EXPECT_LT(R.Text.size(), 600u);
    EXPECT_LT(R.LogText.size(), 600u);
    EXPECT_LT(R.Key.size(), 600u);
    EXPECT_NE(R.LogText.find("hhhh"), std::string::npos);
  }
}

}  // namespace
}  // namespace mrimbot
