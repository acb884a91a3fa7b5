// The demonstration modes as the user runs them: the real program in a child process, off
// screen, with private folders; the pictures are checked by size and by a few pixels.

#include <QColor>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

namespace {

// The nine pictures one snapshot run must produce. Names starting with "compact" are 1920×1200 and
// the rest 2560×1640.
const QStringList kSnapshotFiles = {
    QStringLiteral("light.png"),         QStringLiteral("dark.png"),          QStringLiteral("formula-latex.png"),
    QStringLiteral("table-csv.png"),     QStringLiteral("markdown-edit.png"), QStringLiteral("engine-sheet.png"),
    QStringLiteral("compact.png"),       QStringLiteral("compact-de.png"),    QStringLiteral("empty.png"),
};

// The pictures are drawn at two pixels per point, so rectangles given in points are doubled before
// pixels are read.
constexpr int kPixelsPerPoint = 2;
// The toolbar band at the top of every picture, in pixels: where titles and badges show.
constexpr int kToolbarBandPixels = 38 * kPixelsPerPoint;

// `exitCode` stays -1 when the child crashed or was killed after the timeout, so a comparison with
// any real status fails.
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

class DemoRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All the per-test folders live under this temporary root, which is removed after the
        // test.
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(tempFolder()));
        // Qt makes a runtime folder in the temporary folder when the session names none.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("runtime"))));
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const QString& name) const { return m_root.filePath(name); }
    QString tempFolder() const { return path(QStringLiteral("tmp")); }

    // The program with private data, settings, model cache and temporary folder, and no display.
    Finished quillon(const QStringList& args, const QString& pathVariable = {}, bool offscreen = true) const
    {
        // Waits up to 180 s for the child; on timeout it kills the child and waits again, so the
        // child has exited before the output is read.
        QProcess process;
        process.setProcessEnvironment(environment(pathVariable, offscreen));
        process.start(QStringLiteral(QUILLON_BINARY), args);
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    QProcessEnvironment environment(const QString& pathVariable = {}, bool offscreen = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these the child could reach a real display or inherit a scale. With `offscreen`
        // false, no display is left at all.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"})
            env.remove(QString::fromLatin1(name));
        if (offscreen) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Data, settings, model cache, temporary and runtime folders all point into the root, so a
        // run touches none of the user's folders and anything it leaves can be inspected.
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("HF_HUB_CACHE"), path(QStringLiteral("hub")));
        env.insert(QStringLiteral("TMPDIR"), tempFolder());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        // An empty argument keeps the inherited PATH; a given one decides which `ffmpeg` the child
        // finds.
        if (!pathVariable.isEmpty()) env.insert(QStringLiteral("PATH"), pathVariable);
        return env;
    }

    // Everything in the temporary folder, hidden entries too.
    QStringList leftInTemporaryFolder() const
    {
        // Hidden entries are included, so dot files left by a run also count.
        return QDir(tempFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Frame folders the clip mode left in the temporary folder.
    QStringList leftoverFrameFolders() const
    {
        // The clip mode's frame folders are matched by their `quillon-clip-` prefix.
        return QDir(tempFolder()).entryList({QStringLiteral("quillon-clip-*")}, QDir::AllEntries | QDir::Hidden);
    }

    QString writeScript(const QString& name, const QByteArray& body) const
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile script(file);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(body);
        script.close();
        // The file must be executable for the child to run it as a program found through PATH.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        return file;
    }

    QTemporaryDir m_root;
};

double distance(QRgb pixel, QColor colour)
{
    // Euclidean distance in RGB, from 0 up to about 441 for black against white.
    return std::hypot(qRed(pixel) - colour.red(), qGreen(pixel) - colour.green(), qBlue(pixel) - colour.blue());
}

// Pixels of the toolbar band close to `colour`: how many, and their mean x in pixels.
std::pair<int, double> toolbarPixelsNear(const QImage& image, QColor colour)
{
    int count = 0;
    double sumX = 0;
    for (int y = 0; y < std::min(kToolbarBandPixels, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Within 40 of the colour counts as a match, which allows for antialiased edges.
            if (distance(image.pixel(x, y), colour) < 40) {
                ++count;
                sumX += x;
            }
        }
    }
    // Mean x is 0 when nothing matched; callers check the count first.
    return {count, count ? sumX / count : 0.0};
}

