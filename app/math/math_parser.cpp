#include "math_parser.h"

#include "math_symbols.h"

#include <QHash>

#include <cmath>
#include <functional>

namespace {

struct ParseError {
    QString message;
    int pos;
};

struct Token {
    enum Type { Eof, Command, Char, Open, Close, Sup, Sub, Amp } type = Eof;
    QString name; // command name without backslash
    char32_t ch = 0;
    int pos = 0;
    int end = 0;
};

bool isLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

using Kind = MathNode::Kind;

MathNode makeNode(Kind kind, MathAtom atom = MathAtom::Ord) {
    MathNode n;
    n.kind = kind;
    n.atom = atom;
    return n;
}

MathNode makeSpace(double em, bool mu = false) {
    MathNode n = makeNode(Kind::Space);
    n.dim = em;
    n.mu = mu;
    return n;
}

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
            unexpected(t);
        }
        if (rows.size() > 1 && rows.back().empty()) {
            rows.pop_back();
            gaps.pop_back();
        }
        if (rows.size() == 1) {
            tree.list = std::move(rows.front());
        } else {
            // Lines broken with \\ outside an environment stack up centred.
            MathNode n = makeNode(Kind::Array);
            n.array = std::make_unique<MathArray>();
            for (MathList &r : rows) {
                std::vector<MathList> cells;
                cells.push_back(std::move(r));
                n.array->rows.push_back(std::move(cells));
            }
            n.array->rowGaps = gaps;
            n.array->align = QStringLiteral("c");
            n.array->cellStyle = int(MathStyleSize::Display);
            n.array->jot = 0.3;
            n.array->colSep = 0;
            tree.list.push_back(std::move(n));
        }
        tree.list.shrink_to_fit();
        if (m_hasTag) {
            tree.hasTag = true;
            tree.tag = std::move(m_tag);
        }
        return tree;
    }

