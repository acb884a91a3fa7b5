#include "app/LibraryFile.h"

#include "platform/RegularFile.h"

#include "app/TerminalOutput.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

// The names of the producer kinds in the file; a kind added later reads as unknown here.
constexpr std::pair<engine::ResultProducer::Kind, const char*> kProducerKinds[] = {
    {engine::ResultProducer::Kind::model, "model"},
    {engine::ResultProducer::Kind::server, "server"},
    {engine::ResultProducer::Kind::textRecognizer, "tesseract"},
    {engine::ResultProducer::Kind::textLayer, "textLayer"},
    {engine::ResultProducer::Kind::sample, "sample"},
};

// The fields a producer may have, with their keys in the file.
std::array<std::pair<const char*, QString engine::ResultProducer::*>, 4> producerFields()
{
    using P = engine::ResultProducer;
    return {{{"model", &P::model}, {"revision", &P::revision}, {"address", &P::address}, {"languages", &P::languages}}};
}

void writeProducer(JsonWriter& w, const engine::ResultProducer& producer)
{
    const char* kindName = kProducerKinds[0].second;
    for (const auto& [kind, name] : kProducerKinds)
        if (kind == producer.kind) kindName = name;
    w.raw("{");
    w.key("kind"); w.string(QString::fromLatin1(kindName));
    // Only the fields the kind has: nothing is said that the recognizer did not say.
    for (const auto& [key, field] : producerFields())
        if (!(producer.*field).isEmpty()) {
            w.raw(","); w.key(key); w.string(producer.*field);
        }
    w.raw("}");
}

// A member of its own beside "results", which readers before it pass over; written only when a
// result has a producer, so that a library without any is written as it always was.
void writeProducers(JsonWriter& w, const Capture& capture)
{
    bool any = false;
    for (const auto& [task, producer] : capture.producers) {
        if (!capture.results.count(task)) continue;
        w.raw(any ? "," : ",\"producers\":{");
        any = true;
        w.string(task);
        w.raw(":");
        writeProducer(w, producer);
    }
    if (any) w.raw("}");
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
    writeProducers(w, capture);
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
        bytes += 120 * static_cast<qsizetype>(c.producers.size());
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

std::optional<engine::ResultProducer> decodeProducer(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto kindName = stringMember(object, QLatin1StringView("kind"));
    if (!kindName) return std::nullopt;
    std::optional<engine::ResultProducer> producer;
    for (const auto& [kind, name] : kProducerKinds)
        if (*kindName == QLatin1StringView(name)) producer = engine::ResultProducer{kind};
    if (!producer) return std::nullopt;
    for (const auto& [key, field] : producerFields())
        if (auto text = stringMember(object, QLatin1StringView(key))) (*producer).*field = *text;
    return producer;
}

// Who made the results is an addition to the file: a capture whose producers cannot be read
// keeps its results and shows their producer as unknown, rather than being left out.
std::map<QString, engine::ResultProducer> decodeProducers(const QJsonValue& value, const std::map<QString, QString>& results)
{
    std::map<QString, engine::ResultProducer> producers;
    if (!value.isObject()) return producers;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!results.count(it.key())) continue;
        if (auto producer = decodeProducer(it.value())) producers.emplace(it.key(), std::move(*producer));
    }
    return producers;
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
    capture.producers = decodeProducers(object.value(QLatin1StringView("producers")), capture.results);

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

// Reads the library's outer object value by value, and each capture and recent copy on its own,
// so that reading costs the file and the captures made of it, not a whole JSON document besides
// (several times the file's size). Strings and brackets are followed here only to find where each
// value ends; Qt's parser reads every value and so judges whether the file is JSON at all.
class LibraryScanner {
public:
    explicit LibraryScanner(const QByteArray& data) : m_data(data.constData()), m_size(data.size()) {}

    // False when the file is not JSON; then error() says where and why.
    bool read(LibraryReading& reading)
    {
        skipSpace();
        if (m_at >= m_size) return fail(m_size == 0 ? QJsonParseError::IllegalValue : QJsonParseError::UnterminatedObject);
        if (m_data[m_at] != '{') {
            // Not a library at all: whether it is JSON is Qt's to say, and the lists are missing.
            QJsonParseError error{};
            QJsonDocument::fromJson(QByteArray::fromRawData(m_data, m_size), &error);
            if (error.error != QJsonParseError::NoError) return fail(error.error, error.offset);
            return true;
        }
        ++m_at;
        skipSpace();
        if (m_at < m_size && m_data[m_at] == '}') return finishRoot();
        for (;;) {
            skipSpace();
            const qsizetype keyStart = m_at;
            if (m_at >= m_size || m_data[m_at] != '"') return fail(QJsonParseError::UnterminatedObject);
            if (!skipString()) return false;
            const QJsonArray key = parsedValue(keyStart, m_at);
            if (m_failed) return false;
            skipSpace();
            if (m_at >= m_size || m_data[m_at] != ':') return fail(QJsonParseError::MissingNameSeparator);
            ++m_at;
            skipSpace();
            const QString name = key.at(0).toString();
            // A name given twice counts with its last value, as in Qt's own reading.
            if (name == QLatin1String("captures")) {
                reading.library.captures.clear();
                reading.capturesLeftOut = 0;
                if (!readList(m_sawCaptures, [&](const QJsonValue& value) {
                        if (auto capture = decodeCapture(value)) reading.library.captures.push_back(std::move(*capture));
                        else ++reading.capturesLeftOut;
                    }))
                    return false;
            } else if (name == QLatin1String("recentCopies")) {
                reading.library.recentCopies.clear();
                reading.copiesLeftOut = 0;
                if (!readList(m_sawCopies, [&](const QJsonValue& value) {
                        if (auto item = decodeCopy(value)) reading.library.recentCopies.push_back(std::move(*item));
                        else ++reading.copiesLeftOut;
                    }))
                    return false;
            } else {
                const qsizetype valueStart = m_at;
                if (!skipValue()) return false;
                parsedValue(valueStart, m_at);
                if (m_failed) return false;
            }
            skipSpace();
            if (m_at >= m_size) return fail(QJsonParseError::UnterminatedObject);
            if (m_data[m_at] == '}') return finishRoot();
            if (m_data[m_at] != ',') return fail(QJsonParseError::MissingValueSeparator);
            ++m_at;
        }
    }

