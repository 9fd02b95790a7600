#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Where links may lead and where images may come from.
namespace MarkdownLinks {

// Only web and mail addresses open; anything else (file:, javascript:, custom
// schemes, relative names) is ignored.
bool isSafeLink(const QString &href);

// Hands a safe link to the system's handler; returns whether it did.
bool openLink(const QString &href);
// Replaces the system's handler (tests); an empty function restores it.
void setUrlOpener(std::function<void(const QUrl &)> opener);

struct ImageSource {
    enum class Kind { Network, File, Error };
    Kind kind = Kind::Error;
    QUrl url;
    bool operator==(const ImageSource &) const = default;
};

// "file://name" is a file inside the images folder and may not leave it (no
// "..", no absolute path, no link pointing out); other sources load from the
// network, over http or https only.
ImageSource resolveImageSource(const QString &src, const QString &imagesFolder);

// The folder "images" in the user's documents folder.
QString defaultImagesFolder();

} // namespace MarkdownLinks
