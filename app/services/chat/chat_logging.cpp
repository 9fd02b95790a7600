/*
 * Defines the lcChat logging category under the name verbisle.chat.
 */
#include "chat_logging.h"

Q_LOGGING_CATEGORY(lcChat, "verbisle.chat")
