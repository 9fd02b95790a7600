/*
 * Loads the prompt folder for a chat's prompt sheet, with previews, and reads prompt texts on
 * demand. loadPrompts asks listFiles for kPreviewBytes of each file and falls back to the defaults
 * when the folder fails. promptContent and copyPrompt both go through loadContent, which rejects
 * rows out of range and lets PromptStore post the notices for unreadable or too large prompts.
 */
#include "use_prompt_state.h"

#include "app_error.h"
#include "settings_logging.h"
#include "translation_controller.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
// Enough text for the ten lines of a card.
constexpr qint64 kPreviewBytes = 4096;
} // namespace

UsePromptState::UsePromptState(QObject *parent)
    : QObject(parent) {}

QObject *UsePromptState::i18n() const {
    return m_i18n;
}

void UsePromptState::setI18n(QObject *controller) {
    auto *translations = qobject_cast<TranslationController *>(controller);
    if (translations == m_i18n)
        return;
    m_i18n = translations;
    emit i18nChanged();
}

void UsePromptState::setFolder(const QString &folder) {
    if (folder == m_folder)
        return;
    m_folder = folder;
    emit folderChanged();
}

void UsePromptState::loadPrompts() {
    // loading starts true, so the first call emits only at the end.
    if (!m_loading) {
        m_loading = true;
        emit loadingChanged();
    }
    const QList<PromptEntry> defaults =
        m_i18n ? PromptStore::defaultPrompts(*m_i18n) : QList<PromptEntry>();
    try {
        const PromptStore store = m_folder.isEmpty() ? PromptStore() : PromptStore(m_folder);
        store.ensureFolder();
        m_prompts.reset(PromptStore::withDefaults(store.listFiles(kPreviewBytes), defaults));
    } catch (const AppError &e) {
        qCDebug(lcSettings).noquote() << "Error loading prompts: " + e.message();
        m_prompts.reset(defaults);
    }
    m_loading = false;
    emit loadingChanged();
}

std::optional<QString> UsePromptState::loadContent(int index) const {
    if (index < 0 || index >= m_prompts.rowCount())
        return std::nullopt;
    return PromptStore::loadContent(m_prompts.entries().at(index));
}

QString UsePromptState::promptContent(int index) const {
    // A row out of range gives an empty text with no notice.
    return loadContent(index).value_or(QString());
}

void UsePromptState::copyPrompt(int index) {
    const auto content = loadContent(index);
    // When the text cannot be loaded, nothing is copied and no notification is asked for.
    if (!content)
        return;
    QGuiApplication::clipboard()->setText(*content);
    emit notify(QStringLiteral("settings.prompts.copied_to_clipboard"));
}
