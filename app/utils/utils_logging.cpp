/*
 * Defines the logging category that the utilities' warnings are written under.
 */
#include "utils_logging.h"

Q_LOGGING_CATEGORY(lcUtils, "verbisle.utils")
