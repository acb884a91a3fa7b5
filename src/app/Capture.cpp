/*
 * Timestamps move between Qt's milliseconds since 1970 and the library's seconds since 2001 by
 * subtracting or adding the fixed gap between the two epochs, and makeCapture builds a capture
 * with a fresh random identifier and the current time.
 */
#include "app/Capture.h"

#include <QDateTime>

#include <cmath>

namespace quillon::app {

Timestamp Timestamp::now()
{
    return fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
}

Timestamp Timestamp::fromMSecsSinceEpoch(qint64 msecs)
{
    return {static_cast<double>(msecs) / 1000.0 - kSecondsFrom1970To2001};
}

qint64 Timestamp::toMSecsSinceEpoch() const
{
    // Rounds to the nearest millisecond: 0.0004 seconds since 2001 gives 978307200000.
    return static_cast<qint64>(std::llround((secondsSince2001 + kSecondsFrom1970To2001) * 1000.0));
}

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

Capture makeCapture(QString title, QString detail, QString imagePath)
{
    Capture capture;
    capture.id = QUuid::createUuid();
    capture.title = std::move(title);
    capture.detail = std::move(detail);
    capture.imagePath = std::move(imagePath);
    capture.created = Timestamp::now();
    return capture;
}

} // namespace quillon::app
