/*
 * Thin static wrappers that put plain text on the application's clipboard and read it back.
 */
#include "clipboard_helper.h"

#include <QClipboard>
#include <QGuiApplication>

void ClipboardHelper::copyText(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
}

QString ClipboardHelper::text() {
    return QGuiApplication::clipboard()->text();
}
