/*
 * Defines the lcModels logging category that model code logs through.
 */
#include "models_logging.h"

Q_LOGGING_CATEGORY(lcModels, "verbisle.models")