double meanLightness(const QImage& image)
{
    double sum = 0;
    int count = 0;
    // Every eighth pixel in each direction: for a 2560×1640 picture that is 320×205 = 65600
    // samples of lightness on a 0–255 scale.
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8) {
            sum += QColor(image.pixel(x, y)).lightness();
            ++count;
        }
    }
    return sum / count;
}

// The share of nearly white pixels in a rectangle given in points.
double whiteShare(const QImage& image, const QRect& points)
{
    // Points to pixels: `QRect(540, 380, 200, 60)` becomes 400×120 pixels at (1080, 760).
    // `bottom()` and `right()` are inclusive, so the loops cover exactly that area.
    const QRect area(points.topLeft() * kPixelsPerPoint, points.size() * kPixelsPerPoint);
    int white = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) white += QColor(image.pixel(x, y)).lightness() >= 250;
    return double(white) / (area.width() * area.height());
}

// The toolbar's text as Tesseract reads it, or none when Tesseract is not installed.
std::optional<QString> toolbarText(const QImage& image, const QString& scratch)
{
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    // No `tesseract` on PATH yields no text; the caller decides what that means.
    if (tesseract.isEmpty()) return std::nullopt;
    const QString band = scratch + QStringLiteral("/toolbar.png");
    // Only the left half of the toolbar band is read, which keeps the button labels on the right
    // out of the text.
    EXPECT_TRUE(image.copy(0, 0, image.width() / 2, kToolbarBandPixels).save(band));
    QProcess process;
    // "stdout" makes Tesseract print its text rather than write a file; German and English are
    // both loaded for the German picture.
    process.start(tesseract, {band, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("deu+eng")});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    // After a timeout this returns whatever was printed, possibly nothing.
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The colour the Copied badge is drawn in, on the light appearance.
const QColor kSuccessLight(0x16, 0xA3, 0x4A);

TEST_F(DemoRendererTest, SnapshotsAreNinePicturesAtTwoPixelsPerPointInAFolderWithSpacesAndUmlauts)
{
    // The folder does not exist beforehand, so the program must create both levels of a path with
    // spaces and non-ASCII letters.
    const QString folder = path(QStringLiteral("Bilder für die Präsentation/erster Lauf"));
    const Finished run = quillon({QStringLiteral("--snapshot-dir"), folder});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    QStringList expected = kSnapshotFiles;
    expected.sort();
    // Hidden files are listed too, so a leftover temporary file would make the list differ.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected) << "nothing else is left behind";

    std::map<QString, QImage> images;
    for (const QString& name : kSnapshotFiles) {
        SCOPED_TRACE(name.toStdString());
        QImage image(QDir(folder).filePath(name));
        ASSERT_FALSE(image.isNull());
        const bool compact = name.startsWith(QStringLiteral("compact"));
        EXPECT_EQ(image.size(), compact ? QSize(1920, 1200) : QSize(2560, 1640));
        // Each picture carries an sRGB colour space, not just untagged pixels.
        EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        // Converted to RGB32 so `pixel()` reads every picture the same way.
        images[name] = image.convertToFormat(QImage::Format_RGB32);
    }

    // Appearance: the dark pictures are dark all over, the light ones light.
    EXPECT_LT(meanLightness(images[QStringLiteral("dark.png")]), 60);
    EXPECT_LT(meanLightness(images[QStringLiteral("table-csv.png")]), 60);
    EXPECT_GT(meanLightness(images[QStringLiteral("light.png")]), 180);

    // The "Copied" badge shows in the success colour on the button of the copied format only.
    EXPECT_EQ(toolbarPixelsNear(images[QStringLiteral("light.png")], kSuccessLight).first, 0);
    const auto [latexCount, latexX] = toolbarPixelsNear(images[QStringLiteral("formula-latex.png")], kSuccessLight);
    const auto [markdownCount, markdownX] = toolbarPixelsNear(images[QStringLiteral("markdown-edit.png")], kSuccessLight);
    EXPECT_GT(latexCount, 40);
    EXPECT_GT(markdownCount, 40);
    // The mean x of the badge pixels tells which button carries the badge.
    EXPECT_GT(latexX, markdownX) << "Copy LaTeX sits to the right of Copy Markdown";

    // The engine sheet: everything behind it dimmed by black at 22 %, the sheet itself on white.
    const QImage& sheet = images[QStringLiteral("engine-sheet.png")];
    const QRgb corner = sheet.pixel(4, 4);
    // The plain light picture's corner is pure white, so the sheet's corner near 199 matches white
    // with 22 % black laid over it (255 × 0.78 ≈ 199).
    EXPECT_EQ(QColor(images[QStringLiteral("light.png")].pixel(4, 4)), QColor(Qt::white));
    EXPECT_NEAR(qRed(corner), 199, 3);
    EXPECT_NEAR(qGreen(corner), 199, 3);
    EXPECT_NEAR(qBlue(corner), 199, 3);
    // The point rectangle lies on the sheet, more than half of which must be nearly white.
    EXPECT_GT(whiteShare(sheet, QRect(540, 380, 200, 60)), 0.5);

    // Titles as the toolbar shows them: German for the German picture, "Quillon" with nothing selected.
    if (const auto german = toolbarText(images[QStringLiteral("compact-de.png")], m_root.path())) {
        EXPECT_TRUE(german->contains(QStringLiteral("Beispielseite"))) << german->toStdString();
        EXPECT_TRUE(german->contains(QStringLiteral("Nachfragemodell"))) << german->toStdString();
        const auto english = toolbarText(images[QStringLiteral("light.png")], m_root.path());
        EXPECT_TRUE(english->contains(QStringLiteral("Sample Page"))) << english->toStdString();
        const auto empty = toolbarText(images[QStringLiteral("empty.png")], m_root.path());
        EXPECT_TRUE(empty->contains(QStringLiteral("Quillon"))) << empty->toStdString();
    } else {
        // A missing Tesseract fails the test rather than skipping it, unlike the clip test with
        // ffmpeg.
        ADD_FAILURE() << "tesseract is missing; scripts/bootstrap installs it";
    }
}

TEST_F(DemoRendererTest, ExistingPicturesAreOverwrittenAndABlockedNameFailsAloneIntoTheStatus)
{
    const QString folder = path(QStringLiteral("again"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : kSnapshotFiles) {
        QFile stale(QDir(folder).filePath(name));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale, from an earlier run");
    }
    // A folder where a picture should go cannot be replaced by it, even for root.
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("dark.png"))));
    // A folder named like the picture cannot be replaced by a file, so exactly one picture fails.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("dark.png")));

    const Finished run = quillon({QStringLiteral("--snapshot-dir"), folder});
    // One failed picture gives status 1 and prints nothing to standard error.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    for (const QString& name : kSnapshotFiles) {
        if (name == QLatin1String("dark.png")) continue;
        SCOPED_TRACE(name.toStdString());
        // Every other picture is still written over its stale file and now loads as an image.
        EXPECT_FALSE(QImage(QDir(folder).filePath(name)).isNull()) << "the stale file was replaced";
    }
    // The blocking folder is left untouched.
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("dark.png"))).isDir());
}

