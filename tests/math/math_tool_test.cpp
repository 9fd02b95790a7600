// The verbisle-tex tool: exit codes, messages and the PNG files it writes.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit code, or -1 when the process did not exit normally, plus everything written to stderr.
struct ToolRun {
    int code = -1;
    QString err;
};

// Waits up to 60 seconds. Standard output is never read.
ToolRun runTool(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral(VERBISLE_TEX_TOOL), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Renders a fraction at size 30 in a red given as hex. The PNG must load, be taller than 30
// pixels, and contain at least one pixel of exactly that colour.
TEST(MathTool, RendersOneFormula) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("f.png"));
    const ToolRun r = runTool({QStringLiteral("--size"), QStringLiteral("30"),
                               QStringLiteral("--color"), QStringLiteral("#cc0000"),
                               QStringLiteral("-o"), out, QStringLiteral(R"(\frac{a}{b})")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QImage image(out);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.height(), 30); // a display fraction is taller than its size
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = QColor::fromRgba(image.pixel(x, y)) == QColor(0xcc, 0, 0);
    EXPECT_TRUE(red);
}

// Exit code 1 means the formula failed, and no file may be written. Exit code 2 means bad
// command-line use, here a missing -o or a non-numeric --size.
TEST(MathTool, InvalidFormulaPrintsItsErrorAndFails) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("f.png"));
    const ToolRun r = runTool({QStringLiteral("-o"), out, QStringLiteral(R"(\frac{a}{\nope})")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral(R"(Undefined control sequence: \nope)")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(runTool({QStringLiteral("x")}).code, 2); // no -o
    EXPECT_EQ(runTool({QStringLiteral("--size"), QStringLiteral("big"), QStringLiteral("-o"), out,
                       QStringLiteral("x")})
                  .code,
              2);
}

TEST(MathTool, SheetListsFailingLinesAndStillDrawsTheRest) {
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("s.tex"));
    QFile file(sheet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("% a comment\nx^2\n\n\\frac{1}{\n\\sqrt{2}\n\\undefined\n");
    file.close();
    const QString out = dir.filePath(QStringLiteral("s.png"));
    const ToolRun r = runTool({QStringLiteral("--sheet"), sheet, QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("line 4: Missing }"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral(R"(line 6: Undefined control sequence: \undefined)")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("line 2")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("2 of 4 formulas failed")));
    EXPECT_FALSE(QImage(out).isNull());
}

TEST(MathTool, CorpusSheetRendersWithoutErrorsOnPages) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("corpus.png"));
    const ToolRun r =
        runTool({QStringLiteral("--sheet"), QStringLiteral(VERBISLE_MATH_CORPUS),
                 QStringLiteral("--per-page"), QStringLiteral("100"), QStringLiteral("-o"), out});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // More than 300 formulas at 100 a page: pages 1 to 4 at least.
    for (const char *page : {"corpus-01.png", "corpus-04.png"})
        EXPECT_FALSE(QImage(dir.filePath(QString::fromLatin1(page))).isNull()) << page;
    EXPECT_FALSE(QFile::exists(out));
}
