/*
 * Holds per-tag style settings for the Markdown view and returns each tag's settings as the kind
 * that tag expects. The constructor files shared configurations under the tag each one reports.
 * Every accessor goes through one lookup, which checks the stored object's dynamic type and
 * otherwise falls back to a default-constructed object of the expected kind, so callers always get
 * a usable reference.
 */
#include "markdown_config.h"

#include "code_theme.h"

QVariantMap EdgeInsets::toVariant() const {
    return {{QStringLiteral("left"), left},
            {QStringLiteral("top"), top},
            {QStringLiteral("right"), right},
            {QStringLiteral("bottom"), bottom}};
}

// Copies the whole divider, so space and height carry over and only the colour changes when a
// colour is given.
HeadingDivider HeadingDivider::copy(std::optional<QRgb> newColor) const {
    HeadingDivider out = *this;
    if (newColor)
        out.color = *newColor;
    return out;
}

// Every heading is bold with line height 1.25; only the font size and the divider differ by level.
HeadingConfig::HeadingConfig(double fontSize, std::optional<HeadingDivider> divider)
    : style{.fontSize = fontSize, .fontWeight = 700, .lineHeight = 1.25}
    , divider(divider) {}

PreConfig::PreConfig()
    : theme(CodeTheme::light())
    , language(QStringLiteral("bash")) {}

MarkdownConfig::MarkdownConfig(const QList<std::shared_ptr<const WidgetConfig>> &configs) {
    // Null entries are skipped, and QHash::insert replaces an existing entry, so with two
    // configurations for "pre" the later one wins.
    for (const auto &config : configs)
        if (config)
            m_configs.insert(config->tag(), config);
}

// Only the code-block settings differ from the defaults: blocks get the framed wrapper, and every
// other tag uses its built-in kind.
MarkdownConfig MarkdownConfig::chat() {
    auto pre = std::make_shared<PreConfig>();
    pre->wrapper = true;
    return MarkdownConfig({pre});
}

// The fallback is one static default per kind C, shared by every MarkdownConfig. It is returned
// when the tag is absent or when the stored object is not a C, for example a configuration that
// reports "h1" but is not an H1Config.
template <class C> const C &MarkdownConfig::lookup(const QString &tag) const {
    static const C fallback;
    const auto it = m_configs.constFind(tag);
    if (it != m_configs.constEnd())
        if (const C *config = dynamic_cast<const C *>(it->get()))
            return *config;
    return fallback;
}

const PConfig &MarkdownConfig::p() const {
    return lookup<PConfig>(QStringLiteral("p"));
}
const HeadingConfig &MarkdownConfig::h1() const {
    return lookup<H1Config>(QStringLiteral("h1"));
}
const HeadingConfig &MarkdownConfig::h2() const {
    return lookup<H2Config>(QStringLiteral("h2"));
}
const HeadingConfig &MarkdownConfig::h3() const {
    return lookup<H3Config>(QStringLiteral("h3"));
}
const HeadingConfig &MarkdownConfig::h4() const {
    return lookup<H4Config>(QStringLiteral("h4"));
}
const HeadingConfig &MarkdownConfig::h5() const {
    return lookup<H5Config>(QStringLiteral("h5"));
}
const HeadingConfig &MarkdownConfig::h6() const {
    return lookup<H6Config>(QStringLiteral("h6"));
}

// Levels 1 to 5 map to their own configurations; any other value, including 0, negatives or 7,
// gets the h6 settings.
const HeadingConfig &MarkdownConfig::heading(int level) const {
    switch (level) {
    case 1:
        return h1();
    case 2:
        return h2();
    case 3:
        return h3();
    case 4:
        return h4();
    case 5:
        return h5();
    default:
        return h6();
    }
}

const CodeConfig &MarkdownConfig::code() const {
    return lookup<CodeConfig>(QStringLiteral("code"));
}
const LinkConfig &MarkdownConfig::a() const {
    return lookup<LinkConfig>(QStringLiteral("a"));
}
const HrConfig &MarkdownConfig::hr() const {
    return lookup<HrConfig>(QStringLiteral("hr"));
}
const BlockquoteConfig &MarkdownConfig::blockquote() const {
    return lookup<BlockquoteConfig>(QStringLiteral("blockquote"));
}
const ListConfig &MarkdownConfig::li() const {
    return lookup<ListConfig>(QStringLiteral("li"));
}
const TableConfig &MarkdownConfig::table() const {
    return lookup<TableConfig>(QStringLiteral("table"));
}
const PreConfig &MarkdownConfig::pre() const {
    return lookup<PreConfig>(QStringLiteral("pre"));
}
const ImgConfig &MarkdownConfig::img() const {
    return lookup<ImgConfig>(QStringLiteral("img"));
}
const CheckBoxConfig &MarkdownConfig::input() const {
    return lookup<CheckBoxConfig>(QStringLiteral("input"));
}