TEST_F(DemoRendererTest, AFolderThatCannotBeMadeFailsEveryPictureWithStatusOne)
{
    // Under a regular file no folder can be made, whatever the user's rights.
    QFile blocker(path(QStringLiteral("a file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The picture folder would have to be made under a regular file, which is impossible.
    const Finished run = quillon({QStringLiteral("--snapshot-dir"), path(QStringLiteral("a file/pictures"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST_F(DemoRendererTest, AFlagWithoutItsValueStartsTheApplication)
{
    // Without a display the application says so; that it was the application answering is the point.
    for (const QString& flag : {QStringLiteral("--snapshot-dir"), QStringLiteral("--record-clip")}) {
        SCOPED_TRACE(flag.toStdString());
        // Offscreen is off, so the normal start fails for lack of a display with status 2. That
        // this happens at all shows the bare flag was not rejected as an unknown command.
        const Finished run = quillon({flag}, {}, false);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("no display"))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("unknown command"))) << run.err.toStdString();
    }
}

TEST_F(DemoRendererTest, ClipThroughTheRealEncoderIsTenSecondsOfH264)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    // Both `ffmpeg` and `ffprobe` are needed; without them the test is skipped, not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || ffprobe.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed; scripts/bootstrap installs it";

    const QString clip = path(QStringLiteral("Clips für heute/demo clip.mp4"));
    const Finished run = quillon({QStringLiteral("--record-clip"), clip});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // A successful run removes its frame folder.
    EXPECT_TRUE(leftoverFrameFolders().isEmpty());

    QProcess probe;
    // `ffprobe` prints one key=value line for each requested field of the first video stream, plus
    // the container's duration.
    probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                          QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                          QStringLiteral("stream=codec_name,width,height,pix_fmt:format=duration"), QStringLiteral("-of"),
                          QStringLiteral("default=noprint_wrappers=1"), clip});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString facts = QString::fromUtf8(probe.readAllStandardOutput());
    for (const char* fact : {"codec_name=h264", "width=1280", "height=820", "pix_fmt=yuv420p"})
        EXPECT_TRUE(facts.contains(QLatin1String(fact))) << fact << " in " << facts.toStdString();
    const qsizetype at = facts.indexOf(QStringLiteral("duration="));
    ASSERT_GE(at, 0) << facts.toStdString();
    // "duration=" is nine characters; the value runs to the end of its line and must be 10 s
    // within 0.1 s.
    EXPECT_NEAR(facts.mid(at + 9).section(QLatin1Char('\n'), 0, 0).toDouble(), 10.0, 0.1);
}

TEST_F(DemoRendererTest, EncoderGetsExactlyItsArgumentsOverTenFramesAndItsStatusPassesThrough)
{
    // A stand-in encoder that records its arguments, lists the frames and keeps two of them.
    const QString kept = path(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkpath(kept));
    // The script saves its arguments one per line and lists the folder of its eighth argument, the
    // input pattern. It copies frames 1 and 9 out before they are removed, then exits 42.
    writeScript(QStringLiteral("bin/ffmpeg"),
                "#!/bin/sh\n"
                "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                "frames=$(dirname \"$8\")\n"
                "ls \"$frames\" > \"$0.frames\"\n"
                "cp \"$frames/frame_001.png\" \"$frames/frame_009.png\" \"$(dirname \"$0\")/../kept/\"\n"
                "exit 42\n");
    const QString clip = path(QStringLiteral("out dir/clip ü.mp4"));
    // The script's folder comes first on PATH; the system folders after it provide `sh`, `ls`,
    // `cp` and `dirname`.
    const Finished run = quillon({QStringLiteral("--record-clip"), clip},
                            path(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
    // The encoder's status becomes the program's own.
    EXPECT_EQ(run.exitCode, 42) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("out dir"))).isDir()) << "the clip's folder is made";

    QFile argsFile(path(QStringLiteral("bin/ffmpeg.args")));
    ASSERT_TRUE(argsFile.open(QIODevice::ReadOnly));
    QStringList args = QString::fromUtf8(argsFile.readAll()).split(QLatin1Char('\n'));
    // The script's last newline leaves an empty final entry, which is dropped here.
    args.removeLast();
    ASSERT_EQ(args.size(), 19) << args.join(QLatin1Char(' ')).toStdString();
    // Index 7 is the eighth argument, the same one the script read as `$8`.
    const QString pattern = args.at(7);
    EXPECT_EQ(QFileInfo(pattern).fileName(), QStringLiteral("frame_%03d.png"));
    const QString frames = QFileInfo(pattern).path();
    // The frame folder lies directly in the child's temporary folder.
    EXPECT_EQ(QFileInfo(frames).path(), QFileInfo(tempFolder()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(frames).fileName().startsWith(QStringLiteral("quillon-clip-")));
    const QStringList expected = {
        QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
        QStringLiteral("-framerate"), QStringLiteral("1"), QStringLiteral("-i"), pattern, QStringLiteral("-vf"),
        QStringLiteral("scale=1280:820:flags=lanczos,fps=30,format=yuv420p"), QStringLiteral("-c:v"),
        QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("medium"), QStringLiteral("-crf"),
        QStringLiteral("18"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), clip};
    EXPECT_EQ(args, expected);

    QFile listing(path(QStringLiteral("bin/ffmpeg.frames")));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    QStringList names;
    // Exactly ten frames, named frame_000 to frame_009.
    for (int step = 0; step < 10; ++step) names << QString::asprintf("frame_%03d.png", step);
    EXPECT_EQ(QString::fromUtf8(listing.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), names);
    EXPECT_TRUE(leftoverFrameFolders().isEmpty()) << "the frames go even when the encoder fails";

    // The frame after the Markdown copy shows its badge; the last frame is dark.
    const QImage copied = QImage(kept + QStringLiteral("/frame_001.png")).convertToFormat(QImage::Format_RGB32);
    const QImage dark = QImage(kept + QStringLiteral("/frame_009.png")).convertToFormat(QImage::Format_RGB32);
    // Frames are drawn at the non-compact snapshot size, 2560×1640.
    ASSERT_EQ(copied.size(), QSize(2560, 1640));
    ASSERT_EQ(dark.size(), QSize(2560, 1640));
    EXPECT_GT(toolbarPixelsNear(copied, kSuccessLight).first, 40);
    EXPECT_LT(meanLightness(dark), 60);
}

// The demonstration's own files (the clip's frames) are for this user only and go when it ends,
// ended from outside too; it leaves nothing in the shared temporary folder.
TEST_F(DemoRendererTest, NothingIsLeftInTheTemporaryFolderAndTheFramesAreTheRunsOwn)
{
    // The snapshot mode must leave the temporary folder empty.
    const Finished snapshots = quillon({QStringLiteral("--snapshot-dir"), path(QStringLiteral("shots"))});
    ASSERT_EQ(snapshots.exitCode, 0) << snapshots.err.toStdString();
    EXPECT_EQ(leftInTemporaryFolder(), QStringList()) << "after the snapshots";

    // A stand-in encoder that notes who may open the frames' folder.
    writeScript(QStringLiteral("bin/ffmpeg"), "#!/bin/sh\nstat -c %a \"$(dirname \"$8\")\" > \"$0.mode\"\n");
    const QString bin = path(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin");
    const Finished clip = quillon({QStringLiteral("--record-clip"), path(QStringLiteral("clip.mp4"))}, bin);
    ASSERT_EQ(clip.exitCode, 0) << clip.err.toStdString();
    QFile mode(path(QStringLiteral("bin/ffmpeg.mode")));
    ASSERT_TRUE(mode.open(QIODevice::ReadOnly));
    EXPECT_EQ(mode.readAll().trimmed(), QByteArray("700"));
    EXPECT_EQ(leftInTemporaryFolder(), QStringList()) << "after the clip";

    // Ended while it draws the frames.
    QProcess process;
    // The same private environment and PATH as the earlier clip, run directly so the test can end
    // it while it works.
    process.setProcessEnvironment(environment(bin));
    process.start(QStringLiteral(QUILLON_BINARY), {QStringLiteral("--record-clip"), path(QStringLiteral("ended.mp4"))});
    ASSERT_TRUE(process.waitForStarted());
    const auto firstFrameDrawn = [&] {
        for (const QString& folder : leftoverFrameFolders())
            if (QFileInfo::exists(QDir(tempFolder()).filePath(folder + QStringLiteral("/frame_000.png")))) return true;
        return false;
    };
    // Checks every 50 ms, for up to 120 s in all, until the first frame exists or the child exits
    // by itself.
    for (int waited = 0; waited < 120000 && !firstFrameDrawn() && process.state() == QProcess::Running; waited += 50)
        process.waitForFinished(50);
    ASSERT_TRUE(firstFrameDrawn()) << "the run got as far as its first frame";
    // `terminate` sends SIGTERM.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    // 128 + 15 is the conventional status for ending on SIGTERM (signal 15); the temporary folder
    // must be empty even then.
    EXPECT_EQ(process.exitCode(), 128 + 15);
    EXPECT_EQ(leftInTemporaryFolder(), QStringList()) << "after SIGTERM";
}

TEST_F(DemoRendererTest, AMissingEncoderIsNamedAndEndsWithStatus127)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("empty bin"))));
    const QString clip = path(QStringLiteral("clip.mp4"));
    // PATH holds only an empty folder, so no `ffmpeg` can be found.
    const Finished run = quillon({QStringLiteral("--record-clip"), clip}, path(QStringLiteral("empty bin")));
    EXPECT_EQ(run.exitCode, 127);
    // The failure is a single line of standard error naming the missing program.
    EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("ffmpeg"))) << run.err.toStdString();
    EXPECT_TRUE(leftoverFrameFolders().isEmpty());
    // No frames are left behind and no clip file is created.
    EXPECT_FALSE(QFileInfo::exists(clip));
}

} // namespace
