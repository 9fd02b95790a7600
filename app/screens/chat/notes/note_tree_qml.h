#pragma once

#include "note_tree_state.h"

#include <QtQml/qqmlregistration.h>

// The tree state as the panel creates it in QML.
class NoteTreePanelState : public NoteTreeState {
    Q_OBJECT
    QML_NAMED_ELEMENT(NoteTreeState)

public:
    explicit NoteTreePanelState(QObject *parent = nullptr)
        : NoteTreeState(parent) {}
};
