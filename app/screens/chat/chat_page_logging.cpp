/*
 * Declares the logging category the chat page's debug messages go to.
 */
#include "chat_page_logging.h"

Q_LOGGING_CATEGORY(lcChatPage, "verbisle.chatpage")
