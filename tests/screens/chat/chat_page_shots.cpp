// Takes pictures of the chat page for a visual check (run under a real X
// server such as Xvfb): chat_page_shots
// <loading|light|dark|wide|picker|settings|appsettings|streaming> <out.png>.
// "wide" is the light page at 1600 x 1000; the others show the light page
// with the model picker or the settings dialog open (at its first section or
// at the app settings), or with a reply that is still streaming.
// Everything happens in a temporary home with a small sample notebook.
#include "app_context.h"
#include "app_setting.h"
#include "database_service.h"
#include "encryption_util.h"
#include "note.h"
#include "theme_controller.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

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
    Note folder;
    folder.createdAt = folder.updatedAt = TimeStamp::now();
    folder.title = "Work";
    folder.isFolder = 1;
    db.insertNote("Default", folder);
    Note other;
    other.createdAt = other.updatedAt = TimeStamp::now();
    other.title = "Weekend trip ideas";
    db.insertNote("Default", other);
    Note note;
    note.createdAt = note.updatedAt = TimeStamp::now();
    note.title = "Explain a binary search";
    const QString noteId = db.insertNote("Default", note);
    db.saveConversation(
        "Default", noteId, "demo-gpt",
        R"([{"role":"user","content":"Explain a binary search in two sentences."},)"
        R"({"role":"assistant","content":"A binary search looks for a value in a sorted list by comparing it with the middle element and discarding the half that cannot hold it.\nIt repeats this on the remaining half, so it needs only about log2(n) steps.","modelName":"GPT-4o mini"},)"
        R"({"role":"user","content":"Show it in Python."},)"
        R"({"role":"assistant","content":"```python\ndef search(items, value):\n    low, high = 0, len(items) - 1\n    while low <= high:\n        mid = (low + high) // 2\n        if items[mid] == value:\n            return mid\n        if items[mid] < value:\n            low = mid + 1\n        else:\n            high = mid - 1\n    return -1\n```","modelName":"GPT-4o mini"},)"
        R"({"role":"user","content":"What is its worst case?"},)"
        R"({"role":"assistant","content":"**Worst case:** $O(\\log n)$ comparisons, since each step halves the range:\n\n$$T(n) = T\\left(\\frac{n}{2}\\right) + 1$$\n\n- the list must already be sorted\n- each probe is $O(1)$","modelName":"GPT-4o mini"},)"
        R"({"role":"user","content":"Compare it with a linear search 🤔"},)"
        R"({"role":"assistant","content":"Here is the gist 👍 — a binary search wins on any long sorted list, and the gap grows with the length of the list, so prefer it whenever the data is kept in order anyway.\n\n| Search | Steps | Sorted input |\n|:--|--:|:--:|\n| Linear | n | no ❌ |\n| Binary | log n | yes ✅ |\n\n```cpp\nint mid = low + (high - low) / 2; // never overflows\n```\n\nBoth fit in a few lines 🚀🎉","modelName":"GPT-4o mini"}])");
    db.reset();
    AppSetting::setUserStringConfig("last_notebook_id", "Default");
    AppSetting::setUserStringConfig("last_note_id_Default", noteId);
    AppSetting::setUserStringConfig("modelId", "demo-gpt");
}

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Verbisle");
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle("Material");
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);

    seed(mode != "loading");
    // A configuration server that accepts and never answers keeps the loading screen up.
    QTcpServer silent;
    if (mode == "loading") {
        silent.listen(QHostAddress::LocalHost);
        AppSetting::setUserStringConfig(
            "downCfgUrl", QString("http://127.0.0.1:%1/cfg.json").arg(silent.serverPort()));
    }
    // A provider that sends the start of a reply and then keeps the line open.
    QTcpServer provider;
    if (mode == "streaming") {
        provider.listen(QHostAddress::LocalHost);
        QObject::connect(&provider, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = provider.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n"
                              "data: {\"choices\":[{\"delta\":{\"content\":\"A linear search "
                              "checks every element, so it needs **n** steps\"}}]}\n\n");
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

    AppContext context;
    if (mode == "dark") {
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
    QTimer::singleShot(2000, &app, [&] {
        if (mode == "wide") {
            window->setGeometry(0, 0, 1600, 1000); // Xvfb has no window manager to maximise
        } else if (mode == "picker") {
            auto *combo = window->findChild<QObject *>("modelCombo");
            QMetaObject::invokeMethod(combo->property("popup").value<QObject *>(), "open");
        } else if (mode == "settings" || mode == "appsettings") {
            QMetaObject::invokeMethod(window->findChild<QObject *>("settingsButton"), "clicked");
            if (mode == "appsettings")
                window->findChild<QObject *>("settingsDialog")->setProperty("currentIndex", 3);
        } else if (mode == "streaming") {
            QObject *page = window->findChild<QObject *>("aiChatPage");
            QMetaObject::invokeMethod(page->property("pageState").value<QObject *>(), "sendMessage",
                                      Q_ARG(QString, "And a linear search?"));
        }
    });
    QTimer::singleShot(3000, &app, [&] {
        window->grabWindow().save(out);
        app.quit();
    });
    return app.exec();
}
