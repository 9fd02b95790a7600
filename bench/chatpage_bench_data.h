#pragma once

// The seeded home of bench_chatpage: a notebook of chats shaped like real
// ones and a model whose server is the bench's own.
#include <QString>

#include <string>

namespace chatbench {

inline const QString kBook = QStringLiteral("Default");

// Markdown of about `size` bytes in the usual mix of an answer about code:
// small sections, each a heading, a code block, a display formula and a short
// list (about 400 of them in 50 KB). `seed` makes the numbers in it differ.
std::string codeAnswer(size_t size, int seed = 0);
// Markdown of about `size` bytes that is mostly prose, with a list or a code
// block now and then.
std::string proseAnswer(size_t size);

struct Chats {
    QString twenty;     // 20 messages: questions and answers with code, math and lists
    QString twoHundred; // 200 such messages
    QString shortReply; // a question and a one-line answer
    QString proseReply; // a question and a 50 KB answer, mostly prose
    QString codeReply;  // a question and a 50 KB answer about code
};

// Writes the notebook (1,000 empty chats beside the ones above) and the model
// at `baseUrl` into the current home.
Chats seed(const QString &baseUrl);
// The chat the app opens at its next start.
void openAtStart(const QString &chatId);

} // namespace chatbench
