#pragma once
// The records of the capture library: captures, recent copies and the file's top level.

#include "engine/ResultProducer.h"
#include "output/SpottedRegion.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace quillon::app {

// A point in time as seconds (with fraction) since 2001-01-01 00:00:00 UTC, the library's encoding.
struct Timestamp {
    double secondsSince2001 = 0;

    static Timestamp now();
    static Timestamp fromMSecsSinceEpoch(qint64 msecs);
    qint64 toMSecsSinceEpoch() const;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

// An image in the library with its recognized Markdown per task raw value.
struct Capture {
    QUuid id;
    QString title;
    QString detail;
    QString imagePath;
    Timestamp created;
    std::map<QString, QString> results;
    std::optional<std::vector<output::SpottedRegion>> spottedRegions;
    // What made each result, by the same keys; a result stored before this was kept has none.
    std::map<QString, engine::ResultProducer> producers{};

    friend bool operator==(const Capture&, const Capture&) = default;
};

// A text that was put on the clipboard, with the raw value of the format it was copied as.
struct CopiedItem {
    QUuid id;
    QString text;
    QString format;
    Timestamp date;

    friend bool operator==(const CopiedItem&, const CopiedItem&) = default;
};

// How many recent copies the library keeps, in this process and when merging another's.
inline constexpr size_t kMaxRecentCopies = 3;

// What the library file holds, newest first in both lists.
struct Library {
    std::vector<Capture> captures;
    std::vector<CopiedItem> recentCopies;

    friend bool operator==(const Library&, const Library&) = default;
};

// The standard upper-case hyphenated form of an identifier (36 characters).
QString idText(const QUuid& id);

// A capture made now with a fresh identifier, empty results and no spotted regions.
Capture makeCapture(QString title, QString detail, QString imagePath);

} // namespace quillon::app
