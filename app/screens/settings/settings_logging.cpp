/*
 * Defines lcSettings, the category of the settings' debug messages.
 */
#include "settings_logging.h"

Q_LOGGING_CATEGORY(lcSettings, "verbisle.settings")
