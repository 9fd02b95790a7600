/*
 * Holds the chat page's state: the selected note, one ChatProcess per open note id in
 * m_chatProcesses, the usable models and the selected one, the draft, its attachments, the panel
 * width and the loading screen. Start-up runs initializeApp, then waits for BackgroundService to
 * report itself initialized before _finishLoading hides the loading screen. Every chat reports
 * through updateMessage; for the selected chat this either arms the one-frame m_streamRefresh
 * timer while it streams or refreshes at once, and _refresh copies that chat's messages into
 * m_messages. Chats left behind are dropped once idle and saved. Sends pass through
 * _chatReadyToSend, which checks in turn that the chat is idle, a chat note is selected, a model
 * is chosen and a notebook is known.
 */
#include "chat_page_state.h"

#include "app_error.h"
#include "app_setting.h"
#include "background_service.h"
#include "build_settings.h"
#include "chat_images.h"
#include "chat_page_logging.h"
#include "chat_process.h"
#include "database_service.h"
#include "date_format.h"
#include "setting_keys.h"
#include "translation_controller.h"
#include "user_notices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>

// The initializedChanged handler acts only once initializeApp has set m_waitingForConfig, so an
// initialization reported before start-up, or after a failed one, never ends the loading screen.
ChatPageState::ChatPageState(QObject *parent)
    : QObject(parent)
    , m_messages(this) {
    BackgroundService &config = BackgroundService::instance();
    connect(&config, &BackgroundService::statusTextChanged, this,
            &ChatPageState::statusTextChanged);
    connect(&config, &BackgroundService::initializedChanged, this, [this] {
        if (m_waitingForConfig && BackgroundService::instance().isInitialized())
            _finishLoading();
    });
    // Any change to the enabled models reruns loadModels; the destructor removes this listener so
    // no call reaches a destroyed page.
    AIModel::addModelsChangedListener(this, &ChatPageState::loadModels);
    // Single shot: updateMessage starts it only when it is not already running, so many streamed
    // pieces within 16 ms cost one refresh and one scroll.
    m_streamRefresh.setSingleShot(true);
    m_streamRefresh.setInterval(kStreamRefreshMs);
    connect(&m_streamRefresh, &QTimer::timeout, this, [this] {
        _refresh();
        emit scrollToEndRequested();
    });
}

ChatPageState::~ChatPageState() {
    AIModel::removeModelsChangedListener(this, &ChatPageState::loadModels);
    BackgroundService::instance().stop();
    // Streaming chats are owned by this object and end with it; nothing may
    // report back into a half-destroyed page.
    for (ChatProcess *chat : std::as_const(m_chatProcesses))
        delete chat;
    m_chatProcesses.clear();
}

// The upper cap comes first and the minimum last, so the minimum wins. With pageWidth 1000 the
// widest panel is 1000 - 600 - 2 = 398, so 450 becomes 398; with keepMinimum, 200 becomes 280,
// even when pageWidth 800 caps the panel at 198.
double ChatPageState::clampChatListWidth(double width, double pageWidth, bool keepMinimum) {
    const double widest = pageWidth - kMinChatAreaWidth - kDividerWidth;
    if (width > widest)
        width = widest;
    if (keepMinimum && width < kMinChatListWidth)
        width = kMinChatListWidth;
    return width;
}

// A relayed model needs at least one non-blank entry in the ';'-separated "proxy_urls" setting,
// which defaults to the build's relay list. A value of " ;" splits into " " and "", both blank
// after trimming, so the model is not usable.
bool ChatPageState::isUsable(const AIModel &model) {
    if (!model.isRelayed())
        return true;
    const QStringList relays =
        AppSetting::getUserStringConfig(QStringLiteral("proxy_urls"),
                                        QString::fromUtf8(BuildSettings::relayUrls))
            .split(u';');
    return std::any_of(relays.begin(), relays.end(),
                       [](const QString &url) { return !url.trimmed().isEmpty(); });
}

