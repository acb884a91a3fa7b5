#include "app/LibraryFile.h"

#include "app/TerminalOutput.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace quillon::app {

namespace {

// A direct writer: the library is rewritten after every recognition and copy, and building
// Qt JSON values first doubles the cost of a save.
class JsonWriter {
public:
    QByteArray take() { return std::move(m_out); }
    void reserve(qsizetype bytes) { m_out.reserve(bytes); }
    void raw(const char* text) { m_out.append(text); }
    void key(const char* name)
    {
        m_out.append('"').append(name).append("\":");
    }

    void string(const QString& text)
    {
        m_out.append('"');
        const QByteArray utf8 = text.toUtf8();
        const char* data = utf8.constData();
        const qsizetype size = utf8.size();
        qsizetype runStart = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
            m_out.append(data + runStart, i - runStart);
            runStart = i + 1;
            appendEscaped(c);
        }
        m_out.append(data + runStart, size - runStart);
        m_out.append('"');
    }

    void appendEscaped(unsigned char c)
    {
        switch (c) {
        case '"': m_out.append("\\\""); return;
        case '\\': m_out.append("\\\\"); return;
        case '/': m_out.append("\\/"); return;
        case '\n': m_out.append("\\n"); return;
        case '\r': m_out.append("\\r"); return;
        case '\t': m_out.append("\\t"); return;
        case '\b': m_out.append("\\b"); return;
        case '\f': m_out.append("\\f"); return;
        default: {
            static const char hex[] = "0123456789abcdef";
            m_out.append("\\u00").append(hex[c >> 4]).append(hex[c & 0xF]);
        }
        }
    }

    void number(double value)
    {
        // JSON has no NaN or infinity; a 0 keeps the file readable instead of losing it whole.
        if (!std::isfinite(value)) value = 0;
        m_out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
    }

    void integer(std::int64_t value) { m_out.append(QByteArray::number(static_cast<qlonglong>(value))); }

private:
    QByteArray m_out;
};

void writeRegion(JsonWriter& w, const output::SpottedRegion& region)
{
    w.raw("{");
    w.key("id"); w.integer(region.id);
    w.raw(","); w.key("text"); w.string(QString::fromStdU16String(region.text));
    w.raw(","); w.key("x"); w.number(region.x);
    w.raw(","); w.key("y"); w.number(region.y);
    w.raw(","); w.key("width"); w.number(region.width);
    w.raw(","); w.key("height"); w.number(region.height);
    w.raw("}");
}

void writeCapture(JsonWriter& w, const Capture& capture)
{
    w.raw("{");
    w.key("id"); w.string(idText(capture.id));
    w.raw(","); w.key("title"); w.string(capture.title);
    w.raw(","); w.key("detail"); w.string(capture.detail);
    w.raw(","); w.key("imagePath"); w.string(capture.imagePath);
    w.raw(","); w.key("created"); w.number(capture.created.secondsSince2001);
    w.raw(","); w.key("results"); w.raw("{");
    bool first = true;
    for (const auto& [task, markdown] : capture.results) {
        if (!first) w.raw(",");
        first = false;
        w.string(task);
        w.raw(":");
        w.string(markdown);
    }
    w.raw("}");
    // Omitted for none; an empty list stays an empty array.
    if (capture.spottedRegions) {
        w.raw(","); w.key("spottedRegions"); w.raw("[");
        for (size_t i = 0; i < capture.spottedRegions->size(); ++i) {
            if (i) w.raw(",");
            writeRegion(w, (*capture.spottedRegions)[i]);
        }
        w.raw("]");
    }
    w.raw("}");
}

void writeCopy(JsonWriter& w, const CopiedItem& item)
{
    w.raw("{");
    w.key("id"); w.string(idText(item.id));
    w.raw(","); w.key("text"); w.string(item.text);
    w.raw(","); w.key("format"); w.string(item.format);
    w.raw(","); w.key("date"); w.number(item.date.secondsSince2001);
    w.raw("}");
}

qsizetype estimatedSize(const Library& library)
{
    qsizetype bytes = 64;
    for (const Capture& c : library.captures) {
        bytes += 200 + c.title.size() + c.detail.size() + c.imagePath.size();
        for (const auto& [task, markdown] : c.results) bytes += task.size() + markdown.size() * 11 / 10;
    }
    return bytes;
}

// Strict member readers: each gives none when the member is missing or of another type.

