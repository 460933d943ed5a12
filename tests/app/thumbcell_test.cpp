/*
 * Tests for the thumbnail cell painter, the hint text, size and drawing, the hint window and the
 * service box item. Each test paints into an offscreen QImage and checks pixel colours at
 * coordinates worked out from fixed geometry. Cell tests share the colour constants, the L/T/R/B
 * rectangle and renderCell. Hint and service box tests find text by the bounding box of pixels
 * that differ from the fill colour, so they hold for any font. A QApplication must exist before
 * any test runs, because fonts, screens and widgets come from it.
 */
#include "fileentry.h"
#include "hintwindow.h"
#include "testenv.h"
#include "thumbcell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace lumenbox;

namespace {

// Readable colours in failure messages.
std::string rgbText(QColor c)
{
    // Only red, green and blue are formatted, so alpha never affects a comparison. Comparing
    // strings lets gtest print both colours readably when a probe fails.
    return QStringLiteral("RGB(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// Each argument is parenthesised so expressions such as R - 1 expand correctly. Because this is
// EXPECT_EQ, a failed probe reports its coordinates and the test carries on with the remaining
// probes.
#define EXPECT_RGB(image, x, y, color)                                                             \
    EXPECT_EQ(rgbText((image).pixelColor((x), (y))), rgbText(color)) << "at " << (x) << "," << (y)

// Gives an opaque single-colour image. It stands in for thumbnails, previews and icons, so every
// pixel they cover has one known colour.
QImage solid(QColor color, QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

using Points = std::initializer_list<QPoint>;

// Fills the canvas before drawing. A pixel that still has this colour afterwards was never
// painted, which is how the tests check where painting stops.
const QColor kMarker(1, 2, 3);
const QColor kListBackground(250, 240, 230);
const QColor kWhite(255, 255, 255);
const QColor kGrey(204, 204, 204);
const QColor kBlue(15, 127, 255);
const QColor kLightBlue(183, 215, 255);
const QColor kLightGreen(204, 255, 153);
const QColor kRed(204, 0, 0);
const QColor kOrange(255, 204, 102);
const QColor kGreen(0, 153, 0);
const QColor kYellowGreen(153, 204, 51);
// The two shadow shades, one for each of the two lines drawn just outside the outer frame.
const QColor kShadowNear(234, 234, 234);
const QColor kShadowFar(248, 248, 248);
const QColor kBar(38, 130, 38);
// Thumbnail and icon colours differ from every frame colour, so a probe can tell the image apart
// from the frame drawn over it.
const QColor kThumbColor(10, 60, 110);
const QColor kIconColor(200, 0, 200);

// A 120x120 cell at L = 10, T = 20 (so R = 130, B = 140) in a larger marked image.
constexpr int L = 10;
constexpr int T = 20;
// The cell is passed as QRect(L, T, R - L, B - T), so its last column is R - 1 and its last row is
// B - 1. R and B are one past each edge.
constexpr int R = 130;
constexpr int B = 140;

// The 160x170 canvas leaves a marker margin on every side, so painting past the cell (background
// to B + 1, shadow lines) can be seen. With the default null icon no service icon is drawn.
QImage renderCell(const TFileEntry &entry, bool selected, const QImage &icon = QImage())
{
    QImage image(160, 170, QImage::Format_RGB32);
    image.fill(kMarker);
    QPainter painter(&image);
    DrawThumbnailCell(painter, QRect(L, T, R - L, B - T), entry, selected, icon, kListBackground);
    return image;
}

// Gives an entry with no upload fields set, which the frame table treats as the pending state. The
// default 100x75 size is the landscape placement case.
TFileEntry entryWithThumbnail(QSize size = QSize(100, 75))
{
    TFileEntry entry;
    entry.Path = QStringLiteral("/pictures/a.jpg");
    entry.Thumbnail = solid(kThumbColor, size);
    return entry;
}

// ---- Frame colours by state ---------------------------------------------------------

struct StateCase
{
    // Used as the gtest test-name suffix, so each value must be a unique identifier.
    const char *name;
    // Changes the entry's upload fields to reach the state under test. It runs after the thumbnail
    // choice.
    std::function<void(TFileEntry &)> setup;
    // Without a thumbnail the entry is a default TFileEntry with no Path at all.
    bool thumbnail;
    bool selected;
    // Expected colours of the outer one-pixel frame and the inner two-pixel frame.
    QColor outer;
    QColor inner;
};

// The fixture is empty; each StateCase carries all its inputs and expectations.
class CellFrames : public ::testing::TestWithParam<StateCase>
{
};

TEST_P(CellFrames, OuterAndInnerFrameColours)
{
    const StateCase &c = GetParam();
    // An entry without a thumbnail is default-constructed, so setup starts from all defaults.
    TFileEntry entry = c.thumbnail ? entryWithThumbnail() : TFileEntry();
    c.setup(entry);
    const QImage image = renderCell(entry, c.selected);

    // Outer frame on L + 2, T + 2, R - 5, B - 5: x = 12 and 124, y = 22 and 134.
    for (QPoint p : Points{
             {12, 22}, {12, 80}, {124, 22}, {124, 80}, {70, 22}, {70, 134}, {124, 134}, {12, 134}})
        EXPECT_RGB(image, p.x(), p.y(), c.outer);
    // Inner frame, two pixels: x = 13, 14 and 122, 123; y = 23, 24 and 132, 133.
    for (QPoint p : Points{{13, 80},
                           {14, 80},
                           {122, 80},
                           {123, 80},
                           {70, 23},
                           {70, 24},
                           {70, 132},
                           {70, 133},
                           {13, 23},
                           {123, 133}})
        EXPECT_RGB(image, p.x(), p.y(), c.inner);
    // Just inside the inner frame the white cell (left of the thumbnail) shows.
    EXPECT_RGB(image, 15, 80, kWhite);
}

// The table sets the order of precedence. Selection gives blue/light blue in every state.
// Uploading beats an image address. An error gives red/orange. An address alone gives
// green/yellow-green. A missing thumbnail forces an orange inner frame unless the cell is
// selected.
INSTANTIATE_TEST_SUITE_P(
    States, CellFrames,
    ::testing::Values(
        StateCase{"Pending", [](TFileEntry &) {}, true, false, kGrey, kWhite},
        StateCase{"PendingSelected", [](TFileEntry &) {}, true, true, kBlue, kLightBlue},
        StateCase{"Uploading", [](TFileEntry &e) { e.Uploading = true; }, true, false, kLightGreen,
                  kLightGreen},
        StateCase{"Failed", [](TFileEntry &e) { e.Error = QStringLiteral("IMAGE_URL"); }, true,
                  false, kRed, kOrange},
        StateCase{"Uploaded", [](TFileEntry &e) { e.ImageUrl = QStringLiteral("https://h/a.jpg"); },
                  true, false, kGreen, kYellowGreen},
        StateCase{"UploadedSelected",
                  [](TFileEntry &e) { e.ImageUrl = QStringLiteral("https://h/a.jpg"); }, true, true,
                  kBlue, kLightBlue},
        StateCase{"FailedSelected", [](TFileEntry &e) { e.Error = QStringLiteral("Timeout"); },
                  true, true, kBlue, kLightBlue},
        // Uploading outranks an address left from before.
        StateCase{"UploadingWithAddress",
                  [](TFileEntry &e) {
                      // Both fields are set on purpose, so the case checks that Uploading wins
                      // over the address.
                      e.Uploading = true;
                      e.ImageUrl = QStringLiteral("https://h/a.jpg");
                  },
                  true, false, kLightGreen, kLightGreen},
        // A missing thumbnail outranks the upload state on the inner frame only.
        StateCase{"NoThumbnailPending", [](TFileEntry &) {}, false, false, kGrey, kOrange},
        StateCase{"NoThumbnailUploaded",
                  [](TFileEntry &e) { e.ImageUrl = QStringLiteral("https://h/a.jpg"); }, false,
                  false, kGreen, kOrange},
        StateCase{"NoThumbnailUploading", [](TFileEntry &e) { e.Uploading = true; }, false, false,
                  kLightGreen, kOrange},
        StateCase{"NoThumbnailSelected", [](TFileEntry &) {}, false, true, kBlue, kLightBlue}),
    [](const ::testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

// ---- Geometry: background, shadow, thumbnail, icon ------------------------------------

TEST(CellGeometry, BackgroundReachesTwoPixelsBelowTheCellAndNoFurther)
{
    // The corners and the columns L + 1 and R - 2 at mid height lie between the cell edge and the
    // outer frame, so they show the plain list background.
    const QImage image = renderCell(entryWithThumbnail(), false);
    EXPECT_RGB(image, L, T, kListBackground);
    EXPECT_RGB(image, R - 1, T, kListBackground);
    // Rows B and B + 1 are below the cell's own last row (B - 1), yet they must still carry the
    // background.
    EXPECT_RGB(image, L, B + 1, kListBackground);
    EXPECT_RGB(image, R - 1, B + 1, kListBackground);
    EXPECT_RGB(image, L + 1, T + 60, kListBackground);
    EXPECT_RGB(image, R - 2, T + 60, kListBackground);
    // Right and bottom (+ 2) are exclusive.
    EXPECT_RGB(image, R, T, kMarker);
    EXPECT_RGB(image, L, B + 2, kMarker);
    EXPECT_RGB(image, L - 1, T, kMarker);
    EXPECT_RGB(image, L, T - 1, kMarker);
}

TEST(CellGeometry, ShadowLinesOutsideTheFrame)
{
    // The default landscape thumbnail lies inside the frame, so it cannot cover the shadow probes.
    const QImage image = renderCell(entryWithThumbnail(), false);
    // F = 12, 22, 125, 135. Near line: from (14, 135) along y = 135 to the corner
    // (125, 135), then up x = 125 to (125, 24), which is not painted.
    for (QPoint p : Points{{14, 135}, {60, 135}, {124, 135}, {125, 135}, {125, 80}, {125, 25}})
        EXPECT_RGB(image, p.x(), p.y(), kShadowNear);
    // The near line starts two pixels right of the frame's left column (12), so x = 13 stays
    // background.
    EXPECT_RGB(image, 13, 135, kListBackground);
    EXPECT_RGB(image, 125, 24, kListBackground);
    // Far line: from (16, 136) along y = 136 to (126, 136), up x = 126 to (126, 26).
    for (QPoint p : Points{{16, 136}, {60, 136}, {125, 136}, {126, 136}, {126, 80}, {126, 27}})
        EXPECT_RGB(image, p.x(), p.y(), kShadowFar);
    // The far line starts four pixels right of the frame's left column and stops four rows below
    // its top. Columns and rows beyond it (127, 137) stay background.
    EXPECT_RGB(image, 15, 136, kListBackground);
    EXPECT_RGB(image, 126, 26, kListBackground);
    EXPECT_RGB(image, 127, 80, kListBackground);
    EXPECT_RGB(image, 60, 137, kListBackground);
}

// Expected thumbnail placement for one image size.
struct PlacementCase
{
    const char *name;
    QSize size;
    // Every offset in the table fits 2 + (112 - size) / 2 with C++ integer division. For example,
    // width 75 gives 2 + 37 / 2 = 20, and size 113 gives 2 + (-1) / 2 = 2, because division
    // truncates toward zero.
    QPoint topLeft; // relative to L, T
};

class ThumbnailPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(ThumbnailPlacement, CentredWithTruncatingDivision)
{
    const PlacementCase &c = GetParam();
    const QImage image = renderCell(entryWithThumbnail(c.size), false);
    const int x0 = L + c.topLeft.x();
    const int y0 = T + c.topLeft.y();
    // x1 and y1 are inclusive last pixels. The midpoints probe the middle of each edge.
    const int x1 = x0 + c.size.width() - 1;
    const int y1 = y0 + c.size.height() - 1;
    const int midX = (x0 + x1) / 2;
    const int midY = (y0 + y1) / 2;
    // Probes three pixels in from opposite corners, clear of any frame that could paint over the
    // thumbnail's edge.
    EXPECT_RGB(image, x0 + 3, y0 + 3, kThumbColor);
    EXPECT_RGB(image, x1 - 3, y1 - 3, kThumbColor);
    // Edges that lie clear of the frames.
    if (x0 > L + 4) {
        EXPECT_RGB(image, x0, midY, kThumbColor);
        EXPECT_RGB(image, x0 - 1, midY, kWhite);
        EXPECT_RGB(image, x1 + 1, midY, kWhite);
        EXPECT_RGB(image, x1, midY, kThumbColor);
    } else {
        // A thumbnail too wide for the cell starts at L + 2 under the frame, not at L + 1.
        EXPECT_RGB(image, L + 1, midY, kListBackground);
    }
    // Same test as for x: the inner frame covers rows up to T + 4.
    if (y0 > T + 4) {
        EXPECT_RGB(image, midX, y0, kThumbColor);
        EXPECT_RGB(image, midX, y0 - 1, kWhite);
        EXPECT_RGB(image, midX, y1 + 1, kWhite);
        EXPECT_RGB(image, midX, y1, kThumbColor);
    } else {
        // The oversize thumbnail's top row would be T + 2, so T + 1 must still be background.
        EXPECT_RGB(image, midX, T + 1, kListBackground);
    }
}

// OddWidth checks truncation (112 - 99 = 13, halved to 6). WiderThanTheCell checks that a negative
// margin truncates to zero instead of shifting the image up and left.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ThumbnailPlacement,
    ::testing::Values(PlacementCase{"Landscape", QSize(100, 75), QPoint(8, 20)},
                      PlacementCase{"Portrait", QSize(75, 100), QPoint(20, 8)},
                      PlacementCase{"OddWidth", QSize(99, 20), QPoint(8, 48)},
                      PlacementCase{"WiderThanTheCell", QSize(113, 113), QPoint(2, 2)}),
    [](const ::testing::TestParamInfo<PlacementCase> &info) {
        return std::string(info.param.name);
    });

// The icon is 16x16 and its grey frame is one pixel wide on each side.
TEST(CellGeometry, ServiceIconAtTheLowerRightInAGreyFrame)
{
    const QImage icon = solid(kIconColor, QSize(16, 16));
    const QImage image = renderCell(entryWithThumbnail(), false, icon);
    // Icon x, y in [R - 31, R - 15) and [B - 31, B - 15) = [99, 115), [109, 125).
    EXPECT_RGB(image, 99, 109, kIconColor);
    // The icon's last pixel is at R - 16 = 114 and B - 16 = 124.
    EXPECT_RGB(image, 114, 124, kIconColor);
    for (QPoint p :
         Points{{98, 108}, {98, 116}, {115, 108}, {115, 125}, {106, 108}, {106, 125}, {98, 125}})
        EXPECT_RGB(image, p.x(), p.y(), kGrey);
    // Just left of the grey frame the thumbnail still shows, so the icon covers only its own area
    // and frame.
    EXPECT_RGB(image, 97, 110, kThumbColor); // the thumbnail ends at x = 107, y = 94
    // Right of and below the grey frame the white cell shows again.
    EXPECT_RGB(image, 116, 120, kWhite);
    EXPECT_RGB(image, 106, 126, kWhite);

    // The icon names the service whether or not there is a thumbnail.
    const QImage bare = renderCell(TFileEntry(), false, icon);
    // A default entry has no thumbnail, yet the icon and its grey frame are drawn at the same
    // place.
    EXPECT_RGB(bare, 99, 109, kIconColor);
    EXPECT_RGB(bare, 98, 108, kGrey);
}

// ---- Upload progress --------------------------------------------------------------------

struct ProgressCase
{
    const char *name;
    // The track is only expected while uploading.
    bool uploading;
    // qint32 counts let the LargeFile case reach the 32-bit range.
    qint32 done;
    qint32 total;
    std::optional<int> width; // none: no track drawn
};

class CellProgress : public ::testing::TestWithParam<ProgressCase>
{
};

// A default entry has no thumbnail, so the area around the track is white.
TEST_P(CellProgress, BarInsideTheFortyPixelTrack)
{
    const ProgressCase &c = GetParam();
    TFileEntry entry; // white inside, so the bar and track stand out
    entry.Uploading = c.uploading;
    entry.ProgressDone = c.done;
    entry.ProgressTotal = c.total;
    const QImage image = renderCell(entry, false);
    // A row inside both the track frame (B - 21 to B - 11) and the bar's rows.
    const int row = B - 15;
    if (!c.width) {
        // With no track, the scan covers the track columns L + 6 to L + 46 plus margin on each
        // side, and all of them must stay white.
        for (int x = L + 5; x <= L + 48; ++x)
            EXPECT_RGB(image, x, row, kWhite);
        EXPECT_RGB(image, L + 20, B - 21, kWhite);
        return;
    }
    // Track frame: x = L + 6 and L + 46, y = B - 21 and B - 11.
    for (QPoint p : Points{{L + 6, row},
                           {L + 46, row},
                           {L + 20, B - 21},
                           {L + 45, B - 11},
                           {L + 6, B - 21},
                           {L + 46, B - 11}})
        EXPECT_RGB(image, p.x(), p.y(), kBar);
    // One pixel outside the frame on each side must stay white, so the frame is one pixel wide.
    EXPECT_RGB(image, L + 5, row, kWhite);
    EXPECT_RGB(image, L + 47, row, kWhite);
    EXPECT_RGB(image, L + 20, B - 22, kWhite);
    EXPECT_RGB(image, L + 20, B - 10, kWhite);
    // The bar: x from L + 7, *c.width pixels; rows B - 20 to B - 11.
    for (int x = L + 7; x <= L + 45; ++x)
        EXPECT_RGB(image, x, row, x < L + 7 + *c.width ? kBar : kWhite);
    // With zero width no bar rows are drawn, so the row checks only apply when some bar exists.
    if (*c.width > 0) {
        EXPECT_RGB(image, L + 7, B - 20, kBar);
        EXPECT_RGB(image, L + 7, B - 12, kBar);
    }
}

// Expected width is done * 40 / total rounded to nearest, halves up. For example, 50 * 40 / 200 =
// 10, 5 * 40 / 7 = 28.57 gives 29, and 1 * 40 / 80 = 0.5 gives 1. 150,000,000 * 40 = 6,000,000,000
// exceeds 2,147,483,647, so the product needs 64 bits. An overrun is clamped to 40. A zero total,
// which would otherwise divide by zero, draws no track, and neither does an entry that is not
// uploading.
INSTANTIATE_TEST_SUITE_P(
    Widths, CellProgress,
    ::testing::Values(ProgressCase{"Quarter", true, 50, 200, 10},
                      ProgressCase{"Nothing", true, 0, 200, 0},
                      ProgressCase{"Full", true, 200, 200, 40},
                      ProgressCase{"RoundsDown", true, 3, 7, 17},   // 17.14
                      ProgressCase{"RoundsUp", true, 5, 7, 29},     // 28.57
                      ProgressCase{"HalfRoundsUp", true, 1, 80, 1}, // 0.5
                      // 150 MB of 300 MB: done * 40 does not fit in 32 bits.
                      ProgressCase{"LargeFile", true, 150'000'000, 300'000'000, 20},
                      ProgressCase{"MoreThanTotalStaysInTrack", true, 300, 200, 40},
                      ProgressCase{"NoTotal", true, 0, 0, std::nullopt},
                      ProgressCase{"NotUploading", false, 50, 200, std::nullopt}),
    [](const ::testing::TestParamInfo<ProgressCase> &info) {
        return std::string(info.param.name);
    });

// ---- Hint ---------------------------------------------------------------------------------

struct HintLinesCase
{
    const char *name;
    // Status and Error are copied into the entry. An empty QString means the field is unset.
    QString status;
    QString error;
    // The exact expected lines, in order.
    QStringList lines;
};

class HintLines : public ::testing::TestWithParam<HintLinesCase>
{
};

TEST_P(HintLines, NameDimensionAndStateLine)
{
    const HintLinesCase &c = GetParam();
    TFileEntry entry;
    // The Name line keeps only the last path component, spaces included.
    entry.Path = QStringLiteral("/home/ann/pictures/sea view.jpg");
    entry.Width = 640;
    entry.Height = 480;
    entry.Status = c.status;
    entry.Error = c.error;
    // The preview must come back unchanged in the hint content, whatever the lines are.
    entry.Preview = solid(kThumbColor, QSize(200, 150));
    const HintContent content = HintContentFor(entry);
    EXPECT_EQ(content.lines, c.lines);
    EXPECT_EQ(content.preview, entry.Preview);
}

// Every case starts with these two lines, built from the path and from Width and Height.
const QString kName = QStringLiteral("Name: sea view.jpg");
const QString kDimension = QStringLiteral("Dimension: 640x480");

// With no status or error there are two lines. A status adds a third line. The IMAGE_URL error
// code is replaced by a readable message. When both are set, the error line appears and the status
// line does not.
INSTANTIATE_TEST_SUITE_P(
    States, HintLines,
    ::testing::Values(
        HintLinesCase{"Plain", {}, {}, {kName, kDimension}},
        HintLinesCase{"Status", QStringLiteral("Done"), {}, {kName, kDimension, "Status: Done"}},
        HintLinesCase{"ImageUrlMissing",
                      {},
                      QStringLiteral("IMAGE_URL"),
                      {kName, kDimension, "Error: Can't resolve image url."}},
        HintLinesCase{"ErrorHidesStatus",
                      QStringLiteral("Posting"),
                      QStringLiteral("Timeout"),
                      {kName, kDimension, "Error: Timeout"}}),
    [](const ::testing::TestParamInfo<HintLinesCase> &info) {
        return std::string(info.param.name);
    });

TEST(HintSizes, FromThePreviewAndOneSpace)
{
    // Sizes use the application font, but each expectation is relative to the space width, so the
    // test holds across fonts.
    const QFontMetrics metrics(QApplication::font());
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    // A zero-width space would make the space + n checks pass trivially, so the test stops early.
    ASSERT_GT(space, 0);
    EXPECT_EQ(HintSize({solid(kThumbColor, QSize(200, 150)), {}}, metrics),
              QSize(space + 358, 158));
    EXPECT_EQ(HintSize({solid(kThumbColor, QSize(100, 62)), {}}, metrics), QSize(space + 258, 70));
    EXPECT_EQ(HintSize({solid(kThumbColor, QSize(100, 63)), {}}, metrics), QSize(space + 258, 71));
    EXPECT_EQ(HintSize({QImage(), {QStringLiteral("Name: x")}}, metrics), QSize(space + 158, 70));
}

// The bounding box of the pixels of `image` inside `area` that differ from `background`.
QRect inkBox(const QImage &image, const QRect &area, QColor background)
{
    // Starts as a null QRect. Uniting with a null rect gives the other rect, so the box only grows
    // from pixels that differ. If nothing differs, an invalid rect is returned, which callers test
    // with isValid.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(HintDrawing, PreviewInFrameAndTextToItsRight)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    // A 60x40 preview places the image at (4,4)-(63,43) and its one-pixel grey frame at x = 3 and
    // 64, y = 3 and 44.
    const HintContent content{solid(kThumbColor, QSize(60, 40)),
                              {QStringLiteral("Name: a.jpg"), QStringLiteral("Dimension: 1x1"),
                               QStringLiteral("Status: Done")}};
    const QSize size = HintSize(content, metrics);
    QImage image(size, QImage::Format_RGB32);
    image.fill(kWhite);
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        DrawHint(painter, image.rect(), content, font);
    }
    const QColor frame(153, 153, 153);
    EXPECT_RGB(image, 4, 4, kThumbColor);
    EXPECT_RGB(image, 63, 43, kThumbColor);
    for (QPoint p :
         Points{{3, 3}, {64, 3}, {3, 44}, {64, 44}, {30, 3}, {30, 44}, {3, 20}, {64, 20}})
        EXPECT_RGB(image, p.x(), p.y(), frame);
    // One pixel outside the frame on each side is still white.
    EXPECT_RGB(image, 2, 2, kWhite);
    EXPECT_RGB(image, 65, 20, kWhite);
    EXPECT_RGB(image, 30, 45, kWhite);

    // All text lies right of the preview's width + 8, below 4, one line under the other.
    const QRect text = inkBox(image, QRect(65, 0, size.width() - 65, size.height()), kWhite);
    ASSERT_TRUE(text.isValid());
    EXPECT_GE(text.left(), 68);
    // Text starts at 60 + 8 = 68. Up to one average character of slack allows for glyph side
    // bearings.
    EXPECT_LE(text.left(), 68 + metrics.averageCharWidth());
    EXPECT_GE(text.top(), 4);
    for (int line = 0; line < 3; ++line) {
        // Each line must leave ink in its own band of lineSpacing height, starting at y = 4.
        const QRect band(68, 4 + line * metrics.lineSpacing(), size.width() - 68,
                         metrics.lineSpacing());
        EXPECT_TRUE(inkBox(image, band, kWhite).isValid()) << "line " << line;
    }
    // The row right after the third band has no ink anywhere, so no fourth line and no overflow
    // are drawn.
    EXPECT_FALSE(
        inkBox(image, QRect(0, 4 + 3 * metrics.lineSpacing(), size.width(), 1), kWhite).isValid());
}

TEST(HintWindowTest, ShowsSizedToItsContentAsATooltip)
{
    ThumbHintWindow window;
    const HintContent content{solid(kThumbColor, QSize(80, 50)), {QStringLiteral("Name: a.jpg")}};
    // The point given to showHint becomes the window's top-left.
    window.showHint(content, QPoint(20, 30));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The window sizes itself with its own font metrics, not with the application font.
    EXPECT_EQ(window.size(), HintSize(content, window.fontMetrics()));
    EXPECT_EQ(window.pos(), QPoint(20, 30));

    const QImage shot = window.grab().toImage();
    EXPECT_RGB(shot, 4, 4, kThumbColor);
    // An 80x50 preview at (4,4) puts the frame's lower-right pixel at (84,54).
    EXPECT_RGB(shot, 84, 54, QColor(153, 153, 153));
    // The test expects the window to fill with the palette's ToolTipBase, so text is searched for
    // against that colour, starting at 80 + 8 = 88.
    EXPECT_TRUE(inkBox(shot, QRect(88, 4, shot.width() - 88, 20),
                       window.palette().color(QPalette::ToolTipBase))
                    .isValid());
}

TEST(HintWindowTest, StaysOnTheScreenNearItsCorner)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The available geometry leaves out screen areas reserved by the platform.
    const QRect area = screen->availableGeometry();
    ThumbHintWindow window;
    const HintContent content{solid(kThumbColor, QSize(200, 150)), {}};
    // The hint (at least 208 by 158) placed 10 pixels from the corner would cross the screen edge.
    // The test expects it shifted back so its right and bottom edges sit exactly on the available
    // area.
    window.showHint(content, area.bottomRight() - QPoint(10, 10));
    EXPECT_EQ(window.geometry().right(), area.right());
    EXPECT_EQ(window.geometry().bottom(), area.bottom());
    EXPECT_TRUE(area.contains(window.geometry()));
}

// ---- Service box item -----------------------------------------------------------------------

const QColor kBoxBackground(250, 250, 250);
const QColor kTextColor(0, 0, 160);
// Text used for every service box item. Its ink offset is measured with the same font.
const QString kServiceText = QStringLiteral("HHost");

// Where the ink of kServiceText starts when drawn top-left aligned at 0, 0.
QPoint textInkOffset(const QFont &font)
{
    // Draws the text alone, top-left aligned, in the same font and colours. The offset of its
    // first ink from (0,0) can then be added to the expected origin, so exact positions hold for
    // any font.
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(kBoxBackground);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(kTextColor);
        painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignTop, kServiceText);
    }
    return inkBox(image, image.rect(), kBoxBackground).topLeft();
}

QImage renderItem(const QImage &icon)
{
    // A 170x30 canvas keeps a marker margin around the 150x20 item rect at (5,3).
    QImage image(170, 30, QImage::Format_RGB32);
    image.fill(kMarker);
    QPainter painter(&image);
    painter.setFont(QApplication::font());
    // The item rect runs from x 5 to 154 and y 3 to 22.
    DrawServiceBoxItem(painter, QRect(5, 3, 150, 20), kServiceText, icon, kBoxBackground,
                       kTextColor);
    return image;
}

TEST(ServiceBoxItem, IconWithPureRedTransparentAndTextAfterIt)
{
    // Left half pure red, right half blue, one column of nearly red.
    QImage icon = solid(QColor(0, 0, 255), QSize(16, 16));
    // Columns 0-7 are pure red, column 8 is (254,0,0) and columns 9-15 are blue. Only exact pure
    // red is expected to let the background through.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x)
            icon.setPixelColor(x, y, QColor(255, 0, 0));
        icon.setPixelColor(8, y, QColor(254, 0, 0));
    }
    const QImage image = renderItem(icon);
    // Background over the whole item, QRect inclusive: x 5..154, y 3..22.
    EXPECT_RGB(image, 5, 3, kBoxBackground);
    EXPECT_RGB(image, 154, 22, kBoxBackground);
    EXPECT_RGB(image, 155, 3, kMarker);
    EXPECT_RGB(image, 5, 23, kMarker);
    // Icon at 7, 4: red shows the background, the rest is drawn.
    EXPECT_RGB(image, 7, 4, kBoxBackground);
    EXPECT_RGB(image, 14, 19, kBoxBackground);
    EXPECT_RGB(image, 15, 4, QColor(254, 0, 0));
    EXPECT_RGB(image, 16, 4, QColor(0, 0, 255));
    EXPECT_RGB(image, 22, 19, QColor(0, 0, 255));
    EXPECT_RGB(image, 23, 4, kBoxBackground);
    // The rows just above and below the icon (3 and 20) show the item background.
    EXPECT_RGB(image, 16, 3, kBoxBackground);
    EXPECT_RGB(image, 16, 20, kBoxBackground);

