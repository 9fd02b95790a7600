/*
 * Defines the logging category under which the note tree's messages are filtered.
 */
#include "notetree_logging.h"

Q_LOGGING_CATEGORY(lcNoteTree, "verbisle.notetree")
