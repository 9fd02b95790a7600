// Takes pictures of the app's screens for a visual check, and compares what
// the two renderers draw. Run under a real X server such as Xvfb:
//   chat_page_shots list                       the screens, one a line
//   chat_page_shots <screen> <out.png>         one picture, with the renderer
//                                              the environment or the app picks
//   chat_page_shots compare <folder> [screen…] each screen (all by default)
//                                              with the software renderer and
//                                              with OpenGL, into <folder> as
//                                              <screen>-software.png and
//                                              <screen>-opengl.png; a pair that
//                                              differs beyond anti-aliasing
//                                              fails, and <screen>-diff.png
//                                              marks where
//   chat_page_shots diff <a.png> <b.png> <diff.png>
//                                              the same comparison of two
//                                              pictures taken before
// Everything happens in a temporary home with a small sample notebook, a
// loopback account backend and fixed times, so that two runs draw alike.
#include "app_context.h"
#include "app_setting.h"
#include "database_service.h"
#include "encryption_util.h"
#include "fake_backend.h"
#include "markdown_links.h"
#include "note.h"
#include "theme_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

constexpr const char *kEmail = "ada.lovelace@example.org";
constexpr const char *kPassword = "analytical";

// Drives the app window as a user would: clicks on named items, waiting
// after each for transitions to end.
class Driver {
public:
    Driver(QQuickWindow &window, QString providerUrl)
        : m_window(window)
        , m_providerUrl(std::move(providerUrl)) {}

    // Popups and the rows of views are not always children of the window's
    // objects; every item on screen is in its tree of items.
    QObject *find(const char *name) const {
        const QString wanted = QString::fromLatin1(name);
        if (auto *object = m_window.findChild<QObject *>(wanted))
            return object;
        if (QQuickItem *item = findItem(m_window.contentItem(), [&](QQuickItem *candidate) {
                return candidate->objectName() == wanted;
            }))
            return item;
        qFatal("no object named %s", name);
    }
    void click(const char *name, Qt::MouseButton button = Qt::LeftButton) {
        clickItem(qobject_cast<QQuickItem *>(find(name)), button);
    }
    // Clicks the note tree's row with this title.
    QQuickItem *rowTitled(const QString &title) {
        QQuickItem *row = findItem(m_window.contentItem(), [&](QQuickItem *candidate) {
            return candidate->objectName() == "rowTitle" &&
                   candidate->property("text").toString() == title;
        });
        if (!row)
            qFatal("no row titled %s", qPrintable(title));
        return row;
    }
    void clickRow(const QString &title, Qt::MouseButton button) {
        clickItem(rowTitled(title), button);
    }
    // Takes the row and holds it over the other one, the button still down.
    void dragRow(const QString &title, const QString &onto) {
        const QPoint from = rowTitled(title)->mapToScene({20, 8}).toPoint();
        const QPoint to = rowTitled(onto)->mapToScene({40, 8}).toPoint();
        QTest::mousePress(&m_window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&m_window, from + (to - from) * step / 10);
        settle();
    }
    void call(const char *name, const char *method) {
        QMetaObject::invokeMethod(find(name), method);
        settle();
    }
    // Attaches the seeded pictures to the next message, as a drop or the file dialog does.
    void attachPictures() {
        QList<QUrl> files;
        for (const char *name : {"garden-bed.png", "garden-path.png"})
            files << QUrl::fromLocalFile(QDir(MarkdownLinks::defaultImagesFolder()).filePath(name));
        QMetaObject::invokeMethod(find("aiChatPage")->property("pageState").value<QObject *>(),
                                  "attachFiles", Q_ARG(QList<QUrl>, files));
        settle();
    }
    void send(const QString &message) {
        QMetaObject::invokeMethod(find("aiChatPage")->property("pageState").value<QObject *>(),
                                  "sendMessage", Q_ARG(QString, message));
        settle();
    }
    // Types into the note tree's search field and presses Enter.
    void search(const QString &text) {
        QObject *field = find("searchField");
        field->setProperty("text", text);
        QMetaObject::invokeMethod(field, "accepted");
        settle();
    }
    // The last question on screen; its edit button shows only under the
    // pointer, so the foot is told directly.
    void editLastQuestionOnScreen() {
        QQuickItem *last = nullptr;
        findItem(m_window.contentItem(), [&](QQuickItem *candidate) {
            const bool question = candidate->property("editing").isValid() &&
                                  candidate->property("isUser").toBool() && candidate->isVisible();
            if (question && (!last || candidate->mapToScene({}).y() > last->mapToScene({}).y()))
                last = candidate;
            return false;
        });
        if (!last)
            qFatal("no question to edit");
        last->setProperty("editing", true);
        settle();
    }
    // Signs in through the login dialog of the open settings.
    void signIn() {
        QObject *dialog = find("loginDialog");
        auto *form = dialog->property("formState").value<QObject *>();
        call("loginDialog", "open");
        form->setProperty("email", QString::fromLatin1(kEmail));
        form->setProperty("password", QString::fromLatin1(kPassword));
        QMetaObject::invokeMethod(form, "submit");
        if (!QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 10000))
            qFatal("the sign-in did not end");
        settle();
    }
    void run(const QString &step) {
        if (step.startsWith("rows menu:"))
            clickRow(step.mid(10), Qt::RightButton);
        else if (step.startsWith("rows open:"))
            clickRow(step.mid(10), Qt::LeftButton);
        else if (step == "attach pictures")
            attachPictures();
        else if (step.startsWith("open:"))
            call(qPrintable(step.mid(5)), "open");
        else if (step == "sign in")
            signIn();
        else if (step == "address of the provider") {
            modelForm()->setProperty("baseUrl", m_providerUrl);
            settle();
        } else if (step == "pick the first model") {
            QMetaObject::invokeMethod(modelForm(), "pickFetchedModel", Q_ARG(int, 0));
            settle();
        } else if (step.startsWith("send:"))
            send(step.mid(5));
        else if (step.startsWith("search:"))
            search(step.mid(7));
        else if (step == "edit")
            editLastQuestionOnScreen();
        else if (step.startsWith("drag:")) {
            const QStringList rows = step.mid(5).split('>');
            dragRow(rows.value(0), rows.value(1));
        } else if (step.startsWith("type:")) {
            for (const char key : step.mid(5).toLatin1()) // into the focused field
                QTest::keyClick(&m_window, key);
            settle();
        } else
            click(qPrintable(step));
    }
    // Waits until the window has drawn nothing for a while: transitions and
    // scrolling are over, however slow the renderer.
    void settle() const {
        QElapsedTimer quiet;
        quiet.start();
        const QMetaObject::Connection frames = QObject::connect(
            &m_window, &QQuickWindow::afterAnimating, &m_window, [&] { quiet.restart(); });
        QTest::qWait(300);
        const bool settled = QTest::qWaitFor([&] { return quiet.elapsed() > 500; }, 10000);
        QObject::disconnect(frames);
        if (!settled)
            qWarning("the window kept drawing");
    }

