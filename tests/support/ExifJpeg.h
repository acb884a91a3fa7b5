#pragma once
// JPEG files that state an EXIF orientation, as phones write them: Qt writes no EXIF, so the
// tag's segment is put in by hand.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QTransform>

namespace exifjpeg {

// The pixels a camera stores for an upright picture under EXIF orientation 1 to 8: what a
// viewer turns and mirrors back as the tag says.
inline QImage storedPixels(const QImage& upright, int orientation)
{
    const auto turned = [&](int degrees) { return upright.transformed(QTransform().rotate(degrees)); };
    switch (orientation) {
    case 2: return upright.mirrored(true, false);
    case 3: return turned(180);
    case 4: return upright.mirrored(false, true);
    case 5: return turned(90).mirrored(true, false);  // transposed
    case 6: return turned(270);                       // shown turned a quarter clockwise
    case 7: return turned(90).mirrored(false, true);  // transposed across the other diagonal
    case 8: return turned(90);                        // shown turned a quarter anticlockwise
    default: return upright;
    }
}

// An APP1 segment holding one IFD with the orientation tag, big-endian.
inline QByteArray orientationSegment(quint16 orientation)
{
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    const char entry[] = {0, 1,                          // one entry
                          0x01, 0x12, 0, 3, 0, 0, 0, 1,  // orientation, SHORT, one value
                          char(orientation >> 8), char(orientation & 0xFF), 0, 0,
                          0, 0, 0, 0};                   // no next IFD
    tiff.append(entry, sizeof entry);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
}

// A JPEG of `stored` with the given EXIF segments right after its start marker.
inline QByteArray jpegWithSegments(const QImage& stored, const QList<QByteArray>& segments, int quality = 95)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(stored)) return {};
    QByteArray head = jpeg.left(2);
    for (const QByteArray& segment : segments) head += segment;
    return head + jpeg.mid(2);
}

// A phone's file of an upright picture: the pixels stored turned, the tag saying how.
inline QByteArray phoneJpeg(const QImage& upright, int orientation, int quality = 95)
{
    return jpegWithSegments(storedPixels(upright, orientation), {orientationSegment(quint16(orientation))}, quality);
}

} // namespace exifjpeg
