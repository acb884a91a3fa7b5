/*
 * Reads file locations and images from the desktop clipboard and fills it with copies in several
 * formats, all through Qt's QClipboard. Every entry point first checks that a QGuiApplication is
 * running, and otherwise returns nothing or does nothing. fileLocations prefers the standard URL
 * list, falls back to GNOME's copied-files format only when that list is empty, and keeps local
 * paths only. setContent builds a fresh QMimeData with the plain text plus each richer form that
 * is not empty.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace quillon::platform {

namespace {

const QString kGnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString kTabSeparated = QStringLiteral("text/tab-separated-values");
const QString kMathML = QStringLiteral("application/mathml+xml");

const QMimeData* clipboardData()
{
    // QGuiApplication::clipboard needs a GUI application, so a program with only a
    // QCoreApplication, or with none, gets null here instead.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

// GNOME's file managers put "copy" or "cut" on the first line, then one URI a line.
QList<QUrl> gnomeCopiedFiles(const QMimeData& data)
{
    QList<QUrl> urls;
    const QList<QByteArray> lines = data.data(kGnomeCopiedFiles).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (!line.isEmpty()) urls.append(QUrl::fromEncoded(line));
    }
    return urls;
}

} // namespace

QStringList Clipboard::fileLocations()
{
    const QMimeData* data = clipboardData();
    if (!data) return {};
    QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>();
    // GNOME's list is used only when the standard URL list gave nothing, so the two lists are
    // never merged.
    if (urls.isEmpty() && data->hasFormat(kGnomeCopiedFiles)) urls = gnomeCopiedFiles(*data);
    QStringList paths;
    for (const QUrl& url : urls) {
        // Remote URLs such as https ones are left out, and so is a local URL whose path comes back
        // empty.
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) paths.append(path);
    }
    return paths;
}

QImage Clipboard::image()
{
    const QMimeData* data = clipboardData();
    if (!data || !data->hasImage()) return {};
    return qvariant_cast<QImage>(data->imageData());
}

bool Clipboard::canProvideImage()
{
    const QMimeData* data = clipboardData();
    return data && data->hasImage();
}

void Clipboard::setContent(const ClipboardContent& content)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    // The clipboard takes ownership of this object in setMimeData, so it is never deleted here.
    auto* data = new QMimeData;
    data->setText(content.plainText);
    if (!content.html.isEmpty()) data->setHtml(content.html);
    if (!content.tabSeparated.isEmpty()) data->setData(kTabSeparated, content.tabSeparated.toUtf8());
    if (!content.mathML.isEmpty()) data->setData(kMathML, content.mathML.toUtf8());
    clipboard->clear();
    clipboard->setMimeData(data);
}

} // namespace quillon::platform
