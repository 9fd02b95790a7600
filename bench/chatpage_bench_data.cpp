/*
 * Seeds the app's store and settings for the chat page bench. seed() writes one model whose server
 * is at the given base URL, then fills notebook kBook with plain titled chats and five
 * conversations, and returns the ids of those five. The conversations are built from codeSection
 * and shortAnswer markdown, and insertChat stores each one as a note plus an encoded conversation.
 * seed() resets the database service after writing and records kBook as the last notebook, so
 * openAtStart, which picks the chat opened next, belongs after it.
 */
#include "chatpage_bench_data.h"

#include "app_setting.h"
#include "database_service.h"
#include "encryption_util.h"
#include "message_record.h"
#include "note.h"

#include <nlohmann/json.hpp>

namespace chatbench {

namespace {

// These are titled notes with no conversation, so the chat list is long while only the five seeded
// chats carry messages.
constexpr int kEmptyChats = 1000;

// One section of an answer about code; `n` varies its names and numbers.
std::string codeSection(int n) {
    // Every number in the section comes from n: codeSection(3) gives "### Step 3", x * 3 and
    // s_{3}, so sections with different n never repeat.
    const std::string i = std::to_string(n);
    return "### Step " + i + "\n\n```python\ndef step(xs):\n    return [x * " + i +
           " for x in xs]\n```\n\n$$s_{" + i + "} = \\frac{n(n+1)}{" + i +
           "}$$\n\n- in order\n- runs in $O(n)$\n\n";
}

// A reply of the shorter chats: a few sections with a line of prose each.
std::string shortAnswer(int n) {
    std::string text = "Here is how it works, with the reasons behind each step.\n\n";
    // Uses sections n*3 to n*3+2, so the replies of different exchanges never share numbers:
    // answer 1 uses sections 3, 4 and 5.
    for (int section = 0; section < 3; ++section)
        text += codeSection(n * 3 + section);
    return text;
}

MessageRecord record(const QString &role, const QString &content) {
    MessageRecord message;
    message.role = role;
    message.content = content;
    return message;
}

MessageRecords conversation(int messages) {
    MessageRecords records;
    // Records are added in pairs, so an odd count drops the last one: conversation(5) gives four
    // records.
    for (int i = 0; i < messages / 2; ++i) {
        records.append(record("user", QString("Question %1: how do I sum the squares?").arg(i)));
        records.append(record("assistant", QString::fromStdString(shortAnswer(i))));
    }
    return records;
}

QString insertChat(const QString &title, const MessageRecords &records) {
    DatabaseService &db = DatabaseService::instance();
    Note note;
    note.createdAt = note.updatedAt = TimeStamp::now();
    note.title = title;
    // The note goes in first because the id it returns is the key the conversation is saved under.
    const QString id = db.insertNote(kBook, note);
    db.saveConversation(kBook, id, "bench", QString::fromUtf8(encodeMessageRecords(records)));
    return id;
}

} // namespace

std::string codeAnswer(size_t size, int seed) {
    std::string text;
    // Starting at seed * 1000 makes answers of different seeds differ. Whole sections are added
    // until size is reached, so the text can run up to one section past it.
    for (int n = seed * 1000; text.size() < size; ++n)
        text += codeSection(n);
    return text;
}

std::string proseAnswer(size_t size) {
    const char *sentence = "The quick answer depends on the data, so each step is explained in "
                           "turn with the reasons behind it. ";
    std::string text;
    for (int block = 0; text.size() < size; ++block) {
        // The blocks run in a cycle of six: a list at block 2, a code block at block 4, and a
        // paragraph of five sentences at the others. Whole blocks are added, so the result ends a
        // little past size.
        switch (block % 6) {
        case 2:
            text += "- first point with `inline code`\n- second point, **bold** words\n"
                    "- third point that runs a little longer than the others\n\n";
            break;
        case 4:
            text += "```cpp\nint sum(const std::vector<int> &values) {\n    int total = 0;\n"
                    "    for (int v : values)\n        total += v;\n    return total;\n}\n```\n\n";
            break;
        default:
            for (int i = 0; i < 5; ++i)
                text += sentence;
            text += "\n\n";
        }
    }
    return text;
}

Chats seed(const QString &baseUrl) {
    // The default models are emptied and one custom model at baseUrl + "/v1" is stored, both
    // encrypted, so the bench's server is the only model and modelId selects it.
    AppSetting::setUserStringConfig("keyDefaultModels", EncryptionUtil::encryptAES("[]"));
    const nlohmann::ordered_json models =
        nlohmann::ordered_json::array({{{"id", "bench"},
                                        {"productName", "Bench"},
                                        {"modelId", "bench"},
                                        {"baseUrl", (baseUrl + "/v1").toStdString()},
                                        {"apiKey", "sk-bench"},
                                        {"type", "ModelType.openai"}}});
    AppSetting::setUserStringConfig(
        "keyCustomModels", EncryptionUtil::encryptAES(QString::fromStdString(models.dump())));
    AppSetting::setUserStringConfig("modelId", "bench");
    DatabaseService &db = DatabaseService::instance();
    // The store is initialized before the notebook is created and the notes are inserted into it.
    db.initialize();
    db.createLocalNotebook(kBook);
    for (int i = 0; i < kEmptyChats; ++i) {
        Note note;
        note.createdAt = note.updatedAt = TimeStamp::now();
        note.title = QString("Chat number %1").arg(i);
        db.insertNote(kBook, note);
    }
    const QString question = "How do I sum the squares?";
    const auto longReply = [&](const std::string &markdown) {
        return MessageRecords{record("user", question),
                              record("assistant", QString::fromStdString(markdown))};
    };
    Chats chats;
    chats.twenty = insertChat("Twenty messages", conversation(20));
    chats.twoHundred = insertChat("Two hundred messages", conversation(200));
    chats.shortReply =
        insertChat("Short reply", {record("user", question), record("assistant", "Use sum().")});
    chats.proseReply = insertChat("Long prose reply", longReply(proseAnswer(50 * 1024)));
    chats.codeReply = insertChat("Long answer about code", longReply(codeAnswer(50 * 1024)));
    // reset() comes after every write; kBook is then saved as the notebook to open.
    db.reset();
    AppSetting::setUserStringConfig("last_notebook_id", kBook);
    return chats;
}

void openAtStart(const QString &chatId) {
    // The key joins "last_note_id_" with the notebook name, so it applies to kBook, which seed()
    // stores as the last notebook.
    AppSetting::setUserStringConfig("last_note_id_" + kBook, chatId);
}

} // namespace chatbench