private:
    QObject *modelForm() const {
        return find("modelDialog")->property("pageState").value<QObject *>();
    }
    static QQuickItem *findItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &wanted) {
        if (wanted(root))
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findItem(child, wanted))
                return found;
        }
        return nullptr;
    }
    void clickItem(QQuickItem *item, Qt::MouseButton button) {
        if (!item)
            qFatal("not an item");
        const QPoint center =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&m_window, button, {}, center);
        settle();
    }

    QQuickWindow &m_window;
    QString m_providerUrl;
};

struct Screen {
    const char *name;
    // False for screens that move by themselves (a spinner, a streaming
    // reply): their pictures are for looking at, not for comparing.
    bool compared;
    bool dark;
    // What a user does to get there, in order: the object name of an item
    // to click, or "rows menu:<title>" (right-click the note tree's row),
    // "rows open:<title>" (click it), "attach pictures" (two, to the next message),
    // "open:<popup>", "sign in", "send:<message>", "edit" (the last question on screen),
    // "search:<text>", "type:<text>", "drag:<title>><title>" (held over the second row).
    QStringList steps;
};

// Every screen the app shows, in one place.
const QList<Screen> &screens() {
    static const QList<Screen> list = {
        {"light", true, false, {}},
        {"dark", true, true, {}},
        {"loading", false, false, {}},
        {"streaming", false, false, {"send:And a linear search?"}},
        {"thinking", false, false, {"send:And a linear search?"}},
        {"picker", true, false, {"modelCombo"}},
        {"context-menu", true, false, {"rows menu:Weekend trip ideas"}},
        {"context-menu-dark", true, true, {"rows menu:Weekend trip ideas"}},
        {"rename", true, false, {"rows menu:Weekend trip ideas", "menuRename"}},
        {"delete", true, false, {"rows menu:Weekend trip ideas", "menuDelete"}},
        {"move", true, false, {"rows menu:Weekend trip ideas", "menuMove"}},
        {"copy", true, false, {"rows menu:Weekend trip ideas", "menuCopy"}},
        {"new-folder", true, false, {"newFolderButton"}},
        {"undo-delete",
         true,
         false,
         {"rows menu:Weekend trip ideas", "menuDelete", "confirmDeleteButton"}},
        {"trash", true, false, {"recentlyDeletedButton"}},
        {"trash-dark", true, true, {"recentlyDeletedButton"}},
        {"trash-empty", true, false, {"recentlyDeletedButton", "emptyTrashButton"}},
        {"transfer-menu", true, false, {"transferButton"}},
        // The file dialogs list the temporary home: for looking at.
        {"export-dialog", false, false, {"rows menu:Weekend trip ideas", "menuExportJson"}},
        {"import-dialog", false, false, {"transferButton", "importFile"}},
        {"clear", true, false, {"clearButton"}},
        {"system-prompt", true, false, {"systemPromptButton"}},
        {"system-prompt-dark", true, true, {"systemPromptButton"}},
        {"reply-details", true, false, {"reasoningToggle"}},
        {"reply-details-dark", true, true, {"reasoningToggle"}},
        {"edit-question", true, false, {"edit"}},
        {"search", true, false, {"search:log"}},
        {"pictures", true, false, {"rows open:Garden photos"}},
        {"pictures-dark", false, true, {"rows open:Garden photos"}},
        {"pictures-attached", true, false, {"rows open:Garden photos", "attach pictures"}},
        {"pictures-question", false, false, {"attach pictures", "sendButton"}},
        {"notebooks", true, false, {"notebookSwitcher"}},
        {"drag", true, false, {"drag:Weekend trip ideas>Work"}},
        {"notebook-name-taken", true, false, {"notebookSwitcher", "newNotebook", "type:research"}},
        {"prompt-sheet", true, false, {"promptButton"}},
        {"settings", true, false, {"settingsButton"}},
        {"settings-dark", true, true, {"settingsButton"}},
        {"settings-models", true, false, {"settingsButton", "sectionButton1"}},
        {"settings-prompts", true, false, {"settingsButton", "sectionButton2"}},
        {"settings-app", true, false, {"settingsButton", "sectionButton3"}},
        {"settings-app-dark", true, true, {"settingsButton", "sectionButton3"}},
        {"language-list", true, false, {"settingsButton", "sectionButton3", "languageCombo"}},
        {"settings-about", true, false, {"settingsButton", "sectionButton4"}},
        {"custom-models", true, false, {"settingsButton", "sectionButton1", "customModelsTab"}},
        {"add-model",
         true,
         false,
         {"settingsButton", "sectionButton1", "customModelsTab", "addModelButton"}},
        {"add-model-fetched",
         true,
         false,
         {"settingsButton", "sectionButton1", "customModelsTab", "addModelButton",
          "address of the provider", "fetchModelsButton", "fetchedModelsCombo"}},
        {"add-model-tested",
         true,
         true,
         {"settingsButton", "sectionButton1", "customModelsTab", "addModelButton",
          "address of the provider", "fetchModelsButton", "pick the first model",
          "testModelButton"}},
        {"login", true, false, {"settingsButton", "accountButton"}},
        {"signed-in", true, false, {"settingsButton", "sign in"}},
        {"delete-account", true, false, {"settingsButton", "sign in", "deleteAccountRow"}},
        {"delete-account-password",
         true,
         false,
         {"settingsButton", "sign in", "open:deletePasswordDialog"}},
    };
    return list;
}

