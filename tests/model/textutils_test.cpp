/*
 * Checks the text helpers with table-driven GoogleTest cases. Each parameterized suite pairs one
 * input with the exact output it must give, and the plain tests cover raised errors, hex round
 * trips, depth names and the order in which a list's objects are destroyed.
 */
#include "error.h"
#include "testenv.h"
#include "textutils.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenbox;

// One ShortenMiddle case. The expectations fit each end keeping the rounded half of max less two
// characters: for max 24, 12 − 2 = 10 per side plus "..." gives 23 characters. Text that already
// fits is returned whole, and a max too small for any end still yields "...".
struct ShortenCase
{
    QString text;
    int max;
    QString expected;
};
class ShortenMiddleTest : public ::testing::TestWithParam<ShortenCase>
{};
TEST_P(ShortenMiddleTest, KeepsBothEnds)
{
    // A reference to the case avoids copying its three strings for every assertion.
    const auto &c = GetParam();
    EXPECT_EQ(ShortenMiddle(c.text, c.max), c.expected);
}
INSTANTIATE_TEST_SUITE_P(
    Names, ShortenMiddleTest,
    ::testing::Values(
        ShortenCase{QString(24, QLatin1Char('a')), 24, QString(24, QLatin1Char('a'))},
        ShortenCase{QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"), 24,
                    QStringLiteral("abcdefghij...uvwxyz0123")},
        // 25 / 2 = 12.5 goes to the even 12; 27 / 2 = 13.5 goes to 14.
        ShortenCase{QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"), 25,
                    QStringLiteral("abcdefghij...uvwxyz0123")},
        ShortenCase{QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"), 27,
                    QStringLiteral("abcdefghijkl...stuvwxyz0123")},
        ShortenCase{QStringLiteral("abcdef"), 2, QStringLiteral("...")},
        ShortenCase{QString(), 0, QString()}));

// A file path and the title expected from it.
struct TitleCase
{
    QString path;
    QString title;
};
class TitleFromFileNameTest : public ::testing::TestWithParam<TitleCase>
{};
TEST_P(TitleFromFileNameTest, StripsExtensionAndUnderscores)
{
    EXPECT_EQ(TitleFromFileName(GetParam().path), GetParam().title);
}
// Underscores become spaces and non-ASCII letters are kept. A directory's dot is never taken as an
// extension ("/x.y/noext"). A repeated lowercase ".jpg" is stripped again, so "a.jpg.jpg" gives
// "a".
INSTANTIATE_TEST_SUITE_P(
    Paths, TitleFromFileNameTest,
    ::testing::Values(TitleCase{QStringLiteral("/home/u/my_summer_photo.jpg"),
                                QStringLiteral("my summer photo")},
                      TitleCase{QStringLiteral("/x/a.jpg.jpg"), QStringLiteral("a")},
                      // Case-sensitive: ".JPG" is not the extension ".jpg".
                      TitleCase{QStringLiteral("/x/b.JPG.jpg"), QStringLiteral("b.JPG")},
                      TitleCase{QStringLiteral("/x.y/noext"), QStringLiteral("noext")},
                      TitleCase{QStringLiteral("plain.png"), QStringLiteral("plain")},
                      TitleCase{QStringLiteral("/x/été_à_Paris.jpeg"),
                                QStringLiteral("été à Paris")}));

// Path and shell-reserved characters (/ : ? < > | " \) are removed. Spaces, digits, the dash and
// accented letters pass through unchanged.
TEST(SanitizeFileName, RemovesReservedCharactersButKeepsAsterisk)
{
    EXPECT_EQ(SanitizeFileName(QStringLiteral("a/b:c?d*")), QStringLiteral("abcd*"));
    EXPECT_EQ(SanitizeFileName(QStringLiteral("<x>|\"y\"\\z")), QStringLiteral("xyz"));
    EXPECT_EQ(SanitizeFileName(QStringLiteral("Summer 2026 – Ñ")),
              QStringLiteral("Summer 2026 – Ñ"));
}

