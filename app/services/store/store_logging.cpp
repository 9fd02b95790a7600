#include "store_logging.h"

// The category for the store's log messages.
Q_LOGGING_CATEGORY(lcStore, "verbisle.store")