QString ChatPageState::statusText() const {
    return BackgroundService::instance().statusText();
}

// Only the selected note's chat counts; a chat still streaming in the background does not make the
// page busy.
bool ChatPageState::busy() const {
    const ChatProcess *chat = m_chatProcesses.value(m_noteId);
    return chat && chat->isProcessing();
}

// Empty until loadModels has run once; each entry gives the picker an id and a productName.
QVariantList ChatPageState::models() const {
    QVariantList list;
    if (!m_models)
        return list;
    for (const AIModel &model : *m_models)
        list.append(QVariantMap{{QStringLiteral("id"), model.id},
                                {QStringLiteral("productName"), model.productName}});
    return list;
}

// -1 only when there is no list or it is empty; when nothing is selected or the selected id is not
// listed, the picker shows the first entry (0).
int ChatPageState::selectedModelIndex() const {
    if (!m_models || m_models->isEmpty())
        return -1;
    if (m_selectedModel) {
        for (qsizetype i = 0; i < m_models->size(); ++i) {
            if (m_models->at(i).id == m_selectedModel->id)
                return int(i);
        }
    }
    return 0;
}

// These setters signal only on a real change, so a QML binding writing back the same value does
// not loop.
void ChatPageState::setMessageText(const QString &text) {
    if (text == m_messageText)
        return;
    m_messageText = text;
    emit messageTextChanged();
}

void ChatPageState::setDragging(bool dragging) {
    if (dragging == m_isDragging)
        return;
    m_isDragging = dragging;
    emit isDraggingChanged();
}

void ChatPageState::setHoveredMessageIndex(int index) {
    if (index == m_hoveredMessageIndex)
        return;
    m_hoveredMessageIndex = index;
    emit hoveredMessageIndexChanged();
}

// Without keepMinimum the chat area's minimum wins over the panel's. The clamp only ever narrows
// the panel, so a panel narrowed by a small window stays narrow when the window grows again.
void ChatPageState::setPageWidth(double width) {
    m_pageWidth = width;
    const double clamped = clampChatListWidth(m_chatListWidth, width, false);
    if (clamped != m_chatListWidth) {
        m_chatListWidth = clamped;
        emit chatListWidthChanged();
    }
}

// With width 300 and dx -50 the panel would be 250, so it stays at 280; dragging right stops where
// the chat area keeps 600.
void ChatPageState::dragDivider(double dx) {
    const double width = clampChatListWidth(m_chatListWidth + dx, m_pageWidth, true);
    if (width != m_chatListWidth) {
        m_chatListWidth = width;
        emit chatListWidthChanged();
    }
}

// A failure in any step (setting, store, models, remembered chat) ends the loading screen with an
// error, and BackgroundService is never started then.
void ChatPageState::initializeApp() {
    try {
        const qint64 order = AppSetting::getUserIntConfig(QStringLiteral("notes_order_by"), 0);
        if (order != m_notesOrderBy) {
            m_notesOrderBy = int(order);
            emit notesOrderByChanged();
        }
        DatabaseService::instance().initialize();
        loadModels();
        _selectRememberedChat();
    } catch (const std::exception &e) {
        qCDebug(lcChatPage).noquote() << QStringLiteral("error: ") + errorText(e);
        m_isLoading = false;
        emit isLoadingChanged();
        emit errorOccurred(QStringLiteral("error: ") + errorText(e));
        return;
    }
    // The service starts only after the store and models are ready.
    BackgroundService::instance().start();
    // No time limit: without network and stored models the loading screen stays.
    m_waitingForConfig = true;
    // The service may already have been initialized before this call, in which case its signal has
    // already gone by, so the state is checked here as well.
    if (BackgroundService::instance().isInitialized())
        _finishLoading();
}