    const QJsonParseError& error() const { return m_error; }
    bool sawBothLists() const { return m_sawCaptures && m_sawCopies; }

private:
    bool finishRoot()
    {
        ++m_at;
        skipSpace();
        if (m_at < m_size) return fail(QJsonParseError::GarbageAtEnd);
        return true;
    }

    // An array whose elements go one by one to `take`; another value makes `isList` false.
    template <typename Take>
    bool readList(bool& isList, Take take)
    {
        isList = m_at < m_size && m_data[m_at] == '[';
        if (!isList) {
            const qsizetype valueStart = m_at;
            if (!skipValue()) return false;
            parsedValue(valueStart, m_at);
            return !m_failed;
        }
        ++m_at;
        skipSpace();
        if (m_at < m_size && m_data[m_at] == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            skipSpace();
            const qsizetype elementStart = m_at;
            if (!skipValue()) return false;
            const QJsonArray element = parsedValue(elementStart, m_at);
            if (m_failed) return false;
            take(element.at(0));
            skipSpace();
            if (m_at >= m_size) return fail(QJsonParseError::UnterminatedArray);
            if (m_data[m_at] == ']') {
                ++m_at;
                return true;
            }
            if (m_data[m_at] != ',') return fail(QJsonParseError::MissingValueSeparator);
            ++m_at;
        }
    }

    // The value between `start` and `end`, read by Qt inside an array of its own (so that any
    // value, not only an object, can be read); on a fault, the reading fails at its place in the file.
    QJsonArray parsedValue(qsizetype start, qsizetype end)
    {
        QByteArray wrapped;
        wrapped.reserve(end - start + 2);
        wrapped.append('[').append(m_data + start, end - start).append(']');
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
        if (error.error != QJsonParseError::NoError) {
            fail(error.error, start + std::clamp<qsizetype>(error.offset - 1, 0, end - start));
            return {};
        }
        return document.array();
    }

    void skipSpace()
    {
        while (m_at < m_size && (m_data[m_at] == ' ' || m_data[m_at] == '\t' || m_data[m_at] == '\n' || m_data[m_at] == '\r'))
            ++m_at;
    }

    // Past a string that starts at the current place.
    bool skipString()
    {
        for (++m_at; m_at < m_size; ++m_at) {
            if (m_data[m_at] == '\\') ++m_at;
            else if (m_data[m_at] == '"') {
                ++m_at;
                return true;
            }
        }
        return fail(QJsonParseError::UnterminatedString);
    }

    // Past one value: an object or array to its matching bracket, a string to its end, anything
    // else to the next delimiter. Qt's parser then says whether it is a value.
    bool skipValue()
    {
        if (m_at >= m_size) return fail(QJsonParseError::IllegalValue);
        const char first = m_data[m_at];
        if (first == '"') return skipString();
        if (first != '{' && first != '[') {
            const qsizetype start = m_at;
            while (m_at < m_size && !std::strchr(",]} \t\n\r", m_data[m_at])) ++m_at;
            return m_at > start || fail(QJsonParseError::IllegalValue);
        }
        int depth = 0;
        while (m_at < m_size) {
            const char c = m_data[m_at];
            if (c == '"') {
                if (!skipString()) return false;
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[') ++depth;
            else if ((c == '}' || c == ']') && --depth == 0) return true;
        }
        return fail(first == '{' ? QJsonParseError::UnterminatedObject : QJsonParseError::UnterminatedArray);
    }

    bool fail(QJsonParseError::ParseError error) { return fail(error, m_at); }
    bool fail(QJsonParseError::ParseError error, qsizetype offset)
    {
        if (!m_failed) m_error = {static_cast<int>(offset), error};
        m_failed = true;
        return false;
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_at = 0;
    bool m_failed = false;
    QJsonParseError m_error{};
    bool m_sawCaptures = false;
    bool m_sawCopies = false;
};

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
    LibraryScanner scanner(data);
    if (!scanner.read(reading)) {
        const QJsonParseError& error = scanner.error();
        reading.library = {};
        reading.capturesLeftOut = reading.copiesLeftOut = 0;
        reading.problem = data.isEmpty() ? QStringLiteral("it is empty")
                                         : QStringLiteral("it is not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return reading;
    }
    if (!scanner.sawBothLists()) {
        reading.library = {};
        reading.capturesLeftOut = reading.copiesLeftOut = 0;
        reading.problem = QStringLiteral("it lacks the lists \"captures\" and \"recentCopies\"");
        return reading;
    }
    reading.state = LibraryReading::State::read;
    return reading;
}

LibraryReading readLibrary(const QString& path)
{
    LibraryReading reading;
    QFile file(path);
    if (!file.exists()) return reading;
    reading.state = LibraryReading::State::unreadable;
    // A FIFO or a device in its place would block the start for ever, or never end.
    if (!platform::openRegularFile(file)) {
        reading.problem = QFileInfo(path).isDir() || QFileInfo(path).isReadable()
                              ? QStringLiteral("it is not a regular file")
                              : QStringLiteral("it cannot be opened");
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
