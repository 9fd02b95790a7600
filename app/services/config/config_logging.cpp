/*
 * Defines the logging category under which configuration messages are written.
 */
#include "config_logging.h"

Q_LOGGING_CATEGORY(lcConfig, "verbisle.config")
