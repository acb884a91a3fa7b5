#include "app/LibraryFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace quillon::app {

namespace {

QJsonObject encodeRegion(const output::SpottedRegion& region)
{
    return QJsonObject{
        {QStringLiteral("id"), static_cast<qint64>(region.id)},
        {QStringLiteral("text"), QString::fromStdU16String(region.text)},
        {QStringLiteral("x"), region.x},
        {QStringLiteral("y"), region.y},
        {QStringLiteral("width"), region.width},
        {QStringLiteral("height"), region.height},
    };
}

QJsonObject encodeCapture(const Capture& capture)
{
    QJsonObject results;
    for (const auto& [task, markdown] : capture.results) results.insert(task, markdown);
    QJsonObject object{
        {QStringLiteral("id"), idText(capture.id)},
        {QStringLiteral("title"), capture.title},
        {QStringLiteral("detail"), capture.detail},
        {QStringLiteral("imagePath"), capture.imagePath},
        {QStringLiteral("created"), capture.created.secondsSince2001},
        {QStringLiteral("results"), results},
    };
    // Omitted for none; an empty list stays an empty array.
    if (capture.spottedRegions) {
        QJsonArray regions;
        for (const auto& region : *capture.spottedRegions) regions.append(encodeRegion(region));
        object.insert(QStringLiteral("spottedRegions"), regions);
    }
    return object;
}

QJsonObject encodeCopy(const CopiedItem& item)
{
    return QJsonObject{
        {QStringLiteral("id"), idText(item.id)},
        {QStringLiteral("text"), item.text},
        {QStringLiteral("format"), item.format},
        {QStringLiteral("date"), item.date.secondsSince2001},
    };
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
    QJsonArray captures;
    for (const Capture& capture : library.captures) captures.append(encodeCapture(capture));
    QJsonArray copies;
    for (const CopiedItem& item : library.recentCopies) copies.append(encodeCopy(item));
    const QJsonObject root{
        {QStringLiteral("captures"), captures},
        {QStringLiteral("recentCopies"), copies},
    };
    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // A slash can only occur inside strings in JSON, so escaping every one is safe.
    return json.replace('/', QByteArrayLiteral("\\/"));
}

std::optional<Library> decodeLibrary(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue capturesValue = root.value(QLatin1StringView("captures"));
    const QJsonValue copiesValue = root.value(QLatin1StringView("recentCopies"));
    if (!capturesValue.isArray() || !copiesValue.isArray()) return std::nullopt;

    Library library;
    const QJsonArray captures = capturesValue.toArray();
    library.captures.reserve(static_cast<size_t>(captures.size()));
    for (const QJsonValue& value : captures) {
        auto capture = decodeCapture(value);
        if (!capture) return std::nullopt;
        library.captures.push_back(std::move(*capture));
    }
    for (const QJsonValue& value : copiesValue.toArray()) {
        auto item = decodeCopy(value);
        if (!item) return std::nullopt;
        library.recentCopies.push_back(std::move(*item));
    }
    return library;
}

std::optional<Library> readLibraryFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > kMaxLibraryFileBytes) return std::nullopt;
    return decodeLibrary(file.readAll());
}

bool writeLibraryFile(const QString& path, const Library& library)
{
    const QByteArray data = encodeLibrary(library);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace quillon::app
