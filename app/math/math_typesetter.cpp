/*
 * Turns TeX into a laid-out formula and paints it, with caches for both steps.
 * MathTypesetter::typeset parses with MathParser and lays out with MathLayout. It keeps the shared
 * MathBox, or the parse error, in a layout cache keyed by style, options and text. render paints
 * such a formula into an image and keeps it in a second cache; one mutex guards both caches.
 * MathFormula pairs the shared box with a pixel size and colour, and converts the box's font units
 * into pixels for metrics, painting and link lookup. clearCaches empties both caches; formulas
 * already handed out keep their boxes through the shared pointer.
 */
#include "math_typesetter.h"

#include "math_font.h"
#include "math_layout.h"
#include "math_parser.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QThread>

#include <cmath>
#include <map>
#include <tuple>

namespace {

// The cached outcome of one parse and layout. A failed parse is cached too, with a null box and
// the error text.
struct LayoutEntry {
    std::shared_ptr<const MathBox> box;
    QString error;
};

// Held only for lookups and inserts, never while laying out or painting. Two threads missing the
// same key may both do the work, and the later insert replaces the earlier entry.
QMutex g_cacheMutex;
// Each entry is inserted with QCache's default cost of 1, so this holds up to 1024 layouts.
QCache<QString, LayoutEntry> g_layouts(1024);
// 32 × 1024 KiB, so the images share a budget of 32 MiB.
QCache<QString, QImage> g_images(32 * 1024); // cost in KiB

// Default options add nothing to the key, so the plain overload and default options share one
// entry. For example, "x" in display style gives "D:x", and with firstNumber 3 and lineWidth 40 it
// gives "D3,40:x".
QString layoutKey(const QString &tex, bool display, const MathLayout::Options &options) {
    QString key = display ? QStringLiteral("D") : QStringLiteral("T");
    if (options.firstNumber != 1 || options.lineWidth > 0)
        key += QStringLiteral("%1,%2").arg(options.firstNumber).arg(options.lineWidth);
    return key + u':' + tex;
}

// QRawFont may only be used in the thread that made it: the GUI thread keeps
// one for good (never destroyed, so that no font engine outlives FreeType at
// exit); other threads load the font for each paint.
QRawFont baseRawFont(bool roundhand) {
    // `data` is only used off the GUI thread; the GUI-thread fonts below read their data
    // themselves.
    const MathFont &math = MathFont::instance();
    const QByteArray &data = roundhand ? math.roundhandData() : math.data();
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // Created on the first GUI-thread call. Size 16 is only a starting size, since the painter
        // sets the pixel size on the value it receives.
        static auto *font = new QRawFont(math.data(), 16, QFont::PreferNoHinting);
        static auto *script = new QRawFont(math.roundhandData(), 16, QFont::PreferNoHinting);
        return roundhand ? *script : *font;
    }
    return QRawFont(data, 16, QFont::PreferNoHinting);
}

} // namespace

// Font units times pixelSize / unitsPerEm; for example, 1500 units at 20 px and 1000 units per em
// gives 30 px. An invalid formula measures 0.
qreal MathFormula::width() const {
    return m_box ? m_box->width * m_pixelSize / MathFont::instance().unitsPerEm() : 0;
}

qreal MathFormula::height() const {
    return m_box ? m_box->height * m_pixelSize / MathFont::instance().unitsPerEm() : 0;
}

qreal MathFormula::depth() const {
    return m_box ? m_box->depth * m_pixelSize / MathFont::instance().unitsPerEm() : 0;
}