// Reads the last notebook (falling back to the default one), then that notebook's last note under
// a key made of lastNotePrefix plus its id.
void ChatPageState::_selectRememberedChat() {
    DatabaseService &store = DatabaseService::instance();
    const QString notebookId =
        AppSetting::getUserStringConfig(SettingKeys::lastNotebook, SettingKeys::defaultNotebook);
    const QList<Notebook> notebooks = store.getNotebooks();
    // Only a notebook that exists: opening another would make its file.
    if (std::none_of(notebooks.cbegin(), notebooks.cend(),
                     [&](const Notebook &n) { return n.id == notebookId; }))
        return;
    const QString noteId =
        AppSetting::getUserStringConfig(SettingKeys::lastNotePrefix + notebookId, QString());
    if (noteId.isEmpty())
        return;
    try {
        const Note note = store.getNote(notebookId, noteId);
        // Folders are not opened; only a chat note is selected, as a chat.
        if (note.isFolder != 1)
            selectNote(noteId, notebookId, note.title, false);
    } catch (const AppError &) {
        // Gone since: the tree chooses another when it loads.
    }
}

// The m_isLoading guard makes this run once, however often initializedChanged fires afterwards.
void ChatPageState::_finishLoading() {
    if (!m_isLoading)
        return;
    m_waitingForConfig = false;
    m_isLoading = false;
    emit isLoadingChanged();
    emit windowPlacementRequested(
        AppSetting::getUserBoolConfig(QStringLiteral("start_max_window"), false));
}

// Models enabled but not usable are counted for noUsableModels: with 3 enabled and 1 relayed model
// without any relay, 2 are listed and m_hiddenModels is 1.
void ChatPageState::loadModels() {
    const QList<AIModel> enabled = AIModel::getAllEnabledModels();
    QList<AIModel> usable;
    for (const AIModel &model : enabled) {
        if (isUsable(model))
            usable.append(model);
    }
    m_hiddenModels = int(enabled.size() - usable.size());
    m_models = usable;
    emit modelsChanged();
    emit selectedModelChanged(); // the picker's index follows the list
    _keepSelectedModel();
    _loadConversation();
    _refresh();
}

// Goes through updateModelWithId, so nothing happens while the list is empty.
void ChatPageState::_loadDefaultModel() {
    updateModelWithId(AIModel::defaultModelId());
}

// When nothing is selected or the selected id has left the list, the default model is chosen.
void ChatPageState::_keepSelectedModel() {
    if (m_selectedModel && m_models) {
        const auto kept =
            std::find_if(m_models->cbegin(), m_models->cend(),
                         [&](const AIModel &model) { return model.id == m_selectedModel->id; });
        if (kept != m_models->cend()) {
            // The list may hold an edited record of the same model: send with that one.
            m_selectedModel = *kept;
            m_messages.setFallbackName(kept->productName);
            return;
        }
    }
    _loadDefaultModel();
}

// AIModel::chooseModel may find nothing for the id, and then the selection stays as it was.
void ChatPageState::updateModelWithId(const QString &modelId) {
    if (!m_models || m_models->isEmpty()) {
        qCDebug(lcChatPage).noquote()
            << QStringLiteral("Cannot update model: models list is empty or null");
        return;
    }
    if (const auto model = AIModel::chooseModel(*m_models, modelId))
        updateModel(*model);
}

// An equal id returns without replacing the record, which is why _keepSelectedModel assigns an
// edited record directly.
void ChatPageState::updateModel(const AIModel &model) {
    if (model.id.isEmpty()) {
        qCDebug(lcChatPage).noquote()
            << QStringLiteral("Cannot update model: model ID is null or empty");
        return;
    }
    if (m_selectedModel && m_selectedModel->id == model.id)
        return;
    m_selectedModel = model;
    m_messages.setFallbackName(model.productName);
    emit selectedModelChanged();
}

// An id not in the list selects the first model; with an empty list nothing changes, yet the
// result is still true.
bool ChatPageState::chooseModel(const QString &modelId) {
    if (modelId == kCustomModelId)
        return false;
    if (!m_models || m_models->isEmpty())
        return true;
    const auto it = std::find_if(m_models->begin(), m_models->end(),
                                 [&](const AIModel &model) { return model.id == modelId; });
    updateModel(it != m_models->end() ? *it : m_models->first());
    return true;
}

