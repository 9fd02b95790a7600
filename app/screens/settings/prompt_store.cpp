/*
 * Reads and writes the prompt folder, one UTF-8 text file per prompt, named after its title.
 * Listing gives titles, sizes and optional previews; the full text is read later by loadContent.
 * Both loadContent and acceptsContent refuse more than maxPromptBytes and post a user notice.
 * Failures of the folder, write and remove are thrown as AppError for the page states to catch,
 * while read failures are posted to the user and give no value.
 */
#include "prompt_store.h"

#include "app_error.h"
#include "common_util.h"
#include "settings_logging.h"
#include "translation_controller.h"
#include "user_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

PromptStore::PromptStore()
    : m_folder(defaultFolder()) {}

PromptStore::PromptStore(QString folder)
    : m_folder(std::move(folder)) {}

QString PromptStore::defaultFolder() {
    return QDir(CommonUtil::getSupportFilePathDir()).filePath(QStringLiteral("prompts"));
}

QString PromptStore::fileNameForTitle(const QString &title) {
    static const QString replaced = QStringLiteral("<>:\"/\\|?*");
    QString name = title;
    for (QChar &c : name)
        if (replaced.contains(c))
            c = u'_';
    // ".", ".." or a leading dot would make a hidden or special file.
    for (qsizetype i = 0; i < name.size() && name.at(i) == u'.'; ++i)
        name[i] = u'_';
    // The title "../a" becomes ".._a" in the first loop and "___a" in the second, so it is saved
    // as "___a.txt"; an empty title gives "_.txt".
    if (name.isEmpty())
        name = QStringLiteral("_");
    return name + QStringLiteral(".txt");
}

QList<PromptEntry> PromptStore::defaultPrompts(const TranslationController &translations) {
    const auto text = [&](const char *key) {
        return translations.text(QStringLiteral("settings.prompts.default_prompts.") +
                                 QLatin1String(key));
    };
    const auto prompt = [&](const char *title, const char *content) {
        // A default carries its whole text as content and preview and has no path, so loadContent
        // returns that text without touching the disk.
        return PromptEntry{text(title), text(content), true, {}, 0, text(content)};
    };
    return {prompt("translator", "translator_content"), prompt("writer", "writer_content")};
}

void PromptStore::ensureFolder() const {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_folder))
        throw AppError(QStringLiteral("cannot create the folder ") + m_folder);
}

QList<PromptEntry> PromptStore::listFiles(qint64 previewBytes) const {
    QDir dir(m_folder);
    if (!dir.exists())
        throw AppError(QStringLiteral("the folder ") + m_folder +
                       QStringLiteral(" does not exist"));
    const QFileInfoList infos =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<PromptEntry> entries;
    for (const QFileInfo &info : infos) {
        const QString path = info.filePath();
        // The suffix check is case-sensitive, so "a.TXT" is not listed.
        if (!path.endsWith(QStringLiteral(".txt")))
            continue;
        const QString name = info.fileName();
        // The title drops the four characters of ".txt": "writer.txt" gives "writer".
        PromptEntry entry{name.left(name.size() - 4), {}, false, path, info.size(), {}};
        if (previewBytes > 0) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                qCDebug(lcSettings).noquote()
                    << "Error reading prompt file " + path + ": " + file.errorString();
                continue;
            }
            // A stateful decoder holds back a character cut at the end.
            QStringDecoder utf8(QStringDecoder::Utf8);
            entry.preview = utf8.decode(file.read(previewBytes));
        }
        entries.append(entry);
    }
    return entries;
}

namespace {
void refuseTooLarge(const QString &title, qint64 bytes) {
    UserNotices::instance().post(QStringLiteral("notice.prompt_too_large"),
                                 QStringLiteral("The prompt is larger than 1 MB and was refused"),
                                 QStringLiteral("%1: %2 bytes").arg(title).arg(bytes));
}
} // namespace

bool PromptStore::acceptsContent(const QString &title, const QString &content) {
    // UTF-8 takes at most three bytes for each UTF-16 unit: no need to encode
    // a text that is short anyway.
    if (content.size() * 3 <= maxPromptBytes)
        return true;
    const qint64 bytes = content.toUtf8().size();
    if (bytes <= maxPromptBytes)
        return true;
    refuseTooLarge(title, bytes);
    return false;
}

std::optional<QString> PromptStore::loadContent(const PromptEntry &entry) {
    // A prompt without a file, or whose text was already read, returns its content as it is, even
    // when empty.
    if (entry.filePath.isEmpty() || !entry.content.isEmpty())
        return entry.content;
    QFile file(entry.filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        UserNotices::instance().post(QStringLiteral("notice.not_read.prompt"),
                                     QStringLiteral("The prompt could not be read"),
                                     entry.filePath + QStringLiteral(": ") + file.errorString());
        return std::nullopt;
    }
    // The size now, not as listed: the file may have grown since.
    if (file.size() > maxPromptBytes) {
        refuseTooLarge(entry.title, file.size());
        return std::nullopt;
    }
    // The read stays capped at the limit even if the file grows after the size check.
    return QString::fromUtf8(file.read(maxPromptBytes));
}

QList<PromptEntry> PromptStore::withDefaults(QList<PromptEntry> entries,
                                             const QList<PromptEntry> &defaults) {
    for (const PromptEntry &entry : defaults) {
        // Titles are compared exactly, against the files and the defaults already appended, so a
        // file with a default's title takes that default's place.
        const bool used = std::any_of(entries.cbegin(), entries.cend(),
                                      [&](const PromptEntry &e) { return e.title == entry.title; });
        if (!used)
            entries.append(entry);
    }
    return entries;
}

QString PromptStore::write(const PromptEntry &entry) const {
    // Titles that map to the same file name, such as "a?" and "a*", share one file, and the later
    // write wins.
    const QString path = QDir(m_folder).filePath(fileNameForTitle(entry.title));
    if (const QString error = CommonUtil::replaceFile(path, entry.content.toUtf8());
        !error.isEmpty())
        throw AppError(error);
    return path;
}

void PromptStore::remove(const QString &path) {
    QFile file(path);
    // A path that no longer exists is not an error.
    if (file.exists() && !file.remove())
        throw AppError(file.errorString());
}