void MathFormula::paint(QPainter *painter, const QPointF &baseline) const {
    if (!m_box || !painter)
        return;
    // k converts font units to pixels, and is used by every layer below.
    const double k = m_pixelSize / MathFont::instance().unitsPerEm();
    auto colorOf = [&](const MathBoxItem &it) {
        return it.hasColor ? QColor::fromRgba(it.color) : m_color;
    };
    // Box coordinates grow upward from the baseline while Qt's grow downward, so a rect's top edge
    // is baseline.y − (y + h)·k.
    auto toPixels = [&](const MathBoxItem &it) {
        return QRectF(baseline.x() + it.x * k, baseline.y() - (it.y + it.h) * k, it.w * k,
                      it.h * k);
    };
    // Thin rules snap to whole device pixels and never vanish.
    const QTransform device = painter->deviceTransform();
    // Snapping needs a transform that only translates or scales. Under rotation or shear the rects
    // are painted unsnapped.
    const bool axisAligned = device.type() <= QTransform::TxScale;
    const double sx = axisAligned ? std::abs(device.m11()) : 1.0;
    const double sy = axisAligned ? std::abs(device.m22()) : 1.0;
    auto snap = [&](QRectF r) {
        if (!axisAligned || sx <= 0 || sy <= 0)
            return r;
        const QPointF o = device.map(QPointF(0, 0));
        // Rounds both edges to device pixels. If that leaves less than one pixel, it takes one
        // pixel at the floor of the midpoint instead. For example, scale 2, offset 0, a = 3.3, len
        // = 0.1 gives d0 6.6 and d1 6.8, both rounding to 7. The result is then s0 6 and s1 7,
        // which maps back to (3, 0.5) logical pixels.
        auto snap1 = [](double a, double len, double scale, double offset) {
            const double d0 = a * scale + offset;
            double d1 = (a + len) * scale + offset;
            double s0 = std::round(d0);
            double s1 = std::round(d1);
            if (s1 - s0 < 1) {
                s0 = std::floor((d0 + d1) / 2);
                s1 = s0 + 1;
            }
            return std::pair<double, double>((s0 - offset) / scale, (s1 - s0) / scale);
        };
        // Only a side under 2.5 device pixels is snapped, and only across the shorter dimension.
        // Flat rules snap their height and upright rules snap their width.
        if (r.height() * sy < 2.5 && r.height() <= r.width()) {
            const auto [y, h] = snap1(r.top(), r.height(), sy, o.y());
            r.setTop(y);
            r.setHeight(h);
        }
        if (r.width() * sx < 2.5 && r.width() < r.height()) {
            const auto [x, w] = snap1(r.left(), r.width(), sx, o.x());
            r.setLeft(x);
            r.setWidth(w);
        }
        return r;
    };

    // Layers go from back to front: backgrounds first, then rules without antialiasing so their
    // snapped edges stay crisp, then antialiased lines, glyphs and text.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(Qt::NoPen);
    for (const MathBoxItem &it : m_box->items)
        if (it.type == MathBoxItem::Background)
            painter->fillRect(toPixels(it), colorOf(it));
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (const MathBoxItem &it : m_box->items)
        if (it.type == MathBoxItem::Rule)
            painter->fillRect(snap(toPixels(it)), colorOf(it));
    painter->setRenderHint(QPainter::Antialiasing, true);
    const double stroke = MathFont::instance().constant(MathFont::FractionRuleThickness);
    for (const MathBoxItem &it : m_box->items) {
        if (it.type != MathBoxItem::Line)
            continue;
        // The pen width is the fraction-rule thickness scaled by the item's scale, never under 1
        // px. The flat cap keeps the ends at the line's endpoints.
        painter->setPen(
            QPen(colorOf(it), std::max(1.0, stroke * it.scale * k), Qt::SolidLine, Qt::FlatCap));
        // The line runs from the item's corner (x, y) to (x + w, y + h), so w and h give its
        // direction.
        painter->drawLine(baseline + QPointF(it.x * k, -it.y * k),
                          baseline + QPointF((it.x + it.w) * k, -(it.y + it.h) * k));
    }
    painter->setPen(Qt::NoPen);

    // One glyph run per font, size and colour.
    std::map<std::tuple<bool, float, QRgb>, std::pair<QList<quint32>, QList<QPointF>>> runs;
    // Pieces of assemblies overlap, so they are filled as one shape.
    std::map<std::pair<float, QRgb>, std::vector<const MathBoxItem *>> joined;
    for (const MathBoxItem &it : m_box->items) {
        if (it.type != MathBoxItem::Glyph)
            continue;
        if (it.joined) {
            // Joined pieces are grouped only by scale and colour and are always drawn from the
            // main math font.
            joined[{it.scale, colorOf(it).rgba()}].push_back(&it);
            continue;
        }
        // The roundhand flag rides in the glyph index. It picks the font for the run and is
        // stripped before the index is used.
        const bool roundhand = it.glyph & MathFont::kRoundhandGlyph;
        auto &run = runs[{roundhand, it.scale, colorOf(it).rgba()}];
        run.first.push_back(it.glyph & ~MathFont::kRoundhandGlyph);
        run.second.push_back(QPointF(it.x * k, -it.y * k));
    }
    if (!runs.empty() || !joined.empty()) {
        // Loaded only when there is a glyph to draw, since off the GUI thread each load reads the
        // font data again.
        QRawFont raw = baseRawFont(false);
        for (auto &[key, items] : joined) {
            // This changes `raw` itself. Non-roundhand runs below copy it and set their own size
            // again.
            raw.setPixelSize(m_pixelSize * key.first);
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            for (const MathBoxItem *it : items)
                path.addPath(raw.pathForGlyph(it->glyph).translated(
                    baseline + QPointF(it->x * k, -it->y * k)));
            // The rasterizer adds up the coverage of overlapping outlines at
            // their edges; a true union avoids dark seams.
            painter->fillPath(path.simplified(), QColor::fromRgba(key.second));
        }
        for (auto &[key, glyphs] : runs) {
            const auto &[roundhand, scale, color] = key;
            QRawFont font = roundhand ? baseRawFont(true) : raw;
            font.setPixelSize(m_pixelSize * scale);
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes(glyphs.first);
            run.setPositions(glyphs.second);
            painter->setPen(QColor::fromRgba(color));
            // Positions in the run are relative to `baseline`, as stored above.
            painter->drawGlyphRun(baseline, run);
        }
    }
    for (const MathBoxItem &it : m_box->items) {
        if (it.type != MathBoxItem::Text)
            continue;
        // QFont::setPixelSize takes whole pixels, so the text is set at 100 px and the painter is
        // scaled by pixelSize × scale / 100 instead. For example, 20 px at scale 0.7 gives a
        // factor of 0.14.
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(100);
        font.setBold(it.variant == MathFontVariant::Bold ||
                     it.variant == MathFontVariant::BoldItalic ||
                     it.variant == MathFontVariant::BoldSymbol);
        font.setItalic(it.variant == MathFontVariant::Italic ||
                       it.variant == MathFontVariant::BoldItalic ||
                       it.variant == MathFontVariant::BoldSymbol);
        painter->save();
        painter->translate(baseline + QPointF(it.x * k, -it.y * k));
        const double f = m_pixelSize * it.scale / 100.0;
        painter->scale(f, f);
        painter->setFont(font);
        painter->setPen(colorOf(it));
        painter->drawText(QPointF(0, 0), it.text);
        painter->restore();
    }
    painter->restore();
}