// Returns the open chat when there is one; a new chat is owned by this page and reports every
// change through updateMessage.
ChatProcess *ChatPageState::_openChat(const QString &noteId, const QString &notebookId) {
    if (ChatProcess *chat = m_chatProcesses.value(noteId))
        return chat;
    auto *chat = new ChatProcess(
        noteId, notebookId,
        [this](const QString &chatId, bool finished, const QString &modelId) {
            updateMessage(chatId, finished, modelId);
        },
        this);
    // noteId is captured by value, so a chat that ends its saves after the user moved away drops
    // itself, once it is idle and saved.
    connect(chat, &ChatProcess::savesEnded, this, [this, noteId] {
        if (noteId != m_noteId)
            _dropChatOnceSaved(noteId);
    });
    m_chatProcesses.insert(noteId, chat);
    return chat;
}

// take removes the entry at once, so later lookups no longer find the chat even before it is
// deleted.
void ChatPageState::_dropChat(const QString &noteId) {
    // Later: the chat may be the one reporting right now.
    if (ChatProcess *chat = m_chatProcesses.take(noteId))
        chat->deleteLater();
}

void ChatPageState::_dropChatOnceSaved(const QString &noteId) {
    // A chat whose save failed stays, so that nothing it holds is lost: its
    // next save writes it all, and reopening it shows it as it was.
    const ChatProcess *chat = m_chatProcesses.value(noteId);
    if (chat && !chat->isProcessing() && chat->isSaved())
        _dropChat(noteId);
}

// Nothing to load for no selection or a folder, and a chat cannot be opened without its notebook.
void ChatPageState::_loadConversation() {
    if (m_noteId.isEmpty() || m_noteIsFolder)
        return;
    if (m_notebookId.isEmpty()) {
        qCDebug(lcChatPage).noquote()
            << QStringLiteral("ChatProcess: Cannot load conversation without a valid notebook ID");
        return;
    }
    if (!m_chatProcesses.contains(m_noteId)) {
        _openChat(m_noteId, m_notebookId); // reports through updateMessage once loaded
        return;
    }
    // An open chat is shown again at once; finished is false, so this never renames the note, and
    // passing the selected id leaves the model choice alone.
    updateMessage(m_noteId, false, selectedModelId());
}

// A report from a chat already dropped is ignored.
void ChatPageState::updateMessage(const QString &chatId, bool finished, const QString &modelId) {
    ChatProcess *chat = m_chatProcesses.value(chatId);
    if (!chat)
        return;
    // A background chat is dropped once its reply is saved (savesEnded), and
    // read again on reopening.
    if (chatId != m_noteId)
        return;
    // A question of pictures alone leaves the title as it is.
    if (finished && chat->messages().size() == 2 && !chat->messages().first().content.isEmpty())
        emit renameRequested(chatId, chat->messages().first().content);
    // A chat without messages has no model of its own yet: the picker keeps
    // the user's choice, which its first message will be sent with.
    if (modelId != selectedModelId() && !chat->messages().isEmpty())
        updateModelWithId(modelId);
    // While the selected chat streams, only the timer is armed; a finished or stopped chat
    // refreshes and scrolls at once.
    if (!finished && chat->isProcessing()) {
        // Pieces can come faster than frames; one redraw per frame shows them all.
        if (!m_streamRefresh.isActive())
            m_streamRefresh.start();
        return;
    }
    m_streamRefresh.stop();
    _refresh();
    emit scrollToEndRequested();
}