const Screen *screenNamed(const QString &name) {
    for (const Screen &screen : screens()) {
        if (name == QLatin1String(screen.name))
            return &screen;
    }
    return nullptr;
}

// Fixed times: a clock that passes a minute between two runs must not change
// what they draw.
TimeStamp at(int minute) {
    return TimeStamp(QDate(2024, 5, 1), qint64(9 * 60 + minute) * 60 * 1000000);
}

// Without stored models the first configuration check must end before the
// page leaves its loading screen.
void seed(bool withModels) {
    if (withModels) {
        AppSetting::setUserStringConfig("keyDefaultModels", EncryptionUtil::encryptAES("[]"));
        AppSetting::setUserStringConfig(
            "keyCustomModels",
            EncryptionUtil::encryptAES(
                R"([{"id":"demo-gpt","productName":"GPT-4o mini","modelId":"gpt-4o-mini",)"
                R"("baseUrl":"http://127.0.0.1:1/v1","publisher":"OpenAI","apiKey":"sk-demo",)"
                R"("temperature":0.7,"maxTokens":4096,"type":"ModelType.openai"},)"
                R"({"id":"demo-claude","productName":"Claude 3.5 Sonnet","modelId":"claude",)"
                R"("baseUrl":"http://127.0.0.1:1/v1","publisher":"Anthropic","apiKey":"sk-demo",)"
                R"("temperature":0.7,"maxTokens":4096,"type":"ModelType.claude"}])"));
    }

    DatabaseService &db = DatabaseService::instance();
    db.initialize();
    db.createLocalNotebook("Default");
    db.createLocalNotebook("Research");
    Note folder;
    folder.createdAt = folder.updatedAt = at(0);
    folder.title = "Work";
    folder.isFolder = 1;
    const QString work = db.insertNote("Default", folder);
    Note other;
    other.createdAt = other.updatedAt = at(1);
    other.title = "Weekend trip ideas";
    db.insertNote("Default", other);
    Note note;
    note.createdAt = note.updatedAt = at(2);
    note.title = "Explain a binary search";
    const QString noteId = db.insertNote("Default", note);
    db.saveConversation(
        "Default", noteId, "demo-gpt",
        R"([{"role":"user","content":"Explain a binary search in two sentences."},)"
        R"({"role":"assistant","content":"A binary search looks for a value in a sorted list by comparing it with the middle element and discarding the half that cannot hold it.\nIt repeats this on the remaining half, so it needs only about log2(n) steps.","modelName":"GPT-4o mini"},)"
        R"({"role":"user","content":"Show it in Python."},)"
        R"({"role":"assistant","content":"```python\ndef search(items, value):\n    low, high = 0, len(items) - 1\n    while low <= high:\n        mid = (low + high) // 2\n        if items[mid] == value:\n            return mid\n        if items[mid] < value:\n            low = mid + 1\n        else:\n            high = mid - 1\n    return -1\n```","modelName":"GPT-4o mini"},)"
        R"({"role":"user","content":"What is its worst case?"},)"
        R"({"role":"assistant","content":"**Worst case:** $O(\\log n)$ comparisons, since each step halves the range:\n\n$$T(n) = T\\left(\\frac{n}{2}\\right) + 1$$\n\n- the list must already be sorted\n- each probe is $O(1)$","modelName":"GPT-4o mini",)"
        R"("reasoning":"The user wants the worst case. Each probe halves the range that can hold the value, so after k probes n/2^k elements remain; the search ends when that reaches 1, which gives k = log2(n).","reasoningMs":12400,)"
        R"("inputTokens":412,"outputTokens":96,"durationMs":15300,)"
        R"("versions":[{"content":"About log2(n) + 1 comparisons.","modelName":"Claude 3.5 Sonnet","durationMs":4100}],"versionShown":1}])");
    // Pictures sent with a question, and a picture in the reply, drawn here
    // so that every run shows the same ones.
    const QDir images(MarkdownLinks::defaultImagesFolder());
    images.mkpath(".");
    const auto picture = [&](const char *name, QColor sky, QColor ground, int sun) {
        QImage image(480, 320, QImage::Format_RGB32);
        image.fill(sky);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#FDD835"));
        painter.drawEllipse(QPoint(sun, 80), 40, 40);
        painter.setBrush(ground);
        painter.drawRect(0, 200, 480, 120);
        painter.setBrush(QColor("#2E7D32"));
        for (int x = 40; x < 480; x += 70)
            painter.drawEllipse(QPoint(x, 200), 26, 46);
        painter.end();
        if (!image.save(images.filePath(name)))
            qFatal("the sample picture %s could not be written", name);
    };
    picture("garden-bed.png", QColor("#90CAF9"), QColor("#6D4C41"), 380);
    picture("garden-path.png", QColor("#FFCC80"), QColor("#8D6E63"), 90);
    picture("garden-plan.png", QColor("#E8F5E9"), QColor("#A1887F"), 240);
    Note photos;
    photos.createdAt = photos.updatedAt = at(1);
    photos.title = "Garden photos";
    const QString photosId = db.insertNote("Default", photos);
    db.saveConversation(
        "Default", photosId, "demo-gpt",
        R"([{"role":"user","content":"These are two corners of my garden. What would grow well there?","images":["garden-bed.png","garden-path.png"]},)"
        R"json({"role":"assistant","content":"Both spots get full sun in the afternoon. Lavender and rosemary suit the dry bed; the path could take low thyme between the stones. A sketch of the layout:\n\n![Layout](file://garden-plan.png)","modelName":"Gemini 2.0 Flash"}])json");

    // "Recently deleted": a chat from a folder that is still there, a folder
    // with what it held, and a chat whose title looks like markup.
    const auto trash = [&](const QString &title, const QString &parentId, int isFolder) {
        Note item;
        item.createdAt = item.updatedAt = at(0);
        item.title = title;
        item.parentId = parentId;
        item.isFolder = isFolder;
        return db.insertNote("Default", item);
    };
    db.trashNote("Default", trash("Old draft <b>not bold</b>", "0", 0));
    const QString archive = trash("Archive 2023", "0", 1);
    trash("Tax questions", archive, 0);
    trash("Holiday plans", archive, 0);
    db.trashNote("Default", archive);
    db.trashNote("Default", trash("Meeting notes", work, 0));
    const QString notebookFile = db.notebookFilePath("Default");
    db.reset();
    {
        QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", "shots");
        file.setDatabaseName(notebookFile);
        QSqlQuery query(file.open() ? file : QSqlDatabase());
        query.prepare("UPDATE conversations SET created_at = ?, updated_at = ?");
        query.addBindValue(at(3).toString());
        query.addBindValue(at(3).toString());
        if (!query.exec())
            qFatal("the sample chat's time could not be set: %s",
                   qPrintable(query.lastError().text()));
        // Today, so that the start-up's removal of old entries leaves them.
        query.prepare(
            "UPDATE trash_entries SET deleted_at = ? || printf('T09:%02d:00.000', rowid)");
        query.addBindValue(QDate::currentDate().toString(Qt::ISODate));
        if (!query.exec())
            qFatal("the trash's times could not be set: %s", qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase("shots");
    AppSetting::setUserStringConfig("last_notebook_id", "Default");
    AppSetting::setUserStringConfig("last_note_id_Default", noteId);
    AppSetting::setUserStringConfig("modelId", "demo-gpt");
}

int shoot(int argc, char **argv, const Screen &screen, const QString &out) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Verbisle");
    QStandardPaths::setTestModeEnabled(true);
    // A text cursor that blinks would be caught on or off by chance.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    const QString mode = QString::fromLatin1(screen.name);

    seed(mode != "loading");
    FakeBackend backend("");
    backend.addAccount(kEmail, kPassword);
    AppSetting::setUserStringConfig("authApiBaseUrl", backend.baseUrl());
    // A configuration server that accepts and never answers keeps the loading screen up.
    QTcpServer silent;
    if (mode == "loading") {
        silent.listen(QHostAddress::LocalHost);
        AppSetting::setUserStringConfig(
            "downCfgUrl", QString("http://127.0.0.1:%1/cfg.json").arg(silent.serverPort()));
    }
    // A provider that sends the start of a reply (or of its thinking) and then
    // keeps the line open.
    QTcpServer provider;
    if (mode == "streaming" || mode == "thinking") {
        const QByteArray start =
            mode == "streaming"
                ? "data: {\"choices\":[{\"delta\":{\"content\":\"A linear search checks every "
                  "element, so it needs **n** steps\"}}]}\n\n"
                : "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"A linear search "
                  "looks at each element in turn. In the worst case the value is last or "
                  "missing, so every one of the n elements is compared once.\"}}]}\n\n";
        provider.listen(QHostAddress::LocalHost);
        QObject::connect(&provider, &QTcpServer::newConnection, [&provider, start] {
            QTcpSocket *socket = provider.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, start] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n" + start);
            });
        });
        AppSetting::setUserStringConfig(
            "keyCustomModels",
            EncryptionUtil::encryptAES(
                QString(R"([{"id":"demo-gpt","productName":"GPT-4o mini","modelId":"gpt-4o-mini",)"
                        R"("baseUrl":"http://127.0.0.1:%1/v1","apiKey":"sk-demo",)"
                        R"("type":"ModelType.openai"}])")
                    .arg(provider.serverPort())));
    }

    // A local server without a key: its model list, and a refusal of chats.
    QTcpServer local;
    if (mode.startsWith("add-model-")) {
        local.listen(QHostAddress::LocalHost);
        QObject::connect(&local, &QTcpServer::newConnection, [&local] {
            QTcpSocket *socket = local.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const bool list = socket->readAll().startsWith("GET ");
                const QByteArray body =
                    list ? R"({"object":"list","data":[{"id":"llama3.2:3b"},{"id":"llama3.1:8b"},)"
                           R"({"id":"qwen2.5-coder:7b"},{"id":"mistral-nemo:12b"},)"
                           R"({"id":"deepseek-r1:14b"},{"id":"gemma2:9b"}]})"
                         : R"({"error":{"message":"model "" not found, try pulling it first"}})";
                socket->write(QByteArray(list ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
            });
        });
    }

    AppContext context;
    if (screen.dark) {
        context.theme().setScheme("blueM3");
        if (!context.theme().isDarkMode())
            context.theme().toggleTheme();
    } else {
        context.theme().setScheme("greenM3");
        if (context.theme().isDarkMode())
            context.theme().toggleTheme();
    }
    QQmlApplicationEngine engine;
    context.install(engine);
    engine.load(QUrl("qrc:/Verbisle/Main.qml"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    // The pointer rests outside the window until a step clicks.
    QCursor::setPos(window->screen(), window->screen()->geometry().bottomRight());
    Driver driver(*window, QString("http://127.0.0.1:%1/v1").arg(local.serverPort()));
    if (mode != "loading") {
        const bool ready = QTest::qWaitFor(
            [&] {
                auto *page = window->findChild<QObject *>("aiChatPage");
                auto *state = page ? page->property("pageState").value<QObject *>() : nullptr;
                return state && !state->property("isLoading").toBool() &&
                       !state->property("selectedNoteId").toString().isEmpty();
            },
            20000);
        if (!ready)
            qFatal("the chat page did not load");
    }
    driver.settle();
    for (const QString &step : screen.steps)
        driver.run(step);
    // What is on the screen, as the display server holds it: a picture drawn
    // again for the grab would hide what the renderer left behind.
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    return shot.save(out) ? 0 : 1;
}

// Where two pictures of one screen differ beyond anti-aliasing. Renderers
// place what falls between pixels differently: one blends an edge across two
// pixels where the other rounds it, one puts a glyph a pixel lower. A pixel
// counts as different only when its colour is far from the other picture's
// at the same place, far from all of the other's within one pixel, and still
// far once both pictures are averaged over 3×3 pixels.
struct Difference {
    qsizetype pixels = 0;
    QImage marked;
};

QImage averaged(const QImage &image) {
    QImage out(image.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int ny = qMax(0, y - 1); ny <= qMin(image.height() - 1, y + 1); ++ny) {
                for (int nx = qMax(0, x - 1); nx <= qMin(image.width() - 1, x + 1); ++nx) {
                    const QRgb pixel = image.pixel(nx, ny);
                    r += qRed(pixel);
                    g += qGreen(pixel);
                    b += qBlue(pixel);
                    ++n;
                }
            }
            out.setPixel(x, y, qRgb(r / n, g / n, b / n));
        }
    }
    return out;
}

