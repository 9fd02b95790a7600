/*
 * Defines the logging category used by the Markdown code's warnings.
 */
#include "markdown_logging.h"

Q_LOGGING_CATEGORY(lcMarkdown, "verbisle.markdown")
