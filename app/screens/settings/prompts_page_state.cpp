/*
 * Keeps the prompts page's list, selection and editor texts in step with the prompt folder.
 * initPrompts fills the list from the folder plus the defaults, and selectPrompt loads a text into
 * the editors. savePrompt puts the editors into the list first and then writes the file. Deletion
 * goes through deletePrompt, the view's confirmation and confirmDeletePrompt, which removes the
 * file before the row. m_selectedIndex is -1 while the editors hold a new prompt; otherwise it
 * names the row they edit.
 */
#include "prompts_page_state.h"

#include "app_error.h"
#include "settings_logging.h"
#include "translation_controller.h"
#include "user_notices.h"

PromptsPageState::PromptsPageState(QObject *parent)
    : QObject(parent) {}

QObject *PromptsPageState::i18n() const {
    return m_i18n;
}

void PromptsPageState::setI18n(QObject *controller) {
    // A controller of another type becomes null, as if none were set.
    auto *translations = qobject_cast<TranslationController *>(controller);
    if (translations == m_i18n)
        return;
    m_i18n = translations;
    emit i18nChanged();
}

void PromptsPageState::setFolder(const QString &folder) {
    if (folder == m_folder)
        return;
    m_folder = folder;
    emit folderChanged();
}

void PromptsPageState::setTitleText(const QString &text) {
    if (text == m_titleText)
        return;
    m_titleText = text;
    emit titleTextChanged();
}

void PromptsPageState::setContentText(const QString &text) {
    if (text == m_contentText)
        return;
    m_contentText = text;
    emit contentTextChanged();
}

PromptStore PromptsPageState::store() const {
    return m_folder.isEmpty() ? PromptStore() : PromptStore(m_folder);
}

void PromptsPageState::setLoading(bool loading) {
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void PromptsPageState::initPrompts() {
    setLoading(true);
    // The defaults are built before the try so they remain when the folder fails; with no
    // translator there are none.
    const QList<PromptEntry> defaults =
        m_i18n ? PromptStore::defaultPrompts(*m_i18n) : QList<PromptEntry>();
    try {
        const PromptStore prompts = store();
        prompts.ensureFolder();
        m_prompts.reset(PromptStore::withDefaults(prompts.listFiles(), defaults));
    } catch (const AppError &e) {
        qCDebug(lcSettings).noquote() << "Error initializing prompts: " + e.message();
        m_prompts.reset(defaults);
    }
    // An earlier selection may name a row that no longer exists after the reset, so it is cleared
    // along with the editors.
    setSelection(-1, {}, {});
    setLoading(false);
}

void PromptsPageState::setSelection(int index, const QString &title, const QString &content) {
    setTitleText(title);
    setContentText(content);
    if (index != m_selectedIndex) {
        m_selectedIndex = index;
        emit selectedIndexChanged();
    }
}

void PromptsPageState::selectPrompt(int index) {
    if (index < 0 || index >= m_prompts.rowCount())
        return;
    const PromptEntry &entry = m_prompts.entries().at(index);
    // When the text cannot be loaded, the selection and editors stay as they were; the notice
    // comes from loadContent.
    if (const auto content = PromptStore::loadContent(entry))
        setSelection(index, entry.title, *content);
}

void PromptsPageState::createNewPrompt() {
    setSelection(-1, {}, {});
}

void PromptsPageState::savePrompt() {
    if (m_titleText.isEmpty() || m_contentText.isEmpty()) {
        emit notify(QStringLiteral("settings.prompts.empty_fields_error"));
        return;
    }
    // acceptsContent posts its own notice, so nothing is emitted here.
    if (!PromptStore::acceptsContent(m_titleText, m_contentText))
        return;
    int row = m_selectedIndex;
    // With nothing selected, the prompt is appended and becomes the selection; the editors are not
    // touched because they already hold its text.
    if (row < 0) {
        PromptEntry entry;
        entry.title = m_titleText;
        entry.content = m_contentText;
        m_prompts.append(entry);
        row = m_prompts.rowCount() - 1;
        m_selectedIndex = row;
        emit selectedIndexChanged();
    } else {
        // Copying the row keeps its isDefault flag and its path until savePromptToFile sets the
        // new one.
        PromptEntry entry = m_prompts.entries().at(row);
        entry.title = m_titleText;
        entry.content = m_contentText;
        m_prompts.replace(row, entry);
    }
    // The row stays in the list even if writing fails; the user then gets the save_file_error
    // notification.
    savePromptToFile(row);
}

void PromptsPageState::savePromptToFile(int row) {
    PromptEntry entry = m_prompts.entries().at(row);
    try {
        store().ensureFolder();
        entry.filePath = store().write(entry);
        m_prompts.replace(row, entry);
    } catch (const AppError &e) {
        qCDebug(lcSettings).noquote() << "Error saving prompt to file: " + e.message();
        emit notify(QStringLiteral("settings.prompts.save_file_error"));
    }
}

void PromptsPageState::deletePrompt(int index) {
    if (index < 0 || index >= m_prompts.rowCount())
        return;
    if (m_prompts.entries().at(index).isDefault) {
        emit notify(QStringLiteral("settings.prompts.default_error"));
        return;
    }
    emit deleteConfirmationRequested(index);
}

QString PromptsPageState::deleteConfirmMessage(int index) const {
    if (index < 0 || index >= m_prompts.rowCount())
        return {};
    const QString key = QStringLiteral("settings.prompts.delete_confirm_message");
    QString message = m_i18n ? m_i18n->text(key) : key;
    // Without a translator, the key itself is returned, and it contains no "{0}".
    const qsizetype at = message.indexOf(QStringLiteral("{0}"));
    if (at >= 0)
        message.replace(at, 3, m_prompts.entries().at(index).title);
    return message;
}

void PromptsPageState::confirmDeletePrompt(int index) {
    // The checks are repeated because the view may call this with any row.
    if (index < 0 || index >= m_prompts.rowCount() || m_prompts.entries().at(index).isDefault)
        return;
    const QString path = m_prompts.entries().at(index).filePath;
    // A prompt that was never saved has no file, so only its row is removed.
    if (!path.isEmpty()) {
        try {
            PromptStore::remove(path);
        } catch (const AppError &e) {
            // Kept in the list: its file would bring it back at the next visit.
            qCDebug(lcSettings).noquote() << "Error deleting prompt file: " + e.message();
            UserNotices::instance().post(QStringLiteral("notice.not_deleted.prompt"),
                                         QStringLiteral("The prompt could not be deleted"),
                                         path + QStringLiteral(": ") + e.message());
            return;
        }
    }
    m_prompts.remove(index);
    // Removing the selected row clears the editors, and removing a row above it shifts the
    // selection up: with row 4 selected, deleting row 2 gives selection 3.
    if (index == m_selectedIndex) {
        setSelection(-1, {}, {});
    } else if (index < m_selectedIndex) {
        --m_selectedIndex;
        emit selectedIndexChanged();
    }
    emit notify(QStringLiteral("settings.prompts.deleted_success"));
}
