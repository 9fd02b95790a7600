// verbisle-tex: renders TeX math to PNG, one formula or a contact sheet of a
// file with one formula per line.
#include "math_typesetter.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

// qPrintable converts to a local 8-bit string; the newline is added here.
void printError(const QString &text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// One row of a sheet: the 1-based line number in the file (skipped lines count too), the raw text,
// and the typeset result.
struct SheetLine {
    int number = 0;
    QString tex;
    MathFormula formula;
};

// A single page keeps the given name. Otherwise the page number is zero-padded to two digits
// before the suffix: "sheet.png", page 3 of 5, becomes "./sheet-03.png", because path() of a bare
// name is ".".
QString pageName(const QString &out, int page, int pages) {
    if (pages <= 1)
        return out;
    const QFileInfo info(out);
    const QString base = info.path() + u'/' + info.completeBaseName();
    // A name without a suffix gets ".png".
    return QStringLiteral("%1-%2.%3")
        .arg(base)
        .arg(page, 2, 10, QLatin1Char('0'))
        .arg(info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix());
}

// Each page is sized in a first pass and painted in a second. A failed save is reported and the
// remaining pages are still written; the result is false if any page failed.
bool writeSheet(const std::vector<SheetLine> &lines, const QString &out, int perPage, qreal ratio,
                bool boxes) {
    // Ceiling division: 85 lines at 40 per page give 3 pages; an empty list still gives one blank
    // page.
    const int pages = std::max<int>(1, int((lines.size() + perPage - 1) / perPage));
    // Width, in logical pixels, of the left column that shows the source text; formulas start to
    // its right.
    const qreal sourceWidth = 460;
    const qreal pad = 10;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    bool ok = true;
    for (int page = 0; page < pages; ++page) {
        const size_t first = size_t(page) * perPage;
        const size_t last = std::min(lines.size(), first + perPage);
        // Pages are at least 1200 wide, and each row is at least 30 tall.
        qreal width = 1200, height = pad;
        for (size_t i = first; i < last; ++i) {
            const MathFormula &f = lines[i].formula;
            // Source column plus three pads plus the formula's width, so the widest formula on the
            // page sets the width.
            width = std::max(width, sourceWidth + 3 * pad + f.width());
            height += std::max<qreal>(30, f.height() + f.depth() + 2 * pad);
        }
        // Capped at 4000 logical pixels; wider formulas are cut off at the right edge.
        width = std::min<qreal>(width, 4000);
        // The pixel size is scaled by ratio, and setDevicePixelRatio lets all painting below use
        // logical coordinates.
        QImage image(QSize(int(width * ratio), int(height * ratio)), QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter p(&image);
        qreal y = pad;
        for (size_t i = first; i < last; ++i) {
            const SheetLine &line = lines[i];
            const MathFormula &f = line.formula;
            // Must match the height computed in the sizing pass, or the rows would run past the
            // image's bottom.
            const qreal rowH = std::max<qreal>(30, f.height() + f.depth() + 2 * pad);
            p.setPen(QColor(0xDD, 0xDD, 0xDD));
            p.drawLine(QPointF(0, y + rowH - pad / 2), QPointF(width, y + rowH - pad / 2));
            p.setFont(mono);
            p.setPen(f.isValid() ? QColor(0x66, 0x66, 0x66) : QColor(Qt::red));
            // The line number is right-aligned in three characters, and the label is elided to fit
            // the source column.
            const QString label = QStringLiteral("%1  %2").arg(line.number, 3).arg(line.tex);
            const QString shown =
                QFontMetricsF(mono).elidedText(label, Qt::ElideRight, sourceWidth);
            p.drawText(QRectF(pad, y, sourceWidth, rowH - pad), Qt::AlignLeft | Qt::AlignVCenter,
                       shown);
            if (f.isValid()) {
                // The origin is the baseline: the row top plus half a pad plus the formula's
                // height above the baseline.
                const QPointF origin(sourceWidth + 2 * pad, y + pad / 2 + f.height());
                if (boxes) {
                    p.setPen(QColor(0x99, 0xCC, 0xFF));
                    p.setBrush(Qt::NoBrush);
                    // The box runs from the formula's top down through its depth below the
                    // baseline; the line drawn next marks the baseline itself.
                    p.drawRect(QRectF(origin.x(), origin.y() - f.height(), f.width(),
                                      f.height() + f.depth()));
                    p.setPen(QColor(0xFF, 0xBB, 0xBB));
                    p.drawLine(origin, origin + QPointF(f.width(), 0));
                }
                f.paint(&p, origin);
            } else {
                p.setPen(Qt::red);
                // Invalid formulas show their error text, in red, where the formula would go.
                p.drawText(QPointF(sourceWidth + 2 * pad, y + rowH / 2), f.error());
            }
            y += rowH;
        }
        p.end();
        const QString name = pageName(out, page + 1, pages);
        if (!image.save(name)) {
            printError(QStringLiteral("Cannot write %1").arg(name));
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    // Uses the offscreen platform unless one is already chosen, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("verbisle-tex"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders TeX math to PNG: one FORMULA, or every line of a --sheet file."));
    parser.addHelpOption();
    const QCommandLineOption sizeOpt(QStringLiteral("size"),
                                     QStringLiteral("Font size in pixels (default 24)."),
                                     QStringLiteral("PX"), QStringLiteral("24"));
    const QCommandLineOption colorOpt(QStringLiteral("color"),
                                      QStringLiteral("Colour as #RRGGBB (default #000000)."),
                                      QStringLiteral("COLOR"), QStringLiteral("#000000"));
    const QCommandLineOption outOpt(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Output PNG file."), QStringLiteral("OUT"));
    const QCommandLineOption sheetOpt(
        QStringLiteral("sheet"), QStringLiteral("Render each line of FILE as a contact sheet."),
        QStringLiteral("FILE"));
    const QCommandLineOption inlineOpt(QStringLiteral("inline"),
                                       QStringLiteral("Text style instead of display style."));
    const QCommandLineOption ratioOpt(QStringLiteral("ratio"),
                                      QStringLiteral("Device pixel ratio (default 1)."),
                                      QStringLiteral("R"), QStringLiteral("1"));
    const QCommandLineOption perPageOpt(QStringLiteral("per-page"),
                                        QStringLiteral("Sheet lines per page (default 40)."),
                                        QStringLiteral("N"), QStringLiteral("40"));
    const QCommandLineOption boxesOpt(QStringLiteral("boxes"),
                                      QStringLiteral("Outline each formula's box and baseline."));
    parser.addOptions(
        {sizeOpt, colorOpt, outOpt, sheetOpt, inlineOpt, ratioOpt, perPageOpt, boxesOpt});
    parser.addPositionalArgument(QStringLiteral("FORMULA"), QStringLiteral("TeX math."));
    parser.process(app);

    bool ok = false;
    const qreal size = parser.value(sizeOpt).toDouble(&ok);
    // Accepted sizes are above 0 and at most 1000 pixels; ratios are above 0 and at most 8.
    if (!ok || size <= 0 || size > 1000) {
        printError(QStringLiteral("Invalid --size: %1").arg(parser.value(sizeOpt)));
        return 2;
    }
    const qreal ratio = parser.value(ratioOpt).toDouble(&ok);
    if (!ok || ratio <= 0 || ratio > 8) {
        printError(QStringLiteral("Invalid --ratio: %1").arg(parser.value(ratioOpt)));
        return 2;
    }
    const QColor color = QColor::fromString(parser.value(colorOpt));
    if (!color.isValid()) {
        printError(QStringLiteral("Invalid --color: %1").arg(parser.value(colorOpt)));
        return 2;
    }
    const QString out = parser.value(outOpt);
    if (out.isEmpty()) {
        printError(QStringLiteral("Missing -o OUT.png"));
        return 2;
    }
    const bool display = !parser.isSet(inlineOpt);

    if (parser.isSet(sheetOpt)) {
        QFile file(parser.value(sheetOpt));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            printError(QStringLiteral("Cannot read %1").arg(file.fileName()));
            return 2;
        }
        // A non-numeric value makes toInt return 0, which becomes 1.
        const int perPage = std::max(1, parser.value(perPageOpt).toInt());
        std::vector<SheetLine> lines;
        int number = 0, failed = 0;
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString text = in.readLine();
            // Counted before blank and comment lines are skipped, so the numbers match the file's
            // own lines.
            ++number;
            // Blank lines and comment lines are not formulas.
            if (text.trimmed().isEmpty() || text.trimmed().startsWith(u'%'))
                continue;
            SheetLine line{number, text, MathTypesetter::typeset(text, display, size, color)};
            if (!line.formula.isValid()) {
                ++failed;
                printError(
                    QStringLiteral("line %1: %2: %3").arg(number).arg(line.formula.error(), text));
            }
            lines.push_back(std::move(line));
        }
        // A failure to write outranks failed formulas: exit 2 rather than 1.
        if (!writeSheet(lines, out, perPage, ratio, parser.isSet(boxesOpt)))
            return 2;
        if (failed) {
            // Failed formulas are still drawn, in red, on the sheet; the summary and exit code 1
            // report them.
            printError(QStringLiteral("%1 of %2 formulas failed").arg(failed).arg(lines.size()));
            return 1;
        }
        return 0;
    }

    const QStringList args = parser.positionalArguments();
    // Without --sheet, exactly one positional FORMULA is required.
    if (args.size() != 1) {
        printError(QStringLiteral("Give exactly one FORMULA, or --sheet FILE"));
        return 2;
    }
    const MathFormula f = MathTypesetter::typeset(args.front(), display, size, color);
    if (!f.isValid()) {
        printError(f.error());
        return 1;
    }
    if (!f.toImage(ratio).save(out)) {
        printError(QStringLiteral("Cannot write %1").arg(out));
        return 2;
    }
    return 0;
}