// Stopping the timer first means a refresh already due is not repeated.
void ChatPageState::_refresh() {
    m_streamRefresh.stop();
    const ChatProcess *chat = _selectedChat();
    if (chat)
        m_messages.show(m_noteId, chat->messages(), chat->isProcessing());
    else
        m_messages.clear();
    // A single space, not an empty string, stands when there is no chat, no valid time or no
    // translations.
    QString updated = QStringLiteral(" ");
    if (chat && chat->updatedAt().isValid() && m_i18n)
        updated = formatDateTime(chat->updatedAt(), QDateTime::currentDateTime(), *m_i18n);
    m_lastUpdatedText = updated;
    emit chatChanged();
}

QObject *ChatPageState::i18n() const {
    return m_i18n;
}

// An object that is not a TranslationController sets the controller to null. Each new controller's
// revisionChanged reruns _refresh, so the time text follows the language.
void ChatPageState::setI18n(QObject *controller) {
    auto *translations = qobject_cast<TranslationController *>(controller);
    if (translations == m_i18n)
        return;
    if (m_i18n)
        disconnect(m_i18n, nullptr, this, nullptr);
    m_i18n = translations;
    if (m_i18n)
        connect(m_i18n, &TranslationController::revisionChanged, this, &ChatPageState::_refresh);
    emit i18nChanged();
    _refresh();
}

void ChatPageState::selectNote(const QString &noteId, const QString &notebookId,
                               const QString &title, bool isFolder) {
    // The tree selecting the chat already open (at start, the one opened
    // before the tree was built): its messages are on the page already.
    if (!noteId.isEmpty() && noteId == m_noteId && notebookId == m_notebookId && !isFolder &&
        !m_noteIsFolder && m_chatProcesses.contains(noteId)) {
        noteTitleChanged(noteId, title);
        return;
    }
    // Leaving a note: its chat tries one more save, and is dropped at once only when idle and
    // saved; a streaming one is dropped later through savesEnded.
    if (noteId != m_noteId) {
        // Left behind, a chat whose last save failed tries once more.
        if (ChatProcess *previous = m_chatProcesses.value(m_noteId))
            previous->saveIfUnsaved();
        _dropChatOnceSaved(m_noteId);
    }
    m_noteId = noteId;
    m_notebookId = notebookId;
    m_noteTitle = title;
    m_noteIsFolder = isFolder;
    // A hover index from the previous chat would point at an unrelated row.
    setHoveredMessageIndex(-1);
    emit selectionChanged();
    if (!noteId.isEmpty() && !isFolder && !m_chatProcesses.contains(noteId))
        m_messages.clear(); // nothing stale while the chat loads
    _loadConversation();
    _refresh();
}

// A chat that is still streaming or already holds messages is never offered for reuse.
QString ChatPageState::unusedChatId() const {
    const ChatProcess *chat = _selectedChat();
    // Never saved: a chat whose messages were cleared has a time and stays.
    if (!chat || chat->isProcessing() || !chat->messages().isEmpty() || chat->updatedAt().isValid())
        return {};
    return m_noteId;
}

// The notebook id stays, so a chat made next still knows where to go.
void ChatPageState::clearSelection() {
    selectNote(QString(), m_notebookId, QString(), false);
}

void ChatPageState::noteTitleChanged(const QString &noteId, const QString &title) {
    if (noteId != m_noteId || title == m_noteTitle)
        return;
    m_noteTitle = title;
    emit selectionChanged();
}

// Chats are dropped even while they stream; deleting the selected note also clears the page,
// otherwise it is only refreshed.
void ChatPageState::notesDeleted(const QStringList &noteIds) {
    for (const QString &id : noteIds)
        _dropChat(id);
    if (noteIds.contains(m_noteId))
        clearSelection();
    else
        _refresh();
}

// Collects every open chat of the notebook, cancels those that are streaming, then drops them all
// as deleted notes.
void ChatPageState::releaseNotebook(const QString &notebookId) {
    QStringList ids;
    for (auto it = m_chatProcesses.cbegin(); it != m_chatProcesses.cend(); ++it) {
        if (it.value()->notebookId() == notebookId)
            ids << it.key();
    }
    // Apart from the walk above: a chat that ends may report and be dropped.
    for (const QString &id : ids) {
        if (ChatProcess *chat = m_chatProcesses.value(id); chat && chat->isProcessing())
            chat->cancel();
    }
    if (m_notebookId == notebookId && !ids.contains(m_noteId) && !m_noteId.isEmpty())
        ids << m_noteId; // a folder, or a chat not opened yet
    notesDeleted(ids);
}

