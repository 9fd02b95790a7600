/*
 * Turns a TeX math string into a MathFormulaTree by recursive descent over the Parser's own copy
 * of the input. A scanner produces tokens on demand, either leaving them in place (peek) or
 * stepping past them (take). parseList gathers atoms up to a terminator, and parseAtom hands each
 * token to the character, group or command code. A command is looked up in MathSymbols first, then
 * in a handler table built once, then among named operators and accents. Macros defined in the
 * formula are expanded by splicing their body into the input text at the call. Errors are thrown
 * as ParseError and caught only in MathParser::parse.
 */
#include "math_parser.h"

#include "math_symbols.h"

#include <QHash>

#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace {

// Thrown by fail with a message and the zero-based index in the input where parsing stopped;
// MathParser::parse reports that index plus one.
struct ParseError {
    QString message;
    int pos;
};

// One scanned token. pos is where it starts after any skipped space and comments, and end is one
// past its last code unit, so take() moves m_pos to end. Command tokens carry name; Char tokens
// carry ch as a whole code point.
struct Token {
    enum Type { Eof, Command, Char, Open, Close, Sup, Sub, Amp } type = Eof;
    QString name; // command name without backslash
    char32_t ch = 0;
    int pos = 0;
    int end = 0;
};

// Only ASCII letters form a control word, so in \alpha2 the name stops at the 2, and any other
// character after a backslash is a one-character command name.
bool isLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

using Kind = MathNode::Kind;

// A Space node of the given width in em. Negative widths are allowed; \! and the negative spaces
// use them.
MathNode makeSpace(double em) {
    MathNode n(Kind::Space);
    n.as<MathSpace>().em = em;
    return n;
}

// The Kind::Text constructor has already made an empty MathText payload; it is replaced here by
// one holding the text and variant.
MathNode makeText(QString text, MathFontVariant variant, MathAtom atom = MathAtom::Ord) {
    MathNode n(Kind::Text, atom);
    n.payload = MathText{std::move(text), variant};
    return n;
}

// MathParser::parse builds a fresh Parser for each formula, so macros, the expansion count and the
// tag state always start empty. expandMacro rewrites m_s in place.
class Parser {
public:
    explicit Parser(const QString &s)
        : m_s(s) {}

    MathFormulaTree parseFormula() {
        MathFormulaTree tree;
        std::vector<MathList> rows;
        std::vector<double> gaps;
        for (;;) {
            MathList list = parseList();
            // parseList stops at any terminator. Only end of input and a line break are valid at
            // this level; a stray }, &, \right or \end falls through to unexpected.
            Token t = peek();
            if (t.type == Token::Eof) {
                rows.push_back(std::move(list));
                gaps.push_back(0);
                break;
            }
            if (t.type == Token::Command && (t.name == u"\\" || t.name == u"cr")) {
                take();
                gaps.push_back(optionalRowGap());
                rows.push_back(std::move(list));
                continue;
            }
            // unexpected never returns. It throws with a message picked by the token's type.
            unexpected(t);
        }
        // A trailing break leaves an empty last row, which is dropped here together with its gap,
        // so "a\\" is one line. An input of just "\\" gives rows [] and [], and one empty row
        // remains.
        if (rows.size() > 1 && rows.back().empty()) {
            rows.pop_back();
            gaps.pop_back();
        }
        if (rows.size() == 1) {
            tree.list = std::move(rows.front());
        } else {
            // Lines broken with \\ outside an environment stack up centred.
            MathNode n(Kind::Array);
            // The Kind::Array constructor has already allocated the MathArray; the node owns it
            // through the unique_ptr.
            MathArray &arr = *n.as<MathArrayPtr>();
            for (MathList &r : rows) {
                std::vector<MathList> cells;
                cells.push_back(std::move(r));
                arr.rows.push_back(std::move(cells));
            }
            arr.rowGaps = gaps;
            arr.align = QStringLiteral("c");
            // The same display style, jot and zero column space that parseEnvironment gives
            // gather, so lines broken this way look like a gathered formula.
            arr.cellStyle = int(MathStyleSize::Display);
            arr.jot = 0.3;
            arr.colSep = 0;
            tree.list.push_back(std::move(n));
        }
        tree.list.shrink_to_fit();
        // A \tag outside any numbering environment was collected into m_tag by parseTag.
        if (m_hasTag) {
            tree.hasTag = true;
            tree.tag = std::move(m_tag);
        }
        return tree;
    }

private:
    // ---- errors ---------------------------------------------------------
    [[noreturn]] void fail(const QString &message, int pos) const {
        // Every parse error leaves through this exception. The only code that catches it on the
        // way is the $…$ branch of parseTextArgument, which puts the input back and rethrows.
        throw ParseError{message, pos};
    }

    // Picks a message for a token that ended a list where the caller cannot use it. Each branch
    // calls fail, so no case falls through into the next.
    [[noreturn]] void unexpected(const Token &t) const {
        switch (t.type) {
        case Token::Close:
            fail(QStringLiteral("Extra }"), t.pos);
        case Token::Amp:
            fail(QStringLiteral("Misplaced &"), t.pos);
        case Token::Eof:
            fail(QStringLiteral("Unexpected end of input"), t.pos);
        case Token::Command:
            if (t.name == u"right")
                fail(QStringLiteral("Extra \\right"), t.pos);
            if (t.name == u"middle")
                fail(QStringLiteral("\\middle without \\left"), t.pos);
            if (t.name == u"end")
                fail(QStringLiteral("Extra \\end"), t.pos);
            if (t.name == u"\\" || t.name == u"cr")
                fail(QStringLiteral("Misplaced \\\\"), t.pos);
            fail(QStringLiteral("Unexpected \\%1").arg(t.name), t.pos);
        // Open, Sup, Sub and Char tokens reach here.
        default:
            fail(QStringLiteral("Unexpected character"), t.pos);
        }
    }

    // Counts nesting on the Parser while it is alive, and fails once the count passes
    // MathParser::kMaxDepth. This bounds the recursion of parseList, parseAtom, parseArgument and
    // the others that hold one. The destructor undoes the count on every exit from the guarded
    // scope, including unwinding from a later fail.
    struct DepthGuard {
        explicit DepthGuard(Parser *p, int pos)
            : p(p) {
            if (++p->m_depth > MathParser::kMaxDepth)
                p->fail(QStringLiteral("Formula nested too deeply"), pos);
        }
        ~DepthGuard() { --p->m_depth; }
        Parser *p;
    };

