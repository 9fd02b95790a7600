/*
 * Defines the controllers' logging category, under the name given here.
 */
#include "controllers_logging.h"

Q_LOGGING_CATEGORY(lcControllers, "verbisle.controllers")
