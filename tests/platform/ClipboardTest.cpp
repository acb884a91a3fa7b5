// Reading the X clipboard filled by another process: file locations (local files only, in
// order), image data, and what is offered. Needs an X display (run under xvfb-run).
#include "platform/Clipboard.h"

#include "X11Application.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>

using namespace quillon::platform;

namespace {

// Whether the test can run depends only on this helper, which is given the test's name.
bool haveX11()
{
    return quillon::test::haveX11Application("ClipboardTest");
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a display the tests are skipped, not failed, so the suite still passes on
        // machines without X.
        if (!haveX11()) GTEST_SKIP() << "no X display; run under xvfb-run";
    }

    void TearDown() override
    {
        // The owner keeps the clipboard until killed, so each test stops its own owner before the
        // next one starts another.
        m_owner.kill();
        m_owner.waitForFinished();
    }

    // Starts a process that owns the clipboard with the given content.
    void offer(const QStringList& arguments)
    {
        m_owner.start(QStringLiteral(CLIPBOARD_OWNER), arguments);
        ASSERT_TRUE(m_owner.waitForStarted());
        // The helper prints "ready" 100 ms after it sets the clipboard; waiting up to 10 s for
        // that line means the content is in place before anything is read.
        ASSERT_TRUE(m_owner.waitForReadyRead(10000));
        ASSERT_EQ(m_owner.readLine().trimmed(), "ready");
        // Let the change of owner reach this process.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }

    QProcess m_owner;
};

TEST_F(ClipboardTest, FileLocationsAreLocalFilesInTheirOrder)
{
    // The list mixes an encoded space, a web URL, an encoded Ü and newline, and a leading dash;
    // the expected result drops only the web URL and decodes the rest in their given order.
    offer({"--uris", "file:///tmp/b%20page.png", "https://example.com/x.png", "file:///tmp/%C3%9Cbung%0A.pdf",
           "file:///tmp/-dash.png"});

    EXPECT_EQ(Clipboard::fileLocations(), QStringList({"/tmp/b page.png", "/tmp/\u00DCbung\n.pdf", "/tmp/-dash.png"}));
    EXPECT_FALSE(Clipboard::canProvideImage());
    EXPECT_TRUE(Clipboard::image().isNull());
}

TEST_F(ClipboardTest, ImageDataComesThroughWithItsSize)
{
    offer({"--image", "800", "600"});

    EXPECT_TRUE(Clipboard::canProvideImage());
    const QImage image = Clipboard::image();
    EXPECT_EQ(image.size(), QSize(800, 600));
    // The helper fills the image with green, so the centre pixel checks the content and not just
    // the size.
    EXPECT_EQ(image.pixel(400, 300), QColor(Qt::green).rgb());
    EXPECT_TRUE(Clipboard::fileLocations().isEmpty());
}

TEST_F(ClipboardTest, FilesAndImageTogetherAreBothReadable)
{
    // The helper puts both arguments into one clipboard content, so image data and a URI list are
    // offered at once.
    offer({"--image", "20", "10", "--uris", "file:///tmp/copied.png"});

    EXPECT_EQ(Clipboard::fileLocations(), QStringList{"/tmp/copied.png"});
    EXPECT_TRUE(Clipboard::canProvideImage());
}

TEST_F(ClipboardTest, GnomeCopiedFilesAreReadWhenNoUriListIsOffered)
{
    // The helper joins "copy" and each URI with newlines; the sftp location is not local and must
    // be left out.
    offer({"--gnome", "file:///home/u/scan%201.png", "sftp://host/remote.png"});

    EXPECT_EQ(Clipboard::fileLocations(), QStringList{"/home/u/scan 1.png"});
}

TEST_F(ClipboardTest, PlainTextOffersNeitherFilesNorImage)
{
    // Text that reads like a file URL is offered only as text and must not count as a file
    // location.
    offer({"--text", "file:///tmp/looks-like-a-file.png"});

    EXPECT_TRUE(Clipboard::fileLocations().isEmpty());
    EXPECT_FALSE(Clipboard::canProvideImage());
    EXPECT_TRUE(Clipboard::image().isNull());
}

} // namespace