// Turns each stored file name into a file URL for the thumbnails.
QStringList ChatPageState::attachments() const {
    QStringList urls;
    for (const QString &name : m_attachments)
        urls.append(ChatImages::fileUrl(name).toString());
    return urls;
}

// A name already attached is not added twice. Only ImageError becomes a notice; any other
// exception goes on to the caller.
template <class Store> void ChatPageState::_attach(Store store) {
    try {
        const QString name = store();
        if (m_attachments.contains(name))
            return;
        m_attachments.append(name);
        emit attachmentsChanged();
    } catch (const ImageError &e) {
        UserNotices::instance().post(e.key(), e.summary(), e.message());
    }
}

// Each file is stored on its own, so one refused file does not stop the others.
void ChatPageState::attachFiles(const QList<QUrl> &urls) {
    for (const QUrl &url : urls)
        _attach([&url] { return ChatImages::storeFile(url.toLocalFile()); });
}

// Returns true once the clipboard holds a picture, even when storing it then fails and only a
// notice is shown.
bool ChatPageState::attachClipboardImage() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return false;
    const auto image = qvariant_cast<QImage>(data->imageData());
    _attach([&image] { return ChatImages::storeImage(image); });
    return true;
}

// With label "Images" the single filter reads "Images (" plus the picture patterns plus ")".
QStringList ChatPageState::imageNameFilters(const QString &label) const {
    return {label + QStringLiteral(" (") + ChatImages::filePatterns() + u')'};
}

// An index out of range is ignored.
void ChatPageState::removeAttachment(int index) {
    if (index < 0 || index >= m_attachments.size())
        return;
    m_attachments.removeAt(index);
    emit attachmentsChanged();
}

// Blank text is sent only when pictures are attached. When the chat is not ready, the draft and
// attachments stay; otherwise std::exchange takes the attachments and empties the list before
// sending.
void ChatPageState::sendMessage(const QString &text) {
    if (text.trimmed().isEmpty() && m_attachments.isEmpty())
        return;
    if (ChatProcess *chat = _chatReadyToSend()) {
        const QStringList images = std::exchange(m_attachments, {});
        chat->sendMessage(text, *m_selectedModel, images);
        // Only now: `text` may be the field's own, which this clears.
        setMessageText(QString());
        if (!images.isEmpty())
            emit attachmentsChanged();
    }
}

// _chatReadyToSend returns a chat only once a model is selected, so dereferencing m_selectedModel
// here is backed by it; the same holds for regenerateLastReply and editMessage.
void ChatPageState::retryLastMessage() {
    if (ChatProcess *chat = _chatReadyToSend())
        chat->retry(*m_selectedModel);
}

void ChatPageState::regenerateLastReply() {
    if (ChatProcess *chat = _chatReadyToSend())
        chat->regenerate(*m_selectedModel);
}

void ChatPageState::showReplyVersion(int index, int version) {
    if (ChatProcess *chat = _selectedChat())
        chat->showReplyVersion(index, version);
}

// The start is clamped to the message count: index -5 scans from 0, and an index past the end
// gives an empty range and false.
bool ChatPageState::editReplacesLaterQuestions(int index) const {
    const ChatProcess *chat = _selectedChat();
    if (!chat)
        return false;
    const MessageRecords &messages = chat->messages();
    return std::any_of(messages.cbegin() + std::clamp<qsizetype>(index + 1, 0, messages.size()),
                       messages.cend(),
                       [](const MessageRecord &m) { return m.role == QStringLiteral("user"); });
}

