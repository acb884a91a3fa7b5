// Puts data on the X clipboard from a process of its own and keeps owning it until killed, so
// the clipboard tests read it across processes as they would from a file manager or an editor.
// Arguments combine into one clipboard content: --uris URI..., --gnome URI..., --image W H,
// --text TEXT.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    auto* data = new QMimeData;
    QString mode;
    QList<QUrl> urls;
    QByteArray gnome = "copy";
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QLatin1String("--"))) {
            mode = argument;
            if (mode == QLatin1String("--image") && i + 2 < arguments.size()) {
                QImage image(arguments[i + 1].toInt(), arguments[i + 2].toInt(), QImage::Format_RGB32);
                image.fill(Qt::green);
                data->setImageData(image);
                i += 2;
            }
            continue;
        }
        if (mode == QLatin1String("--uris"))
            urls.append(QUrl(argument));
        else if (mode == QLatin1String("--gnome"))
            gnome += '\n' + argument.toUtf8();
        else if (mode == QLatin1String("--text"))
            data->setText(argument);
    }
    if (!urls.isEmpty()) data->setUrls(urls);
    if (gnome != "copy") data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    QTimer::singleShot(100, [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    });
    return app.exec();
}