    // ---- tokens -----------------------------------------------------------
    void skipSpaceAndComments() {
        // A % comment runs to the newline, which the next pass then skips as space. A comment at
        // the end of the input runs to its end.
        while (m_pos < m_s.size()) {
            const QChar c = m_s.at(m_pos);
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == u'%') {
                while (m_pos < m_s.size() && m_s.at(m_pos) != u'\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    // Joins a valid surrogate pair into one code point and sets *len to 2. A lone surrogate is
    // returned as itself with *len 1.
    char32_t codePointAt(int pos, int *len) const {
        const QChar c = m_s.at(pos);
        if (c.isHighSurrogate() && pos + 1 < m_s.size() && m_s.at(pos + 1).isLowSurrogate()) {
            *len = 2;
            return QChar::surrogateToUcs4(c, m_s.at(pos + 1));
        }
        *len = 1;
        return c.unicode();
    }

    // Reads the token at `from` without moving the parser. m_pos is borrowed for skipping and is
    // restored on every return, including before the fail for a final backslash, so peek has no
    // side effect. With skipSpace false, as in text mode, leading whitespace is not skipped.
    Token scan(int from, bool skipSpace = true) {
        const int saved = m_pos;
        m_pos = from;
        if (skipSpace)
            skipSpaceAndComments();
        Token t;
        t.pos = m_pos;
        if (m_pos >= m_s.size()) {
            t.type = Token::Eof;
            t.end = m_pos;
            m_pos = saved;
            return t;
        }
        const QChar c = m_s.at(m_pos);
        if (c == u'\\') {
            // A control word is a backslash and a run of ASCII letters. Anything else after the
            // backslash, a space or a surrogate pair included, is a command whose name is that one
            // character; for example, \, has the name ",".
            int p = m_pos + 1;
            if (p >= m_s.size()) {
                m_pos = saved;
                fail(QStringLiteral("Backslash at end of input"), t.pos);
            }
            t.type = Token::Command;
            if (isLetter(m_s.at(p))) {
                while (p < m_s.size() && isLetter(m_s.at(p)))
                    ++p;
                t.name = m_s.mid(m_pos + 1, p - m_pos - 1);
            } else {
                int len = 1;
                codePointAt(p, &len);
                t.name = m_s.mid(p, len);
                p += len;
            }
            t.end = p;
        } else {
            int len = 1;
            t.ch = codePointAt(m_pos, &len);
            t.end = m_pos + len;
            switch (t.ch) {
            case '{':
                t.type = Token::Open;
                break;
            case '}':
                t.type = Token::Close;
                break;
            case '^':
                t.type = Token::Sup;
                break;
            case '_':
                t.type = Token::Sub;
                break;
            case '&':
                t.type = Token::Amp;
                break;
            default:
                t.type = Token::Char;
                break;
            }
        }
        m_pos = saved;
        return t;
    }

    // take scans again from m_pos and then steps to the token's end, so a peek followed by a take
    // sees the same token twice.
    Token peek() { return scan(m_pos); }
    Token take() {
        Token t = scan(m_pos);
        m_pos = t.end;
        return t;
    }
    bool peekChar(char32_t c) {
        const Token t = peek();
        return t.type == Token::Char && t.ch == c;
    }

    // ---- lists --------------------------------------------------------------
    static bool isTerminator(const Token &t, char32_t stop) {
        // Tokens that end any list: end of input, a closing brace, & and the commands handled by
        // parseFormula, parseLeftRight and parseArrayBody at their own level. `stop` adds one
        // character: ] in an optional argument, or @ or an arrow's label delimiter in CD. A stop
        // of 0 adds none.
        switch (t.type) {
        case Token::Eof:
        case Token::Close:
        case Token::Amp:
            return true;
        case Token::Char:
            return stop && t.ch == stop;
        case Token::Command:
            return t.name == u"right" || t.name == u"middle" || t.name == u"end" ||
                   t.name == u"\\" || t.name == u"cr";
        default:
            return false;
        }
    }

    // Collects atoms until a terminator, which it leaves unread so the caller can check it.
    // Scripts, primes, limit controls, generalized fractions and \dots are handled here because
    // they act on the list built so far. Everything else goes through parseAtom.
    MathList parseList(char32_t stop = 0) {
        DepthGuard guard(this, m_pos);
        MathList list;
        // After \over and its kin: the fraction waiting for its denominator.
        std::optional<MathNode> fraction;
        for (;;) {
            Token t = peek();
            if (isTerminator(t, stop))
                break;
            if (t.type == Token::Sup || t.type == Token::Sub) {
                take();
                attachScript(list, t.type == Token::Sup, t.pos);
                continue;
            }
            if (t.type == Token::Char && t.ch == '\'') {
                attachPrimes(list);
                continue;
            }
            if (t.type == Token::Command) {
                // \displaylimits resets limits to -1, the same value as a node that was given no
                // limit control.
                if (t.name == u"limits" || t.name == u"nolimits" || t.name == u"displaylimits") {
                    take();
                    // Only an Op atom directly before the control qualifies. A group made Op by
                    // \mathop or \operatorname qualifies too.
                    if (list.empty() || list.back().atom != MathAtom::Op)
                        fail(QStringLiteral("Limit controls must follow a math operator"), t.pos);
                    list.back().limits = t.name == u"limits" ? 1 : t.name == u"nolimits" ? 0 : -1;
                    continue;
                }
                // \over and its kin turn everything parsed so far in this list into the numerator.
                // The rest, up to the terminator, becomes the denominator when the loop ends. For
                // example, {a+b \over c} gives one Fraction with body a+b and denominator c.
                if (t.name == u"over" || t.name == u"choose" || t.name == u"atop" ||
                    t.name == u"brace" || t.name == u"brack") {
                    take();
                    // TeX's own word for a \over b \over c.
                    if (fraction)
                        fail(QStringLiteral("Ambiguous; you need another { and }"), t.pos);
                    // The same class, Inner, that parseFractionArguments gives \frac.
                    fraction.emplace(Kind::Fraction, MathAtom::Inner);
                    fraction->body = std::move(list);
                    list = MathList();
                    auto &f = fraction->as<MathFraction>();
                    if (t.name == u"atop")
                        f.rule = false;
                    else if (t.name == u"choose")
                        setDelimiters(f, '(', ')');
                    else if (t.name == u"brace")
                        setDelimiters(f, '{', '}');
                    else if (t.name == u"brack")
                        setDelimiters(f, '[', ']');
                    continue;
                }
                // \dots chooses centred or low dots from its neighbours through dotsBeside; the
                // explicit dot commands fix the glyph instead.
                if (t.name == u"dots") {
                    take();
                    pushDots(list, dotsBeside(list) ? 0x22EF : 0x2026);
                    continue;
                }
            }
            parseAtom(list, stop);
        }
        // Without \over the list is returned as it is. With it, the result is a single Fraction
        // node holding both halves.
        if (!fraction)
            return list;
        fraction->as<MathFraction>().denominator = std::move(list);
        MathList out;
        out.push_back(std::move(*fraction));
        return out;
    }

    // \dots centres its dots between binary operators and relations, as in
    // x_1 + \dots + x_n, and sets them low otherwise.
    bool dotsBeside(const MathList &list) {
        auto centring = [](MathAtom a) { return a == MathAtom::Bin || a == MathAtom::Rel; };
        // Looks back at the last atom first, then ahead at the next token without taking it. An
        // ASCII - or * counts as binary here, before parseChar has turned it into an operator.
        if (!list.empty() && centring(list.back().atom))
            return true;
        const Token next = peek();
        if (next.type == Token::Char)
            return centring(next.ch == '-' || next.ch == '*' ? MathAtom::Bin
                                                             : MathSymbols::charClass(next.ch));
        if (next.type == Token::Command) {
            // Only MathSymbols is asked. A macro, a font command or any other table handler that
            // follows counts as neither binary nor relation, so the dots sit low.
            const MathSymbols::Symbol *sym = MathSymbols::command(next.name);
            return sym && centring(sym->atom);
        }
        return false;
    }

    // Vertical dots are an ordinary atom; the other dot forms are Inner.
    static void pushDots(MathList &list, char32_t cp) {
        MathNode n(Kind::Dots, cp == 0x22EE ? MathAtom::Ord : MathAtom::Inner);
        n.cp = cp;
        list.push_back(std::move(n));
    }

    // Returns the node a script attaches to. That is the last node in the list, unless the list is
    // empty or ends in a node that cannot take scripts; then a new empty Group is added. This way
    // "^2" alone, or after \quad, still parses.
    MathNode &scriptBase(MathList &list) {
        if (list.empty() || !canTakeScripts(list.back()))
            list.push_back(MathNode(Kind::Group));
        return list.back();
    }

    // Spaces and style switches take no scripts, and neither does \color, whose body already runs
    // to the end of the group.
    static bool canTakeScripts(const MathNode &n) {
        return n.kind != Kind::Space && n.kind != Kind::Style &&
               !(n.kind == Kind::Color && n.as<MathColor>().toGroupEnd);
    }

    // A second ^ or _ on the same base fails as in TeX. x^a_b and x_b^a both attach to x. The
    // argument is either one token or a braced group.
    void attachScript(MathList &list, bool sup, int pos) {
        MathNode &base = scriptBase(list);
        if (sup ? base.hasSup : base.hasSub)
            fail(sup ? QStringLiteral("Double superscript") : QStringLiteral("Double subscript"),
                 pos);
        MathList arg = parseArgument(sup ? QStringLiteral("^") : QStringLiteral("_"));
        if (sup) {
            base.hasSup = true;
            base.sup = std::move(arg);
        } else {
            base.hasSub = true;
            base.sub = std::move(arg);
        }
    }

    // Primes count as a superscript, so x^2' fails as a double superscript. x'^2 is accepted only
    // through the ^ branch at the end of this function.
    void attachPrimes(MathList &list) {
        const int pos = peek().pos;
        MathNode &base = scriptBase(list);
        if (base.hasSup)
            fail(QStringLiteral("Double superscript"), pos);
        base.hasSup = true;
        int count = 0;
        while (peekChar('\'')) {
            take();
            ++count;
        }
        // Runs of primes use the font's double, triple and quadruple primes.
        static const char32_t kPrimes[] = {0x2032, 0x2033, 0x2034, 0x2057};
        // Each pass emits one glyph for up to four primes. Five primes give a quadruple prime and
        // then a single one, as count goes 5, then 1.
        for (; count > 0; count -= 4) {
            MathNode p(Kind::Symbol);
            p.cp = kPrimes[std::min(count, 4) - 1];
            base.sup.push_back(std::move(p));
        }
        // x'^2 puts the 2 beside the primes.
        if (peek().type == Token::Sup) {
            take();
            MathList more = parseArgument(QStringLiteral("^"));
            for (MathNode &n : more)
                base.sup.push_back(std::move(n));
        }
    }

    // A command's argument: a braced group or a single token.
    MathList parseArgument(const QString &what) {
        // A braced argument is a full list. An unbraced one is the single atom that parseAtom
        // reads: \frac12 takes 1 and 2, and \sqrt\alpha takes the one symbol. A terminator or a
        // script sign in the argument's place fails.
        Token t = peek();
        if (t.type == Token::Open) {
            take();
            MathList list = parseList();
            expectClose();
            return list;
        }
        if (isTerminator(t, 0) || t.type == Token::Sup || t.type == Token::Sub)
            fail(QStringLiteral("Missing argument for %1").arg(what), t.pos);
        MathList list;
        // Counts chains of unbraced arguments such as \sqrt\sqrt\sqrt x toward the depth limit.
        DepthGuard guard(this, t.pos);
        parseAtom(list, 0);
        return list;
    }

    void expectClose() {
        Token t = peek();
        if (t.type == Token::Close) {
            take();
            return;
        }
        if (t.type == Token::Eof)
            fail(QStringLiteral("Missing }"), t.pos);
        unexpected(t);
    }

    // Parses [...] as math with ] as an extra terminator. A ] inside braces is read by an inner
    // parseList with no stop, so it does not end the argument. Returns false and leaves *out
    // untouched when no [ follows.
    bool optionalArgument(MathList *out) {
        if (!peekChar('['))
            return false;
        take();
        *out = parseList(']');
        Token t = peek();
        if (!(t.type == Token::Char && t.ch == ']'))
            t.type == Token::Eof ? fail(QStringLiteral("Missing ]"), t.pos) : unexpected(t);
        take();
        return true;
    }

    // The raw text of a braced argument (names, colours, dimensions).
    QString rawArgument(const QString &what) {
        // Braces are matched by counting, and a backslash skips the code unit after it, so \} does
        // not close the argument. The result excludes the outer braces, and m_pos ends after the
        // closing one. Without braces, a single non-terminating character is the argument.
        Token t = peek();
        if (t.type != Token::Open) {
            if (t.type == Token::Char && !isTerminator(t, 0)) {
                take();
                return QString::fromUcs4(&t.ch, 1);
            }
            fail(QStringLiteral("Missing argument for %1").arg(what), t.pos);
        }
        take();
        const int start = m_pos;
        int level = 0;
        while (m_pos < m_s.size()) {
            const QChar c = m_s.at(m_pos);
            if (c == u'\\') {
                m_pos += 2;
                continue;
            }
            if (c == u'{') {
                ++level;
            } else if (c == u'}') {
                if (level == 0) {
                    const QString text = m_s.mid(start, m_pos - start);
                    ++m_pos;
                    return text;
                }
                --level;
            }
            ++m_pos;
        }
        // End of input came before the brace that matches the opening one.
        fail(QStringLiteral("Missing }"), m_s.size());
    }

    // Takes the text between [ and the first ] after it, with no brace matching. It returns an
    // empty string both when no [ follows and for [].
    QString optionalRawArgument() {
        if (!peekChar('['))
            return QString();
        const Token open = take();
        const int close = m_s.indexOf(u']', m_pos);
        if (close < 0)
            fail(QStringLiteral("Missing ]"), open.pos);
        const QString text = m_s.mid(m_pos, close - m_pos);
        m_pos = close + 1;
        return text;
    }

    // ---- dimensions and colours -------------------------------------------
    double parseDimension(const QString &text, int pos) {
        // Factors that convert one unit into em. For example, 18mu is 18 × 1/18 = 1 em.
        static const QHash<QString, double> units = {
            {QStringLiteral("em"), 1.0},         {QStringLiteral("ex"), 0.431},
            {QStringLiteral("pt"), 0.1},         {QStringLiteral("px"), 0.1},
            {QStringLiteral("bp"), 0.100375},    {QStringLiteral("pc"), 1.2},
            {QStringLiteral("mm"), 0.284528},    {QStringLiteral("cm"), 2.84528},
            {QStringLiteral("in"), 7.227},       {QStringLiteral("mu"), 1.0 / 18},
            {QStringLiteral("sp"), 0.1 / 65536}, {QStringLiteral("dd"), 0.107},
        };
        // Spaces anywhere are removed. The number is the leading run of digits, dots and signs,
        // and the rest must be exactly one unit from the table. So "3 pt" becomes "3pt", which is
        // 3 × 0.1 = 0.3 em. Inputs such as "3" or "pt" fail because the unit or the number is
        // missing.
        const QString t = text.trimmed().remove(u' ');
        int i = 0;
        while (i < t.size() &&
               (t.at(i).isDigit() || t.at(i) == u'.' || t.at(i) == u'-' || t.at(i) == u'+'))
            ++i;
        bool ok = false;
        const double value = t.left(i).toDouble(&ok);
        const QString unit = t.mid(i);
        auto it = units.constFind(unit);
        if (!ok || it == units.constEnd() || !std::isfinite(value))
            fail(QStringLiteral("Invalid size: '%1'").arg(text), pos);
        const double em = value * it.value();
        // kMaxDimensionEm bounds the result in both directions, negative widths included.
        if (std::abs(em) > MathParser::kMaxDimensionEm)
            fail(QStringLiteral("Dimension too large: '%1'").arg(text), pos);
        return em;
    }

    // Builds a QColor from an optional xcolor-style model and a spec. Without a model, the spec
    // goes to QColor::fromString, so names and # forms work. HTML needs exactly six characters.
    // rgb takes three components in 0..1 and RGB in 0..255, and both are scaled to 0..1; RGB
    // 255,128,0 gives 1, about 0.502 and 0. gray takes one value in 0..1. An unknown model or a
    // rejected value fails.
    QColor parseColor(const QString &model, const QString &spec, int pos) {
        const QString s = spec.trimmed();
        QColor c;
        if (model.isEmpty()) {
            // Six characters without # are tried as hex first. A six-letter name such as orange
            // fails as #orange, and the plain lookup that follows still finds it.
            if (s.size() == 6 && !s.startsWith(u'#'))
                c = QColor::fromString(QString(u'#' + s));
            if (!c.isValid())
                c = QColor::fromString(s);
        } else if (model == u"HTML") {
            if (s.size() == 6)
                c = QColor::fromString(QString(u'#' + s));
        } else if (model == u"rgb" || model == u"RGB") {
            const QStringList parts = s.split(u',');
            if (parts.size() == 3) {
                double v[3];
                bool ok = true;
                for (int i = 0; i < 3; ++i) {
                    bool one = false;
                    v[i] = parts[i].trimmed().toDouble(&one);
                    ok = ok && one;
                }
                const double scale = model == u"rgb" ? 1.0 : 255.0;
                if (ok && v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[0] <= scale && v[1] <= scale &&
                    v[2] <= scale)
                    c = QColor::fromRgbF(float(v[0] / scale), float(v[1] / scale),
                                         float(v[2] / scale));
            }
        } else if (model == u"gray") {
            bool ok = false;
            const double g = s.toDouble(&ok);
            if (ok && g >= 0 && g <= 1)
                c = QColor::fromRgbF(float(g), float(g), float(g));
        }
        if (!c.isValid())
            fail(QStringLiteral("Invalid color: '%1'").arg(spec), pos);
        return c;
    }

    double optionalRowGap() {
        if (!peekChar('['))
            return 0;
        // Errors point at the [, because optionalRawArgument moves past it.
        const int pos = peek().pos;
        return parseDimension(optionalRawArgument(), pos);
    }

    // ---- atoms --------------------------------------------------------------
    void pushSymbol(MathList &list, char32_t cp, MathAtom atom) {
        // The code point is passed through MathSymbols::styled with the current m_variant, so a
        // symbol pushed inside \mathbf gets whatever form that mapping gives for Bold.
        MathNode n(Kind::Symbol, atom);
        n.cp = MathSymbols::styled(cp, m_variant);
        list.push_back(std::move(n));
    }

    void parseAtom(MathList &list, char32_t stop) {
        // Every path of recursion passes here (\not\not…, \sqrt\sqrt…).
        DepthGuard guard(this, m_pos);
        Token t = take();
        // A macro call gives way to its expansion, whose first atom takes the
        // call's place (x^\foo); a loop, so that a macro calling itself runs
        // into the expansion limit rather than the nesting one.
        while (t.type == Token::Command && !m_macros.isEmpty()) {
            // Macros are looked up before any built-in, so a \def or \renewcommand of a built-in
            // name takes its place for the rest of the parse.
            const auto it = m_macros.constFind(t.name);
            if (it == m_macros.constEnd())
                break;
            expandMacro(it.value(), t);
            const Token next = peek();
            // When the expansion leaves nothing that starts an atom, for example an empty body,
            // the call adds no node. A script sign that follows then attaches through scriptBase.
            if (isTerminator(next, stop) || next.type == Token::Sup || next.type == Token::Sub)
                return;
            // Takes the expansion's first token and loops again, in case that token is itself a
            // macro.
            t = take();
        }
        switch (t.type) {
        // A braced group always becomes a Group node here, unlike in pushGroup, so {x}^2 treats
        // the braces as one atom.
        case Token::Open: {
            MathList body = parseList();
            expectClose();
            MathNode g(Kind::Group);
            g.body = std::move(body);
            list.push_back(std::move(g));
            return;
        }
        case Token::Char:
            parseChar(list, t);
            return;
        case Token::Command:
            parseCommand(list, t, stop);
            return;
        default:
            unexpected(t);
        }
    }

    void parseChar(MathList &list, const Token &t) {
        char32_t c = t.ch;
        // ~ is a tie space, and $ or # in math fails. An ASCII hyphen becomes the minus sign, and
        // * becomes an asterisk that is always Bin. Every other character gets its class from
        // MathSymbols.
        switch (c) {
        case '~':
            list.push_back(makeSpace(0.333));
            return;
        case '$':
        case '#':
        case '\\':
            fail(QStringLiteral("Unexpected '%1' in math").arg(QString::fromUcs4(&c, 1)), t.pos);
        case '-':
            c = 0x2212;
            break;
        case '*':
            c = 0x2217;
            break;
        default:
            break;
        }
        // C0 and C1 control characters are rejected. Space characters never reach here, because
        // the scanner skips them before every math token.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            fail(QStringLiteral("Unexpected control character"), t.pos);
        const MathAtom atom = c == 0x2217 ? MathAtom::Bin : MathSymbols::charClass(c);
        pushSymbol(list, c, atom);
    }

    // Sets m_variant only while f runs, then restores it. If f throws, the variant stays set, but
    // that exception ends the whole parse.
    MathList withVariant(MathFontVariant v, const std::function<MathList()> &f) {
        const MathFontVariant saved = m_variant;
        m_variant = v;
        MathList out = f();
        m_variant = saved;
        return out;
    }

    // Anything else, including an empty body or a Text node, becomes a Group.
    void pushGroup(MathList &list, MathList body) {
        // A lone symbol stays a symbol, so its scripts sit as on a letter.
        if (body.size() == 1 && body.front().kind == Kind::Symbol && !body.front().hasSup &&
            !body.front().hasSub) {
            list.push_back(std::move(body.front()));
            return;
        }
        MathNode g(Kind::Group);
        g.body = std::move(body);
        list.push_back(std::move(g));
    }

    // ---- commands -------------------------------------------------------------
    // What a command's handler works with: the list it adds to, the command's
    // token, and a character that ends that list besides the usual ones (] in
    // an optional argument), 0 for none.
    struct Call {
        // The list the handler appends to; it belongs to the caller's parseList or to a nested
        // argument.
        MathList &list;
        const Token &token;
        char32_t stop;

        // The command as written, for example \frac, for use in error messages.
        QString what() const { return QStringLiteral("\\") + token.name; }
    };
    using Handler = std::function<void(Parser &, const Call &)>;
    using CommandTable = QHash<QString, Handler>;

    // Registers one handler under several names. A name registered twice keeps the later handler,
    // because QHash::insert replaces it.
    static void add(CommandTable &table, std::initializer_list<const char *> names,
                    const Handler &handler) {
        for (const char *name : names)
            table.insert(QString::fromLatin1(name), handler);
    }

    // Every command with a syntax of its own, by family. Names of single
    // characters, named operators and accents come from MathSymbols instead.
    static CommandTable commandTable() {
        // Collects every family's handlers into one table. The table is built once, through
        // commands().
        CommandTable table;
        addSpacing(table);
        addFonts(table);
        addOperators(table);
        addFractions(table);
        addDelimiters(table);
        addDecorations(table);
        addText(table);
        addStyles(table);
        addColors(table);
        addBoxes(table);
        addEnvironments(table);
        addEquationMarks(table);
        addMacros(table);
        return table;
    }

    // A function-local static, built on first use and shared by every Parser. Handlers get the
    // Parser as an argument, so the table itself holds no per-parse state.
    static const CommandTable &commands() {
        static const CommandTable table = commandTable();
        return table;
    }

    void parseCommand(MathList &list, const Token &t, char32_t stop) {
        // Symbols are by far the most frequent commands. No name is in two of
        // these places, so the order only matters for speed.
        if (const MathSymbols::Symbol *sym = MathSymbols::command(t.name)) {
            pushSymbolCommand(list, *sym);
            return;
        }
        const CommandTable &table = commands();
        if (const auto it = table.constFind(t.name); it != table.constEnd()) {
            it.value()(*this, Call{list, t, stop});
            return;
        }
        // Named operators and accents, both looked up in MathSymbols, come last. A name still
        // unknown after them fails.
        if (pushNamedOperator(list, t.name) || parseAccent(list, t))
            return;
        fail(QStringLiteral("Undefined control sequence: \\%1").arg(t.name), t.pos);
    }

    void pushSymbolCommand(MathList &list, const MathSymbols::Symbol &sym) {
        MathNode n(Kind::Symbol, sym.atom);
        // Only letters and Greek follow the alphabet (\mathbf{\alpha}).
        n.cp = MathSymbols::styled(sym.cp, m_variant);
        // Operators in the integral code-point range get limits 0, so their scripts sit beside
        // them unless \limits follows.
        if (sym.atom == MathAtom::Op && sym.cp >= 0x222B && sym.cp <= 0x2233)
            n.limits = 0; // integrals take their scripts beside them
        list.push_back(std::move(n));
    }

    // ---- spacing --------------------------------------------------------------
    static void addSpacing(CommandTable &table) {
        // Fixed spaces in em: 3/18 em is 3mu, and 1 em is a quad. A backslash followed by a space,
        // tab or newline is a one-character command with that name, read as an interword space.
        static const std::pair<const char *, double> fixed[] = {
            {",", 3.0 / 18},
            {":", 4.0 / 18},
            {">", 4.0 / 18},
            {";", 5.0 / 18},
            {"!", -3.0 / 18},
            {" ", 0.333},
            {"\t", 0.333},
            {"\n", 0.333},
            {"quad", 1.0},
            {"qquad", 2.0},
            {"enspace", 0.5},
            {"thinspace", 1.0 / 6},
            {"medspace", 2.0 / 9},
            {"thickspace", 5.0 / 18},
            {"negthinspace", -1.0 / 6},
            {"negmedspace", -2.0 / 9},
            {"negthickspace", -5.0 / 18},
            {"space", 0.333},
            {"nobreakspace", 0.333},
        };
        // Each entry gets its own handler, and the init-capture copies the width into it.
        for (const auto &[name, em] : fixed)
            add(table, {name},
                [em = em](Parser &, const Call &c) { c.list.push_back(makeSpace(em)); });
        // Member functions serve as handlers: std::function calls them on the Parser passed in,
        // with the Call as argument.
        add(table, {"hspace", "kern", "mkern", "hskip", "mskip"}, &Parser::parseExplicitSpace);
    }

    void parseExplicitSpace(const Call &c) {
        // \hspace* is read the same as \hspace.
        if (c.token.name == u"hspace" && peekChar('*'))
            take();
        QString text;
        if (peek().type == Token::Open) {
            text = rawArgument(c.what());
        } else {
            // \kern3pt reads up to the end of the unit.
            skipSpaceAndComments();
            const int start = m_pos;
            while (m_pos < m_s.size() && (m_s.at(m_pos).isDigit() || m_s.at(m_pos) == u'.' ||
                                          m_s.at(m_pos) == u'-' || m_s.at(m_pos) == u' '))
                ++m_pos;
            // After the digits, dots, minus signs and spaces, exactly two more code units are
            // taken as the unit. "\kern3pt x" reads "3pt". "\kern 3 em" reads "3 em", which
            // parseDimension turns into 3 em after removing the space.
            m_pos = std::min<int>(m_pos + 2, m_s.size());
            text = m_s.mid(start, m_pos - start);
        }
        c.list.push_back(makeSpace(parseDimension(text, c.token.pos)));
    }

    // ---- fonts ----------------------------------------------------------------
    static void addFonts(CommandTable &table) {
        using V = MathFontVariant;
        // \mathbf{x} sets its argument in the font …
        const auto font = [&table](std::initializer_list<const char *> names, V variant) {
            // The argument is parsed with m_variant switched, so its symbols are restyled as they
            // are pushed. Through pushGroup, a lone symbol stays a bare symbol.
            add(table, names, [variant](Parser &p, const Call &c) {
                p.pushGroup(c.list,
                            p.withVariant(variant, [&] { return p.parseArgument(c.what()); }));
            });
        };
        // … \bf switches it for the rest of the group.
        const auto fontSwitch = [&table](const char *name, V variant) {
            add(table, {name}, [variant](Parser &p, const Call &c) {
                // The rest of the current list is parsed under the variant and spliced into the
                // caller's list without a wrapper. It ends at the caller's terminator, including
                // c.stop, which the caller then sees.
                for (MathNode &n : p.withVariant(variant, [&] { return p.parseList(c.stop); }))
                    c.list.push_back(std::move(n));
            });
        };
        font({"mathbf", "bold", "mathbfup"}, V::Bold);
        font({"mathrm", "mathup"}, V::Roman);
        font({"mathnormal"}, V::Normal);
        font({"mathit"}, V::Italic);
        font({"mathbfit"}, V::BoldItalic);
        font({"boldsymbol", "bm", "pmb"}, V::BoldSymbol);
        font({"mathbb", "Bbb"}, V::DoubleStruck);
        font({"mathcal"}, V::Script);
        font({"mathscr"}, V::Roundhand);
        font({"mathfrak"}, V::Fraktur);
        font({"mathsf"}, V::SansSerif);
        font({"mathtt"}, V::Monospace);
        fontSwitch("bf", V::Bold);
        fontSwitch("rm", V::Roman);
        fontSwitch("it", V::Italic);
        fontSwitch("cal", V::Script);
        fontSwitch("frak", V::Fraktur);
        fontSwitch("sf", V::SansSerif);
        fontSwitch("tt", V::Monospace);
    }

    // ---- operators and limits -------------------------------------------------
    static void addOperators(CommandTable &table) {
        // Both names share one handler; parseOperatorName tells them apart by the token's name.
        add(table, {"operatorname", "operatornamewithlimits"}, &Parser::parseOperatorName);
        // \bmod is the word mod in roman, as a binary operator, with no extra spaces of its own.
        add(table, {"bmod"}, [](Parser &, const Call &c) {
            c.list.push_back(
                makeText(QStringLiteral("mod"), MathFontVariant::Roman, MathAtom::Bin));
        });
        add(table, {"mod", "pmod", "pod"}, &Parser::parseMod);
        static const std::pair<const char *, MathAtom> classes[] = {
            {"mathop", MathAtom::Op},       {"mathbin", MathAtom::Bin},
            {"mathrel", MathAtom::Rel},     {"mathord", MathAtom::Ord},
            {"mathopen", MathAtom::Open},   {"mathclose", MathAtom::Close},
            {"mathpunct", MathAtom::Punct}, {"mathinner", MathAtom::Inner},
        };
        // \mathop{...} and its kin always wrap the argument in a Group of that class, even around
        // a single symbol, so the class is kept.
        for (const auto &[name, atom] : classes) {
            add(table, {name}, [atom = atom](Parser &p, const Call &c) {
                MathNode g(Kind::Group, atom);
                g.body = p.parseArgument(c.what());
                c.list.push_back(std::move(g));
            });
        }
        // Relations spelled with spaces around them.
        static const std::pair<const char *, char32_t> spaced[] = {
            {"iff", 0x27FA}, {"implies", 0x27F9}, {"impliedby", 0x27F8}};
        // Each of these pushes three nodes: a 5/18 em space, the long arrow as a relation, and
        // another 5/18 em space.
        for (const auto &[name, cp] : spaced) {
            add(table, {name}, [cp = cp](Parser &, const Call &c) {
                c.list.push_back(makeSpace(5.0 / 18));
                MathNode n(Kind::Symbol, MathAtom::Rel);
                n.cp = cp;
                c.list.push_back(std::move(n));
                c.list.push_back(makeSpace(5.0 / 18));
            });
        }
    }

    bool pushNamedOperator(MathList &list, const QString &name) {
        QString text;
        bool limits = false;
        if (!MathSymbols::namedOperator(name, &text, &limits))
            return false;
        // Roman text of class Op. If MathSymbols marks the operator as taking limits, limits stays
        // -1 (the default); otherwise it is 0, so its scripts go beside it.
        MathNode n = makeText(text, MathFontVariant::Roman, MathAtom::Op);
        n.limits = limits ? -1 : 0;
        list.push_back(std::move(n));
        return true;
    }

    void parseOperatorName(const Call &c) {
        // \operatornamewithlimits and \operatorname* give limits -1, and plain \operatorname gives
        // 0. The argument is always parsed in Roman and kept as an Op Group.
        bool star = c.token.name == u"operatornamewithlimits";
        if (peekChar('*')) {
            take();
            star = true;
        }
        MathNode g(Kind::Group, MathAtom::Op);
        g.body = withVariant(MathFontVariant::Roman,
                             [&] { return parseArgument(QStringLiteral("\\operatorname")); });
        g.limits = star ? -1 : 0;
        c.list.push_back(std::move(g));
    }

    // \mod{n}, \pmod{n} and \pod{n} after a quad.
    void parseMod(const Call &c) {
        const QString &name = c.token.name;
        // The argument is read first; then a 1 em space is pushed before one Group. For \mod the
        // Group holds "mod", a 6/18 em space and the argument. For \pmod it holds the same, but
        // inside parentheses. For \pod it holds the argument in parentheses.
        MathNode arg(Kind::Group);
        arg.body = parseArgument(c.what());
        c.list.push_back(makeSpace(1.0));
        MathNode wrap(Kind::Group);
        MathList &inner = wrap.body;
        if (name == u"pmod")
            pushSymbol(inner, '(', MathAtom::Open);
        if (name != u"pod") {
            inner.push_back(makeText(QStringLiteral("mod"), MathFontVariant::Roman));
            inner.push_back(makeSpace(6.0 / 18));
        } else {
            pushSymbol(inner, '(', MathAtom::Open);
        }
        inner.push_back(std::move(arg));
        if (name == u"pmod" || name == u"pod")
            pushSymbol(inner, ')', MathAtom::Close);
        c.list.push_back(std::move(wrap));
    }

    // ---- fractions, binomials and radicals -------------------------------------
    static void addFractions(CommandTable &table) {
        static const struct {
            const char *name;
            // The d- forms force display style and the t- forms text style. The binomials are
            // fractions with parentheses and no rule.
            int8_t style; // MathStyleSize, -1 = from the surroundings
            bool binomial;
        } forms[] = {
            {"frac", -1, false},
            {"dfrac", int8_t(MathStyleSize::Display), false},
            {"tfrac", int8_t(MathStyleSize::Text), false},
            {"binom", -1, true},
            {"dbinom", int8_t(MathStyleSize::Display), true},
            {"tbinom", int8_t(MathStyleSize::Text), true},
        };
        for (const auto &form : forms) {
            add(table, {form.name}, [form](Parser &p, const Call &c) {
                MathNode n = p.parseFractionArguments(c);
                auto &f = n.as<MathFraction>();
                f.style = form.style;
                if (form.binomial)
                    setDelimiters(f, '(', ')');
                c.list.push_back(std::move(n));
            });
        }
        add(table, {"cfrac"}, [](Parser &p, const Call &c) {
            const QString align = p.optionalRawArgument();
            MathNode n = p.parseFractionArguments(c);
            auto &f = n.as<MathFraction>();
            f.style = int8_t(MathStyleSize::Display);
            f.continued = true;
            // [l] or [r] aligns both numerator and denominator left or right. Any other text, or
            // no optional argument, centres them. \cfrac is always in display style and marked
            // continued.
            f.align = align == u"l" ? -1 : align == u"r" ? 1 : 0;
            c.list.push_back(std::move(n));
        });
        add(table, {"sqrt"}, [](Parser &p, const Call &c) {
            MathNode r(Kind::Radical);
            // Without a [, the index stays empty, which marks a square root.
            p.optionalArgument(&r.as<MathRadical>().index);
            r.body = p.parseArgument(c.what());
            c.list.push_back(std::move(r));
        });
    }

    // Reads the numerator, then the denominator, each as one argument, into an Inner Fraction with
    // the default rule and no delimiters.
    MathNode parseFractionArguments(const Call &c) {
        MathNode f(Kind::Fraction, MathAtom::Inner);
        f.body = parseArgument(c.what());
        f.as<MathFraction>().denominator = parseArgument(c.what());
        return f;
    }

    // A binomial and its kin: delimiters and no rule.
    static void setDelimiters(MathFraction &f, char32_t left, char32_t right) {
        f.rule = false;
        f.left = left;
        f.right = right;
    }

    // ---- delimiters -----------------------------------------------------------
    static void addDelimiters(CommandTable &table) {
        // \left starts a Delimited node that parseLeftRight closes at \right.
        add(table, {"left"}, [](Parser &p, const Call &c) { p.parseLeftRight(c.list, c.token); });
        // \big( … \Bigg(: a fixed size; l, r and m make it an opening, a closing
        // or a relation.
        static const char *const sizes[] = {"big", "Big", "bigg", "Bigg"};
        // The l, r and m suffixes set the atom class to Open, Close and Rel. The plain form is
        // Ord.
        static const std::pair<const char *, MathAtom> suffixes[] = {{"", MathAtom::Ord},
                                                                     {"l", MathAtom::Open},
                                                                     {"r", MathAtom::Close},
                                                                     {"m", MathAtom::Rel}};
        // size counts 1 to 4 through the sizes in order, so \big is 1 and \Bigg is 4, matching
        // MathBigDelim.
        int8_t size = 0;
        for (const char *sizeName : sizes) {
            ++size;
            for (const auto &[suffix, atom] : suffixes) {
                const QString name = QString::fromLatin1(sizeName) + QLatin1String(suffix);
                // These names are built at run time rather than written out, so table.insert is
                // used directly. Four sizes times four suffixes give 16 handlers.
                table.insert(name, [size, atom = atom](Parser &p, const Call &c) {
                    MathNode d(Kind::BigDelim, atom);
                    d.as<MathBigDelim>().size = size;
                    // The delimiter is the next token, and MathSymbols must accept it.
                    d.cp = p.readDelimiter(c.what());
                    c.list.push_back(std::move(d));
                });
            }
        }
    }

    // ---- accents, braces, stacks and arrows ----------------------------------
    static void addDecorations(CommandTable &table) {
        add(table, {"overline"}, wrapArgument(Kind::Overline));
        add(table, {"underline"}, wrapArgument(Kind::Underline));
        // Each brace stores its glyph and whether it goes over the base. Scripts on a Brace node
        // are set as limits.
        static const std::tuple<const char *, char32_t, bool> braces[] = {
            {"overbrace", 0x23DE, true},   {"underbrace", 0x23DF, false},
            {"overbracket", 0x23B4, true}, {"underbracket", 0x23B5, false},
            {"overparen", 0x23DC, true},   {"underparen", 0x23DD, false},
        };
        for (const auto &[name, cp, over] : braces) {
            add(table, {name}, [cp = cp, over = over](Parser &p, const Call &c) {
                MathNode n(Kind::Brace);
                n.cp = cp;
                n.as<MathBrace>().over = over;
                n.body = p.parseArgument(c.what());
                c.list.push_back(std::move(n));
            });
        }
        // \overset{a}{b} reads the decoration first and the base second, and \stackrel reads them
        // the same way.
        add(table, {"overset", "stackrel"},
            [](Parser &p, const Call &c) { p.parseStack(c, true); });
        add(table, {"underset"}, [](Parser &p, const Call &c) { p.parseStack(c, false); });
        static const std::pair<const char *, char32_t> arrows[] = {
            {"xrightarrow", 0x2192},
            {"xleftarrow", 0x2190},
            {"xRightarrow", 0x21D2},
            {"xLeftarrow", 0x21D0},
            {"xleftrightarrow", 0x2194},
            {"xLeftrightarrow", 0x21D4},
            {"xmapsto", 0x21A6},
            {"xhookrightarrow", 0x21AA},
            {"xhookleftarrow", 0x21A9},
            {"xrightharpoonup", 0x21C0},
            {"xrightharpoondown", 0x21C1},
            {"xleftharpoonup", 0x21BC},
            {"xleftharpoondown", 0x21BD},
            {"xrightleftharpoons", 0x21CC},
            {"xleftrightharpoons", 0x21CB},
            {"xtwoheadrightarrow", 0x21A0},
            {"xtwoheadleftarrow", 0x219E},
            {"xlongequal", '='},
        };
        for (const auto &[name, cp] : arrows) {
            // \xrightarrow[below]{above}: the optional argument goes under the arrow and the
            // braced one over it. The node is a relation.
            add(table, {name}, [cp = cp](Parser &p, const Call &c) {
                MathNode x(Kind::XArrow, MathAtom::Rel);
                x.cp = cp;
                p.optionalArgument(&x.as<MathXArrow>().below);
                x.body = p.parseArgument(c.what());
                c.list.push_back(std::move(x));
            });
        }
        add(table, {"not"}, &Parser::parseNot);
        // Each entry is a ready MathCancel payload, copied into the node; \xcancel sets both
        // diagonals. \sout reads text, and the others read math.
        static const std::pair<const char *, MathCancel> cancels[] = {
            {"cancel", {.up = true}},
            {"bcancel", {.down = true}},
            {"xcancel", {.up = true, .down = true}},
            {"sout", {.across = true}},
        };
        for (const auto &[name, strokes] : cancels) {
            add(table, {name}, [strokes = strokes](Parser &p, const Call &c) {
                MathNode n(Kind::Cancel);
                n.payload = strokes;
                n.body = c.token.name == u"sout"
                             ? p.parseTextArgument(MathFontVariant::Roman, c.token)
                             : p.parseArgument(c.what());
                c.list.push_back(std::move(n));
            });
        }
        // These fix the glyph. Only \dots chooses its glyph from its neighbours.
        static const std::pair<const char *, char32_t> dots[] = {
            {"ldots", 0x2026}, {"dotsc", 0x2026}, {"dotso", 0x2026},
            {"cdots", 0x22EF}, {"dotsb", 0x22EF}, {"dotsm", 0x22EF},
            {"dotsi", 0x22EF}, {"vdots", 0x22EE}, {"ddots", 0x22F1},
        };
        for (const auto &[name, cp] : dots)
            add(table, {name}, [cp = cp](Parser &, const Call &c) { pushDots(c.list, cp); });
        add(table, {"href", "url"}, &Parser::parseLink);
    }

    // \href{url}{text} shows the text, \url{url} the address itself.
    void parseLink(const Call &c) {
        MathNode n(Kind::Link);
        const QString url = rawArgument(c.what()).trimmed();
        n.as<MathLink>().url = url;
        if (c.token.name == u"href")
            n.body = parseArgument(c.what());
        else
            n.body.push_back(makeText(url, MathFontVariant::Monospace));
        c.list.push_back(std::move(n));
    }

    // A node of `kind` around the command's argument.
    static Handler wrapArgument(Kind kind) {
        // Returns a handler that builds a node of `kind` whose body is the command's one argument.
        return [kind](Parser &p, const Call &c) {
            MathNode n(kind);
            n.body = p.parseArgument(c.what());
            c.list.push_back(std::move(n));
        };
    }

    // Returns false for a name that is not an accent, so parseCommand can report it. The accent's
    // shape from MathSymbols becomes the node's payload.
    bool parseAccent(MathList &list, const Token &t) {
        const MathSymbols::Accent *acc = MathSymbols::accent(t.name);
        if (!acc)
            return false;
        MathNode a(Kind::Accent);
        a.cp = acc->cp;
        a.payload = acc->shape;
        a.body = parseArgument(QStringLiteral("\\") + t.name);
        list.push_back(std::move(a));
        return true;
    }

    void parseStack(const Call &c, bool over) {
        MathNode n(Kind::Stack);
        auto &stack = n.as<MathStack>();
        stack.over = over;
        stack.other = parseArgument(c.what());
        n.body = parseArgument(c.what());
        // \stackrel is always Rel. Otherwise a base of one node passes on its class, except that
        // Op becomes Ord, so \overset{!}{=} stays a relation. A longer base stays Ord.
        if (c.token.name == u"stackrel")
            n.atom = MathAtom::Rel;
        else if (n.body.size() == 1)
            n.atom = n.body.front().atom == MathAtom::Op ? MathAtom::Ord : n.body.front().atom;
        c.list.push_back(std::move(n));
    }

    // If the next atom is one symbol that MathSymbols has a negated form for, \not becomes that
    // single symbol, always a relation. Otherwise a Not node draws a slash over the atom. That
    // node is Rel, unless the atom is a single non-Ord node, whose class it takes.
    void parseNot(const Call &c) {
        MathList next;
        Token n = peek();
        if (isTerminator(n, c.stop) || n.type == Token::Sup || n.type == Token::Sub) {
            // A lone \not draws its slash over nothing.
            c.list.push_back(MathNode(Kind::Not, MathAtom::Rel));
            return;
        }
        // parseAtom may expand a macro and add nothing. The empty list then becomes a Not node
        // with an empty body.
        parseAtom(next, c.stop);
        if (next.size() == 1 && next.front().kind == Kind::Symbol) {
            if (const char32_t neg = MathSymbols::negated(next.front().cp)) {
                next.front().cp = neg;
                next.front().atom = MathAtom::Rel;
                c.list.push_back(std::move(next.front()));
                return;
            }
        }
        MathNode s(Kind::Not, MathAtom::Rel);
        if (next.size() == 1 && next.front().atom != MathAtom::Ord)
            s.atom = next.front().atom;
        s.body = std::move(next);
        c.list.push_back(std::move(s));
    }

    // ---- text -------------------------------------------------------------------
    static void addText(CommandTable &table) {
        for (const char *name : {"text", "textrm", "textnormal", "textup", "mbox", "hbox", "textbf",
                                 "textit", "textsf", "texttt", "emph", "textmd"}) {
            // Each name's variant comes from textVariant applied to Roman: \textbf gives Bold,
            // \textit and \emph give Italic, and \text, \mbox and \hbox stay Roman.
            const MathFontVariant variant =
                textVariant(QString::fromLatin1(name), MathFontVariant::Roman);
            add(table, {name}, [variant](Parser &p, const Call &c) {
                // pushGroup unwraps only a lone Symbol, so text always ends up inside a Group.
                p.pushGroup(c.list, p.parseTextArgument(variant, c.token));
            });
        }
    }

    // ---- styles -----------------------------------------------------------------
    static void addStyles(CommandTable &table) {
        static const std::pair<const char *, MathStyleSize> styles[] = {
            {"displaystyle", MathStyleSize::Display},
            {"textstyle", MathStyleSize::Text},
            {"scriptstyle", MathStyleSize::Script},
            {"scriptscriptstyle", MathStyleSize::ScriptScript},
        };
        for (const auto &[name, size] : styles) {
            // A style command takes the rest of the current list, up to the caller's terminator,
            // as its body. As a Style node it takes no scripts, so a script right after it goes to
            // an empty Group.
            add(table, {name}, [size = size](Parser &p, const Call &c) {
                MathNode s(Kind::Style);
                s.as<MathStyleChange>().size = size;
                s.body = p.parseList(c.stop);
                c.list.push_back(std::move(s));
            });
        }
    }

    // ---- colours ----------------------------------------------------------------
    static void addColors(CommandTable &table) {
        add(table, {"color"}, [](Parser &p, const Call &c) { p.parseColored(c, true); });
        add(table, {"textcolor"}, [](Parser &p, const Call &c) { p.parseColored(c, false); });
        add(table, {"colorbox", "fcolorbox"}, &Parser::parseColorBox);
    }

    // \color{red} colours the rest of the group, \textcolor{red}{x} its argument.
    void parseColored(const Call &c, bool toGroupEnd) {
        // \color and \textcolor read [model]{spec} the same way; only the extent of the body
        // differs.
        const QString model = optionalRawArgument();
        const QString spec = rawArgument(c.what());
        MathNode n(Kind::Color);
        n.payload = MathColor{parseColor(model, spec, c.token.pos), toGroupEnd};
        n.body = toGroupEnd ? parseList(c.stop) : parseArgument(c.what());
        c.list.push_back(std::move(n));
    }

    // \fcolorbox reads the frame colour before the background; \colorbox reads only the
    // background. One optional model applies to both colours, and the body is text in Roman.
    void parseColorBox(const Call &c) {
        MathNode f(Kind::Framed);
        auto &frame = f.as<MathFrame>();
        const QString model = optionalRawArgument();
        if (c.token.name == u"fcolorbox")
            frame.frame = parseColor(model, rawArgument(c.what()), c.token.pos);
        frame.background = parseColor(model, rawArgument(c.what()), c.token.pos);
        f.body = parseTextArgument(MathFontVariant::Roman, c.token);
        c.list.push_back(std::move(f));
    }

    // ---- boxes, phantoms and rules ----------------------------------------------
    static void addBoxes(CommandTable &table) {
        add(table, {"boxed", "fbox"}, &Parser::parseBoxed);
        // \hphantom keeps only the width and \vphantom only the height.
        static const std::pair<const char *, MathPhantom> phantoms[] = {
            {"phantom", {.keepHeight = true, .keepWidth = true}},
            {"hphantom", {.keepHeight = false, .keepWidth = true}},
            {"vphantom", {.keepHeight = true, .keepWidth = false}},
        };
        for (const auto &[name, keep] : phantoms) {
            add(table, {name}, [keep = keep](Parser &p, const Call &c) {
                MathNode n(Kind::Phantom);
                n.payload = keep;
                n.body = p.parseArgument(c.what());
                c.list.push_back(std::move(n));
            });
        }
        // A strut: the height and depth of a parenthesis.
        add(table, {"strut", "mathstrut"}, [](Parser &, const Call &c) {
            MathNode n(Kind::Phantom);
            n.payload = MathPhantom{.keepHeight = true, .keepWidth = false};
            MathNode paren(Kind::Symbol);
            paren.cp = '(';
            n.body.push_back(std::move(paren));
            c.list.push_back(std::move(n));
        });
        add(table, {"smash"}, [](Parser &p, const Call &c) {
            // An optional [..] is read past; the Smash node stores no option.
            p.optionalRawArgument();
            MathNode n(Kind::Smash);
            n.body = p.parseArgument(c.what());
            c.list.push_back(std::move(n));
        });
        // \rlap{text} laps text, \mathrlap{x} laps math.
        static const std::tuple<const char *, int8_t, bool> laps[] = {
            {"rlap", 1, false},    {"llap", -1, false},    {"clap", 0, false},
            {"mathrlap", 1, true}, {"mathllap", -1, true}, {"mathclap", 0, true},
        };
        for (const auto &[name, side, math] : laps) {
            add(table, {name}, [side = side, math = math](Parser &p, const Call &c) {
                MathNode n(Kind::Lap);
                n.as<MathLap>().side = side;
                n.body = math ? p.parseArgument(c.what())
                              : p.parseTextArgument(MathFontVariant::Roman, c.token);
                c.list.push_back(std::move(n));
            });
        }
        add(table, {"rule"}, [](Parser &p, const Call &c) {
            // An optional [..] is read past. Width, then height, go through parseDimension, so
            // they accept its units and share its bound.
            p.optionalRawArgument();
            MathNode n(Kind::Rule);
            auto &r = n.as<MathRule>();
            r.width = p.parseDimension(p.rawArgument(c.what()), c.token.pos);
            r.height = p.parseDimension(p.rawArgument(c.what()), c.token.pos);
            c.list.push_back(std::move(n));
        });
    }

    // \boxed{x} frames math in display style, \fbox{text} frames text.
    void parseBoxed(const Call &c) {
        MathNode f(Kind::Framed);
        // An opaque transparent colour would draw nothing, so transparent here means the frame
        // takes the text colour.
        f.as<MathFrame>().frame = QColor(Qt::transparent); // in the text colour
        if (c.token.name == u"fbox") {
            f.body = parseTextArgument(MathFontVariant::Roman, c.token);
        } else {
            // \boxed wraps its math in a display-style Style node inside the frame.
            MathNode s(Kind::Style);
            s.as<MathStyleChange>().size = MathStyleSize::Display;
            s.body = parseArgument(c.what());
            f.body.push_back(std::move(s));
        }
        c.list.push_back(std::move(f));
    }

    // ---- environments -----------------------------------------------------------
    static void addEnvironments(CommandTable &table) {
        add(table, {"begin"},
            [](Parser &p, const Call &c) { p.parseEnvironment(c.list, c.token); });
        add(table, {"substack"}, &Parser::parseSubstack);
        // parseArrayBody consumes \hline and \hdashline right after each row break. Reaching this
        // handler means one appeared anywhere else.
        add(table, {"hline", "hdashline"}, [](Parser &p, const Call &c) {
            p.fail(QStringLiteral("\\%1 outside an array").arg(c.token.name), c.token.pos);
        });
    }

    void parseSubstack(const Call &c) {
        // The argument must be braced. The rows are read until the matching } by parseArrayBody
        // with untilBrace set.
        Token open = peek();
        if (open.type != Token::Open)
            fail(QStringLiteral("Missing argument for \\substack"), open.pos);
        take();
        MathNode a(Kind::Array);
        MathArray &arr = *a.as<MathArrayPtr>();
        arr.align = QStringLiteral("c");
        arr.colSep = 0;
        arr.stretch = 0.5;
        arr.cellStyle = -2; // current style
        parseArrayBody(arr, QString(), true);
        c.list.push_back(std::move(a));
    }

    // ---- macros -------------------------------------------------------------------
    struct Macro {
        // params is 0 to 9. firstDefault is set when \newcommand gave a default for #1, which
        // makes #1 an optional [..] argument at each call. body is raw text with #n placeholders.
        int params = 0;
        std::optional<QString> firstDefault; // \newcommand's optional first argument
        QString body;
    };

    // \newcommand, \renewcommand and \providecommand share parseNewCommand; \def has its own
    // syntax.
    static void addMacros(CommandTable &table) {
        add(table, {"newcommand", "renewcommand", "providecommand"}, &Parser::parseNewCommand);
        add(table, {"def"}, &Parser::parseDef);
    }

    // True if any lookup that parseAtom or parseCommand uses knows the name. \newcommand then
    // fails, and \providecommand leaves the old meaning.
    bool isDefined(const QString &name) const {
        QString text;
        bool limits = false;
        return m_macros.contains(name) || MathSymbols::command(name) || commands().contains(name) ||
               MathSymbols::namedOperator(name, &text, &limits) || MathSymbols::accent(name);
    }

    // The \name being defined, braced or not.
    QString macroName(const Call &c) {
        // Both \newcommand{\foo} and \newcommand\foo are accepted.
        const bool braced = peek().type == Token::Open;
        if (braced)
            take();
        const Token name = take();
        if (name.type != Token::Command)
            fail(QStringLiteral("%1 needs a \\name to define").arg(c.what()), name.pos);
        if (braced)
            expectClose();
        return name.name;
    }

    void parseNewCommand(const Call &c) {
        // The star is read and changes nothing.
        if (peekChar('*'))
            take();
        const QString name = macroName(c);
        Macro m;
        // The count must be 0 to 9. A default for #1 is read only after a count. For example,
        // \newcommand{\sq}[1]{#1^2} stores params 1 and body "#1^2".
        const QString count = optionalRawArgument().trimmed();
        if (!count.isEmpty()) {
            bool ok = false;
            m.params = count.toInt(&ok);
            if (!ok || m.params < 0 || m.params > 9)
                fail(QStringLiteral("Invalid number of arguments: '%1'").arg(count), c.token.pos);
            if (peekChar('['))
                m.firstDefault = optionalRawArgument();
        }
        m.body = rawArgument(c.what());
        // Checked only after the whole definition is read, so the input position is past it even
        // when \providecommand keeps the existing meaning.
        const bool defined = isDefined(name);
        if (c.token.name == u"newcommand" && defined)
            fail(QStringLiteral("\\%1 is already defined; use \\renewcommand").arg(name),
                 c.token.pos);
        if (c.token.name == u"providecommand" && defined)
            return;
        m_macros.insert(name, m);
    }

    // \def\name#1#2{body}: parameters without delimiters only.
    void parseDef(const Call &c) {
        // The name must be a command token. An error points at whatever token was there instead.
        const Token name = take();
        if (name.type != Token::Command)
            fail(QStringLiteral("\\def needs a \\name to define"), name.pos);
        Macro m;
        // Parameters are read straight from the text, with no space before them: #1 first, then #2
        // and so on. \def\f#1#2{...} gives params 2, and any other form fails.
        while (m_pos < m_s.size() && m_s.at(m_pos) == u'#') {
            if (m_pos + 1 >= m_s.size() || m_s.at(m_pos + 1) != QChar(u'1' + m.params))
                fail(QStringLiteral("Parameters of \\def must be #1, #2 … in order"), m_pos);
            m_pos += 2;
            ++m.params;
        }
        if (peek().type != Token::Open)
            fail(QStringLiteral("Parameters of \\def must be #1, #2 … in order"), m_pos);
        m.body = rawArgument(c.what());
        m_macros.insert(name.name, m);
    }

    // The raw text of one macro argument: a braced group without its braces,
    // or a single token.
    QString macroArgument(const Token &macro) {
        // An argument is the text inside one braced group, or the source text of a single token.
        const Token t = peek();
        if (t.type == Token::Open)
            return rawArgument(QStringLiteral("\\") + macro.name);
        if (t.type == Token::Eof || t.type == Token::Close)
            fail(QStringLiteral("Missing argument for \\%1").arg(macro.name), t.pos);
        // An unbraced argument is the source text of one token, so a control word keeps its
        // backslash and full name.
        take();
        return m_s.mid(t.pos, t.end - t.pos);
    }

    // Replaces the call (the taken token `t` and its arguments) by the body
    // with its parameters filled in; parsing goes on from there.
    void expandMacro(const Macro &m, const Token &t) {
        // The count covers the whole parse, not each macro. It also stops a macro that calls
        // itself without end.
        if (++m_expansions > MathParser::kMaxExpansions)
            fail(QStringLiteral("Too many macro expansions (a macro that calls itself?)"), t.pos);
        QStringList args;
        for (int i = 0; i < m.params; ++i) {
            // With a default, a [..] at the call replaces #1; without one, the default fills #1,
            // and the following arguments are #2 onward.
            if (i == 0 && m.firstDefault)
                args << (peekChar('[') ? optionalRawArgument() : *m.firstDefault);
            else
                args << macroArgument(t);
        }
        QString expansion;
        expansion.reserve(m.body.size());
        // The arguments are substituted as raw text. ## becomes #, #n within the parameter count
        // becomes argument n, and any other # is copied. No braces are added: body "#1^2" with
        // argument "x+1" gives "x+1^2".
        for (int i = 0; i < m.body.size(); ++i) {
            const QChar ch = m.body.at(i);
            if (ch == u'#' && i + 1 < m.body.size()) {
                const QChar next = m.body.at(i + 1);
                const int index = next.digitValue();
                if (index >= 1 && index <= m.params) {
                    expansion += args.at(index - 1);
                    ++i;
                    continue;
                }
                if (next == u'#') {
                    expansion += u'#';
                    ++i;
                    continue;
                }
            }
            expansion += ch;
        }
        // A control word runs on into letters that follow it.
        if (!expansion.isEmpty() && m_pos < m_s.size() && isLetter(m_s.at(m_pos)))
            expansion += u' ';
        // The length after the call's text, from t.pos to m_pos, is replaced by the expansion.
        // kMaxExpandedLength bounds how far repeated expansion can grow the input.
        const qsizetype grown = m_s.size() - (m_pos - t.pos) + expansion.size();
        if (grown > MathParser::kMaxExpandedLength)
            fail(QStringLiteral("Macro expansion too long"), t.pos);
        // The call's text is overwritten in m_s, so positions in later errors count from the start
        // of the expanded text.
        m_s.replace(t.pos, m_pos - t.pos, expansion);
        // The caller scans the expansion next, starting from where the call began.
        m_pos = t.pos;
    }

    // ---- tags, labels and what only matters on paper -----------------------------
    static void addEquationMarks(CommandTable &table) {
        add(table, {"tag"}, &Parser::parseTag);
        // \label reads its name and produces nothing.
        add(table, {"label"},
            [](Parser &p, const Call &) { p.rawArgument(QStringLiteral("\\label")); });
        // \notag clears only an automatic number; a \tag on the same row stays. Outside a
        // numbering environment m_rowTag is null, and it does nothing.
        add(table, {"nonumber", "notag"}, [](Parser &p, const Call &) {
            if (p.m_rowTag && p.m_rowTag->kind == MathRowTag::Numbered)
                p.m_rowTag->kind = MathRowTag::None;
        });
        // Break hints and fills produce no node.
        add(table,
            {"relax", "nolinebreak", "allowbreak", "nobreak", "displaybreak", "hfill", "hfil"},
            [](Parser &, const Call &) {});
    }

    void parseTag(const Call &c) {
        // The tag goes to the current row inside a numbering environment, and to the formula
        // otherwise. A second \tag for the same target fails, but a row's automatic number may be
        // replaced once.
        const bool taken = m_rowTag ? m_rowTag->kind == MathRowTag::Custom : m_hasTag;
        if (taken)
            fail(QStringLiteral("Multiple \\tag"), c.token.pos);
        bool star = false;
        if (peekChar('*')) {
            take();
            star = true;
        }
        MathList body = parseTextArgument(MathFontVariant::Roman, c.token);
        MathList &tag = m_rowTag ? m_rowTag->text : m_tag;
        // \tag* leaves out the parentheses. The tag text is read in text mode, in Roman.
        if (!star)
            tag.push_back(makeText(QStringLiteral("("), MathFontVariant::Roman));
        for (MathNode &n : body)
            tag.push_back(std::move(n));
        if (!star)
            tag.push_back(makeText(QStringLiteral(")"), MathFontVariant::Roman));
        if (m_rowTag)
            m_rowTag->kind = MathRowTag::Custom;
        else
            m_hasTag = true;
    }
    // Combines a text command with the variant around it: \textbf inside italic, or \textit inside
    // bold, gives BoldItalic. Sans and mono replace the variant, \textrm and its kin reset to
    // Roman, and any other name keeps the current variant.
    static MathFontVariant textVariant(QStringView name, MathFontVariant current) {
        if (name == u"textbf")
            return current == MathFontVariant::Italic ? MathFontVariant::BoldItalic
                                                      : MathFontVariant::Bold;
        if (name == u"textit" || name == u"emph")
            return current == MathFontVariant::Bold ? MathFontVariant::BoldItalic
                                                    : MathFontVariant::Italic;
        if (name == u"textsf")
            return MathFontVariant::SansSerif;
        if (name == u"texttt")
            return MathFontVariant::Monospace;
        if (name == u"textrm" || name == u"textup" || name == u"textnormal" || name == u"textmd")
            return MathFontVariant::Roman;
        return current;
    }

    char32_t readDelimiter(const QString &what) {
        // The delimiter is the next token, either a command such as \langle or a single character.
        // MathSymbols must map its spelling to a code point; a brace, end of input or an unknown
        // name fails.
        Token t = take();
        QString token;
        if (t.type == Token::Command)
            token = QStringLiteral("\\") + t.name;
        else if (t.type == Token::Char)
            token = QString::fromUcs4(&t.ch, 1);
        char32_t cp = 0;
        if (token.isEmpty() || !MathSymbols::delimiter(token, &cp))
            fail(QStringLiteral("Missing or unrecognized delimiter after %1").arg(what), t.pos);
        return cp;
    }

    void parseLeftRight(MathList &list, const Token &left) {
        MathNode d(Kind::Delimited, MathAtom::Inner);
        auto &delims = d.as<MathDelimited>();
        delims.left = readDelimiter(QStringLiteral("\\left"));
        for (;;) {
            // Each list between \left, each \middle and \right is parsed on its own and appended
            // to one body, with a Middle node between parts. An \over inside a part therefore
            // covers only that part.
            MathList part = parseList();
            for (MathNode &n : part)
                d.body.push_back(std::move(n));
            Token t = peek();
            if (t.type == Token::Command && t.name == u"middle") {
                take();
                MathNode m(Kind::Middle);
                m.cp = readDelimiter(QStringLiteral("\\middle"));
                d.body.push_back(std::move(m));
                continue;
            }
            if (t.type == Token::Command && t.name == u"right") {
                take();
                delims.right = readDelimiter(QStringLiteral("\\right"));
                break;
            }
            // A closing brace or end of input before \right fails, and the error points at the
            // \left.
            if (t.type == Token::Eof || t.type == Token::Close)
                fail(QStringLiteral("Missing \\right for \\left"), left.pos);
            unexpected(t);
        }
        list.push_back(std::move(d));
    }

    // ---- text mode ----------------------------------------------------------
    MathList parseTextArgument(MathFontVariant variant, const Token &cmd) {
        // Reads text mode directly from m_s instead of through parseList. Runs of characters
        // become Text nodes in `variant`, and whitespace collapses to one space. Nested braces and
        // text commands recurse, $...$ switches back to math, and a few escapes and spaces are
        // understood. Without braces, a single Char token is the text.
        DepthGuard guard(this, cmd.pos);
        Token t = peek();
        MathList out;
        if (t.type != Token::Open) {
            if (t.type == Token::Char) {
                take();
                out.push_back(makeText(QString::fromUcs4(&t.ch, 1), variant));
                return out;
            }
            fail(QStringLiteral("Missing argument for \\%1").arg(cmd.name), t.pos);
        }
        take();
        QString run;
        // Ends the current run so that the Text nodes and the nodes between them keep their order.
        auto flush = [&] {
            if (run.isEmpty())
                return;
            out.push_back(makeText(run, variant));
            run.clear();
        };
        bool lastSpace = false;
        while (m_pos < m_s.size()) {
            const QChar c = m_s.at(m_pos);
            if (c == u'}') {
                ++m_pos;
                flush();
                return out;
            }
            // Each run of whitespace, newlines included, becomes one space. A space right after
            // the opening brace is kept, because lastSpace starts false.
            if (c.isSpace()) {
                if (!lastSpace)
                    run += u' ';
                lastSpace = true;
                ++m_pos;
                continue;
            }
            lastSpace = false;
            // A nested group is read with the same variant and its nodes are spliced in, not
            // grouped. The copied token only passes the command name and position on to the
            // recursive call.
            if (c == u'{') {
                flush();
                Token inner = cmd;
                inner.pos = m_pos;
                for (MathNode &n : parseTextArgument(variant, inner))
                    out.push_back(std::move(n));
                continue;
            }
            if (c == u'$') {
                flush();
                const int start = m_pos;
                // The math runs from the opening $ to the next $ in the input.
                const int end = m_s.indexOf(u'$', m_pos + 1);
                if (end < 0)
                    fail(QStringLiteral("Missing $ in text"), start);
                // Math inside text reads only its own part of the input.
                const QString saved = m_s;
                const int savedPos = m_pos;
                // m_s is cut just before the closing $, so the math parser hits end of input
                // there, and any token left over fails. The full text and position are put back on
                // both the normal and the error path.
                const QString inner = m_s.left(end);
                m_s = inner;
                m_pos = start + 1;
                MathList math;
                try {
                    math = withVariant(MathFontVariant::Normal, [&] { return parseList(); });
                    const Token rest = peek();
                    if (rest.type != Token::Eof)
                        unexpected(rest);
                } catch (...) {
                    m_s = saved;
                    m_pos = savedPos;
                    throw;
                }
                m_s = saved;
                m_pos = end + 1;
                MathNode g(Kind::Group);
                g.body = std::move(math);
                out.push_back(std::move(g));
                continue;
            }
            // In text, ~ adds a no-break space character to the run, not a Space node.
            if (c == u'~') {
                run += QChar(0xA0);
                ++m_pos;
                continue;
            }
            if (c == u'\\') {
                // Scanned without skipping space, because a backslash followed by a space is
                // itself the escape for a space.
                Token ct = scan(m_pos, false);
                m_pos = ct.end;
                const QString &n = ct.name;
                static const QString literal = QStringLiteral("%$&#_{} ");
                // \%, \$, \&, \#, \_, \{, \} and backslash-space insert that character.
                if (n.size() == 1 && literal.contains(n.at(0))) {
                    run += n;
                    continue;
                }
                if (n == u"textbackslash") {
                    run += u'\\';
                    continue;
                }
                // Spacing commands end the run and add a Space node: \quad 1 em, \qquad 2 em,
                // \enspace 0.5 em, \! -1/6 em, and \, \; \: all 1/6 em.
                if (n == u"quad" || n == u"qquad" || n == u"," || n == u";" || n == u":" ||
                    n == u"enspace" || n == u"!") {
                    flush();
                    const double em = n == u"quad"      ? 1.0
                                      : n == u"qquad"   ? 2.0
                                      : n == u"enspace" ? 0.5
                                      : n == u"!"       ? -1.0 / 6
                                                        : 1.0 / 6;
                    out.push_back(makeSpace(em));
                    continue;
                }
                // A nested text command recurses with the variant combined by textVariant, and its
                // nodes join this argument's list.
                if (n == u"textbf" || n == u"textit" || n == u"textrm" || n == u"textsf" ||
                    n == u"texttt" || n == u"emph" || n == u"text" || n == u"textup" ||
                    n == u"textnormal" || n == u"textmd") {
                    flush();
                    for (MathNode &node : parseTextArgument(textVariant(n, variant), ct))
                        out.push_back(std::move(node));
                    continue;
                }
                if (n == u"\\")
                    continue; // line breaks are ignored inside text
                fail(QStringLiteral("Undefined control sequence: \\%1").arg(n), ct.pos);
            }
            // Any other character, surrogate pairs included, is copied as it is; C0 control
            // characters fail. Tabs and newlines never reach here, because isSpace has already
            // taken them.
            int len = 1;
            const char32_t cp = codePointAt(m_pos, &len);
            if (cp < 0x20)
                fail(QStringLiteral("Unexpected control character"), m_pos);
            run += m_s.mid(m_pos, len);
            m_pos += len;
        }
        // End of input came while still inside the braces.
        fail(QStringLiteral("Missing }"), m_s.size());
    }

    // ---- environments -------------------------------------------------------
    void parseEnvironment(MathList &list, const Token &begin) {
        // Reads \begin{name} and sets up a MathArray by name: alignment, delimiters, style and
        // spacing. parseArrayBody then reads the cells. An unknown name fails.
        const QString env = rawArgument(QStringLiteral("\\begin")).trimmed();
        MathNode n(Kind::Array);
        MathArray &arr = *n.as<MathArrayPtr>();
        // Cells are in text style unless a branch below changes it.
        arr.cellStyle = int(MathStyleSize::Text);
        QString align;
        bool isAligned = false;
        bool isCases = false;
        if (env == u"matrix" || env == u"pmatrix" || env == u"bmatrix" || env == u"Bmatrix" ||
            env == u"vmatrix" || env == u"Vmatrix" || env == u"matrix*" || env == u"pmatrix*" ||
            env == u"bmatrix*" || env == u"Bmatrix*" || env == u"vmatrix*" || env == u"Vmatrix*") {
            align = QStringLiteral("c");
            // The starred matrices take an optional column alignment such as [r]. An empty []
            // keeps the centring.
            if (env.endsWith(u'*')) {
                const QString opt = optionalRawArgument();
                if (!opt.isEmpty())
                    align = opt.trimmed();
            }
            // The first letter of the name picks the delimiters; plain matrix, starting with m,
            // has none.
            const QChar kind = env.at(0);
            if (kind == u'p') {
                arr.left = '(';
                arr.right = ')';
            } else if (kind == u'b') {
                arr.left = '[';
                arr.right = ']';
            } else if (kind == u'B') {
                arr.left = '{';
                arr.right = '}';
            } else if (kind == u'v') {
                arr.left = arr.right = '|';
            } else if (kind == u'V') {
                arr.left = arr.right = 0x2016;
            }
        } else if (env == u"smallmatrix") {
            // Script-size cells, half the row stretch and a narrower column space.
            align = QStringLiteral("c");
            arr.cellStyle = int(MathStyleSize::Script);
            arr.stretch = 0.5;
            arr.colSep = 0.2778;
        } else if (env == u"cases" || env == u"dcases" || env == u"rcases" || env == u"drcases") {
            // An r in the name, as in rcases and drcases, moves the brace to the right. The d
            // forms use display style.
            align = QStringLiteral("ll");
            isCases = true;
            arr.left = env.contains(u'r') ? 0 : '{';
            arr.right = env.contains(u'r') ? '}' : 0;
            if (env.startsWith(u'd'))
                arr.cellStyle = int(MathStyleSize::Display);
            arr.trimOuterSep = true;
            arr.stretch = 1.2; // as amsmath sets its cases
        } else if (env == u"aligned" || env == u"align" || env == u"align*" || env == u"split" ||
                   env == u"alignat" || env == u"alignat*" || env == u"alignedat" ||
                   env == u"flalign" || env == u"flalign*") {
            // alignat and alignedat read a column-pair count and do not use it. With pairs set,
            // the columns alternate r and l however many there are.
            if (env.startsWith(u"alignat") || env == u"alignedat")
                rawArgument(QStringLiteral("\\begin{%1}").arg(env));
            align = QStringLiteral("rl");
            isAligned = true;
            arr.pairs = true;
            // alignat and alignedat put no space between pairs; the other names put 1 em.
            arr.pairSep = env.startsWith(u"alignat") || env == u"alignedat" ? 0 : 1.0;
            arr.colSep = 0;
            arr.cellStyle = int(MathStyleSize::Display);
            arr.jot = 0.3;
        } else if (env == u"gather" || env == u"gather*" || env == u"gathered" ||
                   env == u"equation" || env == u"equation*" || env == u"multline" ||
                   env == u"multline*" || env == u"displaymath") {
            // gather, equation, multline and displaymath are all one centred column in display
            // style.
            align = QStringLiteral("c");
            arr.colSep = 0;
            arr.cellStyle = int(MathStyleSize::Display);
            arr.jot = 0.3;
        } else if (env == u"CD") {
            // CD reads its own body, including the \end{CD}, and is never numbered.
            parseCommutativeDiagram(arr);
            list.push_back(std::move(n));
            return;
        } else if (env == u"array" || env == u"darray" || env == u"subarray") {
            // Each l, c or r in the spec adds a column and a new rule slot, and each | or : adds a
            // solid or dashed rule to the current slot. So "|c:c|" gives align "cc" and vlines
            // [[solid], [dashed], [solid]].
            const QString spec = rawArgument(QStringLiteral("\\begin{array}"));
            arr.vlines.assign(1, {});
            for (const QChar c : spec) {
                if (c == u'l' || c == u'c' || c == u'r') {
                    align += c;
                    arr.vlines.emplace_back();
                } else if (c == u'|' || c == u':') {
                    arr.vlines.back().push_back(c == u':');
                } else if (!c.isSpace()) {
                    fail(QStringLiteral("Unknown column alignment: %1").arg(c), begin.pos);
                }
            }
            if (align.isEmpty())
                fail(QStringLiteral("Unknown column alignment: %1").arg(spec), begin.pos);
            // array keeps the column space at its outer edges.
            arr.trimOuterSep = false;
            if (env == u"darray")
                arr.cellStyle = int(MathStyleSize::Display);
            if (env == u"subarray") {
                arr.cellStyle = -2;
                arr.stretch = 0.5;
                arr.colSep = 0;
            }
        } else {
            fail(QStringLiteral("Unknown environment '%1'").arg(env), begin.pos);
        }
        arr.align = align;
        // Environments that number their rows do so only as the formula itself.
        static const QStringList numbering = {
            QStringLiteral("align"),    QStringLiteral("align*"),   QStringLiteral("gather"),
            QStringLiteral("gather*"),  QStringLiteral("equation"), QStringLiteral("equation*"),
            QStringLiteral("alignat"),  QStringLiteral("alignat*"), QStringLiteral("flalign"),
            QStringLiteral("flalign*"), QStringLiteral("multline"), QStringLiteral("multline*")};
        // An environment inside one brace group is already at depth 4, so a nested environment
        // never numbers its rows.
        const bool tagsRows = m_depth <= kTopLevelDepth && numbering.contains(env);
        MathRowTag::Kind rowDefault = MathRowTag::None;
        // Starred forms still give each row a None tag, so \tag can mark single rows.
        if (tagsRows)
            rowDefault = env.endsWith(u'*') ? MathRowTag::None : MathRowTag::Numbered;
        parseArrayBody(arr, env, false, tagsRows ? std::optional(rowDefault) : std::nullopt);
        // The right-hand cells are the odd columns 1, 3, 5 and so on.
        if (isAligned) {
            // The right-hand cells start with an empty atom, so that a leading
            // relation keeps its space as in "&= b".
            for (auto &row : arr.rows)
                for (size_t c = 1; c < row.size(); c += 2)
                    row[c].insert(row[c].begin(), MathNode(Kind::Group));
        }
        // Set after parseArrayBody, which does not touch these fields.
        if (isCases) {
            arr.colSep = 0;
            arr.pairSep = 1.0; // a quad between value and condition
        }
        // A matrix with delimiters becomes an Inner atom, like \left...\right; other arrays stay
        // Ord.
        if (arr.left || arr.right)
            n.atom = MathAtom::Inner;
        list.push_back(std::move(n));
    }

    // Reads rows until \end{env} (or the closing brace of \substack).
    // ---- commutative diagrams ------------------------------------------------------
    // Rows alternate: objects joined by horizontal arrows (@>a>b>, @<<<, @=, @.),
    // then vertical arrows under the objects (@VaVbV, @AAA, @|, @.).
    void parseCommutativeDiagram(MathArray &arr) {
        DepthGuard guard(this, m_pos);
        // Object rows and arrow rows alternate, starting with objects. In an object row, each @
        // ends an object and adds two cells: the object and its arrow. In an arrow row, each arrow
        // is followed by an empty cell, so the vertical arrows fall in the object columns. For
        // example, "A @>f>> B" gives the cells A, the arrow labelled f, and B.
        arr.align = QStringLiteral("c");
        arr.colSep = 0.25;
        arr.jot = 0.2;
        arr.hlines.assign(1, {});
        for (bool arrowRow = false;; arrowRow = !arrowRow) {
            std::vector<MathList> cells;
            MathList object;
            for (;;) {
                object = parseList('@');
                // Math between arrows in an arrow row fails.
                if (arrowRow && !object.empty())
                    fail(QStringLiteral("Only arrows go between the rows of a CD"), m_pos);
                const Token t = peek();
                if (!(t.type == Token::Char && t.ch == '@'))
                    break;
                take();
                const Token kind = take();
                if (kind.type != Token::Char)
                    fail(QStringLiteral("Unknown CD arrow"), kind.pos);
                // @. is an arrow left out.
                MathList arrow;
                if (kind.ch != '.')
                    arrow = arrowRow ? verticalCdArrow(kind) : horizontalCdArrow(kind);
                if (arrowRow) {
                    cells.push_back(std::move(arrow));
                    cells.emplace_back();
                } else {
                    cells.push_back(std::move(object));
                    cells.push_back(std::move(arrow));
                }
            }
            const Token t = peek();
            if (t.type == Token::Eof)
                fail(QStringLiteral("Missing \\end{CD}"), t.pos);
            if (!(t.type == Token::Command &&
                  (t.name == u"\\" || t.name == u"cr" || t.name == u"end")))
                unexpected(t);
            // The last object of a row has no arrow after it and is added here.
            if (!arrowRow)
                cells.push_back(std::move(object));
            else if (!cells.empty())
                cells.pop_back(); // no blank after the last vertical arrow
            take();
            const bool last = t.name == u"end";
            if (last) {
                const QString name = rawArgument(QStringLiteral("\\end")).trimmed();
                if (name != u"CD")
                    fail(QStringLiteral("Mismatched \\end{%1} for \\begin{CD}").arg(name), t.pos);
            }
            // A trailing \\ makes no empty last row.
            const bool empty = cells.empty() || (cells.size() == 1 && cells.front().empty());
            // Only an empty last row after at least one other row is dropped, so an empty CD keeps
            // one empty row.
            if (!(last && empty && !arr.rows.empty())) {
                arr.rows.push_back(std::move(cells));
                arr.rowGaps.push_back(0);
                arr.hlines.emplace_back();
            }
            if (last)
                break;
        }
    }

    // The labels of a CD arrow, up to the closing `delimiter`.
    MathList cdLabel(char32_t delimiter) {
        MathList label = parseList(delimiter);
        const Token t = take();
        if (!(t.type == Token::Char && t.ch == delimiter))
            fail(QStringLiteral("Missing %1 in a CD arrow").arg(QString::fromUcs4(&delimiter, 1)),
                 t.pos);
        return label;
    }

    MathList horizontalCdArrow(const Token &kind) {
        MathList cell;
        MathNode x(Kind::XArrow, MathAtom::Rel);
        auto &arrow = x.as<MathXArrow>();
        arrow.minWidth = 3; // amscd's 2.5pc
        // @>a>b> gives a right arrow with a above and b below, and @<<< gives a bare left arrow.
        // @= gives a plain = with no labels. Any other character fails.
        if (kind.ch == '>' || kind.ch == '<') {
            x.cp = kind.ch == '>' ? 0x2192 : 0x2190;
            x.body = cdLabel(kind.ch);
            arrow.below = cdLabel(kind.ch);
        } else if (kind.ch == '=') {
            x.cp = '=';
        } else {
            fail(QStringLiteral("Unknown CD arrow"), kind.pos);
        }
        cell.push_back(std::move(x));
        return cell;
    }

    // A vertical arrow between its labels in script style. Each side also
    // holds the other side's label as a phantom: the arrow stays centred under
    // its object, and the labels stay inside the diagram's box.
    MathList verticalCdArrow(const Token &kind) {
        std::array<MathList, 2> left, right; // the label, then its phantom copy
        // @| keeps this double bar and reads no labels, so both label lists stay empty.
        char32_t cp = 0x2016;
        if (kind.ch == 'V' || kind.ch == 'A') {
            cp = kind.ch == 'V' ? 0x2193 : 0x2191;
            left = cdLabelTwice(kind.ch);
            right = cdLabelTwice(kind.ch);
        } else if (kind.ch != '|') {
            fail(QStringLiteral("Unknown CD arrow"), kind.pos);
        }
        MathList cell;
        auto label = [&](MathList body, bool phantom) {
            MathNode small(Kind::Style);
            small.as<MathStyleChange>().size = MathStyleSize::Script;
            small.body = std::move(body);
            if (!phantom) {
                cell.push_back(std::move(small));
                return;
            }
            MathNode hidden(Kind::Phantom);
            hidden.payload = MathPhantom{.keepHeight = false, .keepWidth = true};
            hidden.body.push_back(std::move(small));
            cell.push_back(std::move(hidden));
        };
        // The cell reads: the right label as a phantom, the left label, a thin space, the arrow, a
        // thin space, the right label, and the left label as a phantom. Both sides have the same
        // width, so the arrow is centred.
        label(std::move(right[1]), true);
        label(std::move(left[0]), false);
        cell.push_back(makeSpace(1.0 / 6));
        // The vertical arrow is a BigDelim of size 2, the \Big size.
        MathNode arrow(Kind::BigDelim);
        arrow.as<MathBigDelim>().size = 2;
        arrow.cp = cp;
        cell.push_back(std::move(arrow));
        cell.push_back(makeSpace(1.0 / 6));
        label(std::move(right[0]), false);
        label(std::move(left[1]), true);
        return cell;
    }

    // A label read twice from the same text: nodes cannot be copied.
    std::array<MathList, 2> cdLabelTwice(char32_t delimiter) {
        const int start = m_pos;
        MathList first = cdLabel(delimiter);
        // Parsing the same text again from the saved position gives a second, independent list.
        m_pos = start;
        return {std::move(first), cdLabel(delimiter)};
    }

    // With `rowTag`, every row gets a tag of that kind that \tag and \notag change.
    void parseArrayBody(MathArray &arr, const QString &env, bool untilBrace,
                        std::optional<MathRowTag::Kind> rowTag = std::nullopt) {
        DepthGuard guard(this, m_pos);
        arr.hlines.assign(1, {});
        std::vector<MathList> row;
        // Saved so that a nested array restores the outer row's tag. startRow points m_rowTag at
        // the newest tag after each push_back, which may move the earlier ones.
        MathRowTag *const outerTag = m_rowTag;
        auto startRow = [&] {
            if (!rowTag)
                return;
            // Each row starts with the environment's default kind and no text.
            arr.tags.push_back(MathRowTag{*rowTag, {}});
            m_rowTag = &arr.tags.back();
        };
        startRow();
        auto takeHlines = [&] {
            for (;;) {
                Token t = peek();
                if (t.type == Token::Command && (t.name == u"hline" || t.name == u"hdashline")) {
                    take();
                    arr.hlines.back().push_back(t.name == u"hdashline");
                } else {
                    break;
                }
            }
        };
        takeHlines();
        for (;;) {
            row.push_back(parseList());
            Token t = peek();
            if (t.type == Token::Amp) {
                take();
                continue;
            }
            if (t.type == Token::Command && (t.name == u"\\" || t.name == u"cr")) {
                take();
                arr.rowGaps.push_back(optionalRowGap());
                arr.rows.push_back(std::move(row));
                row.clear();
                arr.hlines.emplace_back();
                startRow();
                takeHlines();
                continue;
            }
            const bool endsHere = untilBrace ? t.type == Token::Close
                                             : (t.type == Token::Command && t.name == u"end");
            if (endsHere) {
                take();
                if (!untilBrace) {
                    const QString name = rawArgument(QStringLiteral("\\end")).trimmed();
                    if (name != env)
                        fail(QStringLiteral("Mismatched \\end{%1} for \\begin{%2}").arg(name, env),
                             t.pos);
                }
                // A trailing \\ makes no empty last row.
                const bool empty = row.size() == 1 && row.front().empty();
                // A last row holding one empty cell is dropped, with its tag, unless it would be
                // the only row.
                if (!empty || arr.rows.empty()) {
                    arr.rows.push_back(std::move(row));
                    arr.rowGaps.push_back(0);
                } else if (rowTag) {
                    arr.tags.pop_back();
                }
                m_rowTag = outerTag;
                return;
            }
            if (t.type == Token::Eof)
                fail(untilBrace ? QStringLiteral("Missing }")
                                : QStringLiteral("Missing \\end{%1}").arg(env),
                     t.pos);
            unexpected(t);
        }
    }

    // The input. expandMacro rewrites it in place, and $...$ in text shortens it for a while.
    QString m_s;
    // Index in m_s of the next unread code unit.
    int m_pos = 0;
    // Current nesting, as counted by DepthGuard.
    int m_depth = 0;
    // The font variant for symbols pushed now. withVariant sets it for the length of one call.
    MathFontVariant m_variant = MathFontVariant::Normal;
    // The formula's \tag text when no row takes the tag; m_hasTag says whether one was given.
    MathList m_tag;
    bool m_hasTag = false;
    // Points into the tags of the array being read; it is null outside numbering environments.
    MathRowTag *m_rowTag = nullptr; // the row \tag and \notag apply to, if any
    QHash<QString, Macro> m_macros; // defined by the formula itself
    // Macro expansions so far in this parse, checked against kMaxExpansions.
    int m_expansions = 0;
    // m_depth of an environment that is the formula itself (list, then atom).
    static constexpr int kTopLevelDepth = 2;
};

} // namespace

// Returns true and fills *out, or returns false and leaves *out unchanged. On failure, a non-null
// error gets the message and a one-based position in the text as macro expansion left it. Only
// ParseError is caught here.
bool MathParser::parse(const QString &tex, MathFormulaTree *out, QString *error) {
    try {
        Parser p(tex);
        *out = p.parseFormula();
        return true;
    } catch (const ParseError &e) {
        if (error)
            *error = QStringLiteral("%1 at position %2").arg(e.message).arg(e.pos + 1);
        return false;
    }
}