// `pos` uses the same frame as paint's items with the baseline's left end at the origin and y
// growing down. The first Link item in list order whose rect holds `pos` wins.
QString MathFormula::linkAt(const QPointF &pos) const {
    if (!m_box)
        return QString();
    const double k = m_pixelSize / MathFont::instance().unitsPerEm();
    for (const MathBoxItem &l : m_box->items) {
        const QRectF area(l.x * k, -(l.y + l.h) * k, l.w * k, l.h * k);
        if (l.type == MathBoxItem::Link && area.contains(pos))
            return l.text;
    }
    return QString();
}

QImage MathFormula::toImage(qreal devicePixelRatio) const {
    if (!m_box)
        return QImage();
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int w = std::max(1, int(std::ceil(width() * dpr)));
    const int h = std::max(1, int(std::ceil((height() + depth()) * dpr)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(&painter, QPointF(0, height()));
    painter.end();
    return image;
}

// Parses only, with no layout and no cache; the parse error is dropped.
int MathTypesetter::equationNumbers(const QString &tex) {
    MathFormulaTree tree;
    QString error;
    return MathParser::parse(tex, &tree, &error) ? tree.equationNumbers() : 0;
}

// Bypasses both caches. Returns null and leaves the parse error in `error` on failure.
std::shared_ptr<const MathBox> MathTypesetter::layout(const QString &tex, bool display,
                                                      QString *error,
                                                      const MathLayout::Options &options) {
    MathFormulaTree tree;
    if (!MathParser::parse(tex, &tree, error))
        return nullptr;
    return std::make_shared<const MathBox>(MathLayout::layout(tree, display, options));
}

MathFormula MathTypesetter::typeset(const QString &tex, bool display, qreal pixelSize,
                                    const QColor &color) {
    return typeset(tex, display, pixelSize, color, MathLayout::Options{});
}

// The plain layout is made and cached first. Only a tagged formula with non-default numbering or
// width gets a layout of its own.
MathFormula MathTypesetter::typeset(const QString &tex, bool display, qreal pixelSize,
                                    const QColor &color, int firstNumber, qreal lineWidth) {
    MathFormula plain = typeset(tex, display, pixelSize, color);
    // Most formulas have no tags: they keep one layout for every width.
    if (!plain.m_box || !plain.m_box->tagged || (firstNumber == 1 && lineWidth <= 0))
        return plain;
    // Whole pixels of width, so that a resize by a fraction keeps the layout.
    return typeset(tex, display, pixelSize, color,
                   MathLayout::Options{firstNumber, lineWidth > 0 && pixelSize > 0
                                                        ? std::floor(lineWidth) / pixelSize
                                                        : 0});
}

// On a miss the layout runs outside the lock.
MathFormula MathTypesetter::typeset(const QString &tex, bool display, qreal pixelSize,
                                    const QColor &color, const MathLayout::Options &options) {
    MathFormula f;
    f.m_pixelSize = pixelSize;
    f.m_color = color;
    const QString key = layoutKey(tex, display, options);
    {
        QMutexLocker lock(&g_cacheMutex);
        if (const LayoutEntry *e = g_layouts.object(key)) {
            f.m_box = e->box;
            f.m_error = e->error;
            return f;
        }
    }
    auto *entry = new LayoutEntry;
    entry->box = layout(tex, display, &entry->error, options);
    // Copied out before the insert, because once inserted the entry belongs to QCache, which may
    // delete it on any later insert.
    f.m_box = entry->box;
    f.m_error = entry->error;
    QMutexLocker lock(&g_cacheMutex);
    g_layouts.insert(key, entry);
    return f;
}

QImage MathTypesetter::render(const QString &tex, bool display, qreal pixelSize,
                              const QColor &color, qreal devicePixelRatio, QString *error) {
    // The key holds the size, the colour as 8 hex digits of ARGB, the ratio, the style flag and
    // then the text.
    const QString key = QStringLiteral("%1|%2|%3|%4|")
                            .arg(pixelSize)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio)
                            .arg(display ? 1 : 0) +
                        tex;
    {
        QMutexLocker lock(&g_cacheMutex);
        if (const QImage *image = g_images.object(key)) {
            // Only valid formulas reach this cache, so a hit has no error.
            if (error)
                error->clear();
            return *image;
        }
    }
    const MathFormula f = typeset(tex, display, pixelSize, color);
    if (error)
        *error = f.error();
    if (!f.isValid())
        return QImage();
    QImage image = f.toImage(devicePixelRatio);
    QMutexLocker lock(&g_cacheMutex);
    // The cost is the image's size in KiB, at least 1 so that small images still count.
    g_images.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

void MathTypesetter::clearCaches() {
    QMutexLocker lock(&g_cacheMutex);
    g_layouts.clear();
    g_images.clear();
}
