#pragma once

#include <QColor>
#include <QObject>
#include <QQuickTextDocument>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the Markdown views ask of C++: rich text for spans, the pieces of a
// paragraph, the code frame colours, the clipboard and the link opener.
class MarkdownSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString imagesFolder READ imagesFolder CONSTANT)

public:
    explicit MarkdownSupport(QObject *parent = nullptr);
    ~MarkdownSupport() override;

    QString imagesFolder() const;

    // {html, segments, hasLinks} for a text view showing `spans`; the
    // formulas' pictures are added to the view's `document`.
    Q_INVOKABLE QVariantMap richText(const QVariantList &spans, bool dark, qreal fontScale,
                                     qreal devicePixelRatio, QQuickTextDocument *document) const;
    Q_INVOKABLE QVariantList pieces(const QVariantList &spans) const;
    // {frame, border (or null), header, label} of a code block.
    Q_INVOKABLE QVariantMap codeFrame(bool dark, const QColor &surfaceContainerHighest,
                                      const QColor &onSurfaceVariant) const;

    // Whether an image from the network may load before the user asks for it.
    Q_INVOKABLE bool remoteImagesAllowed() const;

    Q_INVOKABLE void copyText(const QString &text) const;
    Q_INVOKABLE QString clipboardText() const;

    // Opens http, https and mailto links; anything else is ignored.
    Q_INVOKABLE bool openLink(const QString &href);
    // Tests: links go to linkOpened instead of the system's handler.
    Q_INVOKABLE void captureLinks(bool capture);

    // Loads what the first formula and the first code block need (the math
    // font with its glyph extents, the highlighter's language list) on a
    // worker thread, so that no frame waits for it later.
    Q_INVOKABLE void prepareInBackground() const;

signals:
    void linkOpened(const QString &url);
};