private:
    // ---- errors ---------------------------------------------------------
    [[noreturn]] void fail(const QString &message, int pos) const {
        throw ParseError{message, pos};
    }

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
        default:
            fail(QStringLiteral("Unexpected character"), t.pos);
        }
    }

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

    char32_t codePointAt(int pos, int *len) const {
        const QChar c = m_s.at(pos);
        if (c.isHighSurrogate() && pos + 1 < m_s.size() && m_s.at(pos + 1).isLowSurrogate()) {
            *len = 2;
            return QChar::surrogateToUcs4(c, m_s.at(pos + 1));
        }
        *len = 1;
        return c.unicode();
    }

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
    static bool isTerminator(const Token &t, bool bracket) {
        switch (t.type) {
        case Token::Eof:
        case Token::Close:
        case Token::Amp:
            return true;
        case Token::Char:
            return bracket && t.ch == ']';
        case Token::Command:
            return t.name == u"right" || t.name == u"middle" || t.name == u"end" ||
                   t.name == u"\\" || t.name == u"cr";
        default:
            return false;
        }
    }

    MathList parseList(bool bracket = false) {
        DepthGuard guard(this, m_pos);
        MathList list;
        for (;;) {
            Token t = peek();
            if (isTerminator(t, bracket))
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
                if (t.name == u"limits" || t.name == u"nolimits" || t.name == u"displaylimits") {
                    take();
                    if (list.empty() || list.back().atom != MathAtom::Op)
                        fail(QStringLiteral("Limit controls must follow a math operator"), t.pos);
                    list.back().limits = t.name == u"limits" ? 1 : t.name == u"nolimits" ? 0 : -1;
                    continue;
                }
                if (t.name == u"over" || t.name == u"choose" || t.name == u"atop" ||
                    t.name == u"brace" || t.name == u"brack") {
                    take();
                    MathNode f = makeNode(Kind::Fraction, MathAtom::Inner);
                    f.size = -1;
                    f.body = std::move(list);
                    f.body2 = parseList(bracket);
                    f.hasRule = t.name == u"over";
                    if (t.name == u"choose") {
                        f.cp = '(';
                        f.cp2 = ')';
                    } else if (t.name == u"brace") {
                        f.cp = '{';
                        f.cp2 = '}';
                    } else if (t.name == u"brack") {
                        f.cp = '[';
                        f.cp2 = ']';
                    }
                    list = MathList();
                    list.push_back(std::move(f));
                    break;
                }
            }
            parseAtom(list, bracket);
        }
        return list;
    }

    MathNode &scriptBase(MathList &list) {
        if (list.empty() || !canTakeScripts(list.back()))
            list.push_back(makeNode(Kind::Group));
        return list.back();
    }

    static bool canTakeScripts(const MathNode &n) {
        return n.kind != Kind::Space && n.kind != Kind::Style && !(n.kind == Kind::Color && n.flag);
    }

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
        for (; count > 0; count -= 4) {
            MathNode p = makeNode(Kind::Symbol);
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
        Token t = peek();
        if (t.type == Token::Open) {
            take();
            MathList list = parseList();
            expectClose();
            return list;
        }
        if (isTerminator(t, false) || t.type == Token::Sup || t.type == Token::Sub)
            fail(QStringLiteral("Missing argument for %1").arg(what), t.pos);
        MathList list;
        DepthGuard guard(this, t.pos);
        parseAtom(list, false);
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

    bool optionalArgument(MathList *out) {
        if (!peekChar('['))
            return false;
        take();
        *out = parseList(true);
        Token t = peek();
        if (!(t.type == Token::Char && t.ch == ']'))
            t.type == Token::Eof ? fail(QStringLiteral("Missing ]"), t.pos) : unexpected(t);
        take();
        return true;
    }

    // The raw text of a braced argument (names, colours, dimensions).
    QString rawArgument(const QString &what) {
        Token t = peek();
        if (t.type != Token::Open) {
            if (t.type == Token::Char && !isTerminator(t, false)) {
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
        fail(QStringLiteral("Missing }"), m_s.size());
    }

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
    double parseDimension(const QString &text, int pos, bool *mu) {
        static const QHash<QString, double> units = {
            {QStringLiteral("em"), 1.0},         {QStringLiteral("ex"), 0.431},
            {QStringLiteral("pt"), 0.1},         {QStringLiteral("px"), 0.1},
            {QStringLiteral("bp"), 0.100375},    {QStringLiteral("pc"), 1.2},
            {QStringLiteral("mm"), 0.284528},    {QStringLiteral("cm"), 2.84528},
            {QStringLiteral("in"), 7.227},       {QStringLiteral("mu"), 1.0 / 18},
            {QStringLiteral("sp"), 0.1 / 65536}, {QStringLiteral("dd"), 0.107},
        };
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
        if (std::abs(em) > MathParser::kMaxDimensionEm)
            fail(QStringLiteral("Dimension too large: '%1'").arg(text), pos);
        if (mu)
            *mu = unit == u"mu";
        return em;
    }

    QColor parseColor(const QString &model, const QString &spec, int pos) {
        const QString s = spec.trimmed();
        QColor c;
        if (model.isEmpty()) {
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
        const int pos = peek().pos;
        return parseDimension(optionalRawArgument(), pos, nullptr);
    }

    // ---- atoms --------------------------------------------------------------
    void pushSymbol(MathList &list, char32_t cp, MathAtom atom) {
        MathNode n = makeNode(Kind::Symbol, atom);
        n.cp = MathSymbols::styled(cp, m_variant);
        list.push_back(std::move(n));
    }

    void parseAtom(MathList &list, bool bracket) {
        // Every path of recursion passes here (\not\not…, \sqrt\sqrt…).
        DepthGuard guard(this, m_pos);
        Token t = take();
        switch (t.type) {
        case Token::Open: {
            MathList body = parseList();
            expectClose();
            MathNode g = makeNode(Kind::Group);
            g.body = std::move(body);
            list.push_back(std::move(g));
            return;
        }
        case Token::Char:
            parseChar(list, t);
            return;
        case Token::Command:
            parseCommand(list, t, bracket);
            return;
        default:
            unexpected(t);
        }
    }

    void parseChar(MathList &list, const Token &t) {
        char32_t c = t.ch;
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
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            fail(QStringLiteral("Unexpected control character"), t.pos);
        const MathAtom atom = c == 0x2217 ? MathAtom::Bin : MathSymbols::charClass(c);
        pushSymbol(list, c, atom);
    }

    MathFontVariant fontFor(QStringView name, bool *known) {
        *known = true;
        if (name == u"mathbf" || name == u"bold" || name == u"bf" || name == u"mathbfup")
            return MathFontVariant::Bold;
        if (name == u"mathrm" || name == u"rm" || name == u"mathup" || name == u"mathnormal")
            return name == u"mathnormal" ? MathFontVariant::Normal : MathFontVariant::Roman;
        if (name == u"mathit" || name == u"it")
            return MathFontVariant::Italic;
        if (name == u"boldsymbol" || name == u"bm" || name == u"mathbfit")
            return MathFontVariant::BoldItalic;
        if (name == u"mathbb" || name == u"Bbb")
            return MathFontVariant::DoubleStruck;
        if (name == u"mathcal" || name == u"mathscr" || name == u"cal")
            return MathFontVariant::Script;
        if (name == u"mathfrak" || name == u"frak")
            return MathFontVariant::Fraktur;
        if (name == u"mathsf" || name == u"sf")
            return MathFontVariant::SansSerif;
        if (name == u"mathtt" || name == u"tt")
            return MathFontVariant::Monospace;
        *known = false;
        return MathFontVariant::Normal;
    }

    MathList withVariant(MathFontVariant v, const std::function<MathList()> &f) {
        const MathFontVariant saved = m_variant;
        m_variant = v;
        MathList out = f();
        m_variant = saved;
        return out;
    }

    void pushGroup(MathList &list, MathList body, MathAtom atom = MathAtom::Ord) {
        // A lone symbol stays a symbol, so its scripts sit as on a letter.
        if (atom == MathAtom::Ord && body.size() == 1 && body.front().kind == Kind::Symbol &&
            !body.front().hasSup && !body.front().hasSub) {
            list.push_back(std::move(body.front()));
            return;
        }
        MathNode g = makeNode(Kind::Group, atom);
        g.body = std::move(body);
        list.push_back(std::move(g));
    }

    void parseCommand(MathList &list, const Token &t, bool bracket) {
        const QString &name = t.name;

        // Control symbols and spacing.
        if (name.size() == 1 && !isLetter(name.at(0))) {
            switch (name.at(0).unicode()) {
            case ',':
                list.push_back(makeSpace(3.0 / 18, true));
                return;
            case ':':
            case '>':
                list.push_back(makeSpace(4.0 / 18, true));
                return;
            case ';':
                list.push_back(makeSpace(5.0 / 18, true));
                return;
            case '!':
                list.push_back(makeSpace(-3.0 / 18, true));
                return;
            case ' ':
            case '\t':
            case '\n':
                list.push_back(makeSpace(0.333));
                return;
            default:
                break;
            }
        }
        static const QHash<QString, double> spaces = {
            {QStringLiteral("quad"), 1.0},
            {QStringLiteral("qquad"), 2.0},
            {QStringLiteral("enspace"), 0.5},
            {QStringLiteral("thinspace"), 1.0 / 6},
            {QStringLiteral("medspace"), 2.0 / 9},
            {QStringLiteral("thickspace"), 5.0 / 18},
            {QStringLiteral("negthinspace"), -1.0 / 6},
            {QStringLiteral("negmedspace"), -2.0 / 9},
            {QStringLiteral("negthickspace"), -5.0 / 18},
            {QStringLiteral("space"), 0.333},
            {QStringLiteral("nobreakspace"), 0.333},
        };
        if (auto it = spaces.constFind(name); it != spaces.constEnd()) {
            list.push_back(makeSpace(it.value()));
            return;
        }
        if (name == u"hspace" || name == u"kern" || name == u"mkern" || name == u"hskip" ||
            name == u"mskip") {
            if (name == u"hspace" && peekChar('*'))
                take();
            QString text;
            if (peek().type == Token::Open) {
                text = rawArgument(QStringLiteral("\\") + name);
            } else {
                // \kern3pt reads up to the end of the unit.
                skipSpaceAndComments();
                const int start = m_pos;
                while (m_pos < m_s.size() && (m_s.at(m_pos).isDigit() || m_s.at(m_pos) == u'.' ||
                                              m_s.at(m_pos) == u'-' || m_s.at(m_pos) == u' '))
                    ++m_pos;
                m_pos = std::min<int>(m_pos + 2, m_s.size());
                text = m_s.mid(start, m_pos - start);
            }
            bool mu = false;
            const double em = parseDimension(text, t.pos, &mu);
            MathNode n = makeSpace(em);
            n.mu = false; // already converted to em
            list.push_back(std::move(n));
            return;
        }

        if (const MathSymbols::Symbol *sym = MathSymbols::command(name)) {
            MathNode n = makeNode(Kind::Symbol, sym->atom);
            // Only letters and Greek follow the alphabet (\mathbf{\alpha}).
            n.cp = MathSymbols::styled(sym->cp, m_variant);
            if (sym->atom == MathAtom::Op && sym->cp >= 0x222B && sym->cp <= 0x2233)
                n.limits = 0; // integrals take their scripts beside them
            list.push_back(std::move(n));
            return;
        }
        // Relations spelled with spaces around them.
        if (name == u"iff" || name == u"implies" || name == u"impliedby") {
            list.push_back(makeSpace(5.0 / 18, true));
            MathNode n = makeNode(Kind::Symbol, MathAtom::Rel);
            n.cp = name == u"iff" ? 0x27FA : name == u"implies" ? 0x27F9 : 0x27F8;
            list.push_back(std::move(n));
            list.push_back(makeSpace(5.0 / 18, true));
            return;
        }

        QString opText;
        bool opLimits = false;
        if (MathSymbols::namedOperator(name, &opText, &opLimits)) {
            MathNode n = makeNode(Kind::Text, MathAtom::Op);
            n.text = opText;
            n.variant = MathFontVariant::Roman;
            n.limits = opLimits ? -1 : 0;
            list.push_back(std::move(n));
            return;
        }
        if (name == u"operatorname" || name == u"operatornamewithlimits") {
            bool star = name == u"operatornamewithlimits";
            if (peekChar('*')) {
                take();
                star = true;
            }
            MathList body = withVariant(MathFontVariant::Roman, [&] {
                return parseArgument(QStringLiteral("\\operatorname"));
            });
            MathNode g = makeNode(Kind::Group, MathAtom::Op);
            g.body = std::move(body);
            g.limits = star ? -1 : 0;
            list.push_back(std::move(g));
            return;
        }
        if (name == u"bmod" || name == u"mod" || name == u"pmod" || name == u"pod") {
            MathNode op = makeNode(Kind::Text, name == u"bmod" ? MathAtom::Bin : MathAtom::Ord);
            op.text = QStringLiteral("mod");
            op.variant = MathFontVariant::Roman;
            if (name == u"bmod") {
                list.push_back(std::move(op));
                return;
            }
            MathList arg = parseArgument(QStringLiteral("\\") + name);
            list.push_back(makeSpace(name == u"mod" ? 1.0 : 1.0));
            MathList inner;
            if (name == u"pmod")
                pushSymbol(inner, '(', MathAtom::Open);
            if (name != u"pod") {
                inner.push_back(std::move(op));
                inner.push_back(makeSpace(6.0 / 18, true));
            } else {
                pushSymbol(inner, '(', MathAtom::Open);
            }
            MathNode g = makeNode(Kind::Group);
            g.body = std::move(arg);
            inner.push_back(std::move(g));
            if (name == u"pmod" || name == u"pod")
                pushSymbol(inner, ')', MathAtom::Close);
            MathNode wrap = makeNode(Kind::Group);
            wrap.body = std::move(inner);
            list.push_back(std::move(wrap));
            return;
        }

        bool known = false;
        const MathFontVariant variant = fontFor(name, &known);
        if (known) {
            // \bf and friends switch the font for the rest of the group.
            const bool switchForm = name == u"bf" || name == u"rm" || name == u"it" ||
                                    name == u"cal" || name == u"sf" || name == u"tt" ||
                                    name == u"frak";
            MathList body = withVariant(variant, [&] {
                return switchForm ? parseList(bracket) : parseArgument(QStringLiteral("\\") + name);
            });
            if (switchForm) {
                for (MathNode &n : body)
                    list.push_back(std::move(n));
                return;
            }
            pushGroup(list, std::move(body));
            return;
        }

        if (name == u"frac" || name == u"dfrac" || name == u"tfrac" || name == u"cfrac" ||
            name == u"binom" || name == u"dbinom" || name == u"tbinom") {
            MathNode f = makeNode(Kind::Fraction, MathAtom::Inner);
            f.size = -1;
            if (name == u"cfrac") {
                const QString align = optionalRawArgument();
                f.dim = align == u"l" ? -1 : align == u"r" ? 1 : 0;
                f.flag = true;
                f.size = int8_t(MathStyleSize::Display);
            }
            if (name.startsWith(u'd'))
                f.size = int8_t(MathStyleSize::Display);
            if (name.startsWith(u't'))
                f.size = int8_t(MathStyleSize::Text);
            f.body = parseArgument(QStringLiteral("\\") + name);
            f.body2 = parseArgument(QStringLiteral("\\") + name);
            if (name.endsWith(u"binom")) {
                f.hasRule = false;
                f.cp = '(';
                f.cp2 = ')';
            }
            list.push_back(std::move(f));
            return;
        }
        if (name == u"sqrt") {
            MathNode r = makeNode(Kind::Radical);
            MathList index;
            if (optionalArgument(&index))
                r.body2 = std::move(index);
            r.body = parseArgument(QStringLiteral("\\sqrt"));
            list.push_back(std::move(r));
            return;
        }
        if (name == u"left") {
            parseLeftRight(list, t);
            return;
        }
        static const QHash<QString, int> bigSizes = {
            {QStringLiteral("big"), 1},
            {QStringLiteral("Big"), 2},
            {QStringLiteral("bigg"), 3},
            {QStringLiteral("Bigg"), 4},
        };
        {
            QString base = name;
            MathAtom atom = MathAtom::Ord;
            if (name.endsWith(u'l') || name.endsWith(u'r') || name.endsWith(u'm')) {
                const QChar last = name.back();
                base.chop(1);
                atom = last == u'l'   ? MathAtom::Open
                       : last == u'r' ? MathAtom::Close
                                      : MathAtom::Rel;
            }
            if (auto it = bigSizes.constFind(base); it != bigSizes.constEnd()) {
                MathNode d = makeNode(Kind::BigDelim, atom);
                d.size = int8_t(it.value());
                d.cp = readDelimiter(QStringLiteral("\\") + name);
                list.push_back(std::move(d));
                return;
            }
        }
        if (const MathSymbols::Accent *acc = MathSymbols::accent(name)) {
            MathNode a = makeNode(Kind::Accent);
            a.cp = acc->cp;
            a.flag = acc->wide;
            a.flag2 = acc->stretchy;
            a.mu = acc->under;
            a.body = parseArgument(QStringLiteral("\\") + name);
            list.push_back(std::move(a));
            return;
        }
        if (name == u"overline" || name == u"underline") {
            MathNode n = makeNode(name == u"overline" ? Kind::Overline : Kind::Underline);
            n.body = parseArgument(QStringLiteral("\\") + name);
            list.push_back(std::move(n));
            return;
        }
        if (name == u"overbrace" || name == u"underbrace" || name == u"overbracket" ||
            name == u"underbracket" || name == u"overparen" || name == u"underparen") {
            MathNode n = makeNode(Kind::Brace);
            n.flag = name.startsWith(u"over");
            n.cp = name.endsWith(u"brace")     ? (n.flag ? 0x23DE : 0x23DF)
                   : name.endsWith(u"bracket") ? (n.flag ? 0x23B4 : 0x23B5)
                                               : (n.flag ? 0x23DC : 0x23DD);
            n.body = parseArgument(QStringLiteral("\\") + name);
            list.push_back(std::move(n));
            return;
        }
        if (name == u"overset" || name == u"underset" || name == u"stackrel") {
            MathNode n = makeNode(Kind::Stack);
            n.flag = name != u"underset";
            n.body2 = parseArgument(QStringLiteral("\\") + name);
            n.body = parseArgument(QStringLiteral("\\") + name);
            if (name == u"stackrel")
                n.atom = MathAtom::Rel;
            else if (n.body.size() == 1)
                n.atom = n.body.front().atom == MathAtom::Op ? MathAtom::Ord : n.body.front().atom;
            list.push_back(std::move(n));
            return;
        }
        if (name.startsWith(u'x') && parseXArrow(list, name))
            return;
        if (name == u"not") {
            MathList next;
            Token n = peek();
            if (isTerminator(n, bracket) || n.type == Token::Sup || n.type == Token::Sub) {
                // A lone \not draws its slash over nothing.
                MathNode s = makeNode(Kind::Not, MathAtom::Rel);
                list.push_back(std::move(s));
                return;
            }
            parseAtom(next, bracket);
            if (next.size() == 1 && next.front().kind == Kind::Symbol) {
                if (const char32_t neg = MathSymbols::negated(next.front().cp)) {
                    next.front().cp = neg;
                    next.front().atom = MathAtom::Rel;
                    list.push_back(std::move(next.front()));
                    return;
                }
            }
            MathNode s = makeNode(Kind::Not, MathAtom::Rel);
            if (next.size() == 1 && next.front().atom != MathAtom::Ord)
                s.atom = next.front().atom;
            s.body = std::move(next);
            list.push_back(std::move(s));
            return;
        }
        if (name == u"text" || name == u"textrm" || name == u"textnormal" || name == u"textup" ||
            name == u"mbox" || name == u"hbox" || name == u"textbf" || name == u"textit" ||
            name == u"textsf" || name == u"texttt" || name == u"emph" || name == u"textmd") {
            pushGroup(list, parseTextArgument(textVariant(name, MathFontVariant::Roman), t));
            return;
        }
        if (name == u"displaystyle" || name == u"textstyle" || name == u"scriptstyle" ||
            name == u"scriptscriptstyle") {
            MathNode s = makeNode(Kind::Style);
            s.size = int8_t(name == u"displaystyle"  ? MathStyleSize::Display
                            : name == u"textstyle"   ? MathStyleSize::Text
                            : name == u"scriptstyle" ? MathStyleSize::Script
                                                     : MathStyleSize::ScriptScript);
            s.body = parseList(bracket);
            list.push_back(std::move(s));
            return;
        }
        if (name == u"color") {
            const QString model = optionalRawArgument();
            const QString spec = rawArgument(QStringLiteral("\\color"));
            MathNode c = makeNode(Kind::Color);
            c.color = parseColor(model, spec, t.pos);
            c.flag = true; // runs to the end of the group
            c.body = parseList(bracket);
            list.push_back(std::move(c));
            return;
        }
        if (name == u"textcolor") {
            const QString model = optionalRawArgument();
            const QString spec = rawArgument(QStringLiteral("\\textcolor"));
            MathNode c = makeNode(Kind::Color);
            c.color = parseColor(model, spec, t.pos);
            c.body = parseArgument(QStringLiteral("\\textcolor"));
            list.push_back(std::move(c));
            return;
        }
        if (name == u"colorbox" || name == u"fcolorbox") {
            MathNode f = makeNode(Kind::Framed);
            const QString model = optionalRawArgument();
            if (name == u"fcolorbox")
                f.color2 = parseColor(model, rawArgument(QStringLiteral("\\fcolorbox")), t.pos);
            f.color = parseColor(model, rawArgument(QStringLiteral("\\") + name), t.pos);
            f.body = parseTextArgument(MathFontVariant::Roman, t);
            list.push_back(std::move(f));
            return;
        }
        if (name == u"boxed" || name == u"fbox") {
            MathNode f = makeNode(Kind::Framed);
            f.color2 = QColor(Qt::transparent); // frame in the text colour
            if (name == u"fbox") {
                f.body = parseTextArgument(MathFontVariant::Roman, t);
            } else {
                MathNode s = makeNode(Kind::Style);
                s.size = int8_t(MathStyleSize::Display);
                s.body = parseArgument(QStringLiteral("\\boxed"));
                f.body.push_back(std::move(s));
            }
            list.push_back(std::move(f));
            return;
        }
        if (name == u"phantom" || name == u"hphantom" || name == u"vphantom") {
            MathNode p = makeNode(Kind::Phantom);
            p.flag = name != u"hphantom";  // keeps height
            p.flag2 = name != u"vphantom"; // keeps width
            p.body = parseArgument(QStringLiteral("\\") + name);
            list.push_back(std::move(p));
            return;
        }
        if (name == u"smash") {
            optionalRawArgument();
            MathNode p = makeNode(Kind::Smash);
            p.body = parseArgument(QStringLiteral("\\smash"));
            list.push_back(std::move(p));
            return;
        }
        if (name == u"rlap" || name == u"llap" || name == u"clap" || name == u"mathrlap" ||
            name == u"mathllap" || name == u"mathclap") {
            MathNode p = makeNode(Kind::Lap);
            const QChar side = name.at(name.size() - 4);
            p.size = side == u'r' ? 1 : side == u'l' ? -1 : 0;
            p.body = name.startsWith(u"math") ? parseArgument(QStringLiteral("\\") + name)
                                              : parseTextArgument(MathFontVariant::Roman, t);
            list.push_back(std::move(p));
            return;
        }
        if (name == u"rule") {
            optionalRawArgument();
            MathNode r = makeNode(Kind::Rule);
            r.dim = parseDimension(rawArgument(QStringLiteral("\\rule")), t.pos, nullptr);
            r.dim2 = parseDimension(rawArgument(QStringLiteral("\\rule")), t.pos, nullptr);
            list.push_back(std::move(r));
            return;
        }
        if (name == u"substack") {
            Token open = peek();
            if (open.type != Token::Open)
                fail(QStringLiteral("Missing argument for \\substack"), open.pos);
            take();
            MathNode a = makeNode(Kind::Array);
            a.array = std::make_unique<MathArray>();
            a.array->align = QStringLiteral("c");
            a.array->colSep = 0;
            a.array->stretch = 0.5;
            a.array->cellStyle = -2; // current style
            parseArrayBody(*a.array, QString(), true);
            list.push_back(std::move(a));
            return;
        }
        if (name == u"mathop" || name == u"mathbin" || name == u"mathrel" || name == u"mathord" ||
            name == u"mathopen" || name == u"mathclose" || name == u"mathpunct" ||
            name == u"mathinner") {
            static const QHash<QString, MathAtom> atoms = {
                {QStringLiteral("mathop"), MathAtom::Op},
                {QStringLiteral("mathbin"), MathAtom::Bin},
                {QStringLiteral("mathrel"), MathAtom::Rel},
                {QStringLiteral("mathord"), MathAtom::Ord},
                {QStringLiteral("mathopen"), MathAtom::Open},
                {QStringLiteral("mathclose"), MathAtom::Close},
                {QStringLiteral("mathpunct"), MathAtom::Punct},
                {QStringLiteral("mathinner"), MathAtom::Inner},
            };
            MathNode g = makeNode(Kind::Group, atoms.value(name));
            g.body = parseArgument(QStringLiteral("\\") + name);
            g.limits = -1;
            list.push_back(std::move(g));
            return;
        }
        if (name == u"begin") {
            parseEnvironment(list, t);
            return;
        }
        if (name == u"tag") {
            if (m_hasTag)
                fail(QStringLiteral("Multiple \\tag"), t.pos);
            bool star = false;
            if (peekChar('*')) {
                take();
                star = true;
            }
            MathList body = parseTextArgument(MathFontVariant::Roman, t);
            if (!star) {
                MathNode open = makeNode(Kind::Text);
                open.text = QStringLiteral("(");
                open.variant = MathFontVariant::Roman;
                m_tag.push_back(std::move(open));
            }
            for (MathNode &n : body)
                m_tag.push_back(std::move(n));
            if (!star) {
                MathNode close = makeNode(Kind::Text);
                close.text = QStringLiteral(")");
                close.variant = MathFontVariant::Roman;
                m_tag.push_back(std::move(close));
            }
            m_hasTag = true;
            return;
        }
        if (name == u"label") {
            rawArgument(QStringLiteral("\\label"));
            return;
        }
        if (name == u"nonumber" || name == u"notag" || name == u"relax" || name == u"nolinebreak" ||
            name == u"allowbreak" || name == u"nobreak" || name == u"displaybreak" ||
            name == u"strut" || name == u"mathstrut" || name == u"hfill" || name == u"hfil") {
            if (name == u"strut" || name == u"mathstrut") {
                MathNode p = makeNode(Kind::Phantom);
                p.flag = true;
                MathNode paren = makeNode(Kind::Symbol);
                paren.cp = '(';
                p.body.push_back(std::move(paren));
                list.push_back(std::move(p));
            }
            return;
        }
        if (name == u"hline" || name == u"hdashline")
            fail(QStringLiteral("\\%1 outside an array").arg(name), t.pos);
        fail(QStringLiteral("Undefined control sequence: \\%1").arg(name), t.pos);
    }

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
        MathNode d = makeNode(Kind::Delimited, MathAtom::Inner);
        d.cp = readDelimiter(QStringLiteral("\\left"));
        for (;;) {
            MathList part = parseList();
            for (MathNode &n : part)
                d.body.push_back(std::move(n));
            Token t = peek();
            if (t.type == Token::Command && t.name == u"middle") {
                take();
                MathNode m = makeNode(Kind::Middle);
                m.cp = readDelimiter(QStringLiteral("\\middle"));
                d.body.push_back(std::move(m));
                continue;
            }
            if (t.type == Token::Command && t.name == u"right") {
                take();
                d.cp2 = readDelimiter(QStringLiteral("\\right"));
                break;
            }
            if (t.type == Token::Eof || t.type == Token::Close)
                fail(QStringLiteral("Missing \\right for \\left"), left.pos);
            unexpected(t);
        }
        list.push_back(std::move(d));
    }

    bool parseXArrow(MathList &list, const QString &name) {
        static const QHash<QString, char32_t> arrows = {
            {QStringLiteral("xrightarrow"), 0x2192},
            {QStringLiteral("xleftarrow"), 0x2190},
            {QStringLiteral("xRightarrow"), 0x21D2},
            {QStringLiteral("xLeftarrow"), 0x21D0},
            {QStringLiteral("xleftrightarrow"), 0x2194},
            {QStringLiteral("xLeftrightarrow"), 0x21D4},
            {QStringLiteral("xmapsto"), 0x21A6},
            {QStringLiteral("xhookrightarrow"), 0x21AA},
            {QStringLiteral("xhookleftarrow"), 0x21A9},
            {QStringLiteral("xrightharpoonup"), 0x21C0},
            {QStringLiteral("xrightharpoondown"), 0x21C1},
            {QStringLiteral("xleftharpoonup"), 0x21BC},
            {QStringLiteral("xleftharpoondown"), 0x21BD},
            {QStringLiteral("xrightleftharpoons"), 0x21CC},
            {QStringLiteral("xleftrightharpoons"), 0x21CB},
            {QStringLiteral("xtwoheadrightarrow"), 0x21A0},
            {QStringLiteral("xtwoheadleftarrow"), 0x219E},
            {QStringLiteral("xlongequal"), '='},
        };
        auto it = arrows.constFind(name);
        if (it == arrows.constEnd())
            return false;
        MathNode x = makeNode(Kind::XArrow, MathAtom::Rel);
        x.cp = it.value();
        MathList below;
        if (optionalArgument(&below))
            x.body2 = std::move(below);
        x.body = parseArgument(QStringLiteral("\\") + name);
        list.push_back(std::move(x));
        return true;
    }

    // ---- text mode ----------------------------------------------------------
    MathList parseTextArgument(MathFontVariant variant, const Token &cmd) {
        DepthGuard guard(this, cmd.pos);
        Token t = peek();
        MathList out;
        if (t.type != Token::Open) {
            if (t.type == Token::Char) {
                take();
                MathNode n = makeNode(Kind::Text);
                n.text = QString::fromUcs4(&t.ch, 1);
                n.variant = variant;
                out.push_back(std::move(n));
                return out;
            }
            fail(QStringLiteral("Missing argument for \\%1").arg(cmd.name), t.pos);
        }
        take();
        QString run;
        auto flush = [&] {
            if (run.isEmpty())
                return;
            MathNode n = makeNode(Kind::Text);
            n.text = run;
            n.variant = variant;
            out.push_back(std::move(n));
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
            if (c.isSpace()) {
                if (!lastSpace)
                    run += u' ';
                lastSpace = true;
                ++m_pos;
                continue;
            }
            lastSpace = false;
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
                const int end = m_s.indexOf(u'$', m_pos + 1);
                if (end < 0)
                    fail(QStringLiteral("Missing $ in text"), start);
                // Math inside text reads only its own part of the input.
                const QString saved = m_s;
                const int savedPos = m_pos;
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
                MathNode g = makeNode(Kind::Group);
                g.body = std::move(math);
                out.push_back(std::move(g));
                continue;
            }
            if (c == u'~') {
                run += QChar(0xA0);
                ++m_pos;
                continue;
            }
            if (c == u'\\') {
                Token ct = scan(m_pos, false);
                m_pos = ct.end;
                const QString &n = ct.name;
                static const QString literal = QStringLiteral("%$&#_{} ");
                if (n.size() == 1 && literal.contains(n.at(0))) {
                    run += n;
                    continue;
                }
                if (n == u"textbackslash") {
                    run += u'\\';
                    continue;
                }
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
            int len = 1;
            const char32_t cp = codePointAt(m_pos, &len);
            if (cp < 0x20)
                fail(QStringLiteral("Unexpected control character"), m_pos);
            run += m_s.mid(m_pos, len);
            m_pos += len;
        }
        fail(QStringLiteral("Missing }"), m_s.size());
    }

    // ---- environments -------------------------------------------------------
    void parseEnvironment(MathList &list, const Token &begin) {
        const QString env = rawArgument(QStringLiteral("\\begin")).trimmed();
        auto a = std::make_unique<MathArray>();
        MathArray &arr = *a;
        arr.cellStyle = int(MathStyleSize::Text);
        QString align;
        bool isAligned = false;
        bool isCases = false;
        if (env == u"matrix" || env == u"pmatrix" || env == u"bmatrix" || env == u"Bmatrix" ||
            env == u"vmatrix" || env == u"Vmatrix" || env == u"matrix*" || env == u"pmatrix*" ||
            env == u"bmatrix*" || env == u"Bmatrix*" || env == u"vmatrix*" || env == u"Vmatrix*") {
            align = QStringLiteral("c");
            if (env.endsWith(u'*')) {
                const QString opt = optionalRawArgument();
                if (!opt.isEmpty())
                    align = opt.trimmed();
            }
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
            align = QStringLiteral("c");
            arr.cellStyle = int(MathStyleSize::Script);
            arr.stretch = 0.5;
            arr.colSep = 0.2778;
        } else if (env == u"cases" || env == u"dcases" || env == u"rcases" || env == u"drcases") {
            align = QStringLiteral("ll");
            isCases = true;
            arr.left = env.contains(u'r') ? 0 : '{';
            arr.right = env.contains(u'r') ? '}' : 0;
            if (env.startsWith(u'd'))
                arr.cellStyle = int(MathStyleSize::Display);
            arr.trimOuterSep = true;
        } else if (env == u"aligned" || env == u"align" || env == u"align*" || env == u"split" ||
                   env == u"alignat" || env == u"alignat*" || env == u"alignedat" ||
                   env == u"flalign" || env == u"flalign*") {
            if (env.startsWith(u"alignat") || env == u"alignedat")
                rawArgument(QStringLiteral("\\begin{%1}").arg(env));
            align = QStringLiteral("rl");
            isAligned = true;
            arr.pairs = true;
            arr.pairSep = env.startsWith(u"alignat") || env == u"alignedat" ? 0 : 1.0;
            arr.colSep = 0;
            arr.cellStyle = int(MathStyleSize::Display);
            arr.jot = 0.3;
        } else if (env == u"gather" || env == u"gather*" || env == u"gathered" ||
                   env == u"equation" || env == u"equation*" || env == u"multline" ||
                   env == u"multline*" || env == u"displaymath") {
            align = QStringLiteral("c");
            arr.colSep = 0;
            arr.cellStyle = int(MathStyleSize::Display);
            arr.jot = 0.3;
        } else if (env == u"array" || env == u"darray" || env == u"subarray") {
            const QString spec = rawArgument(QStringLiteral("\\begin{array}"));
            int col = 0;
            arr.vlines.assign(1, 0);
            for (const QChar c : spec) {
                if (c == u'l' || c == u'c' || c == u'r') {
                    align += c;
                    ++col;
                    arr.vlines.push_back(0);
                } else if (c == u'|') {
                    ++arr.vlines[col];
                } else if (c == u':') {
                    ++arr.vlines[col];
                } else if (!c.isSpace()) {
                    fail(QStringLiteral("Unknown column alignment: %1").arg(c), begin.pos);
                }
            }
            if (align.isEmpty())
                fail(QStringLiteral("Unknown column alignment: %1").arg(spec), begin.pos);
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
        parseArrayBody(arr, env, false);
        if (isAligned) {
            // The right-hand cells start with an empty atom, so that a leading
            // relation keeps its space as in "&= b".
            for (auto &row : arr.rows)
                for (size_t c = 1; c < row.size(); c += 2)
                    row[c].insert(row[c].begin(), makeNode(Kind::Group));
        }
        if (isCases) {
            arr.colSep = 0;
            arr.pairSep = 1.0; // a quad between value and condition
        }
        MathNode n = makeNode(Kind::Array, arr.left || arr.right ? MathAtom::Inner : MathAtom::Ord);
        n.array = std::move(a);
        list.push_back(std::move(n));
    }

    // Reads rows until \end{env} (or the closing brace of \substack).
    void parseArrayBody(MathArray &arr, const QString &env, bool untilBrace) {
        DepthGuard guard(this, m_pos);
        arr.hlines.assign(1, 0);
        std::vector<MathList> row;
        auto takeHlines = [&] {
            for (;;) {
                Token t = peek();
                if (t.type == Token::Command && (t.name == u"hline" || t.name == u"hdashline")) {
                    take();
                    ++arr.hlines.back();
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
                arr.hlines.push_back(0);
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
                if (!empty || arr.rows.empty()) {
                    arr.rows.push_back(std::move(row));
                    arr.rowGaps.push_back(0);
                } else {
                    arr.hlines.back() += 0;
                }
                return;
            }
            if (t.type == Token::Eof)
                fail(untilBrace ? QStringLiteral("Missing }")
                                : QStringLiteral("Missing \\end{%1}").arg(env),
                     t.pos);
            unexpected(t);
        }
    }

    QString m_s;
    int m_pos = 0;
    int m_depth = 0;
    MathFontVariant m_variant = MathFontVariant::Normal;
    MathList m_tag;
    bool m_hasTag = false;
};

} // namespace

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
