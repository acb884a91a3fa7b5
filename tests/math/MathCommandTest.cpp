/*
 * Runs the built quillon executable's math subcommand as a child process and checks its files,
 * exit codes and error output end to end. runMath removes the display variables so the command has
 * to render without a window system, waits up to a minute, and gathers only the standard-error
 * lines prefixed "quillon math:" into errorText while keeping the whole stream in allErrors. The
 * tests expect exit 0 with a written PNG or SVG, 1 for a formula that cannot be typeset, and 2 for
 * bad arguments, unwritable paths or images too wide, each time with one error line and no output
 * file left behind.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Outcome of one run. exitCode stays -1 on a timeout or a crash, so a hung or crashed command
// fails every exit-code expectation.
struct RunResult {
    int exitCode = -1;
    // The command's own prefixed lines, joined with no separator.
    QString errorText;
    QString allErrors; // everything on standard error, also what other libraries print
};

// Starts QUILLON_EXECUTABLE with "math" put in front of args. On timeout it returns the default
// RunResult, whose exitCode is -1.
RunResult runMath(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these variables removed, the child runs as it would on a headless machine.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the command must pick off-screen itself
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLON_EXECUTABLE), QStringList{QStringLiteral("math")} + args);
    // The wait is 60000 ms. A run still going after that produces exitCode -1.
    if (!process.waitForFinished(60000))
        return {};
    RunResult run;
    // A crash does not count as NormalExit, so it maps to -1 instead of whatever exitCode would
    // hold.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.allErrors = QString::fromLocal8Bit(process.readAllStandardError());
    // Only lines carrying the command's prefix count as its message. Output from other libraries
    // stays in allErrors alone.
    for (const QString& line : run.allErrors.split('\n')) {
        if (line.startsWith(QLatin1String("quillon math:")))
            run.errorText += line;
    }
    return run;
}

// A display formula with fractions, a root, superscripts and a thin space, large enough to give
// both images real ink.
const QString kSample = QStringLiteral(
    "f(x \\mid \\mu, \\sigma^2) = \\frac{1}{\\sqrt{2\\pi\\sigma^2}}\\, e^{-\\frac{(x-\\mu)^2}{2\\sigma^2}}");

// The most opaque pixel's colour, which is the ink.
QRgb inkOf(const QImage& image)
{
    // Starts from 0, whose alpha is 0, so a fully transparent image yields 0. The strict
    // comparison keeps the first of equally opaque pixels, scanning row by row from the top.
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
    return best;
}

TEST(MathCommand, WritesPngAtTwiceTheSizeInTheChosenInk)
{
    QTemporaryDir dir;
    const QString light = dir.filePath(QStringLiteral("light.png"));
    const QString dark = dir.filePath(QStringLiteral("dark.png"));
    // Default run, with no size or theme options. It gives the reference width and the light ink.
    ASSERT_EQ(runMath({QStringLiteral("--png"), light, kSample}).exitCode, 0);
    // The dark run adds --size 40 and must come out about twice as wide as the default image,
    // within 0.1.
    ASSERT_EQ(runMath({QStringLiteral("--dark"), QStringLiteral("--size"), QStringLiteral("40"),
                       QStringLiteral("--png"), dark, kSample}).exitCode, 0);
    const QImage lightImage(light), darkImage(dark);
    ASSERT_FALSE(lightImage.isNull());
    EXPECT_TRUE(lightImage.hasAlphaChannel());
    EXPECT_EQ(qAlpha(lightImage.pixel(0, 0)), 0); // transparent background
    // The default image width must be even.
    EXPECT_EQ(lightImage.width() % 2, 0);
    EXPECT_NEAR(double(darkImage.width()) / lightImage.width(), 2.0, 0.1);
    // QColor built from a QRgb drops alpha, so only the colour of the most opaque pixel is
    // compared, not its coverage.
    EXPECT_EQ(QColor(inkOf(lightImage)).rgb(), QColor(0x14, 0x15, 0x18).rgb());
    EXPECT_EQ(QColor(inkOf(darkImage)).rgb(), QColor(0xEC, 0xED, 0xEF).rgb());
}

TEST(MathCommand, WritesSvgWithGlyphOutlines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.svg"));
    // The SVG must draw the glyphs as path elements and carry the same ink colour the light PNG
    // uses, as a hex string.
    ASSERT_EQ(runMath({QStringLiteral("--svg"), path, QStringLiteral("\\sqrt{x^2+1}")}).exitCode, 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("<path"));
    EXPECT_TRUE(svg.contains("#141518"));
}

TEST(MathCommand, AFormulaItCannotReadIsRefusedWithTheProblemNamed)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("x.png"));
    struct Case {
        QString latex;
        int exitCode;
        const char* says; // nothing for a formula that draws
    };
    // The empty formula still exits 0 and writes a file. The last formula is broken in several
    // ways at once, so only the shared message prefix is required of it.
    const QList<Case> cases = {
        {QStringLiteral("-x^2"), 0, nullptr},
        {QStringLiteral("f(x) = \\text{if } x > 0"), 0, nullptr},
        {QString(), 0, nullptr},
        {QStringLiteral("\\frac{1}{"), 1, "unbalanced braces"},
        {QStringLiteral("\\notacommand{x}"), 1, "unknown command \\notacommand"},
        {QStringLiteral("}{\\left( \\end{x} & \\\\"), 1, "cannot typeset the formula: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latex.toStdString());
        // Removing the file first makes the existence check below speak for this run only.
        QFile::remove(png);
        const RunResult run = runMath({QStringLiteral("--png"), png, c.latex});
        EXPECT_EQ(run.exitCode, c.exitCode);
        // A file must exist exactly when no problem is expected, so a refused formula leaves
        // nothing behind.
        EXPECT_EQ(QFile::exists(png), c.says == nullptr);
        if (!c.says) continue;
        EXPECT_TRUE(run.errorText.startsWith(QLatin1String("quillon math: cannot typeset the formula: ")))
            << run.errorText.toStdString();
        EXPECT_TRUE(run.errorText.contains(QLatin1String(c.says))) << run.errorText.toStdString();
        EXPECT_FALSE(run.errorText.contains('\n'));
    }
}

TEST(MathCommand, BadArgumentsAndUnwritableFilesExitWithTwoAndOneLine)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("x.png"));
    // No output option, no formula, two outputs, a non-numeric size, a negative size, an unknown
    // option, two formulas, a missing directory, and --png with no path: all expected to exit 2.
    const QList<QStringList> cases = {
        {QStringLiteral("x")},
        {QStringLiteral("--png"), png},
        {QStringLiteral("--png"), png, QStringLiteral("--svg"), png, QStringLiteral("x")},
        {QStringLiteral("--size"), QStringLiteral("big"), QStringLiteral("--png"), png, QStringLiteral("x")},
        {QStringLiteral("--size"), QStringLiteral("-3"), QStringLiteral("--png"), png, QStringLiteral("x")},
        {QStringLiteral("--bold"), QStringLiteral("--png"), png, QStringLiteral("x")},
        {QStringLiteral("--png"), png, QStringLiteral("x"), QStringLiteral("y")},
        {QStringLiteral("--png"), dir.filePath(QStringLiteral("missing/x.png")), QStringLiteral("x")},
        {QStringLiteral("--png")},
    };
    for (const QStringList& args : cases) {
        const RunResult run = runMath(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.errorText.isEmpty()) << args.join(' ').toStdString();
        EXPECT_FALSE(run.errorText.contains('\n'));
    }
    // Every case uses the same png path, so this confirms that none of the runs wrote it.
    EXPECT_FALSE(QFile::exists(png));
}

TEST(MathCommand, FormulasTooLargeToDrawAreRefusedWithOneClearLine)
{
    // 150,000 atoms lay out into more than a reader could take in, and the SVG into gigabytes;
    // 60,000 of them fit the layout, but as a PNG at twice the size they are wider than PNG holds.
    QTemporaryDir dir;
    // The 150,000-character formula is passed with --file instead of as an argument.
    const QString formula = dir.filePath(QStringLiteral("huge.tex"));
    QFile file(formula);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 75,000 repeats of "x+" give 150,000 characters: an x and a + each time.
    file.write(QByteArray("x+").repeated(75'000));
    file.close();
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* says;
    };
    const QString svg = dir.filePath(QStringLiteral("huge.svg"));
    const QString png = dir.filePath(QStringLiteral("huge.png"));
    // The two file cases expect exit 1. The wide case passes 60,000 x's directly and expects exit
    // 2, with advice to use --svg.
    const QList<Case> cases = {
        {"svg", {QStringLiteral("--svg"), svg, QStringLiteral("--file"), formula}, 1, "too large to typeset"},
        {"png", {QStringLiteral("--png"), png, QStringLiteral("--file"), formula}, 1, "too large to typeset"},
        {"wide png", {QStringLiteral("--png"), png, QString(60'000, QLatin1Char('x'))}, 2, "on a side; use --svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runMath(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.errorText.contains(QLatin1String(c.says))) << run.allErrors.toStdString();
        // Trimmed allErrors must equal errorText, so nothing except the one prefixed line, such as
        // a library warning, may reach standard error.
        EXPECT_EQ(run.allErrors.trimmed(), run.errorText) << "only the command's own line";
        EXPECT_FALSE(QFile::exists(svg));
        EXPECT_FALSE(QFile::exists(png));
    }
}

} // namespace
