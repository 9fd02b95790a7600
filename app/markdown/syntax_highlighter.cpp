/*
 * Splits one line of code into tokens that carry theme class names, using Source-highlight. The
 * shared instance owns a Private that registers one TokenFormatter per class. During a call, all
 * formatters write into the list that Private::sink points to. Highlighters are built lazily for
 * each definition file and kept, including failed loads. Bundled definitions are copied out of Qt
 * resources into a temporary folder, because the library reads files. Each line starts from the
 * main state, so constructs spanning lines are not carried over, and results are cached by
 * language and line.
 */
#include "syntax_highlighter.h"

#include "markdown_logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/regexrulefactory.h>
#include <srchilite/settings.h>
#include <srchilite/sourcehighlighter.h>

#include <map>

namespace {

// Source-highlight's element names → the theme's class names. Elements not
// listed (normal, symbol, cbracket, …) stay plain.
const QHash<QString, QString> &elementClasses() {
    // Read once, in Private's constructor, to register a formatter for each element.
    static const QHash<QString, QString> map{
        {"keyword", "keyword"},
        {"type", "type"},
        {"usertype", "type"},
        {"classname", "title"},
        {"function", "title"},
        {"string", "string"},
        {"specialchar", "string"},
        {"valquote", "string"},
        {"value", "string"},
        {"regexp", "regexp"},
        {"comment", "comment"},
        {"todo", "comment"},
        {"number", "number"},
        {"preproc", "meta"},
        {"difflines", "meta"},
        {"predef_var", "built_in"},
        {"predef_func", "built_in"},
        {"variable", "variable"},
        {"url", "link"},
        {"label", "symbol"},
        {"attribute", "attribute"},
        {"property", "attribute"},
        {"key", "attribute"},
        {"keyquote", "attribute"},
        {"selector", "selector-tag"},
        {"name", "name"},
        {"section", "section"},
        {"italics", "emphasis"},
        {"bold", "strong"},
        {"oldfile", "deletion"},
        {"newfile", "addition"},
    };
    return map;
}

// Our own definitions, for languages Source-highlight lacks.
const QHash<QString, QString> &ownLanguages() {
    // Names for the unpacked bundled files. definitionFile checks these first, so they win over
    // any system file of the same name.
    static const QHash<QString, QString> map{
        {"typescript", "typescript.lang"},
        {"ts", "typescript.lang"},
        {"tsx", "typescript.lang"},
        {"kotlin", "kotlin.lang"},
        {"kt", "kotlin.lang"},
        {"kts", "kotlin.lang"},
        {"swift", "swift.lang"},
        {"yaml", "yaml.lang"},
        {"yml", "yaml.lang"},
        {"toml", "toml.lang"},
        {"dockerfile", "dockerfile.lang"},
        {"docker", "dockerfile.lang"},
    };
    return map;
}

// Common names that Source-highlight's own map does not know.
const QHash<QString, QString> &systemAliases() {
    // Consulted before the library's lang.map.
    static const QHash<QString, QString> map{
        {"c++", "cpp.lang"},
        {"objc", "c.lang"},
        {"jsx", "javascript.lang"},
        {"golang", "go.lang"},
        {"python3", "python.lang"},
        {"py3", "python.lang"},
        {"c#", "csharp.lang"},
        {"shell", "sh.lang"},
        {"console", "sh.lang"},
        {"shellscript", "sh.lang"},
        {"scss", "css.lang"},
        {"less", "css.lang"},
        {"plaintext", "nohilite.lang"},
        {"text", "nohilite.lang"},
    };
    return map;
}

// Every instance shares a pointer to Private::sink, so output goes to the list of the current
// highlightLine call and is dropped while sink is null. Adjacent pieces of the same class merge:
// "ab" then "c", both "string", become one token "abc".
class TokenFormatter : public srchilite::Formatter {
public:
    TokenFormatter(QString className, QList<CodeToken> **sink)
        : m_className(std::move(className))
        , m_sink(sink) {}
    void format(const std::string &text, const srchilite::FormatterParams *) override {
        if (text.empty() || !*m_sink)
            return;
        QList<CodeToken> &out = **m_sink;
        const QString piece = QString::fromUtf8(text.data(), qsizetype(text.size()));
        if (!out.isEmpty() && out.last().className == m_className)
            out.last().text += piece;
        else
            out.append({piece, m_className});
    }

private:
    QString m_className;
    QList<CodeToken> **m_sink;
};

// A null highlighter records a failed load, so the file is not tried again.
struct Language {
    std::unique_ptr<srchilite::SourceHighlighter> highlighter;
};

} // namespace

struct SyntaxHighlighter::Private {
    QTemporaryDir ownDir;
    QString systemDir;
    srchilite::RegexRuleFactory ruleFactory;
    srchilite::LangDefManager langDefs{&ruleFactory};
    std::unique_ptr<srchilite::LangMap> langMap;
    // Starts with an empty default, which the constructor replaces.
    srchilite::FormatterManager formatters{srchilite::FormatterPtr()};
    srchilite::FormatterParams params;
    QList<CodeToken> *sink = nullptr;
    std::map<QString, Language> languages; // by definition file path; null when unusable
    QHash<QString, QList<CodeToken>> lineCache;

