/*
 * Defines the `lcAi` logging category used by the AI service code.
 */
#include "ai_logging.h"

Q_LOGGING_CATEGORY(lcAi, "verbisle.ai")
