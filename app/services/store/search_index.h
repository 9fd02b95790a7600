#pragma once

#include <QSqlDatabase>
#include <QString>

// A trigram index of the titles and texts of title items and of the
// conversations, so that a substring search reads the index instead of every
// text. Triggers keep it in step with every write, whoever makes it. The
// index holds no copy of the texts: rows are removed with the values they
// were added with, which the triggers have.
namespace SearchIndex {

// True when the file holds the index's tables and triggers, built or not.
bool exists(const QSqlDatabase &db);
// True when it is there and built: searches can use it.
bool isReady(const QSqlDatabase &db);

// Removes the index and its triggers, whatever part of them is there.
void drop(const QSqlDatabase &db);

// Makes the index anew, empty, with the triggers that keep it in step and a
// key for every row it still has to add; each step() adds some of them. A
// write between steps is kept in step too. Call each within a transaction of
// its own: a large file is indexed a little at a time, between other writes.
void start(const QSqlDatabase &db);
// Adds up to `rows` waiting rows; returns the share of all rows done (1 when built).
double step(const QSqlDatabase &db, qint64 rows);
// start() and every step, within the caller's transaction (for a new file).
void build(const QSqlDatabase &db);

// Whether the index can answer `text`: three characters at least (the
// index holds every three in a row), no LIKE wildcards ("%", "_") and no
// half of a surrogate pair (which the index's query parser refuses). Its
// matches ignore case beyond ASCII too, where LIKE ignores only ASCII case.
bool canAnswer(const QString &text);

// Whether the index finds what LIKE finds for `text`: it holds no letter
// beyond ASCII that has another case (LIKE would miss that case, the index not).
bool findsWhatLikeFinds(const QString &text);

// An index of the title items by their last change, so that a search reads
// the newest items first without sorting them all. Every new file has it;
// older ones get it on open. Harmless to other readers of the file.
void addRecencyIndex(const QSqlDatabase &db);
bool hasRecencyIndex(const QSqlDatabase &db);

// SQL selecting the ids of title items whose title (any item) or text (notes
// only) holds the phrase bound to its two placeholders.
QString matchingItemIds();
// SQL selecting the ids of title items whose conversation holds the phrase
// bound to its placeholder.
QString itemIdsWithMatchingConversation();
// `text` as one phrase of an index query: found as it is, case aside.
QString phrase(const QString &text);

} // namespace SearchIndex
