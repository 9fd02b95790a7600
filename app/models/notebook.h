#pragma once

#include <QString>

// One notebook file. Every notebook the program makes or finds has id == name.
struct Notebook {
    QString id;
    QString name;
    QString type = QStringLiteral("local");

    static Notebook local(const QString &name) { return {name, name, QStringLiteral("local")}; }

    bool operator==(const Notebook &other) const = default;
};