// Hex text and the channel values it must give.
struct HexCase
{
    QString text;
    int r, g, b;
};
class HexToColorTest : public ::testing::TestWithParam<HexCase>
{};
TEST_P(HexToColorTest, ReadsThreePairs)
{
    const auto &c = GetParam();
    const QColor color = HexToColor(c.text);
    EXPECT_EQ(color.red(), c.r);
    EXPECT_EQ(color.green(), c.g);
    EXPECT_EQ(color.blue(), c.b);
}
// Accepted forms are six digits, optionally after "#" or a lowercase "0x", in either letter case.
// Digits beyond the sixth are ignored, so "123456789" reads as 12, 34, 56.
INSTANTIATE_TEST_SUITE_P(Texts, HexToColorTest,
                         ::testing::Values(HexCase{QStringLiteral("FF8000"), 255, 128, 0},
                                           HexCase{QStringLiteral("#FF8000"), 255, 128, 0},
                                           HexCase{QStringLiteral("0xFF8000"), 255, 128, 0},
                                           HexCase{QStringLiteral("0a0B0c"), 10, 11, 12},
                                           HexCase{QStringLiteral("123456789"), 0x12, 0x34,
                                                   0x56}));

// Each entry must raise Error: an empty string, a bare prefix, too few digits, non-hex letters, a
// space inside or before the digits, the uppercase "0X" prefix, and a sign.
TEST(HexToColor, RaisesOnInvalidDigits)
{
    for (const char *bad : {"", "#", "0x", "FF80", "GG0000", "#FF80 0", "0XFF8000", " FF8000",
                            "+F8000", "-F8000"}) {
        // Streaming the input names the failing case in the report.
        EXPECT_THROW(HexToColor(QString::fromLatin1(bad)), Error) << bad;
    }
}

// Each channel is written as two zero-padded uppercase digits: 1 → "01", 171 → "AB". Reading the
// output back returns the same text.
TEST(ColorToHex, WritesUpperCaseAndRoundTrips)
{
    EXPECT_EQ(ColorToHex(QColor(255, 128, 0)), QStringLiteral("FF8000"));
    EXPECT_EQ(ColorToHex(QColor(1, 2, 171)), QStringLiteral("0102AB"));
    for (const char *text : {"000000", "FFFFFF", "7F00A5"})
        EXPECT_EQ(ColorToHex(HexToColor(QString::fromLatin1(text))), QString::fromLatin1(text));
}

TEST(ColorDepthName, NamesKnownDepths)
{
    // Bits per pixel map to a color count (8 bits → 256); 16 is written with a thousands
    // separator. Depths that are not listed, including 0, 15 and 48, give "Unknown".
    const std::vector<std::pair<int, const char *>> cases = {
        {1, "2"},    {2, "4"},          {3, "8"},           {4, "16"},
        {5, "32"},   {6, "64"},         {7, "128"},         {8, "256"},
        {16, "65,536"}, {24, "16 Million"}, {32, "32 Million"}, {15, "Unknown"},
        {0, "Unknown"}, {48, "Unknown"}};
    for (const auto &[bits, name] : cases)
        EXPECT_EQ(ColorDepthName(bits), QString::fromLatin1(name)) << bits;
}

namespace {
// Appends its id to a shared log when destroyed, so the test can read the order of deletion.
struct Tracked
{
    explicit Tracked(std::vector<int> *log, int id)
        : log(log)
        , id(id)
    {}
    ~Tracked() { log->push_back(id); }
    std::vector<int> *log;
    int id;
};
} // namespace

TEST(FreeObjectsOfList, DestroysLastToFirstAndEmpties)
{
    std::vector<int> log;
    // The list owns three heap objects; FreeObjectsOfList is expected to delete them.
    QList<Tracked *> list{new Tracked(&log, 1), new Tracked(&log, 2), new Tracked(&log, 3)};
    FreeObjectsOfList(&list);
    EXPECT_TRUE(list.isEmpty());
    // The log shows deletion from the last element to the first.
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    // A null list pointer must be accepted: the test fails only if this call crashes or throws.
    FreeObjectsOfList(static_cast<QList<Tracked *> *>(nullptr));
}
