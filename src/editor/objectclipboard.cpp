/*
 * Turns drawing objects into a JSON document for the clipboard and reads such documents back, and
 * also renders the objects as a plain picture for programs that only take images. encodeObjects
 * writes every object through objectToJson under a format tag and version number. decodeObjects
 * checks the document's size, tag, version and object count, then reads each object with one
 * shared Reader. The Reader's counters add up points, characters and picture pixels over the whole
 * document, so each limit bounds the sum rather than each object. A single failed check rejects
 * the whole paste.
 */
#include "objectclipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>

#include <cmath>

namespace lumenbox {

namespace {

// Bounds on what a clipboard document may hold, for the whole document:
// 64 MiB of JSON, at most 1,000 objects, 100,000 polyline points and 1,000,000
// text characters in all; coordinates within a million pixels of the origin; every
// picture at most 8192 pixels on a side and 64 million pixels in all (about what the
// editor itself works with, 4000 on the longer side, with room for pasted shots).
constexpr qsizetype kMaxDocumentBytes = 64 << 20;
constexpr int kMaxObjects = 1000;
constexpr qsizetype kMaxPoints = 100'000;
constexpr qsizetype kMaxCharacters = 1'000'000;
constexpr double kMaxCoordinate = 1e6;
constexpr int kMaxPictureSide = 8192;
constexpr qint64 kMaxPicturePixels = 64'000'000;
constexpr int kMaxFamilyLength = 64;
constexpr int kMaxTextSize = 500;
// Written into every document; decoding accepts only this exact version.
constexpr int kFormatVersion = 1;

// Indexed by the enum's numeric value, so the order must match ObjectKind. Kind n is written as
// the nth name and read back by its position in name(); kArrowNames works the same way for
// Arrowheads.
const char *const kKindNames[] = {"line", "box",   "ellipse", "polyline",
                                  "text", "image", "blur",    "pixelate"};
const char *const kArrowNames[] = {"none", "start", "end", "both"};

QJsonArray rectToJson(const QRectF &r)
{
    // Stored as [x, y, width, height]; the reader rejects negative sizes.
    return {r.x(), r.y(), r.width(), r.height()};
}

QJsonObject runToJson(const TextRun &run)
{
    // Colours are written as unsigned 32-bit ARGB held in a qint64, which a JSON double holds
    // exactly; colour() reads back 0 to 4294967295.
    return {{"text", run.text},
            {"family", run.family},
            {"size", run.size},
            {"bold", run.bold},
            {"italic", run.italic},
            {"underline", run.underline},
            {"color", qint64(run.color.rgba())}};
}

// Encodes to PNG in memory; if saving fails, the bytes stay empty.
QByteArray pngOf(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

QJsonObject objectToJson(const DrawObject &o)
{
    QJsonObject json{{"kind", kKindNames[int(o.kind)]},
                     {"rect", rectToJson(o.rect)},
                     {"penColor", qint64(o.penColor.rgba())},
                     {"penStyle", o.penStyle},
                     {"penWidth", o.penWidth},
                     {"brushColor", qint64(o.brushColor.rgba())},
                     {"brushStyle", o.brushStyle},
                     {"opacity", o.opacity},
                     {"arrows", kArrowNames[int(o.arrows)]}};
    QJsonArray points;
    for (const QPointF &p : o.points)
        points.append(QJsonArray{p.x(), p.y()});
    json.insert("points", points);
    QJsonArray blocks;
    for (const TextBlock &block : o.text) {
        QJsonArray runs;
        for (const TextRun &run : block.runs)
            runs.append(runToJson(run));
        blocks.append(QJsonObject{{"alignment", block.alignment}, {"runs", runs}});
    }
    json.insert("text", blocks);
    // Written only when set; the reader treats a missing key as no picture.
    if (!o.picture.isNull())
        json.insert("picture", QString::fromLatin1(pngOf(o.picture).toBase64()));
    return json;
}

// Reads one document, counting against the bounds of the whole of it.
class Reader
{
public:
    bool readObject(const QJsonObject &json, DrawObject &o);

private:
    // Every number goes through this check, style integers included, so all values stay finite and
    // within ±1e6.
    static bool number(const QJsonValue &v, double &out)
    {
        if (!v.isDouble())
            return false;
        out = v.toDouble();
        return std::isfinite(out) && std::abs(out) <= kMaxCoordinate;
    }
    // Requires a whole number in [low, high]: for opacity, 2.5 and 256 both fail.
    static bool integer(const QJsonValue &v, int low, int high, int &out)
    {
        double d;
        if (!number(v, d) || d != std::floor(d) || d < low || d > high)
            return false;
        out = int(d);
        return true;
    }
    static bool colour(const QJsonValue &v, QColor &out)
    {
        if (!v.isDouble())
            return false;
        const double d = v.toDouble();
        if (d != std::floor(d) || d < 0 || d > 4294967295.0)
            return false;
        out = QColor::fromRgba(QRgb(qint64(d)));
        return true;
    }
    // Gives the position of the matching name. A value that is not a string matches none of the
    // names.
    template <size_t N>
    static bool name(const QJsonValue &v, const char *const (&names)[N], int &out)
    {
        for (size_t i = 0; i < N; ++i)
            if (v.toString() == QLatin1String(names[i])) {
                out = int(i);
                return true;
            }
        return false;
    }
    static bool rect(const QJsonValue &v, QRectF &out);
    bool points(const QJsonValue &v, QPolygonF &out);
    bool text(const QJsonValue &v, std::vector<TextBlock> &out);
    bool run(const QJsonValue &v, TextRun &out);
    bool picture(const QJsonValue &v, QImage &out);

    qsizetype m_points = 0;
    qsizetype m_characters = 0;
    qint64 m_pixels = 0;
};

bool Reader::rect(const QJsonValue &v, QRectF &out)
{
    const QJsonArray a = v.toArray();
    double r[4];
    if (a.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!number(a[i], r[i]))
            return false;
    if (r[2] < 0 || r[3] < 0)
        return false;
    out = QRectF(r[0], r[1], r[2], r[3]);
    return true;
}

// Points count toward the document total: 60,000 points in one object and 50,000 in the next
// exceed 100,000, so the second object fails.
bool Reader::points(const QJsonValue &v, QPolygonF &out)
{
    const QJsonArray a = v.toArray();
    m_points += a.size();
    if (!v.isArray() || m_points > kMaxPoints)
        return false;
    for (const QJsonValue &p : a) {
        const QJsonArray xy = p.toArray();
        double x, y;
        if (xy.size() != 2 || !number(xy[0], x) || !number(xy[1], y))
            return false;
        out << QPointF(x, y);
    }
    return true;
}

// Both strings and all three style flags are required, and the flags must be booleans. The size is
// limited to 0 to 500, and characters add to the document-wide total.
bool Reader::run(const QJsonValue &v, TextRun &out)
{
    const QJsonObject json = v.toObject();
    const QJsonValue text = json.value("text");
    const QJsonValue family = json.value("family");
    if (!text.isString() || !family.isString())
        return false;
    out.text = text.toString();
    out.family = family.toString();
    m_characters += out.text.size();
    if (m_characters > kMaxCharacters || out.family.size() > kMaxFamilyLength)
        return false;
    for (auto [key, flag] : {std::pair{"bold", &out.bold}, std::pair{"italic", &out.italic},
                             std::pair{"underline", &out.underline}}) {
        if (!json.value(key).isBool())
            return false;
        *flag = json.value(key).toBool();
    }
    return integer(json.value("size"), 0, kMaxTextSize, out.size) &&
           colour(json.value("color"), out.color);
}

// Alignment must be 0 to 3, and every block must hold a runs array.
bool Reader::text(const QJsonValue &v, std::vector<TextBlock> &out)
{
    if (!v.isArray())
        return false;
    for (const QJsonValue &b : v.toArray()) {
        const QJsonObject json = b.toObject();
        TextBlock block;
        if (!integer(json.value("alignment"), 0, 3, block.alignment) ||
            !json.value("runs").isArray())
            return false;
        // Every block costs a character: a line break.
        if (++m_characters > kMaxCharacters)
            return false;
        for (const QJsonValue &r : json.value("runs").toArray()) {
            TextRun textRun;
            if (!run(r, textRun))
                return false;
            block.runs.push_back(std::move(textRun));
        }
        out.push_back(std::move(block));
    }
    return true;
}

// Base64 decoding is strict, and the format is forced to PNG whatever the bytes claim. The size is
// read from the header before decoding, so the side and total-pixel limits are checked before any
// pixels are allocated. The decoded picture must match that header size.
bool Reader::picture(const QJsonValue &v, QImage &out)
{
    if (v.isUndefined())
        return true;
    if (!v.isString())
        return false;
    auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    QBuffer buffer(&*decoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(0); // the size below decides
    const QSize size = reader.size();
    if (size.isEmpty() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return false;
    m_pixels += qint64(size.width()) * size.height();
    if (m_pixels > kMaxPicturePixels)
        return false;
    out = reader.read();
    return !out.isNull() && out.size() == size;
}

// Every field is required except the picture, and points are read for every kind.
bool Reader::readObject(const QJsonObject &json, DrawObject &o)
{
    int kind = 0, arrows = 0;
    if (!name(json.value("kind"), kKindNames, kind) ||
        !name(json.value("arrows"), kArrowNames, arrows))
        return false;
    o.kind = ObjectKind(kind);
    o.arrows = Arrowheads(arrows);
    using namespace objectstyle;
    if (!rect(json.value("rect"), o.rect) || !points(json.value("points"), o.points) ||
        !colour(json.value("penColor"), o.penColor) ||
        !integer(json.value("penStyle"), 0, kPenStyleCount - 1, o.penStyle) ||
        !integer(json.value("penWidth"), kMinPenWidth, kMaxPenWidth, o.penWidth) ||
        !colour(json.value("brushColor"), o.brushColor) ||
        !integer(json.value("brushStyle"), 0, int(kBrushCodes.size()) - 1, o.brushStyle) ||
        !integer(json.value("opacity"), 0, 255, o.opacity) || !text(json.value("text"), o.text) ||
        !picture(json.value("picture"), o.picture))
        return false;
    // A line has two ends, a polyline at least two points.
    if (o.kind == ObjectKind::Line && o.points.size() != 2)
        return false;
    if (o.kind == ObjectKind::Polyline && o.points.size() < 2)
        return false;
    // An image object must carry a picture; other kinds may carry one too.
    return o.kind != ObjectKind::Image || !o.picture.isNull();
}

} // namespace

// Produces compact JSON with the tag, the version and the object list.
QByteArray encodeObjects(const std::vector<DrawObject> &objects)
{
    QJsonArray list;
    for (const DrawObject &o : objects)
        list.append(objectToJson(o));
    const QJsonObject root{
        {"format", "lumenbox-objects"}, {"version", kFormatVersion}, {"objects", list}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// All or nothing: an oversized document, a wrong tag or version, an empty or over-long list, or
// any bad object gives no objects at all. A missing version reads as -1 and fails.
std::optional<std::vector<DrawObject>> decodeObjects(const QByteArray &data)
{
    if (data.size() > kMaxDocumentBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (root.value("format").toString() != QLatin1String("lumenbox-objects") ||
        root.value("version").toInt(-1) != kFormatVersion || !root.value("objects").isArray())
        return std::nullopt;
    const QJsonArray list = root.value("objects").toArray();
    if (list.isEmpty() || list.size() > kMaxObjects)
        return std::nullopt;
    Reader reader;
    std::vector<DrawObject> objects;
    for (const QJsonValue &v : list) {
        DrawObject o;
        if (!v.isObject() || !reader.readObject(v.toObject(), o))
            return std::nullopt;
        objects.push_back(std::move(o));
    }
    return objects;
}

// Objects for which hides() holds are left out of the bounds but are still painted. Painting is
// shifted so the bounds' top-left corner lands at the origin: objects spanning (100,50) to
// (300,150) give a 200x100 picture. Empty bounds or a side over 8192 give a null picture.
QImage pictureOfObjects(const std::vector<DrawObject> &objects)
{
    QRectF bounds;
    for (const DrawObject &o : objects)
        if (!o.hides())
            bounds |= o.bounds();
    const QRect area = bounds.toAlignedRect();
    if (area.isEmpty() || area.width() > kMaxPictureSide || area.height() > kMaxPictureSide)
        return {};
    QImage picture(area.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-area.topLeft());
    for (const DrawObject &o : objects)
        paintObject(painter, o);
    return picture;
}

// The returned QMimeData is new, and the caller takes it. The rendered picture is added only when
// pictureOfObjects produced one.
QMimeData *objectsMimeData(const std::vector<DrawObject> &objects)
{
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kObjectsMimeType), encodeObjects(objects));
    const QImage picture = pictureOfObjects(objects);
    if (!picture.isNull())
        data->setImageData(picture);
    return data;
}

// Reads only the objects format, so a plain image on the clipboard gives nothing here.
std::optional<std::vector<DrawObject>> objectsOnClipboard()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const QString type = QString::fromLatin1(kObjectsMimeType);
    if (!data || !data->hasFormat(type))
        return std::nullopt;
    return decodeObjects(data->data(type));
}

} // namespace lumenbox
