#pragma once

#include <QList>
#include <QString>

#include <memory>

// One piece of a highlighted line. The class name is one of the theme's
// names ("keyword", "string", "comment", "number", "title", …); empty for
// text that the highlighter leaves plain.
struct CodeToken {
    QString text;
    QString className;
    bool operator==(const CodeToken &) const = default;
};

// Class-named tokens of source code, line by line, over GNU Source-highlight
// with the language definitions it ships plus our own. For the UI thread only.
class SyntaxHighlighter {
public:
    static SyntaxHighlighter &instance();

    // Each line is highlighted on its own: nothing carries over from the line
    // before. An unknown language gives the whole line as one plain token.
    QList<CodeToken> highlightLine(const QString &line, const QString &language);
    bool hasLanguage(const QString &language);
    // Highlighted lines are remembered; this forgets them.
    void clearCache();

    SyntaxHighlighter(const SyntaxHighlighter &) = delete;
    SyntaxHighlighter &operator=(const SyntaxHighlighter &) = delete;

private:
    SyntaxHighlighter();
    ~SyntaxHighlighter();
    struct Private;
    std::unique_ptr<Private> d;
};
