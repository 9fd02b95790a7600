#include "markdown_links.h"

#include "common_util.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace MarkdownLinks {

namespace {
std::function<void(const QUrl &)> &urlOpener() {
    // Created on first use. It stays empty until setUrlOpener stores a function.
    static std::function<void(const QUrl &)> opener;
    return opener;
}

bool isWebUrl(const QUrl &url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}
} // namespace

bool isSafeLink(const QString &href) {
    const QUrl url(href.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // A bare "mailto:" has an empty path and is refused.
    if (url.scheme() == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return isWebUrl(url) && !url.host().isEmpty();
}

bool openLink(const QString &href) {
    if (!isSafeLink(href))
        return false;
    const QUrl url(href.trimmed(), QUrl::StrictMode);
    if (urlOpener())
        urlOpener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void setUrlOpener(std::function<void(const QUrl &)> opener) {
    urlOpener() = std::move(opener);
}

ImageSource resolveImageSource(const QString &src, const QString &imagesFolder) {
    static const QString filePrefix = QStringLiteral("file://");
    if (src.startsWith(QLatin1String("http")) || !src.startsWith(filePrefix)) {
        const QUrl url(src, QUrl::StrictMode);
        if (isWebUrl(url) && !url.host().isEmpty())
            return {ImageSource::Kind::Network, url};
        return {};
    }
    const QString name = src.mid(filePrefix.size());
    if (imagesFolder.isEmpty() || name.isEmpty() || QDir::isAbsolutePath(name))
        return {};
    const QStringList parts = QDir::fromNativeSeparators(name).split(u'/');
    if (parts.contains(QStringLiteral("..")))
        return {};
    const QString path = QDir(imagesFolder).filePath(name);
    // A link inside the folder may still point out of it.
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        const QString folder = QFileInfo(imagesFolder).canonicalFilePath();
        const QString target = info.canonicalFilePath();
        // The "/" is appended so that a sibling folder does not match. With folder "/d/images",
        // the target "/d/images2/x.png" is refused.
        if (folder.isEmpty() || target.isEmpty() || !target.startsWith(folder + u'/'))
            return {};
        return {ImageSource::Kind::File, QUrl::fromLocalFile(target)};
    }
    // Reached when nothing exists at the path yet. The name has no ".." and is not absolute, so
    // the cleaned path stays under the folder.
    return {ImageSource::Kind::File, QUrl::fromLocalFile(QDir::cleanPath(path))};
}

QString defaultImagesFolder() {
    return CommonUtil::imagesFolder();
}

} // namespace MarkdownLinks
