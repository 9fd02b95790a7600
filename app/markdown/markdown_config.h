#pragma once

#include "text_style.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

// Space around or inside a box, in logical pixels.
struct EdgeInsets {
    double left = 0, top = 0, right = 0, bottom = 0;
    static EdgeInsets all(double v) { return {v, v, v, v}; }
    static EdgeInsets vertical(double v) { return {0, v, 0, v}; }
    QVariantMap toVariant() const;
    bool operator==(const EdgeInsets &) const = default;
};

// The configuration of one tag of the Markdown view. Each kind below has the
// built-in defaults that a lookup falls back to.
class WidgetConfig {
public:
    virtual ~WidgetConfig() = default;
    virtual QString tag() const = 0;
};

class PConfig : public WidgetConfig {
public:
    TextStyle textStyle{.fontSize = 16};
    QString tag() const override { return QStringLiteral("p"); }
};

struct HeadingDivider {
    double space = 0; // gap above the line
    QRgb color = 0xFFD7DDE3;
    double height = 1;
    // The same divider in another colour (unchanged without one).
    HeadingDivider copy(std::optional<QRgb> newColor = std::nullopt) const;
    bool operator==(const HeadingDivider &) const = default;
};

class HeadingConfig : public WidgetConfig {
public:
    TextStyle style;
    std::optional<HeadingDivider> divider;
    EdgeInsets padding{0, 8, 0, 4}; // used around a heading with a divider
    virtual int level() const = 0;
    QString tag() const override { return QStringLiteral("h%1").arg(level()); }

protected:
    HeadingConfig(double fontSize, std::optional<HeadingDivider> divider);
};

class H1Config : public HeadingConfig {
public:
    H1Config()
        : HeadingConfig(32, HeadingDivider{4.8}) {}
    int level() const override { return 1; }
};
class H2Config : public HeadingConfig {
public:
    H2Config()
        : HeadingConfig(24, HeadingDivider{3.6}) {}
    int level() const override { return 2; }
};
class H3Config : public HeadingConfig {
public:
    H3Config()
        : HeadingConfig(20, HeadingDivider{2.4}) {}
    int level() const override { return 3; }
};
class H4Config : public HeadingConfig {
public:
    H4Config()
        : HeadingConfig(16, std::nullopt) {}
    int level() const override { return 4; }
};
class H5Config : public HeadingConfig {
public:
    H5Config()
        : HeadingConfig(16, std::nullopt) {}
    int level() const override { return 5; }
};
class H6Config : public HeadingConfig {
public:
    H6Config()
        : HeadingConfig(16, std::nullopt) {}
    int level() const override { return 6; }
};

class CodeConfig : public WidgetConfig {
public:
    TextStyle style{.backgroundColor = 0xCCEFF1F3};
    QString tag() const override { return QStringLiteral("code"); }
};

class LinkConfig : public WidgetConfig {
public:
    TextStyle style{.color = 0xFF0969DA, .decoration = Underline};
    QString tag() const override { return QStringLiteral("a"); }
};

class HrConfig : public WidgetConfig {
public:
    double height = 2.0;
    QRgb color = 0xFFD0D7DE;
    QString tag() const override { return QStringLiteral("hr"); }
};

class BlockquoteConfig : public WidgetConfig {
public:
    QRgb sideColor = 0xFFD0D7DE;
    QRgb textColor = 0xFF57606A;
    double sideWidth = 4.0;
    EdgeInsets padding{16, 2, 0, 2};
    EdgeInsets margin = EdgeInsets::vertical(8);
    QString tag() const override { return QStringLiteral("blockquote"); }
};

class ListConfig : public WidgetConfig {
public:
    double marker = 32; // width of the marker column
    double spacing = 4; // space below each item
    QString tag() const override { return QStringLiteral("li"); }
};

class TableConfig : public WidgetConfig {
public:
    EdgeInsets headPadding{8, 4, 8, 4};
    EdgeInsets bodyPadding{8, 4, 8, 4};
    QString tag() const override { return QStringLiteral("table"); }
};

class PreConfig : public WidgetConfig {
public:
    PreConfig();
    EdgeInsets padding = EdgeInsets::all(16);
    QRgb background = 0xFFEFF1F3;
    double radius = 8;
    EdgeInsets margin = EdgeInsets::vertical(8);
    TextStyle textStyle{.fontSize = 16};
    QHash<QString, TextStyle> theme; // highlight class name → style
    QString language;                // for blocks without an info string
    bool wrapper = false;            // frame blocks with a language label and copy button
    QString tag() const override { return QStringLiteral("pre"); }
};

class ImgConfig : public WidgetConfig {
public:
    QString tag() const override { return QStringLiteral("img"); }
};

class CheckBoxConfig : public WidgetConfig {
public:
    QString tag() const override { return QStringLiteral("input"); }
};

// One configuration per tag; a later configuration of the same tag replaces an
// earlier one. A lookup gives the stored configuration when it is of the kind
// the tag expects, else that tag's defaults.
class MarkdownConfig {
public:
    explicit MarkdownConfig(const QList<std::shared_ptr<const WidgetConfig>> &configs = {});

    // What the chat renders every message with.
    static MarkdownConfig chat();

    const PConfig &p() const;
    const HeadingConfig &h1() const;
    const HeadingConfig &h2() const;
    const HeadingConfig &h3() const;
    const HeadingConfig &h4() const;
    const HeadingConfig &h5() const;
    const HeadingConfig &h6() const;
    const HeadingConfig &heading(int level) const;
    const CodeConfig &code() const;
    const LinkConfig &a() const;
    const HrConfig &hr() const;
    const BlockquoteConfig &blockquote() const;
    const ListConfig &li() const;
    const TableConfig &table() const;
    const PreConfig &pre() const;
    const ImgConfig &img() const;
    const CheckBoxConfig &input() const;

private:
    template <class C> const C &lookup(const QString &tag) const;
    QHash<QString, std::shared_ptr<const WidgetConfig>> m_configs;
};
