#pragma once

#include "ai_model.h"
#include "message_list_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ChatProcess;
class TranslationController;

// The state of the chat page: the selected note and its chat, the open chats
// (one ChatProcess per note id), the enabled models and the selected one, the
// loading screen and the left panel's width. The note tree drives the
// selection through selectNote() and hears of renames through renameRequested.
class ChatPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(int notesOrderBy READ notesOrderBy NOTIFY notesOrderByChanged)
    Q_PROPERTY(QString selectedNoteId READ selectedNoteId NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedNoteTitle READ selectedNoteTitle NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedNoteIsFolder READ selectedNoteIsFolder NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedNotebookId READ selectedNotebookId NOTIFY selectionChanged)
    Q_PROPERTY(bool chatSelected READ chatSelected NOTIFY selectionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY chatChanged)
    // The translations the page's own texts use (the title bar's time).
    Q_PROPERTY(QObject *i18n READ i18n WRITE setI18n NOTIFY i18nChanged)
    Q_PROPERTY(QString lastUpdatedText READ lastUpdatedText NOTIFY chatChanged)
    Q_PROPERTY(MessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(QVariantList models READ models NOTIFY modelsChanged)
    Q_PROPERTY(bool noUsableModels READ noUsableModels NOTIFY modelsChanged)
    Q_PROPERTY(QString selectedModelId READ selectedModelId NOTIFY selectedModelChanged)
    Q_PROPERTY(int selectedModelIndex READ selectedModelIndex NOTIFY selectedModelChanged)
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(double chatListWidth READ chatListWidth NOTIFY chatListWidthChanged)
    Q_PROPERTY(bool isDragging READ isDragging WRITE setDragging NOTIFY isDraggingChanged)
    Q_PROPERTY(int hoveredMessageIndex READ hoveredMessageIndex WRITE setHoveredMessageIndex NOTIFY
                   hoveredMessageIndexChanged)
    // The instruction the selected chat sends first: its own, or the app's setting.
    Q_PROPERTY(QString chatSystemPrompt READ chatSystemPrompt NOTIFY chatChanged)
    Q_PROPERTY(bool chatHasOwnSystemPrompt READ chatHasOwnSystemPrompt NOTIFY chatChanged)
    // The pictures the next message takes, as "file://" addresses for thumbnails.
    Q_PROPERTY(QStringList attachments READ attachments NOTIFY attachmentsChanged)
    // Whether the selected model takes pictures (its vision flag, else what its
    // kind usually does): the view asks before sending pictures to one that does not.
    Q_PROPERTY(bool modelSeesImages READ modelSeesImages NOTIFY selectedModelChanged)

public:
    static constexpr double kMinChatListWidth = 280;
    static constexpr double kMinChatAreaWidth = 600;
    static constexpr double kDividerWidth = 2;
    static inline const QString kCustomModelId = QStringLiteral("custom_model");
    static inline const QString kFallbackModelId = QStringLiteral("Gemini-2.0-exp");
    static constexpr int kStreamRefreshMs = 16;

    explicit ChatPageState(QObject *parent = nullptr);
    ~ChatPageState() override;

    // The panel width that leaves the chat area at least its minimum in a page
    // `pageWidth` wide; `keepMinimum` also holds the panel at its own minimum.
    static double clampChatListWidth(double width, double pageWidth, bool keepMinimum);
    // A model this build can call: relayed models need a relay address.
    static bool isUsable(const AIModel &model);

    bool isLoading() const { return m_isLoading; }
    QString statusText() const;
    int notesOrderBy() const { return m_notesOrderBy; }
    QString selectedNoteId() const { return m_noteId; }
    QString selectedNoteTitle() const { return m_noteTitle; }
    bool selectedNoteIsFolder() const { return m_noteIsFolder; }
    QString selectedNotebookId() const { return m_notebookId; }
    bool chatSelected() const { return !m_noteId.isEmpty() && !m_noteIsFolder; }
    bool busy() const;
    QString lastUpdatedText() const { return m_lastUpdatedText; }
    QObject *i18n() const;
    // A language change redraws the page's texts.
    void setI18n(QObject *controller);
    MessageListModel *messages() { return &m_messages; }
    QVariantList models() const;
    bool noUsableModels() const { return m_models && m_models->isEmpty() && m_hiddenModels > 0; }
    QString selectedModelId() const { return m_selectedModel ? m_selectedModel->id : QString(); }
    std::optional<AIModel> selectedModel() const { return m_selectedModel; }
    int selectedModelIndex() const;
    QString messageText() const { return m_messageText; }
    void setMessageText(const QString &text);
    double chatListWidth() const { return m_chatListWidth; }
    bool isDragging() const { return m_isDragging; }
    void setDragging(bool dragging);
    int hoveredMessageIndex() const { return m_hoveredMessageIndex; }
    void setHoveredMessageIndex(int index);
    QStringList attachments() const;
    // File names in the images folder.
    const QStringList &attachedImages() const { return m_attachments; }
    bool modelSeesImages() const { return m_selectedModel && m_selectedModel->seesImages(); }

    // The open chat of a note, or none.
    ChatProcess *chatProcess(const QString &noteId) const { return m_chatProcesses.value(noteId); }
    QStringList openChatIds() const { return m_chatProcesses.keys(); }

    // Start-up: the store, the models and the chat the note tree will open
    // (before the tree is built, so that the first frame shows it), then the
    // loading screen waits for the configuration service's first check to end.
    Q_INVOKABLE void initializeApp();
    Q_INVOKABLE void loadModels();
    Q_INVOKABLE void updateModelWithId(const QString &modelId);
    void updateModel(const AIModel &model);
    // A choice of the model picker; false for the "custom_model" entry, which
    // leaves the selection as it was (the caller opens the settings instead).
    Q_INVOKABLE bool chooseModel(const QString &modelId);

    Q_INVOKABLE void selectNote(const QString &noteId, const QString &notebookId,
                                const QString &title, bool isFolder);
    Q_INVOKABLE void clearSelection();
    // The selected chat when nothing was ever written in it, else "": a new
    // chat made next takes its place instead of leaving it behind.
    Q_INVOKABLE QString unusedChatId() const;
    Q_INVOKABLE void noteTitleChanged(const QString &noteId, const QString &title);
    Q_INVOKABLE void notesDeleted(const QStringList &noteIds);
    // Before the notebook's file is renamed or removed: its chats stop (what
    // streamed so far is saved first) and go.
    Q_INVOKABLE void releaseNotebook(const QString &notebookId);

    // Attaches local files (the file dialog, a drop) to the next message; each
    // one refused (not a picture, too large, unreadable) is a notice of its own.
    Q_INVOKABLE void attachFiles(const QList<QUrl> &urls);
    // Attaches the clipboard's picture; false when it holds none (the field
    // pastes text then). A picture that cannot be kept is a notice, and true.
    Q_INVOKABLE bool attachClipboardImage();
    Q_INVOKABLE void removeAttachment(int index);
    // The file dialog's filter of pictures, under this (translated) label.
    Q_INVOKABLE QStringList imageNameFilters(const QString &label) const;

    // Sends in the selected chat with the attachments; clears the message
    // field and the attachments once it is sent. Text may be empty when
    // pictures are attached.
    Q_INVOKABLE void sendMessage(const QString &text);
    // The send/stop button: stops a streaming reply, otherwise sends the field.
    Q_INVOKABLE void clickOnSend();
    // Enter: sends the field, never stops a reply (the view may not know yet
    // that one has started); asks first (visionQuestionRequested) when
    // pictures would go to a model not known to see them.
    Q_INVOKABLE void sendField();
    Q_INVOKABLE void cancel();
    // Sends the selected chat's last question again in place of its failed reply.
    Q_INVOKABLE void retryLastMessage();
    // Asks the selected model again for the last reply; the earlier answer
    // stays as a version of it.
    Q_INVOKABLE void regenerateLastReply();
    // Shows version `version` (from 0) of the reply at `index`.
    Q_INVOKABLE void showReplyVersion(int index, int version);
    // Sending an edit of the question at `index` replaces every message after
    // it; true when another question follows, which the user confirms first.
    Q_INVOKABLE bool editReplacesLaterQuestions(int index) const;
    Q_INVOKABLE void editMessage(int index, const QString &text);
    QString chatSystemPrompt() const;
    bool chatHasOwnSystemPrompt() const;
    // Gives the selected chat an instruction of its own ("" sends none), stored with it.
    Q_INVOKABLE void setChatSystemPrompt(const QString &text);
    // The selected chat sends the app's setting again.
    Q_INVOKABLE void useDefaultSystemPrompt();
    Q_INVOKABLE void deleteMessagePair(int index);
    Q_INVOKABLE void clearAllMessages();
    // Puts the record's Markdown source on the clipboard; false when there is none.
    Q_INVOKABLE bool copyMessageContent(int index);

    // The page's width changed: the panel gives way to the chat area.
    Q_INVOKABLE void setPageWidth(double width);
    Q_INVOKABLE void dragDivider(double dx);

    // Every chat reports here (chat id, finished, model id).
    void updateMessage(const QString &chatId, bool finished, const QString &modelId);

signals:
    void i18nChanged();
    void isLoadingChanged();
    void statusTextChanged();
    void notesOrderByChanged();
    void selectionChanged();
    void chatChanged();
    void modelsChanged();
    void selectedModelChanged();
    void messageTextChanged();
    void chatListWidthChanged();
    void isDraggingChanged();
    void hoveredMessageIndexChanged();
    void attachmentsChanged();
    // The selected chat holds its first exchange: the note takes its question as title.
    void renameRequested(const QString &noteId, const QString &title);
    // Pictures are attached but the model is not known to see them: the view
    // asks, and sends with sendMessage once the user agrees.
    void visionQuestionRequested(const QString &modelName);
    // The message list should scroll to its end (after the next frame, in 200 ms).
    void scrollToEndRequested();
    // Loading ended; the window is maximised or centred as "start_max_window" says.
    void windowPlacementRequested(bool maximize);
    // A start-up failure for the error notification ("error: …").
    void errorOccurred(const QString &message);

private:
    void _loadDefaultModel();
    // After the list changed: the selected model stays while it is listed.
    void _keepSelectedModel();
    void _loadConversation();
    // Selects the chat selected last in the notebook open last, if both still exist.
    void _selectRememberedChat();
    ChatProcess *_openChat(const QString &noteId, const QString &notebookId);
    // The selected chat when it can send now (idle, a chat note, a model), else null.
    ChatProcess *_chatReadyToSend();
    // The selected chat's engine when it is open, else null.
    ChatProcess *_selectedChat() const;
    void _dropChat(const QString &noteId);
    // Drops a chat that is done and whose records are all on disk.
    void _dropChatOnceSaved(const QString &noteId);
    void _finishLoading();
    void _refresh();
    // Stores a picture through `store` and attaches it; a refusal is a notice.
    template <class Store> void _attach(Store store);

    bool m_isLoading = true;
    bool m_waitingForConfig = false;
    int m_notesOrderBy = 0;
    QString m_noteId;
    QString m_noteTitle;
    bool m_noteIsFolder = false;
    QString m_notebookId; // the note's notebook, else the selected one
    QString m_lastUpdatedText;
    QPointer<TranslationController> m_i18n;
    std::optional<QList<AIModel>> m_models;
    int m_hiddenModels = 0;
    std::optional<AIModel> m_selectedModel;
    QHash<QString, ChatProcess *> m_chatProcesses;
    MessageListModel m_messages;
    QString m_messageText;
    double m_chatListWidth = kMinChatListWidth;
    double m_pageWidth = 0;
    bool m_isDragging = false;
    int m_hoveredMessageIndex = -1;
    QStringList m_attachments;
    // Streamed pieces of the chat on screen are shown at most once a frame.
    QTimer m_streamRefresh;
};