bool close(QRgb p, QRgb q, int tolerance) {
    return qAbs(qRed(p) - qRed(q)) <= tolerance && qAbs(qGreen(p) - qGreen(q)) <= tolerance &&
           qAbs(qBlue(p) - qBlue(q)) <= tolerance;
}

// Whether `image` has a colour close to `colour` within one pixel of (x, y).
bool nearby(const QImage &image, int x, int y, QRgb colour, int tolerance) {
    for (int ny = qMax(0, y - 1); ny <= qMin(image.height() - 1, y + 1); ++ny) {
        for (int nx = qMax(0, x - 1); nx <= qMin(image.width() - 1, x + 1); ++nx) {
            if (close(image.pixel(nx, ny), colour, tolerance))
                return true;
        }
    }
    return false;
}

Difference compare(const QImage &a, const QImage &b) {
    constexpr int kTolerance = 40;
    const QImage softA = averaged(a), softB = averaged(b);
    Difference result;
    result.marked =
        a.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (close(p, q, kTolerance) ||
                (nearby(b, x, y, p, kTolerance) && nearby(a, x, y, q, kTolerance)) ||
                close(softA.pixel(x, y), softB.pixel(x, y), kTolerance))
                continue;
            ++result.pixels;
            result.marked.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    return result;
}

