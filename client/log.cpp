/*
 * Defines the logging category that the client's debug and warning lines use.
 */
#include "client/log.h"

Q_LOGGING_CATEGORY(lcClient, "mrimbot.client")
