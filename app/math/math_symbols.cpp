/*
 * Looks up TeX command names and raw characters for the math layout, turning them into Unicode
 * code points, atom classes, operator text, delimiters and accents, and restyles Latin letters,
 * digits and Greek into the styled letter ranges. The tables below are plain static arrays. Each
 * is turned into a QHash inside a function-local static the first time it is looked up, so callers
 * need no set-up step and no call order. The public lookups copy the QStringView into a QString
 * for each search. Those that return pointers point into these tables, which are never changed
 * after they are built. styled() wraps the pure offset arithmetic in styledUnchecked() with a
 * check that the math font really has a glyph, and falls back to the plain code point when it does
 * not.
 */
#include "math_symbols.h"

#include "math_font.h"

#include <QHash>

namespace MathSymbols {
namespace {

using A = MathAtom;

// One row of kSymbols: a command name without its backslash (for example "alpha"), the code point
// it draws, and the atom class that decides spacing around it.
struct Entry {
    // Latin-1 text, converted with QString::fromLatin1 when the hash is built. Single-character
    // names such as "|", "{" or "%" serve the escaped forms \| \{ \%.
    const char *name;
    char32_t cp;
    // The class is per command, not per code point. "dagger" is Bin while "dag" is Ord, and
    // "lvert" and "rvert" share one code point but are Open and Close.
    MathAtom atom;
};

// clang-format off
const Entry kSymbols[] = {
    // Greek, lower case (math italic is chosen by the alphabet mapping)
    {"alpha", 0x3B1, A::Ord}, {"beta", 0x3B2, A::Ord}, {"gamma", 0x3B3, A::Ord},
    {"delta", 0x3B4, A::Ord}, {"epsilon", 0x3F5, A::Ord}, {"varepsilon", 0x3B5, A::Ord},
    {"zeta", 0x3B6, A::Ord}, {"eta", 0x3B7, A::Ord}, {"theta", 0x3B8, A::Ord},
    {"vartheta", 0x3D1, A::Ord}, {"iota", 0x3B9, A::Ord}, {"kappa", 0x3BA, A::Ord},
    {"varkappa", 0x3F0, A::Ord}, {"lambda", 0x3BB, A::Ord}, {"mu", 0x3BC, A::Ord},
    {"nu", 0x3BD, A::Ord}, {"xi", 0x3BE, A::Ord}, {"omicron", 0x3BF, A::Ord},
    {"pi", 0x3C0, A::Ord}, {"varpi", 0x3D6, A::Ord}, {"rho", 0x3C1, A::Ord},
    {"varrho", 0x3F1, A::Ord}, {"sigma", 0x3C3, A::Ord}, {"varsigma", 0x3C2, A::Ord},
    {"tau", 0x3C4, A::Ord}, {"upsilon", 0x3C5, A::Ord}, {"phi", 0x3D5, A::Ord},
    {"varphi", 0x3C6, A::Ord}, {"chi", 0x3C7, A::Ord}, {"psi", 0x3C8, A::Ord},
    {"omega", 0x3C9, A::Ord}, {"digamma", 0x3DD, A::Ord},
    // Greek, capitals (upright in TeX; \var… forms are italic)
    {"Alpha", 0x391, A::Ord}, {"Beta", 0x392, A::Ord}, {"Gamma", 0x393, A::Ord},
    {"Delta", 0x394, A::Ord}, {"Epsilon", 0x395, A::Ord}, {"Zeta", 0x396, A::Ord},
    {"Eta", 0x397, A::Ord}, {"Theta", 0x398, A::Ord}, {"Iota", 0x399, A::Ord},
    {"Kappa", 0x39A, A::Ord}, {"Lambda", 0x39B, A::Ord}, {"Mu", 0x39C, A::Ord},
    {"Nu", 0x39D, A::Ord}, {"Xi", 0x39E, A::Ord}, {"Omicron", 0x39F, A::Ord},
    {"Pi", 0x3A0, A::Ord}, {"Rho", 0x3A1, A::Ord}, {"Sigma", 0x3A3, A::Ord},
    {"Tau", 0x3A4, A::Ord}, {"Upsilon", 0x3A5, A::Ord}, {"Phi", 0x3A6, A::Ord},
    {"Chi", 0x3A7, A::Ord}, {"Psi", 0x3A8, A::Ord}, {"Omega", 0x3A9, A::Ord},
    {"varGamma", 0x1D6E4, A::Ord}, {"varDelta", 0x1D6E5, A::Ord}, {"varTheta", 0x1D6E9, A::Ord},
    {"varLambda", 0x1D6EC, A::Ord}, {"varXi", 0x1D6EF, A::Ord}, {"varPi", 0x1D6F1, A::Ord},
    {"varSigma", 0x1D6F4, A::Ord}, {"varUpsilon", 0x1D6F6, A::Ord}, {"varPhi", 0x1D6F7, A::Ord},
    {"varPsi", 0x1D6F9, A::Ord}, {"varOmega", 0x1D6FA, A::Ord},
    // letter-like and other ordinary symbols
    {"infty", 0x221E, A::Ord}, {"partial", 0x1D715, A::Ord}, {"nabla", 0x2207, A::Ord},
    {"hbar", 0x210F, A::Ord}, {"hslash", 0x210F, A::Ord}, {"ell", 0x2113, A::Ord},
    {"Re", 0x211C, A::Ord}, {"Im", 0x2111, A::Ord}, {"aleph", 0x2135, A::Ord},
    {"beth", 0x2136, A::Ord}, {"gimel", 0x2137, A::Ord}, {"wp", 0x2118, A::Ord},
    {"emptyset", 0x2205, A::Ord}, {"varnothing", 0x2300, A::Ord}, {"forall", 0x2200, A::Ord},
    {"exists", 0x2203, A::Ord}, {"nexists", 0x2204, A::Ord}, {"neg", 0xAC, A::Ord},
    {"lnot", 0xAC, A::Ord}, {"top", 0x22A4, A::Ord}, {"bot", 0x22A5, A::Ord},
    {"angle", 0x2220, A::Ord}, {"measuredangle", 0x2221, A::Ord}, {"triangle", 0x25B3, A::Ord},
    {"prime", 0x2032, A::Ord}, {"backprime", 0x2035, A::Ord}, {"degree", 0xB0, A::Ord},
    {"surd", 0x221A, A::Ord}, {"flat", 0x266D, A::Ord}, {"sharp", 0x266F, A::Ord},
    {"natural", 0x266E, A::Ord}, {"clubsuit", 0x2663, A::Ord}, {"diamondsuit", 0x2662, A::Ord},
    {"heartsuit", 0x2661, A::Ord}, {"spadesuit", 0x2660, A::Ord}, {"checkmark", 0x2713, A::Ord},
    {"S", 0xA7, A::Ord}, {"P", 0xB6, A::Ord}, {"imath", 0x1D6A4, A::Ord},
    {"jmath", 0x1D6A5, A::Ord}, {"complement", 0x2201, A::Ord}, {"square", 0x25A1, A::Ord},
    {"Box", 0x25A1, A::Ord}, {"blacksquare", 0x25A0, A::Ord}, {"lozenge", 0x25CA, A::Ord},
    {"bigstar", 0x2605, A::Ord}, {"Diamond", 0x25CA, A::Ord}, {"mho", 0x2127, A::Ord},
    {"eth", 0xF0, A::Ord}, {"vert", 0x7C, A::Ord}, {"Vert", 0x2016, A::Ord},
    {"|", 0x2016, A::Ord}, {"backslash", 0x5C, A::Ord}, {"iddots", 0x22F0, A::Inner},
    {"AA", 0xC5, A::Ord}, {"copyright", 0xA9, A::Ord}, {"vcentcolon", 0x2236, A::Rel}, {"%", 0x25, A::Ord}, {"$", 0x24, A::Ord},
    {"#", 0x23, A::Ord}, {"&", 0x26, A::Ord}, {"_", 0x5F, A::Ord}, {"textunderscore", 0x5F, A::Ord},
    {"{", 0x7B, A::Open}, {"}", 0x7D, A::Close}, {"lbrace", 0x7B, A::Open},
    {"rbrace", 0x7D, A::Close}, {"langle", 0x27E8, A::Open}, {"rangle", 0x27E9, A::Close},
    {"lfloor", 0x230A, A::Open}, {"rfloor", 0x230B, A::Close}, {"lceil", 0x2308, A::Open},
    {"rceil", 0x2309, A::Close}, {"lvert", 0x7C, A::Open}, {"rvert", 0x7C, A::Close},
    {"lVert", 0x2016, A::Open}, {"rVert", 0x2016, A::Close}, {"lgroup", 0x27EE, A::Open},
    {"rgroup", 0x27EF, A::Close}, {"lbrack", 0x5B, A::Open}, {"rbrack", 0x5D, A::Close},
    {"llbracket", 0x27E6, A::Open}, {"rrbracket", 0x27E7, A::Close},
    {"ulcorner", 0x231C, A::Open}, {"urcorner", 0x231D, A::Close},
    {"colon", 0x3A, A::Punct}, {"cdotp", 0x22C5, A::Punct}, {"ldotp", 0x2E, A::Punct},
    // binary operators
    {"pm", 0xB1, A::Bin}, {"mp", 0x2213, A::Bin}, {"times", 0xD7, A::Bin},
    {"div", 0xF7, A::Bin}, {"ast", 0x2217, A::Bin}, {"setminus", 0x2216, A::Bin},
    {"smallsetminus", 0x2216, A::Bin}, {"cup", 0x222A, A::Bin}, {"cap", 0x2229, A::Bin},
    {"uplus", 0x228E, A::Bin}, {"sqcup", 0x2294, A::Bin}, {"sqcap", 0x2293, A::Bin},
    {"vee", 0x2228, A::Bin}, {"lor", 0x2228, A::Bin}, {"wedge", 0x2227, A::Bin},
    {"land", 0x2227, A::Bin}, {"oplus", 0x2295, A::Bin}, {"ominus", 0x2296, A::Bin},
    {"otimes", 0x2297, A::Bin}, {"oslash", 0x2298, A::Bin}, {"odot", 0x2299, A::Bin},
    {"bigcirc", 0x25EF, A::Bin}, {"triangleleft", 0x25C1, A::Bin},
    {"triangleright", 0x25B7, A::Bin}, {"bigtriangleup", 0x25B3, A::Bin},
    {"bigtriangledown", 0x25BD, A::Bin}, {"wr", 0x2240, A::Bin}, {"amalg", 0x2A3F, A::Bin},
    {"cdot", 0x22C5, A::Bin}, {"circ", 0x2218, A::Bin}, {"bullet", 0x2219, A::Bin},
    {"star", 0x22C6, A::Bin}, {"diamond", 0x22C4, A::Bin}, {"dagger", 0x2020, A::Bin},
    {"dag", 0x2020, A::Ord}, {"ddagger", 0x2021, A::Bin}, {"ddag", 0x2021, A::Ord},
    {"barwedge", 0x22BC, A::Bin}, {"veebar", 0x22BB, A::Bin}, {"boxplus", 0x229E, A::Bin},
    {"boxminus", 0x229F, A::Bin}, {"boxtimes", 0x22A0, A::Bin}, {"boxdot", 0x22A1, A::Bin},
    {"ltimes", 0x22C9, A::Bin}, {"rtimes", 0x22CA, A::Bin}, {"circledast", 0x229B, A::Bin},
    {"circledcirc", 0x229A, A::Bin}, {"dotplus", 0x2214, A::Bin}, {"intercal", 0x22BA, A::Bin},
    {"centerdot", 0x22C5, A::Bin}, {"lhd", 0x22B2, A::Bin}, {"rhd", 0x22B3, A::Bin},
    {"unlhd", 0x22B4, A::Bin}, {"unrhd", 0x22B5, A::Bin},
    // relations
    {"leq", 0x2264, A::Rel}, {"le", 0x2264, A::Rel}, {"geq", 0x2265, A::Rel},
    {"ge", 0x2265, A::Rel}, {"neq", 0x2260, A::Rel}, {"ne", 0x2260, A::Rel},
    {"equiv", 0x2261, A::Rel}, {"approx", 0x2248, A::Rel}, {"cong", 0x2245, A::Rel},
    {"sim", 0x223C, A::Rel}, {"simeq", 0x2243, A::Rel}, {"propto", 0x221D, A::Rel},
    {"varpropto", 0x221D, A::Rel}, {"ll", 0x226A, A::Rel}, {"gg", 0x226B, A::Rel},
    {"lll", 0x22D8, A::Rel}, {"ggg", 0x22D9, A::Rel}, {"subset", 0x2282, A::Rel},
    {"supset", 0x2283, A::Rel}, {"subseteq", 0x2286, A::Rel}, {"supseteq", 0x2287, A::Rel},
    {"subsetneq", 0x228A, A::Rel}, {"supsetneq", 0x228B, A::Rel}, {"sqsubset", 0x228F, A::Rel},
    {"sqsupset", 0x2290, A::Rel}, {"sqsubseteq", 0x2291, A::Rel}, {"sqsupseteq", 0x2292, A::Rel},
    {"in", 0x2208, A::Rel}, {"ni", 0x220B, A::Rel}, {"owns", 0x220B, A::Rel},
    {"notin", 0x2209, A::Rel}, {"mid", 0x2223, A::Rel}, {"nmid", 0x2224, A::Rel},
    {"parallel", 0x2225, A::Rel}, {"nparallel", 0x2226, A::Rel}, {"perp", 0x27C2, A::Rel},
    {"models", 0x22A8, A::Rel}, {"vdash", 0x22A2, A::Rel}, {"dashv", 0x22A3, A::Rel},
    {"vDash", 0x22A8, A::Rel}, {"Vdash", 0x22A9, A::Rel}, {"nvdash", 0x22AC, A::Rel},
    {"nvDash", 0x22AD, A::Rel}, {"asymp", 0x224D, A::Rel}, {"doteq", 0x2250, A::Rel},
    {"doteqdot", 0x2251, A::Rel}, {"prec", 0x227A, A::Rel}, {"succ", 0x227B, A::Rel},
    {"preceq", 0x2AAF, A::Rel}, {"succeq", 0x2AB0, A::Rel}, {"bowtie", 0x22C8, A::Rel},
    {"Join", 0x22C8, A::Rel}, {"smile", 0x2323, A::Rel}, {"frown", 0x2322, A::Rel},
    {"leqslant", 0x2A7D, A::Rel}, {"geqslant", 0x2A7E, A::Rel}, {"leqq", 0x2266, A::Rel},
    {"geqq", 0x2267, A::Rel}, {"lesssim", 0x2272, A::Rel}, {"gtrsim", 0x2273, A::Rel},
    {"lessgtr", 0x2276, A::Rel}, {"gtrless", 0x2277, A::Rel}, {"approxeq", 0x224A, A::Rel},
    {"thicksim", 0x223C, A::Rel}, {"thickapprox", 0x2248, A::Rel}, {"backsim", 0x223D, A::Rel},
    {"coloneqq", 0x2254, A::Rel}, {"Coloneqq", 0x2A74, A::Rel}, {"eqqcolon", 0x2255, A::Rel},
    {"coloneq", 0x2254, A::Rel}, {"triangleq", 0x225C, A::Rel}, {"eqsim", 0x2242, A::Rel},
    {"nleq", 0x2270, A::Rel}, {"ngeq", 0x2271, A::Rel}, {"nless", 0x226E, A::Rel},
    {"ngtr", 0x226F, A::Rel}, {"nsim", 0x2241, A::Rel}, {"ncong", 0x2247, A::Rel},
    {"nsubseteq", 0x2288, A::Rel}, {"nsupseteq", 0x2289, A::Rel}, {"nequiv", 0x2262, A::Rel},
    {"nprec", 0x2280, A::Rel}, {"nsucc", 0x2281, A::Rel}, {"lneq", 0x2A87, A::Rel},
    {"gneq", 0x2A88, A::Rel}, {"therefore", 0x2234, A::Rel}, {"because", 0x2235, A::Rel},
    {"between", 0x226C, A::Rel}, {"pitchfork", 0x22D4, A::Rel}, {"multimap", 0x22B8, A::Rel},
    {"vartriangleleft", 0x22B2, A::Rel}, {"vartriangleright", 0x22B3, A::Rel},
    {"trianglelefteq", 0x22B4, A::Rel}, {"trianglerighteq", 0x22B5, A::Rel},
    {"risingdotseq", 0x2253, A::Rel}, {"fallingdotseq", 0x2252, A::Rel},
    {"circeq", 0x2257, A::Rel}, {"bumpeq", 0x224F, A::Rel}, {"Bumpeq", 0x224E, A::Rel},
    {"Subset", 0x22D0, A::Rel}, {"Supset", 0x22D1, A::Rel}, {"lessdot", 0x22D6, A::Rel},
    {"gtrdot", 0x22D7, A::Rel}, {"preccurlyeq", 0x227C, A::Rel}, {"succcurlyeq", 0x227D, A::Rel},
    // arrows
    {"to", 0x2192, A::Rel}, {"gets", 0x2190, A::Rel}, {"leftarrow", 0x2190, A::Rel},
    {"rightarrow", 0x2192, A::Rel}, {"Leftarrow", 0x21D0, A::Rel}, {"Rightarrow", 0x21D2, A::Rel},
    {"leftrightarrow", 0x2194, A::Rel}, {"Leftrightarrow", 0x21D4, A::Rel},
    {"longleftarrow", 0x27F5, A::Rel}, {"longrightarrow", 0x27F6, A::Rel},
    {"Longleftarrow", 0x27F8, A::Rel}, {"Longrightarrow", 0x27F9, A::Rel},
    {"longleftrightarrow", 0x27F7, A::Rel}, {"Longleftrightarrow", 0x27FA, A::Rel},
    {"mapsto", 0x21A6, A::Rel}, {"longmapsto", 0x27FC, A::Rel}, {"uparrow", 0x2191, A::Rel},
    {"downarrow", 0x2193, A::Rel}, {"updownarrow", 0x2195, A::Rel}, {"Uparrow", 0x21D1, A::Rel},
    {"Downarrow", 0x21D3, A::Rel}, {"Updownarrow", 0x21D5, A::Rel}, {"nearrow", 0x2197, A::Rel},
    {"searrow", 0x2198, A::Rel}, {"swarrow", 0x2199, A::Rel}, {"nwarrow", 0x2196, A::Rel},
    {"hookrightarrow", 0x21AA, A::Rel}, {"hookleftarrow", 0x21A9, A::Rel},
    {"rightleftharpoons", 0x21CC, A::Rel}, {"leftrightharpoons", 0x21CB, A::Rel},
    {"rightharpoonup", 0x21C0, A::Rel}, {"rightharpoondown", 0x21C1, A::Rel},
    {"leftharpoonup", 0x21BC, A::Rel}, {"leftharpoondown", 0x21BD, A::Rel},
    {"upharpoonright", 0x21BE, A::Rel}, {"downharpoonright", 0x21C2, A::Rel},
    {"rightrightarrows", 0x21C9, A::Rel}, {"leftleftarrows", 0x21C7, A::Rel},
    {"rightleftarrows", 0x21C4, A::Rel}, {"leftrightarrows", 0x21C6, A::Rel},
    {"twoheadrightarrow", 0x21A0, A::Rel}, {"twoheadleftarrow", 0x219E, A::Rel},
    {"rightsquigarrow", 0x21DD, A::Rel}, {"leadsto", 0x21DD, A::Rel},
    {"leftrightsquigarrow", 0x21AD, A::Rel}, {"nrightarrow", 0x219B, A::Rel},
    {"nleftarrow", 0x219A, A::Rel}, {"nRightarrow", 0x21CF, A::Rel}, {"nLeftarrow", 0x21CD, A::Rel},
    {"nleftrightarrow", 0x21AE, A::Rel}, {"nLeftrightarrow", 0x21CE, A::Rel},
    {"curvearrowright", 0x21B7, A::Rel}, {"curvearrowleft", 0x21B6, A::Rel},
    {"circlearrowright", 0x21BB, A::Rel}, {"circlearrowleft", 0x21BA, A::Rel},
    {"Rrightarrow", 0x21DB, A::Rel}, {"Lleftarrow", 0x21DA, A::Rel},
    {"looparrowright", 0x21AC, A::Rel}, {"looparrowleft", 0x21AB, A::Rel},
    {"dashrightarrow", 0x21E2, A::Rel}, {"dashleftarrow", 0x21E0, A::Rel},
    {"restriction", 0x21BE, A::Rel}, {"Lsh", 0x21B0, A::Rel}, {"Rsh", 0x21B1, A::Rel},
    // big operators
    {"sum", 0x2211, A::Op}, {"prod", 0x220F, A::Op}, {"coprod", 0x2210, A::Op},
    {"int", 0x222B, A::Op}, {"intop", 0x222B, A::Op}, {"smallint", 0x222B, A::Op},
    {"iint", 0x222C, A::Op}, {"iiint", 0x222D, A::Op}, {"iiiint", 0x2A0C, A::Op},
    {"oint", 0x222E, A::Op}, {"oiint", 0x222F, A::Op}, {"oiiint", 0x2230, A::Op},
    {"bigcup", 0x22C3, A::Op}, {"bigcap", 0x22C2, A::Op}, {"bigvee", 0x22C1, A::Op},
    {"bigwedge", 0x22C0, A::Op}, {"bigoplus", 0x2A01, A::Op}, {"bigotimes", 0x2A02, A::Op},
    {"bigodot", 0x2A00, A::Op}, {"biguplus", 0x2A04, A::Op}, {"bigsqcup", 0x2A06, A::Op},
    {"bigsqcap", 0x2A05, A::Op},
};

// Named operators drawn as upright text without limits. Their flag is false, so a sub- or
// superscript attaches at the side.
const char *const kOperators[] = {
    "arcsin", "arccos", "arctan", "arctg", "arcctg", "arg", "ch", "cos", "cosec", "cosh", "cot",
    "cotg", "coth", "csc", "ctg", "cth", "deg", "dim", "exp", "hom", "ker", "lg", "ln", "log",
    "sec", "sin", "sinh", "sh", "tan", "tanh", "tg", "th", "erf", "sgn", "tr", "Tr", "rank",
    "span", "diag", "Var", "Cov", "E",
};
// Named operators whose flag is true, meaning their scripts may go above and below. Six of them
// get a different display text in operatorTable().
const char *const kLimitOperators[] = {
    "det", "gcd", "inf", "lim", "liminf", "limsup", "max", "min", "Pr", "sup", "argmax",
    "argmin", "injlim", "projlim", "lcm",
};
// clang-format on

struct OpInfo {
    // Text to draw. It equals the command name except for the respaced entries inserted after the
    // loops.
    QString text;
    // Copied out by namedOperator(); true for names from kLimitOperators.
    bool limits;
};

// Hash from command name to Symbol, built once on first call. Reserving the array size up front
// avoids rehashing while all rows are inserted.
const QHash<QString, Symbol> &symbolTable() {
    // A function-local static, so C++ runs the lambda exactly once, even if the first lookups come
    // from several threads at once.
    static const QHash<QString, Symbol> table = [] {
        QHash<QString, Symbol> t;
        t.reserve(int(std::size(kSymbols)));
        // QHash::insert replaces an existing key, so if a name ever appeared twice, the later row
        // would win without any warning.
        for (const Entry &e : kSymbols)
            t.insert(QString::fromLatin1(e.name), Symbol{e.cp, e.atom});
        return t;
    }();
    return table;
}

// Hash from operator name to display text and limits flag. Both name lists feed it, then the
// respaced entries override some of them.
const QHash<QString, OpInfo> &operatorTable() {
    static const QHash<QString, OpInfo> table = [] {
        QHash<QString, OpInfo> t;
        for (const char *name : kOperators)
            t.insert(QString::fromLatin1(name), {QString::fromLatin1(name), false});
        // Limit operators are inserted after the plain ones, so a name in both lists would end up
        // with limits true.
        for (const char *name : kLimitOperators)
            t.insert(QString::fromLatin1(name), {QString::fromLatin1(name), true});
        // Spelled differently from the command.
        t.insert(QStringLiteral("liminf"), {QStringLiteral("lim\u2009inf"), true});
        // These inserts reuse keys already added from kLimitOperators and replace their values.
        // For example, "limsup" keeps limits true but displays "lim", a thin space (U+2009), then
        // "sup".
        t.insert(QStringLiteral("limsup"), {QStringLiteral("lim\u2009sup"), true});
        t.insert(QStringLiteral("argmax"), {QStringLiteral("arg\u2009max"), true});
        t.insert(QStringLiteral("argmin"), {QStringLiteral("arg\u2009min"), true});
        t.insert(QStringLiteral("injlim"), {QStringLiteral("inj\u2009lim"), true});
        t.insert(QStringLiteral("projlim"), {QStringLiteral("proj\u2009lim"), true});
        return t;
    }();
    return table;
}

// Pairs an accent command name with the Accent value it yields.
struct AccentEntry {
    const char *name;
    // A combining code point and three flags. Rows named wide… set the first flag, the
    // over…/under…arrow rows set the second, and the under… rows plus utilde set the third.
    Accent accent;
};

// clang-format off
const AccentEntry kAccents[] = {
    {"hat", {0x302, {false, false, false}}}, {"widehat", {0x302, {true, false, false}}},
    {"check", {0x30C, {false, false, false}}}, {"widecheck", {0x30C, {true, false, false}}},
    {"tilde", {0x303, {false, false, false}}}, {"widetilde", {0x303, {true, false, false}}},
    {"acute", {0x301, {false, false, false}}}, {"grave", {0x300, {false, false, false}}},
    {"dot", {0x307, {false, false, false}}}, {"ddot", {0x308, {false, false, false}}},
    {"dddot", {0x20DB, {false, false, false}}}, {"breve", {0x306, {false, false, false}}},
    {"bar", {0x304, {false, false, false}}}, {"vec", {0x20D7, {false, false, false}}},
    {"mathring", {0x30A, {false, false, false}}},
    {"overrightarrow", {0x20D7, {false, true, false}}},
    {"overleftarrow", {0x20D6, {false, true, false}}},
    {"overleftrightarrow", {0x20E1, {false, true, false}}},
    {"underrightarrow", {0x20EF, {false, true, true}}},
    {"underleftarrow", {0x20EE, {false, true, true}}},
    {"utilde", {0x330, {true, false, true}}},
};
// clang-format on

const QHash<QString, Accent> &accentTable() {
    // Built once on first call, like the other tables; keys are the names without a backslash.
    static const QHash<QString, Accent> table = [] {
        QHash<QString, Accent> t;
        for (const AccentEntry &e : kAccents)
            t.insert(QString::fromLatin1(e.name), e.accent);
        return t;
    }();
    return table;
}

// Letters that live outside their math alphabet block in Unicode.
char32_t letterlikeException(char32_t cp, MathFontVariant v) {
    // Returns 0 when the letter has no exception, which lets styledUnchecked test the result
    // directly in an if. Normal is handled together with Italic because latinBase gives both the
    // same italic base, so 'h' is redirected in both.
    switch (v) {
    case MathFontVariant::Italic:
    case MathFontVariant::Normal:
        return cp == 'h' ? 0x210E : 0;
    case MathFontVariant::Script:
        switch (cp) {
        case 'B':
            return 0x212C;
        case 'E':
            return 0x2130;
        case 'F':
            return 0x2131;
        case 'H':
            return 0x210B;
        case 'I':
            return 0x2110;
        case 'L':
            return 0x2112;
        case 'M':
            return 0x2133;
        case 'R':
            return 0x211B;
        case 'e':
            return 0x212F;
        case 'g':
            return 0x210A;
        case 'o':
            return 0x2134;
        default:
            return 0;
        }
    case MathFontVariant::Fraktur:
        switch (cp) {
        case 'C':
            return 0x212D;
        case 'H':
            return 0x210C;
        case 'I':
            return 0x2111;
        case 'R':
            return 0x211C;
        case 'Z':
            return 0x2128;
        default:
            return 0;
        }
    case MathFontVariant::DoubleStruck:
        switch (cp) {
        case 'C':
            return 0x2102;
        case 'H':
            return 0x210D;
        case 'N':
            return 0x2115;
        case 'P':
            return 0x2119;
        case 'Q':
            return 0x211A;
        case 'R':
            return 0x211D;
        case 'Z':
            return 0x2124;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// First code point of the styled capital A–Z run for a variant, with the lower-case run starting
// 26 later. Normal shares Italic's base, which is how plain letters come out italic. A return of 0
// leaves the letter unchanged.
char32_t latinBase(MathFontVariant v) {
    switch (v) {
    case MathFontVariant::Normal:
    case MathFontVariant::Italic:
        return 0x1D434;
    case MathFontVariant::Bold:
        return 0x1D400;
    case MathFontVariant::BoldItalic:
        return 0x1D468;
    case MathFontVariant::Script:
        return 0x1D49C;
    case MathFontVariant::Roundhand:
        // Taken from MathFont rather than a fixed number, so this run follows whatever that font
        // class defines.
        return MathFont::kRoundhandFirst;
    case MathFontVariant::Fraktur:
        return 0x1D504;
    case MathFontVariant::DoubleStruck:
        return 0x1D538;
    case MathFontVariant::SansSerif:
        return 0x1D5A0;
    case MathFontVariant::SansSerifBold:
        return 0x1D5D4;
    case MathFontVariant::SansSerifItalic:
        return 0x1D608;
    case MathFontVariant::Monospace:
        return 0x1D670;
    case MathFontVariant::Roman:
    // Listed explicitly so the switch covers every enumerator; reaching here returns 0 and the
    // letter is kept as is.
    case MathFontVariant::BoldSymbol: // resolved to Bold or BoldItalic before
        return 0;
    }
    return 0;
}

// Base of the styled digit run 0–9. Variants without their own digits return 0 and keep plain
// digits, which covers Normal, Italic, Script, Fraktur, Roundhand and Roman. BoldItalic reuses the
// bold digits and SansSerifItalic reuses the sans digits.
char32_t digitBase(MathFontVariant v) {
    switch (v) {
    case MathFontVariant::Bold:
    case MathFontVariant::BoldItalic:
        return 0x1D7CE;
    case MathFontVariant::DoubleStruck:
        return 0x1D7D8;
    case MathFontVariant::SansSerif:
    case MathFontVariant::SansSerifItalic:
        return 0x1D7E2;
    case MathFontVariant::SansSerifBold:
        return 0x1D7EC;
    case MathFontVariant::Monospace:
        return 0x1D7F6;
    default:
        return 0;
    }
}

// Offset of a Greek letter inside a math Greek alphabet, -1 if not Greek.
int greekIndex(char32_t cp) {
    // The index layout is: capitals 0x00–0x18, then nabla at 0x19, lower case 0x1A–0x32, then the
    // seven variant forms 0x33–0x39. For example, sigma 0x3C3 gives 0x3C3 - 0x3B1 + 0x1A = 0x2C.
    if (cp >= 0x391 && cp <= 0x3A9)
        return cp == 0x3A2 ? 0x11 : int(cp - 0x391); // final sigma slot holds ϴ
    // Nabla is not in either Greek block but has its own slot between the capitals and the lower
    // case.
    if (cp == 0x2207)
        return 0x19;
    // This range includes final sigma 0x3C2, which lands at 0x11 + 0x1A = 0x2B like any other
    // lower-case letter.
    if (cp >= 0x3B1 && cp <= 0x3C9)
        return int(cp - 0x3B1) + 0x1A;
    switch (cp) {
    case 0x2202:
        return 0x33;
    case 0x3F5:
        return 0x34;
    case 0x3D1:
        return 0x35;
    case 0x3F0:
        return 0x36;
    case 0x3D5:
        return 0x37;
    case 0x3F1:
        return 0x38;
    case 0x3D6:
        return 0x39;
    default:
        return -1;
    }
}

// Only these four variants have a Greek run here. Every other variant except Normal, which
// styledUnchecked handles on its own, leaves Greek unchanged.
char32_t greekBase(MathFontVariant v) {
    switch (v) {
    case MathFontVariant::Bold:
        return 0x1D6A8;
    case MathFontVariant::Italic:
        return 0x1D6E2;
    case MathFontVariant::BoldItalic:
        return 0x1D71C;
    case MathFontVariant::SansSerifBold:
        return 0x1D756;
    default:
        return 0;
    }
}

// Computes the styled code point with no font check. Latin letters are tried first, then digits,
// then Greek, and anything else is returned as given. Every branch falls back to cp when the
// variant has no run for that kind of character.
char32_t styledUnchecked(char32_t cp, MathFontVariant v) {
    // \boldsymbol keeps what Normal sets upright (digits, Greek capitals) upright.
    if (v == MathFontVariant::BoldSymbol)
        v = (cp >= '0' && cp <= '9') || (cp >= 0x391 && cp <= 0x3A9) ? MathFontVariant::Bold
                                                                     : MathFontVariant::BoldItalic;
    // The letterlike exception is checked before the base, because the regular run has holes at
    // those letters. For example, Script 'B' returns 0x212C instead of 0x1D49C + 1.
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) {
        if (char32_t ex = letterlikeException(cp, v))
            return ex;
        const char32_t base = latinBase(v);
        if (!base)
            return cp;
        // Worked example: Bold 'b' gives 0x1D400 + 26 + 1 = 0x1D41B, and Bold 'B' gives 0x1D400 +
        // 1 = 0x1D401.
        return cp <= 'Z' ? base + (cp - 'A') : base + 26 + (cp - 'a');
    }
    if (cp >= '0' && cp <= '9') {
        const char32_t base = digitBase(v);
        // Example: BoldSymbol '5' was resolved to Bold above, so it becomes 0x1D7CE + 5 = 0x1D7D3.
        return base ? base + (cp - '0') : cp;
    }
    const int g = greekIndex(cp);
    // Nabla and the variant forms count as Greek here too. Under Normal, nabla sits outside the
    // capital range and so takes the italic slot 0x1D6E2 + 0x19.
    if (g >= 0) {
        // TeX sets lower-case Greek in italic and capitals upright.
        if (v == MathFontVariant::Normal)
            return (cp >= 0x391 && cp <= 0x3A9) ? cp : 0x1D6E2 + char32_t(g);
        const char32_t base = greekBase(v);
        return base ? base + char32_t(g) : cp;
    }
    return cp;
}

} // namespace

// Looks up a command name without its backslash, such as "alpha". Returns nullptr for unknown
// names. Otherwise it returns a pointer into the static table that stays valid for the rest of the
// run, since the table is never modified after it is built.
const Symbol *command(QStringView name) {
    const auto &t = symbolTable();
    auto it = t.constFind(name.toString());
    return it == t.constEnd() ? nullptr : &it.value();
}

// Gives the atom class of a character typed directly rather than through a command. Anything not
// listed is Ord. '!' and '?' count as Close, and ':' is Rel here, while the \colon command is
// Punct in kSymbols.
MathAtom charClass(char32_t cp) {
    switch (cp) {
    case '+':
    case '-':
    case '*':
    case 0x2212:
    case 0xB1:
    case 0xD7:
    case 0xF7:
    case 0x22C5:
    case 0x2218:
    case 0x2213:
    case 0x2227:
    case 0x2228:
    case 0x2229:
    case 0x222A:
    case 0x2295:
    case 0x2297:
        return MathAtom::Bin;
    case '=':
    case '<':
    case '>':
    case ':':
    case 0x2260:
    case 0x2264:
    case 0x2265:
    case 0x2248:
    case 0x2261:
    case 0x223C:
    case 0x2208:
    case 0x2209:
    case 0x2282:
    case 0x2283:
    case 0x2286:
    case 0x2287:
    case 0x2192:
    case 0x2190:
    case 0x21D2:
    case 0x21D4:
    case 0x221D:
    case 0x2245:
        return MathAtom::Rel;
    case ',':
    case ';':
        return MathAtom::Punct;
    case '(':
    case '[':
    case 0x27E8:
    case 0x230A:
    case 0x2308:
        return MathAtom::Open;
    case ')':
    case ']':
    case '!':
    case '?':
    case 0x27E9:
    case 0x230B:
    case 0x2309:
        return MathAtom::Close;
    case 0x2211:
    case 0x220F:
    case 0x222B:
    case 0x222C:
    case 0x222D:
    case 0x222E:
        return MathAtom::Op;
    default:
        return MathAtom::Ord;
    }
}

// On a miss it returns false and leaves *text and *limits untouched, so callers must not read them
// then. Both pointers must be non-null.
bool namedOperator(QStringView name, QString *text, bool *limits) {
    const auto &t = operatorTable();
    auto it = t.constFind(name.toString());
    if (it == t.constEnd())
        return false;
    *text = it->text;
    *limits = it->limits;
    return true;
}

// Unlike the other lookups, keys here keep their backslash ("\\langle") and also include bare
// ASCII and Unicode characters. "." succeeds with *cp set to 0, so a true return with 0 has to be
// read as "no visible delimiter" rather than a code point.
bool delimiter(QStringView token, char32_t *cp) {
    static const QHash<QString, char32_t> table = {
        {QStringLiteral("("), '('},
        {QStringLiteral(")"), ')'},
        {QStringLiteral("["), '['},
        {QStringLiteral("]"), ']'},
        {QStringLiteral("<"), 0x27E8},
        {QStringLiteral(">"), 0x27E9},
        {QStringLiteral("/"), '/'},
        {QStringLiteral("|"), '|'},
        {QStringLiteral("."), 0},
        {QStringLiteral("\\{"), '{'},
        {QStringLiteral("\\}"), '}'},
        {QStringLiteral("\\lbrace"), '{'},
        {QStringLiteral("\\rbrace"), '}'},
        {QStringLiteral("\\lbrack"), '['},
        {QStringLiteral("\\rbrack"), ']'},
        {QStringLiteral("\\langle"), 0x27E8},
        {QStringLiteral("\\rangle"), 0x27E9},
        {QStringLiteral("\\lfloor"), 0x230A},
        {QStringLiteral("\\rfloor"), 0x230B},
        {QStringLiteral("\\lceil"), 0x2308},
        {QStringLiteral("\\rceil"), 0x2309},
        {QStringLiteral("\\vert"), '|'},
        {QStringLiteral("\\lvert"), '|'},
        {QStringLiteral("\\rvert"), '|'},
        {QStringLiteral("\\|"), 0x2016},
        {QStringLiteral("\\Vert"), 0x2016},
        {QStringLiteral("\\lVert"), 0x2016},
        {QStringLiteral("\\rVert"), 0x2016},
        {QStringLiteral("\\lgroup"), 0x27EE},
        {QStringLiteral("\\rgroup"), 0x27EF},
        {QStringLiteral("\\llbracket"), 0x27E6},
        {QStringLiteral("\\rrbracket"), 0x27E7},
        {QStringLiteral("\\backslash"), '\\'},
        {QStringLiteral("\\uparrow"), 0x2191},
        {QStringLiteral("\\downarrow"), 0x2193},
        {QStringLiteral("\\updownarrow"), 0x2195},
        {QStringLiteral("\\Uparrow"), 0x21D1},
        {QStringLiteral("\\Downarrow"), 0x21D3},
        {QStringLiteral("\\Updownarrow"), 0x21D5},
        {QStringLiteral("\u27E8"), 0x27E8},
        {QStringLiteral("\u27E9"), 0x27E9},
        {QStringLiteral("\u2016"), 0x2016},
        {QStringLiteral("\u230A"), 0x230A},
        {QStringLiteral("\u230B"), 0x230B},
        {QStringLiteral("\u2308"), 0x2308},
        {QStringLiteral("\u2309"), 0x2309},
    };
    // The hash is a function-local static, initialised once from the list above. Each lookup
    // copies the token into a QString.
    auto it = table.constFind(token.toString());
    if (it == table.constEnd())
        return false;
    *cp = it.value();
    return true;
}

// Name without a backslash, such as "hat". Returns nullptr when unknown; otherwise a pointer into
// the static accent table.
const Accent *accent(QStringView name) {
    const auto &t = accentTable();
    auto it = t.constFind(name.toString());
    return it == t.constEnd() ? nullptr : &it.value();
}

// Font-aware styling: if the styled code point differs but the math font's glyph lookup returns 0
// for it, the plain code point is used, so text never turns into missing glyphs. The font is only
// asked when styling changed something.
char32_t styled(char32_t cp, MathFontVariant variant) {
    const char32_t s = styledUnchecked(cp, variant);
    if (s != cp && MathFont::instance().glyph(s) == 0)
        return cp;
    return s;
}

// Maps a relation to its slashed form, or returns 0 when there is none, so callers must check for
// 0 before using the result. For example, '=' gives 0x2260 and 0x2208 gives 0x2209. Code points
// that are already negated are not listed and also return 0.
char32_t negated(char32_t cp) {
    switch (cp) {
    case '=':
        return 0x2260;
    case '<':
        return 0x226E;
    case '>':
        return 0x226F;
    case 0x2264:
        return 0x2270;
    case 0x2265:
        return 0x2271;
    case 0x2208:
        return 0x2209;
    case 0x220B:
        return 0x220C;
    case 0x2261:
        return 0x2262;
    case 0x223C:
        return 0x2241;
    case 0x2243:
        return 0x2244;
    case 0x2245:
        return 0x2247;
    case 0x2248:
        return 0x2249;
    case 0x2282:
        return 0x2284;
    case 0x2283:
        return 0x2285;
    case 0x2286:
        return 0x2288;
    case 0x2287:
        return 0x2289;
    case 0x2223:
        return 0x2224;
    case 0x2225:
        return 0x2226;
    case 0x227A:
        return 0x2280;
    case 0x227B:
        return 0x2281;
    case 0x2203:
        return 0x2204;
    case 0x2192:
        return 0x219B;
    case 0x2190:
        return 0x219A;
    case 0x21D2:
        return 0x21CF;
    case 0x21D0:
        return 0x21CD;
    case 0x21D4:
        return 0x21CE;
    case 0x2194:
        return 0x21AE;
    case 0x22A2:
        return 0x22AC;
    case 0x22A8:
        return 0x22AD;
    default:
        return 0;
    }
}

} // namespace MathSymbols