    // Text at left + icon width + 6 = 27, top 3.
    const QPoint ink = textInkOffset(QApplication::font());
    // The search area starts at x 24, past the icon's last column (22), so only text ink is found.
    const QRect text = inkBox(image, QRect(24, 3, 131, 20), kBoxBackground);
    ASSERT_TRUE(text.isValid());
    EXPECT_EQ(text.left(), 27 + ink.x());
    EXPECT_EQ(text.top(), 3 + ink.y());
}

TEST(ServiceBoxItem, TextSixPixelsInWithoutAnIcon)
{
    // A null icon adds no width, so the text starts at 5 + 6 = 11.
    const QImage image = renderItem(QImage());
    const QPoint ink = textInkOffset(QApplication::font());
    const QRect text = inkBox(image, QRect(5, 3, 150, 20), kBoxBackground);
    ASSERT_TRUE(text.isValid());
    EXPECT_EQ(text.left(), 11 + ink.x());
    EXPECT_EQ(text.top(), 3 + ink.y());
}

} // namespace

namespace {

// The dark pixels of `image`: how much text it shows.
int ink(const QImage &image)
{
    // Counts pixels whose grey level is below 128. With black text on white, that is roughly the
    // amount of text drawn.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}

struct HintTextCase
{
    const char *name;
    // The hint lines, including long error lines.
    QStringList lines;
};

class HintText : public ::testing::TestWithParam<HintTextCase>
{
};

// Every line of the hint shows whole: the hint draws as much text as the lines drawn
// one under the other without any limit.
TEST_P(HintText, ShowsEveryLineWhole)
{
    // A 120x90 preview puts the text column at 120 + 8 = 128 and makes the hint at least 98 high.
    const HintContent content{solid(kThumbColor, QSize(120, 90)), GetParam().lines};
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const QSize size = HintSize(content, metrics);
    QImage hint(size, QImage::Format_RGB32);
    hint.fill(kWhite);
    {
        QPainter painter(&hint);
        painter.setPen(Qt::black);
        DrawHint(painter, hint.rect(), content, font);
    }
    // Reference image: each line on its own 40-pixel row with its baseline at 30, in a canvas 4000
    // wide, so no line is cut off. Its ink is the total the hint must show.
    QImage lines(4000, 40 * int(content.lines.size()), QImage::Format_RGB32);
    lines.fill(kWhite);
    {
        QPainter painter(&lines);
        painter.setPen(Qt::black);
        painter.setFont(font);
        for (int i = 0; i < content.lines.size(); ++i)
            painter.drawText(QPoint(0, 40 * i + 30), content.lines.at(i));
    }
    // Keeps only the text area right of the preview, so preview pixels do not count as ink.
    const QImage text = hint.copy(QRect(128, 0, size.width() - 128, size.height()));
    // A 3% slack absorbs small differences in rasterisation between the reference lines and the
    // hint's own layout of the same text.
    EXPECT_GE(ink(text), ink(lines) * 97 / 100) << size.width() << "x" << size.height();
    // Grown for long lines, but never wider than a line may get.
    EXPECT_LE(size.width(), 128 + kHintMaxTextWidth + 4);
    EXPECT_GE(size.height(), 98);
}

// Cases range from short lines to a long error with spaces. The last case is a single unbroken
// word of over a hundred characters, which cannot be split at spaces.
INSTANTIATE_TEST_SUITE_P(
    Errors, HintText,
    ::testing::Values(
        HintTextCase{"Short", {QStringLiteral("Name: a.jpg"), QStringLiteral("Dimension: 1x1")}},
        HintTextCase{"Quota",
                     {QStringLiteral("Name: holiday-2024-beach.jpg"),
                      QStringLiteral("Dimension: 4000x3000"),
                      QStringLiteral("Error: Quota exceeded for today, uploads resume at midnight "
                                     "(UTC) or with a paid account")}},
        HintTextCase{"Unreachable",
                     {QStringLiteral("Name: a.jpg"), QStringLiteral("Dimension: 640x480"),
                      QStringLiteral("Error: Host is unreachable")}},
        HintTextCase{"OneLongWord",
                     {QStringLiteral("Name: a.jpg"),
                      QStringLiteral("Error: https://uploads.example.com/%1").arg(QString(90, u'x'))}}),
    [](const ::testing::TestParamInfo<HintTextCase> &info) { return std::string(info.param.name); });

} // namespace