// Compares the two pictures of one screen and says how it went; a pair that
// differs leaves a copy of the first with the differing pixels in red.
bool reportPair(const QString &name, const QString &first, const QString &second,
                const QString &diffPath) {
    // A missing background or a filled button is thousands of pixels, a
    // switch's knob some three hundred; the edges of a title's glyphs placed
    // half a pixel apart are a few dozen.
    constexpr qsizetype kStrayPixels = 100;
    const QImage a = QImage(first).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(second).convertToFormat(QImage::Format_RGB32);
    if (a.isNull() || a.size() != b.size()) {
        std::printf("%-24s FAIL: %dx%d beside %dx%d\n", qPrintable(name), a.width(), a.height(),
                    b.width(), b.height());
        return false;
    }
    const Difference difference = compare(a, b);
    const bool same = difference.pixels <= kStrayPixels;
    std::printf("%-24s %s: %lld pixels differ\n", qPrintable(name), same ? "same" : "FAIL",
                qlonglong(difference.pixels));
    std::fflush(stdout);
    if (same)
        QFile::remove(diffPath);
    else
        difference.marked.save(diffPath);
    return same;
}

int compareRenderers(int argc, char **argv, const QString &folder, QStringList names) {
    QCoreApplication app(argc, argv);
    const QList<std::pair<QString, QStringList>> renderers = {
        {"software", {"QT_QUICK_BACKEND", "software"}}, {"opengl", {"QSG_RHI_BACKEND", "opengl"}}};
    if (names.isEmpty()) {
        for (const Screen &screen : screens()) {
            if (screen.compared)
                names << QString::fromLatin1(screen.name);
        }
    }
    QDir().mkpath(folder);
    int failed = 0;
    for (const QString &name : names) {
        if (!screenNamed(name)) {
            std::fprintf(stderr, "unknown screen %s\n", qPrintable(name));
            return 2;
        }
        QStringList shots;
        for (const auto &[renderer, variable] : renderers) {
            shots << QString("%1/%2-%3.png").arg(folder, name, renderer);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("QT_QUICK_BACKEND");
            env.remove("QSG_RHI_BACKEND");
            env.insert(variable.at(0), variable.at(1));
            env.insert("QT_LOGGING_RULES", "*.debug=false");
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {name, shots.last()});
            if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit ||
                child.exitCode() != 0) {
                std::fprintf(stderr, "%s with %s: the picture could not be taken\n",
                             qPrintable(name), qPrintable(renderer));
                return 2;
            }
        }
        if (!reportPair(name, shots.at(0), shots.at(1),
                        QString("%1/%2-diff.png").arg(folder, name)))
            ++failed;
    }
    std::printf("%lld screens, %d differ\n", qlonglong(names.size()), failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == "list") {
        for (const Screen &screen : screens())
            std::printf("%s%s\n", screen.name, screen.compared ? "" : " (not compared: it moves)");
        return 0;
    }
    if (command == "compare" && argc > 2) {
        QStringList names;
        for (int i = 3; i < argc; ++i)
            names << QString::fromLocal8Bit(argv[i]);
        return compareRenderers(argc, argv, QString::fromLocal8Bit(argv[2]), names);
    }
    if (command == "diff" && argc == 5) {
        return reportPair(QFileInfo(QString::fromLocal8Bit(argv[2])).baseName(),
                          QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          QString::fromLocal8Bit(argv[4]))
                   ? 0
                   : 1;
    }
    const Screen *screen = screenNamed(command);
    if (!screen || argc < 3) {
        std::fprintf(stderr, "usage: chat_page_shots list | <screen> <out.png> | compare <folder> "
                             "[screen…] | diff <a.png> <b.png> <diff.png>\n");
        return 2;
    }
    return shoot(argc, argv, *screen, QString::fromLocal8Bit(argv[2]));
}
