/*
 * A QML singleton that forwards the Markdown views' requests to helper classes and turns their
 * results into QVariantMaps and lists that QML can read. richText builds HTML and copy segments
 * for a list of spans and adds formula images to the view's document. codeFrame passes theme
 * colours through, and the clipboard, settings and link calls are thin wrappers. captureLinks
 * swaps a process-wide URL opener, and the destructor resets that opener.
 */
#include "markdown_support.h"

#include "app_setting.h"
#include "code_theme.h"
#include "markdown_links.h"
#include "markdown_rich_text.h"
#include "math_font.h"
#include "setting_keys.h"
#include "syntax_highlighter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThreadPool>

MarkdownSupport::MarkdownSupport(QObject *parent)
    : QObject(parent) {}

MarkdownSupport::~MarkdownSupport() {
    // The opener set by captureLinks(true) captures this, so it is replaced with an empty one here
    // and cannot emit from a destroyed object.
    captureLinks(false);
}

QString MarkdownSupport::imagesFolder() const {
    return MarkdownLinks::defaultImagesFolder();
}

QVariantMap MarkdownSupport::richText(const QVariantList &spans, bool dark, qreal fontScale,
                                      qreal devicePixelRatio, QQuickTextDocument *document) const {
    const auto text = MarkdownRichText::build(spans, {dark, fontScale, devicePixelRatio});
    // When QML passes no document, addImages is given a null pointer.
    MarkdownRichText::addImages(text, document ? document->textDocument() : nullptr);
    return {{QStringLiteral("html"), text.html},
            {QStringLiteral("segments"), MarkdownRichText::segmentsToVariant(text.segments)},
            {QStringLiteral("hasLinks"), text.hasLinks}};
}

QVariantList MarkdownSupport::pieces(const QVariantList &spans) const {
    return MarkdownRichText::pieces(spans);
}

QVariantMap MarkdownSupport::codeFrame(bool dark, const QColor &surfaceContainerHighest,
                                       const QColor &onSurfaceVariant) const {
    const auto colors = CodeTheme::frameColors(dark, surfaceContainerHighest, onSurfaceVariant);
    // An unset optional border becomes an invalid QVariant, which QML sees as null.
    return {{QStringLiteral("frame"), colors.frame},
            {QStringLiteral("border"), colors.border ? QVariant(*colors.border) : QVariant()},
            {QStringLiteral("header"), colors.header},
            {QStringLiteral("label"), colors.label}};
}

bool MarkdownSupport::remoteImagesAllowed() const {
    // Returns true while the user has never stored this setting.
    return AppSetting::getUserBoolConfig(SettingKeys::loadRemoteImages, true);
}

void MarkdownSupport::copyText(const QString &text) const {
    // QGuiApplication::clipboard() is checked for null, so a missing clipboard makes this a no-op.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString MarkdownSupport::clipboardText() const {
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

bool MarkdownSupport::openLink(const QString &href) {
    return MarkdownLinks::openLink(href);
}

void MarkdownSupport::captureLinks(bool capture) {
    // Each link that MarkdownLinks would open is reported as linkOpened with the URL in string
    // form instead.
    if (capture)
        MarkdownLinks::setUrlOpener([this](const QUrl &url) { emit linkOpened(url.toString()); });
    else
        MarkdownLinks::setUrlOpener({});
}

void MarkdownSupport::prepareInBackground() const {
    // Both are made once per process and are safe to make on any thread.
    QThreadPool::globalInstance()->start([] {
        MathFont::instance();
        SyntaxHighlighter::instance();
    });
}