std::optional<QString> stringMember(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<double> numberMember(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

std::optional<QUuid> idMember(const QJsonObject& object)
{
    auto text = stringMember(object, QLatin1StringView("id"));
    // Only the plain 36-character form is an identifier here, not the braced one.
    if (!text || text->size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull() && *text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<std::int64_t> integerMember(const QJsonObject& object, QLatin1StringView key)
{
    auto number = numberMember(object, key);
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
    if (std::fabs(*number) > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

std::optional<output::SpottedRegion> decodeRegion(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    auto id = integerMember(object, QLatin1StringView("id"));
    auto text = stringMember(object, QLatin1StringView("text"));
    auto x = numberMember(object, QLatin1StringView("x"));
    auto y = numberMember(object, QLatin1StringView("y"));
    auto width = numberMember(object, QLatin1StringView("width"));
    auto height = numberMember(object, QLatin1StringView("height"));
    if (!id || !text || !x || !y || !width || !height) return std::nullopt;
    return output::SpottedRegion{*id, text->toStdU16String(), *x, *y, *width, *height};
}

std::optional<Capture> decodeCapture(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    auto id = idMember(object);
    auto title = stringMember(object, QLatin1StringView("title"));
    auto detail = stringMember(object, QLatin1StringView("detail"));
    auto imagePath = stringMember(object, QLatin1StringView("imagePath"));
    auto created = numberMember(object, QLatin1StringView("created"));
    const QJsonValue resultsValue = object.value(QLatin1StringView("results"));
    if (!id || !title || !detail || !imagePath || !created || !resultsValue.isObject())
        return std::nullopt;

    Capture capture{*id, *title, *detail, *imagePath, Timestamp{*created}, {}, std::nullopt};
    const QJsonObject results = resultsValue.toObject();
    for (auto it = results.begin(); it != results.end(); ++it) {
        if (!it.value().isString()) return std::nullopt;
        capture.results.emplace(it.key(), it.value().toString());
    }

    // An absent or null member means no spotting has run yet.
    const QJsonValue regionsValue = object.value(QLatin1StringView("spottedRegions"));
    if (regionsValue.isUndefined() || regionsValue.isNull()) return capture;
    if (!regionsValue.isArray()) return std::nullopt;
    std::vector<output::SpottedRegion> regions;
    for (const QJsonValue& entry : regionsValue.toArray()) {
        auto region = decodeRegion(entry);
        if (!region) return std::nullopt;
        regions.push_back(std::move(*region));
    }
    capture.spottedRegions = std::move(regions);
    return capture;
}

std::optional<CopiedItem> decodeCopy(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    auto id = idMember(object);
    auto text = stringMember(object, QLatin1StringView("text"));
    auto format = stringMember(object, QLatin1StringView("format"));
    auto date = numberMember(object, QLatin1StringView("date"));
    if (!id || !text || !format || !date) return std::nullopt;
    return CopiedItem{*id, *text, *format, Timestamp{*date}};
}

} // namespace

QByteArray encodeLibrary(const Library& library)
{
    JsonWriter w;
    w.reserve(estimatedSize(library));
    w.raw("{");
    w.key("captures"); w.raw("[");
    for (size_t i = 0; i < library.captures.size(); ++i) {
        if (i) w.raw(",");
        writeCapture(w, library.captures[i]);
    }
    w.raw("],");
    w.key("recentCopies"); w.raw("[");
    for (size_t i = 0; i < library.recentCopies.size(); ++i) {
        if (i) w.raw(",");
        writeCopy(w, library.recentCopies[i]);
    }
    w.raw("]}");
    return w.take();
}

QString LibraryReading::leftOut() const
{
    QStringList what;
    if (capturesLeftOut) what << countText(capturesLeftOut, "capture", "captures");
    if (copiesLeftOut) what << countText(copiesLeftOut, "recent copy", "recent copies");
    return what.join(QStringLiteral(" and "));
}

LibraryReading decodeLibraryEntries(const QByteArray& data)
{
    LibraryReading reading;
    reading.state = LibraryReading::State::unreadable;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        reading.problem = data.isEmpty() ? QStringLiteral("it is empty")
                                         : QStringLiteral("it is not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return reading;
    }
    const QJsonObject root = document.object();
    const QJsonValue capturesValue = root.value(QLatin1StringView("captures"));
    const QJsonValue copiesValue = root.value(QLatin1StringView("recentCopies"));
    if (!document.isObject() || !capturesValue.isArray() || !copiesValue.isArray()) {
        reading.problem = QStringLiteral("it lacks the lists \"captures\" and \"recentCopies\"");
        return reading;
    }

    reading.state = LibraryReading::State::read;
    const QJsonArray captures = capturesValue.toArray();
    reading.library.captures.reserve(static_cast<size_t>(captures.size()));
    for (const QJsonValue& value : captures) {
        if (auto capture = decodeCapture(value))
            reading.library.captures.push_back(std::move(*capture));
        else
            ++reading.capturesLeftOut;
    }
    for (const QJsonValue& value : copiesValue.toArray()) {
        if (auto item = decodeCopy(value))
            reading.library.recentCopies.push_back(std::move(*item));
        else
            ++reading.copiesLeftOut;
    }
    return reading;
}

LibraryReading readLibrary(const QString& path)
{
    LibraryReading reading;
    QFile file(path);
    if (!file.exists()) return reading;
    reading.state = LibraryReading::State::unreadable;
    if (!file.open(QIODevice::ReadOnly)) {
        reading.problem = file.errorString();
        return reading;
    }
    if (file.size() > kMaxLibraryFileBytes) {
        reading.problem = QStringLiteral("it is larger than %1 MB").arg(kMaxLibraryFileBytes / (1024 * 1024));
        return reading;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reading.problem = file.errorString();
        return reading;
    }
    return decodeLibraryEntries(data);
}

std::optional<Library> decodeLibrary(const QByteArray& data)
{
    LibraryReading reading = decodeLibraryEntries(data);
    if (!reading.complete()) return std::nullopt;
    return std::move(reading.library);
}

std::optional<Library> readLibraryFile(const QString& path)
{
    LibraryReading reading = readLibrary(path);
    if (!reading.complete()) return std::nullopt;
    return std::move(reading.library);
}

bool writeLibraryFile(const QString& path, const Library& library, QString* error)
{
    return platform::writePrivateFileAtomically(path, encodeLibrary(library), error);
}

} // namespace quillon::app
