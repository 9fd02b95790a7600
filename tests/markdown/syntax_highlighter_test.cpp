/*
 * Tests SyntaxHighlighter's line tokenizer. For each language, the tokens must join back into the
 * exact input line, and chosen substrings must carry the expected class names. Unknown or
 * path-like language names must give the whole line as one unclassified token. Each line is
 * highlighted on its own, so an open block comment does not carry over to the next call.
 */
#include "syntax_highlighter.h"

#include <gtest/gtest.h>

namespace {

// Returns the class of the first token whose text equals the whole given text. "<missing>" makes a
// token that is split differently, or absent, fail with a readable value.
QString classOf(const QList<CodeToken> &tokens, const QString &text) {
    for (const CodeToken &token : tokens)
        if (token.text == text)
            return token.className;
    return QStringLiteral("<missing>");
}

} // namespace

TEST(SyntaxHighlighter, ClassesByLanguage) {
    struct Case {
        const char *language;
        const char *line;
        // Only the listed tokens are checked; other tokens may carry any class.
        std::vector<std::pair<const char *, const char *>> expected; // token text → class
    };
    const Case cases[] = {
        {"python",
         "def f(x): return \"a\" # note",
         {{"def", "keyword"}, {"\"a\"", "string"}, {"# note", "comment"}}},
        {"cpp", "int n = 42; // c", {{"int", "type"}, {"42", "number"}, {"// c", "comment"}}},
        {"c++", "return 0;", {{"return", "keyword"}, {"0", "number"}}},
        {"bash", "echo \"$HOME\" # c", {{"\"$HOME\"", "string"}, {"# c", "comment"}}},
        {"typescript",
         "export const n: number = 0x1F; // c",
         {{"export", "keyword"},
          {"const", "keyword"},
          {"number", "type"},
          {"0x1F", "number"},
          {"// c", "comment"}}},
        {"ts",
         "class Box<T> { @Input() v = `a ${b}` }",
         {{"class", "keyword"}, {"Box", "title"}, {"@Input", "meta"}, {"${b}", "variable"}}},
        {"kotlin",
         "data class User(val name: String = \"x\")",
         {{"data", "keyword"}, {"User", "title"}, {"String", "type"}, {"\"x\"", "string"}}},
        {"swift",
         "func f() -> Int { return 42 }",
         {{"func", "keyword"}, {"f", "title"}, {"Int", "type"}, {"42", "number"}}},
        {"yaml", "  - name: web # c", {{"name", "attribute"}, {"# c", "comment"}}},
        {"yml", "enabled: true", {{"enabled", "attribute"}, {"true", "keyword"}}},
        {"toml", "[tool.poetry]", {{"[tool.poetry]", "section"}}},
        {"toml",
         "name = \"x # y\" # c",
         {{"name", "attribute"}, {"\"x # y\"", "string"}, {"# c", "comment"}}},
        {"dockerfile", "FROM node:18 AS build", {{"FROM", "keyword"}, {"AS", "keyword"}}},
        {"Dockerfile",
         "COPY --from=build /app /app",
         {{"COPY", "keyword"}, {"--from", "attribute"}}},
    };
    // One shared instance serves every language.
    SyntaxHighlighter &highlighter = SyntaxHighlighter::instance();
    for (const Case &c : cases) {
        const QString line = QString::fromUtf8(c.line);
        const QList<CodeToken> tokens = highlighter.highlightLine(line, c.language);
        QString joined;
        for (const CodeToken &token : tokens)
            joined += token.text;
        // The rejoined text must equal the line, so no character is dropped, repeated or
        // reordered.
        EXPECT_EQ(joined, line) << c.language;
        for (const auto &[text, cls] : c.expected)
            EXPECT_EQ(classOf(tokens, text), cls) << c.language << ": " << text;
    }
}

TEST(SyntaxHighlighter, UnknownLanguagesAndLinesStandAlone) {
    SyntaxHighlighter &highlighter = SyntaxHighlighter::instance();
    // Names shaped like paths are treated as unknown, the same as an empty or made-up name.
    for (const char *language : {"", "klingon", "../etc/passwd", "c/../../x"}) {
        EXPECT_FALSE(highlighter.hasLanguage(language)) << language;
        EXPECT_EQ(highlighter.highlightLine("int x;", language),
                  (QList<CodeToken>{{"int x;", QString()}}))
            << language;
    }
    // An unclosed block comment colours its own line only.
    EXPECT_EQ(classOf(highlighter.highlightLine("/* open", "c"), "/* open"), "comment");
    // The line after an open comment is still classified normally, because no state is kept
    // between calls.
    EXPECT_EQ(classOf(highlighter.highlightLine("int x;", "c"), "int"), "type");
    // An empty line gives no tokens, not one empty token.
    EXPECT_TRUE(highlighter.highlightLine(QString(), "c").isEmpty());
}
