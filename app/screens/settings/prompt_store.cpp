#include "prompt_store.h"

#include "app_error.h"
#include "common_util.h"
#include "settings_logging.h"
#include "translation_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    if (name.isEmpty())
        name = QStringLiteral("_");
    return name + QStringLiteral(".txt");
}

QList<PromptEntry> PromptStore::defaultPrompts(const TranslationController &translations) {
    const auto text = [&](const char *key) {
        return translations.text(QStringLiteral("settings.prompts.default_prompts.") +
                                 QLatin1String(key));
    };
    return {{text("translator"), text("translator_content"), true, {}},
            {text("writer"), text("writer_content"), true, {}}};
}

void PromptStore::ensureFolder() const {
    if (!QDir().mkpath(m_folder))
        throw AppError(QStringLiteral("cannot create the folder ") + m_folder);
}

QList<PromptEntry> PromptStore::readFiles() const {
    QDir dir(m_folder);
    if (!dir.exists())
        throw AppError(QStringLiteral("the folder ") + m_folder +
                       QStringLiteral(" does not exist"));
    const QFileInfoList infos =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<PromptEntry> entries;
    for (const QFileInfo &info : infos) {
        const QString path = info.filePath();
        if (!path.endsWith(QStringLiteral(".txt")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lcSettings).noquote()
                << "Error reading prompt file " + path + ": " + file.errorString();
            continue;
        }
        const QString name = info.fileName();
        entries.append(
            {name.left(name.size() - 4), QString::fromUtf8(file.readAll()), false, path});
    }
    return entries;
}

QList<PromptEntry> PromptStore::withDefaults(QList<PromptEntry> entries,
                                             const QList<PromptEntry> &defaults) {
    for (const PromptEntry &entry : defaults) {
        const bool used = std::any_of(entries.cbegin(), entries.cend(),
                                      [&](const PromptEntry &e) { return e.title == entry.title; });
        if (!used)
            entries.append(entry);
    }
    return entries;
}

QString PromptStore::write(const PromptEntry &entry) const {
    const QString path = QDir(m_folder).filePath(fileNameForTitle(entry.title));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(file.errorString());
    file.write(entry.content.toUtf8());
    if (!file.commit())
        throw AppError(file.errorString());
    return path;
}

void PromptStore::remove(const QString &path) {
    QFile file(path);
    if (file.exists() && !file.remove())
        throw AppError(file.errorString());
}
