#pragma once
// The MRIM client component: include this to host a TMailClient.
#include "client/mail_client.h"
#include "client/pending_lists.h"
