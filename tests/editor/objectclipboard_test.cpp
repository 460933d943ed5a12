// Objects through our clipboard format, and documents someone else may have put
// on the clipboard.
#include "objectclipboard.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace lumenbox;

namespace {

// Builds one object of every kind up to Pixelate, with every field set away from its default so a
// field lost in encoding shows up.
std::vector<DrawObject> oneOfEach()
{
    std::vector<DrawObject> objects;
    for (int k = 0; k <= int(ObjectKind::Pixelate); ++k) {
        DrawObject o;
        o.kind = ObjectKind(k);
        // The x offset of 1.5 + k keeps fractional coordinates and makes each rectangle different.
        o.rect = QRectF(1.5 + k, 2, 30, 20);
        o.penColor = QColor(1, 2, 3, 4);
        o.penStyle = 3;
        o.penWidth = 7;
        o.brushColor = QColor(200, 100, 50);
        o.brushStyle = 5;
        o.opacity = 128;
        o.arrows = Arrowheads::Both;
        if (o.kind == ObjectKind::Line)
            o.points = {QPointF(1, 2), QPointF(30, 40)};
        if (o.kind == ObjectKind::Polyline)
            o.points = {QPointF(1, 2), QPointF(3, 4), QPointF(5.25, 6)};
        if (o.kind == ObjectKind::Text)
            o.text = {TextBlock{2, {TextRun{"Hi ", "Arial", 18, true, false, true, Qt::red}}},
                      TextBlock{3, {}}};
        if (o.kind == ObjectKind::Image) {
            // A partly transparent fill plus one opaque pixel checks that both alpha and colour
            // survive.
            o.picture = QImage(3, 2, QImage::Format_ARGB32);
            o.picture.fill(qRgba(10, 20, 30, 40));
            o.picture.setPixel(1, 1, qRgba(250, 0, 0, 255));
        }
        objects.push_back(o);
    }
    return objects;
}

TEST(ObjectClipboardTest, EveryKindRoundTrips)
{
    const std::vector<DrawObject> objects = oneOfEach();
    const auto decoded = decodeObjects(encodeObjects(objects));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        const DrawObject &a = objects[i], &b = (*decoded)[i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.rect, b.rect);
        EXPECT_EQ(a.points, b.points);
        EXPECT_EQ(a.penColor, b.penColor);
        EXPECT_EQ(a.penStyle, b.penStyle);
        EXPECT_EQ(a.penWidth, b.penWidth);
        EXPECT_EQ(a.brushColor, b.brushColor);
        EXPECT_EQ(a.brushStyle, b.brushStyle);
        EXPECT_EQ(a.opacity, b.opacity);
        EXPECT_EQ(a.arrows, b.arrows);
        EXPECT_EQ(a.text, b.text);
        // Both pictures are converted to ARGB32 first, so only pixels are compared and not the
        // storage format.
        EXPECT_EQ(a.picture.convertToFormat(QImage::Format_ARGB32),
                  b.picture.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(ObjectClipboardTest, OtherProgramsGetAPictureWithoutWhatBlurHides)
{
    std::vector<DrawObject> objects = oneOfEach();
    // The picture offered to other programs must carry alpha.
    const QImage picture = pictureOfObjects(objects);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.hasAlphaChannel());
    // Only the hiding objects: nothing to show, and no pixels under them to carry.
    std::vector<DrawObject> hiding(objects.end() - 2, objects.end());
    EXPECT_TRUE(pictureOfObjects(hiding).isNull());
}

// --- Documents from elsewhere --------------------------------------------------------

using Edit = std::function<void(QJsonObject &root, QJsonObject &object)>;

struct HostileCase
{
    const char *name;
    Edit edit;
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileClipboardTest : public ::testing::TestWithParam<HostileCase>
{
};

// Returns the PNG bytes of an all-zero image; the one-bit Mono format keeps a very wide image
// small.
QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_P(HostileClipboardTest, IsRefusedWhole)
{
    // A valid document of two boxes, one of them changed by the case.
    DrawObject box;
    box.rect = QRectF(0, 0, 10, 10);
    // Starts from a document that encodeObjects itself produced, so only the case's edit makes it
    // invalid.
    QJsonObject root = QJsonDocument::fromJson(encodeObjects({box, box})).object();
    QJsonArray list = root.value("objects").toArray();
    QJsonObject object = list[1].toObject();
    GetParam().edit(root, object);
    list[1] = object;
    // Skipped when the case replaced "objects" with something else, so that change is kept.
    if (root.value("objects").isArray())
        root.insert("objects", list);
    // Confirms that the unedited document is accepted, so the refusal below comes from the edit.
    ASSERT_TRUE(decodeObjects(encodeObjects({box, box})));
    EXPECT_FALSE(decodeObjects(QJsonDocument(root).toJson()));
}

// Each case breaks one rule: a foreign format, a later version, unknown names, a negative or
// far-off or three-number rectangle, pen widths 0, 51 and 2.5, unknown styles, opacity 256, a
// colour as text, a line with three ends, a missing or unreadable or 8193-wide picture, 1,000,001
// characters of text, a 65-character font name, or an unknown alignment.
INSTANTIATE_TEST_SUITE_P(
    Documents, HostileClipboardTest,
    ::testing::Values(
        HostileCase{"otherFormat", [](auto &root, auto &) { root.insert("format", "svg"); }},
        HostileCase{"laterVersion", [](auto &root, auto &) { root.insert("version", 2); }},
        HostileCase{"objectsNotAList", [](auto &root, auto &) { root.insert("objects", 3); }},
        HostileCase{"unknownKind", [](auto &, auto &o) { o.insert("kind", "script"); }},
        HostileCase{"unknownArrows", [](auto &, auto &o) { o.insert("arrows", "many"); }},
        HostileCase{"negativeWidth",
                    [](auto &, auto &o) { o.insert("rect", QJsonArray{0, 0, -5, 5}); }},
        HostileCase{"farAway", [](auto &, auto &o) { o.insert("rect", QJsonArray{1e7, 0, 5, 5}); }},
        HostileCase{"rectTooShort", [](auto &, auto &o) { o.insert("rect", QJsonArray{0, 0, 5}); }},
        HostileCase{"penWidthZero", [](auto &, auto &o) { o.insert("penWidth", 0); }},
        HostileCase{"penWidthTooWide", [](auto &, auto &o) { o.insert("penWidth", 51); }},
        HostileCase{"penWidthFraction", [](auto &, auto &o) { o.insert("penWidth", 2.5); }},
        HostileCase{"penStyleUnknown", [](auto &, auto &o) { o.insert("penStyle", 7); }},
        HostileCase{"brushStyleUnknown", [](auto &, auto &o) { o.insert("brushStyle", 8); }},
        HostileCase{"opacityTooHigh", [](auto &, auto &o) { o.insert("opacity", 256); }},
        HostileCase{"colourAsText", [](auto &, auto &o) { o.insert("penColor", "red"); }},
        HostileCase{"lineWithThreeEnds",
                    [](auto &, auto &o) {
                        o.insert("kind", "line");
                        o.insert("points", QJsonArray{QJsonArray{0, 0}, QJsonArray{1, 1},
                                                      QJsonArray{2, 2}});
                    }},
        HostileCase{"imageWithoutPicture", [](auto &, auto &o) { o.insert("kind", "image"); }},
        HostileCase{"pictureNotBase64", [](auto &, auto &o) { o.insert("picture", "**"); }},
        HostileCase{"pictureNotPng",
                    [](auto &, auto &o) {
                        o.insert("picture", QString::fromLatin1(QByteArray("GIF89a").toBase64()));
                    }},
        HostileCase{"pictureTooWide",
                    [](auto &, auto &o) {
                        o.insert("picture", QString::fromLatin1(pngOfSize(8193, 1).toBase64()));
                    }},
        HostileCase{"tooMuchText",
                    [](auto &, auto &o) {
                        QJsonObject run{{"text", QString(1'000'001, 'x')}, {"family", ""},
                                        {"size", 12},  {"bold", false},
                                        {"italic", false}, {"underline", false},
                                        {"color", 0}};
                        o.insert("text", QJsonArray{QJsonObject{{"alignment", 0},
                                                                {"runs", QJsonArray{run}}}});
                    }},
        HostileCase{"longFontName",
                    [](auto &, auto &o) {
                        QJsonObject run{{"text", "x"}, {"family", QString(65, 'f')},
                                        {"size", 12},  {"bold", false},
                                        {"italic", false}, {"underline", false},
                                        {"color", 0}};
                        o.insert("text", QJsonArray{QJsonObject{{"alignment", 0},
                                                                {"runs", QJsonArray{run}}}});
                    }},
        HostileCase{"alignmentUnknown",
                    [](auto &, auto &o) {
                        o.insert("text", QJsonArray{QJsonObject{{"alignment", 4},
                                                                {"runs", QJsonArray{}}}});
                    }}),
    [](const auto &info) { return std::string(info.param.name); });

// 1000 objects are accepted and 1001 refused; an empty list, text that is not JSON and empty bytes
// are refused too.
TEST(HostileClipboardTest, TooManyObjectsOrNotJson)
{
    DrawObject box;
    box.rect = QRectF(0, 0, 1, 1);
    EXPECT_TRUE(decodeObjects(encodeObjects(std::vector<DrawObject>(1000, box))));
    EXPECT_FALSE(decodeObjects(encodeObjects(std::vector<DrawObject>(1001, box))));
    EXPECT_FALSE(decodeObjects(encodeObjects({})));
    EXPECT_FALSE(decodeObjects("not json"));
    EXPECT_FALSE(decodeObjects(QByteArray()));
}

} // namespace
