#pragma once
// Logging category of the client layer. Nothing logged here may carry a
// password or other secret.

#include <QLoggingCategory>
#include <string>
#include <system_error>

Q_DECLARE_LOGGING_CATEGORY(lcClient)

// What a failed system call's errno says, for a log line or a reason.
inline std::string ErrnoText(int Error) {
  return std::error_code(Error, std::generic_category()).message();
}