// A blank edit is ignored instead of replacing the question.
void ChatPageState::editMessage(int index, const QString &text) {
    if (text.trimmed().isEmpty())
        return;
    if (ChatProcess *chat = _chatReadyToSend())
        chat->editMessage(index, text, *m_selectedModel);
}

// Checks run in this order: idle, a chat note, a model, a notebook; the chat is opened only when
// all pass.
ChatProcess *ChatPageState::_chatReadyToSend() {
    // The chat takes nothing new while it streams; the draft must survive.
    if (busy())
        return nullptr;
    if (m_noteId.isEmpty() || m_noteIsFolder) {
        qCDebug(lcChatPage).noquote()
            << QStringLiteral("Cannot send message: No valid note selected");
        return nullptr;
    }
    // With no model, the default is tried, then the first listed one; only with none at all does
    // sending stop.
    if (!m_selectedModel) {
        qCDebug(lcChatPage).noquote() << QStringLiteral("Cannot send message: No model selected");
        _loadDefaultModel();
        if (!m_selectedModel && m_models && !m_models->isEmpty())
            updateModel(m_models->first());
        if (!m_selectedModel)
            return nullptr;
    }
    if (m_notebookId.isEmpty()) {
        qCDebug(lcChatPage).noquote()
            << QStringLiteral("Cannot send message: No valid notebook ID");
        return nullptr;
    }
    return _openChat(m_noteId, m_notebookId);
}

// The same button stops the selected chat while it streams and sends the field otherwise.
void ChatPageState::clickOnSend() {
    if (busy())
        cancel();
    else
        sendField();
}

// With pictures attached and no model selected, the question carries an empty model name.
void ChatPageState::sendField() {
    if (busy())
        return;
    if (!m_attachments.isEmpty() && !modelSeesImages())
        emit visionQuestionRequested(m_selectedModel ? m_selectedModel->productName : QString());
    else
        sendMessage(m_messageText);
}

// Stops only the selected chat; chats streaming in the background go on.
void ChatPageState::cancel() {
    if (ChatProcess *chat = m_chatProcesses.value(m_noteId))
        chat->cancel();
}

// Null for no selection, for a folder, or for a chat note not opened yet.
ChatProcess *ChatPageState::_selectedChat() const {
    return chatSelected() ? m_chatProcesses.value(m_noteId) : nullptr;
}

// Without an open chat, the app's own prompt is shown.
QString ChatPageState::chatSystemPrompt() const {
    const ChatProcess *chat = _selectedChat();
    return chat ? chat->sentSystemPrompt() : ChatProcess::appSystemPrompt();
}

bool ChatPageState::chatHasOwnSystemPrompt() const {
    const ChatProcess *chat = _selectedChat();
    return chat && chat->systemPrompt().has_value();
}

// Opens the chat if needed, so a chat can have its own instruction before its first message.
void ChatPageState::setChatSystemPrompt(const QString &text) {
    if (!chatSelected() || m_notebookId.isEmpty())
        return;
    _openChat(m_noteId, m_notebookId)->setSystemPrompt(text, true);
    emit chatChanged();
}

// Only an open chat can return to the app's setting.
void ChatPageState::useDefaultSystemPrompt() {
    if (ChatProcess *chat = _selectedChat()) {
        chat->setSystemPrompt(std::nullopt, true);
        emit chatChanged();
    }
}

// The page is refreshed whether or not the chat was open.
void ChatPageState::deleteMessagePair(int index) {
    if (ChatProcess *chat = m_chatProcesses.value(m_noteId))
        chat->deleteMessage(index);
    _refresh();
}

void ChatPageState::clearAllMessages() {
    if (ChatProcess *chat = m_chatProcesses.value(m_noteId))
        chat->clearMessages();
    _refresh();
}

// The index is checked against the rows on screen, not against the chat's records.
bool ChatPageState::copyMessageContent(int index) {
    if (index < 0 || index >= m_messages.count())
        return false;
    QGuiApplication::clipboard()->setText(m_messages.rows().at(index).content);
    return true;
}