    Private() {
        // Elements missing from elementClasses go to this formatter and get an empty class,
        // meaning unstyled.
        formatters.setDefaultFormatter(srchilite::FormatterPtr(new TokenFormatter({}, &sink)));
        const auto &classes = elementClasses();
        for (auto it = classes.begin(); it != classes.end(); ++it)
            formatters.addFormatter(it.key().toStdString(),
                                    srchilite::FormatterPtr(new TokenFormatter(it.value(), &sink)));
        systemDir = QString::fromStdString(srchilite::Settings::retrieveDataDir());
        // Without a language map, aliases and a direct "<name>.lang" file still resolve.
        try {
            langMap = std::make_unique<srchilite::LangMap>(systemDir.toStdString(), "lang.map");
            langMap->open();
        } catch (...) {
            langMap.reset();
            qCWarning(lcMarkdown) << "SyntaxHighlighter: no language map in" << systemDir;
        }
        // Source-highlight reads definitions from files: unpack ours once.
        // Plain writes: QFile::copy syncs each file to disk, milliseconds
        // apiece, for files that live only as long as the process.
        if (ownDir.isValid()) {
            const QDir resources(QStringLiteral(":/verbisle/markdown/lang"));
            // A copy that fails is skipped. That language then fails to load later, and the
            // failure is logged there.
            for (const QString &name : resources.entryList(QDir::Files)) {
                QFile source(resources.filePath(name));
                QFile target(ownDir.filePath(name));
                if (source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly))
                    target.write(source.readAll());
            }
        }
    }

    // The definition file for a language name, or empty.
    QString definitionFile(const QString &language) const {
        // Only lowercase letters, digits and "_+#-" pass, so a name holds no "/" or "." and is
        // only looked up as a plain file name. "C++" becomes "c++" and passes, while "../x" is
        // refused.
        static const QRegularExpression plainName(QStringLiteral("^[a-z0-9_+#-]+$"));
        const QString name = language.trimmed().toLower();
        if (!plainName.match(name).hasMatch())
            return {};
        // Gives empty when the temporary folder could not be made.
        if (const auto own = ownLanguages().constFind(name); own != ownLanguages().constEnd())
            return ownDir.isValid() ? ownDir.filePath(*own) : QString();
        QString file = systemAliases().value(name);
        if (file.isEmpty() && langMap)
            file = QString::fromStdString(langMap->getMappedFileName(name.toStdString()));
        // For example, "rust" resolves to rust.lang when that file exists in the data folder.
        if (file.isEmpty() && QFileInfo::exists(systemDir + u'/' + name + QStringLiteral(".lang")))
            file = name + QStringLiteral(".lang");
        return file.isEmpty() ? QString() : systemDir + u'/' + file;
    }

    // Keyed by definition path, so aliases such as "py3" and "python3" share one highlighter.
    srchilite::SourceHighlighter *highlighterFor(const QString &language) {
        const QString path = definitionFile(language);
        if (path.isEmpty())
            return nullptr;
        auto it = languages.find(path);
        if (it == languages.end()) {
            Language entry;
            const QFileInfo info(path);
            try {
                entry.highlighter =
                    std::make_unique<srchilite::SourceHighlighter>(langDefs.getHighlightState(
                        info.absolutePath().toStdString(), info.fileName().toStdString()));
                entry.highlighter->setFormatterManager(&formatters);
                entry.highlighter->setFormatterParams(&params);
                entry.highlighter->setOptimize(true);
            } catch (const std::exception &e) {
                qCWarning(lcMarkdown) << "SyntaxHighlighter: cannot load" << path << e.what();
                entry.highlighter.reset();
            } catch (...) {
                qCWarning(lcMarkdown) << "SyntaxHighlighter: cannot load" << path;
                entry.highlighter.reset();
            }
            // Stored even when loading failed, so later calls return null at once.
            it = languages.emplace(path, std::move(entry)).first;
        }
        return it->second.highlighter.get();
    }
};

SyntaxHighlighter::SyntaxHighlighter()
    : d(std::make_unique<Private>()) {}

SyntaxHighlighter::~SyntaxHighlighter() = default;

// Created on first call and shared by every caller.
SyntaxHighlighter &SyntaxHighlighter::instance() {
    static SyntaxHighlighter highlighter;
    return highlighter;
}

bool SyntaxHighlighter::hasLanguage(const QString &language) {
    return d->highlighterFor(language) != nullptr;
}

void SyntaxHighlighter::clearCache() {
    d->lineCache.clear();
}

QList<CodeToken> SyntaxHighlighter::highlightLine(const QString &line, const QString &language) {
    // Empty lines give no tokens and are not cached.
    if (line.isEmpty())
        return {};
    const QString cacheKey = language + u'\n' + line;
    if (const auto hit = d->lineCache.constFind(cacheKey); hit != d->lineCache.constEnd())
        return *hit;

    QList<CodeToken> tokens;
    if (srchilite::SourceHighlighter *highlighter = d->highlighterFor(language)) {
        // Each line starts afresh in the main state, whatever the previous line left behind.
        highlighter->clearStateStack();
        highlighter->setCurrentState(highlighter->getMainState());
        d->sink = &tokens;
        try {
            highlighter->highlightParagraph(line.toStdString());
        } catch (...) {
            tokens.clear();
        }
        d->sink = nullptr;
    }
    // Whatever went wrong, the line still shows, unstyled.
    QString shown;
    for (const CodeToken &token : tokens)
        shown += token.text;
    // With no highlighter, tokens stay empty and cannot match a non-empty line, so the whole line
    // becomes one unstyled token. The same happens when the library's pieces do not add up to the
    // line.
    if (shown != line)
        tokens = {{line, {}}};

    // Past 20000 entries the whole cache is dropped rather than trimmed.
    if (d->lineCache.size() > 20000)
        d->lineCache.clear();
    d->lineCache.insert(cacheKey, tokens);
    return tokens;
}
