/*
 * Builds the note tree bench's notebook by writing rows straight into the notebook's SQLite file
 * over a connection of its own, inside one transaction. generateNotebook first has DatabaseService
 * create the notebook, then adds 500 folders, then chats until there are 10,000 items, and on
 * request one conversation row per chat built by conversationJson. It fills bigFolderId and
 * folderIds, which callers read after it returns.
 */
#pragma once

// A notebook of 10,000 items in 500 folders (one folder holds 1,000 chats),
// written straight into a fresh notebook file of the store; on request every
// chat also gets a conversation of about the given size (0.8 to 1.2 times).
#include "common_util.h"
#include "database_service.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace notebench {
inline const QString kBook = QStringLiteral("Default");
inline constexpr int kFolders = 500;
inline constexpr int kTopFolders = 50;
inline constexpr int kItems = 10000;
inline constexpr int kBigFolderChats = 1000;
inline constexpr int kTopChats = 500;

// Both are empty until generateNotebook fills them.
inline QString bigFolderId;
inline QStringList folderIds;

inline void exec(QSqlQuery &query) {
    // Any failed insert ends the process, so a half-written notebook is never measured.
    if (!query.exec())
        qFatal("generation failed");
}

// Conversation JSON of about `bytes`: user and assistant records of filler
// text; the chat's number makes each one different.
inline QString conversationJson(int chat, qsizetype bytes) {
    const QString sentence =
        QStringLiteral("Chat %1 talks about rivers, gardens, markets and a lot of code. ")
            .arg(chat);
    QString json = QStringLiteral("[");
    // Whole records are added until the text reaches bytes, so the JSON can run up to one record
    // past it. Only records after the first get a leading comma, and roles alternate user,
    // assistant. A bytes of 0 or less gives "[]".
    for (int index = 0; json.size() < bytes; ++index) {
        json += QStringLiteral("%1{\"role\":\"%2\",\"content\":\"%3\",\"timestamp\":"
                               "\"2024-02-01T10:00:00.000\"}")
                    .arg(index > 0 ? QStringLiteral(",") : QString(),
                         index % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                         sentence.repeated(4));
    }
    return json + u']';
}

inline void generateNotebook(qsizetype conversationBytes = 0) {
    DatabaseService &store = DatabaseService::instance();
    store.initialize();
    store.createNotebook(Notebook::local(kBook));
    {
        // The connection has a name of its own so it does not replace the default one. It is
        // removed only after this block ends and db has been destroyed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bench_gen");
        db.setDatabaseName(store.notebookFilePath(kBook));
        if (!db.open())
            qFatal("cannot open the bench notebook");
        db.transaction();
        QSqlQuery item(db);
        QSqlQuery conversation(db);
        conversation.prepare("INSERT INTO conversations (id, titleitem_id, messages, model_id, "
                             "created_at, updated_at) VALUES (?, ?, ?, 'gpt-4o', "
                             "'2024-02-01T10:00:00.000', '2024-02-01T10:00:00.000')");
        item.prepare("INSERT INTO titleitems (id, title, is_folder, parent_id, content, tags, "
                     "created_at, updated_at) VALUES (?, ?, ?, ?, '', '', ?, ?)");
        auto add = [&](const QString &title, bool folder, const QString &parent, int n) {
            const QString id = CommonUtil::generateCompactUuid();
            // n is read as seconds into the day: n = 3725 gives 01:02:05, so each item has a
            // distinct time for up to 86,400 items.
            const QString time = QStringLiteral("2024-02-01T%1:%2:%3.000")
                                     .arg(n / 3600 % 24, 2, 10, QChar(u'0'))
                                     .arg(n / 60 % 60, 2, 10, QChar(u'0'))
                                     .arg(n % 60, 2, 10, QChar(u'0'));
            item.addBindValue(id);
            item.addBindValue(title);
            item.addBindValue(folder ? 1 : 0);
            item.addBindValue(parent);
            item.addBindValue(time);
            item.addBindValue(time);
            exec(item);
            return id;
        };
        int n = 0;
        for (int f = 0; f < kFolders; ++f) {
            // The first 50 folders sit at the root "0"; after that, folder 50 goes under folder 0,
            // folder 51 under folder 1, and so on.
            const QString parent =
                f < kTopFolders ? QStringLiteral("0") : folderIds[f % kTopFolders];
            folderIds << add(QStringLiteral("Folder %1").arg(f), true, parent, n++);
        }
        // The last folder, index 499, becomes the one that holds 1,000 chats.
        bigFolderId = folderIds.last();
        // n already counts the 500 folders, so 9,500 chats follow: the first 1,000 go to the big
        // folder, the next 500 to the root, and the rest by c % 499 into folders 0 to 498.
        for (int c = 0; n < kItems; ++c) {
            QString parent;
            if (c < kBigFolderChats)
                parent = bigFolderId;
            else if (c < kBigFolderChats + kTopChats)
                parent = QStringLiteral("0");
            else
                parent = folderIds[c % (kFolders - 1)];
            const QString chat =
                add(QStringLiteral("Chat %1 about something worth a longer title").arg(c), false,
                    parent, n++);
            if (conversationBytes > 0) {
                conversation.addBindValue(CommonUtil::generateCompactUuid());
                conversation.addBindValue(chat);
                conversation.addBindValue(
                    conversationJson(c, conversationBytes * (8 + c % 5) / 10));
                exec(conversation);
            }
        }
        // The prepared queries are finished before the commit and close.
        item.finish();
        conversation.finish();
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase("bench_gen");
}
} // namespace notebench
