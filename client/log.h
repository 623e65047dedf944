#pragma once
// Logging category of the client layer. Nothing logged here may carry a
// password or other secret.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcClient)
