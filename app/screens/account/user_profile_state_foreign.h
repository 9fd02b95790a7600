#pragma once

#include "user_profile_state.h"

#include <QtQml/qqml.h>

// The account page's state, creatable from QML.
struct UserProfileStateForeign {
    Q_GADGET
    QML_FOREIGN(UserProfileState)
    QML_NAMED_ELEMENT(UserProfileState)
};
