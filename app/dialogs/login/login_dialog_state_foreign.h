#pragma once

#include "login_dialog_state.h"

#include <QtQml/qqml.h>

// The login dialog's state, creatable from QML.
struct LoginDialogStateForeign {
    Q_GADGET
    QML_FOREIGN(LoginDialogState)
    QML_NAMED_ELEMENT(LoginDialogState)
};
