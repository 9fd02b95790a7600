/*
 * Defines the logging category that all account service messages use.
 */
#include "account_logging.h"

Q_LOGGING_CATEGORY(lcAccount, "verbisle.account")
