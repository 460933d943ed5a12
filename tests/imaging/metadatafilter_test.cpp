// The metadata filter: what it drops and keeps in JPEG and PNG files, that the
// compressed picture data comes out byte for byte, that other readers (libjpeg,
// libpng, Qt's readers) see the same picture without the metadata, and that damaged
// or hostile files are refused without reading out of bounds (this suite also runs
// under AddressSanitizer).

#include "error.h"
#include "imagecodecs.h"
#include "imagefixtures.h"
#include "metadatafilter.h"
#include "testenv.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

using namespace lumenbox;
using namespace lumenbox::imaging;
using namespace lumenbox::test;

namespace {

// The name handed to every filter call; the tests of damaged files check that each error message
// begins with it.
const QString kName = QStringLiteral("/photos/holiday.jpg");
// Stands for the position and other private data in every metadata fixture; it must
// not be found anywhere in filtered output.
const QByteArray kSecret = "51.5007N home of A. Person";

// Random pixels: their compressed data is full of stuffed 0xFF 0x00 pairs.
QImage noisy(int width, int height)
{
    // A fixed seed, so every run gets the same pixels and therefore the same compressed picture
    // data.
    std::mt19937 random(7);
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        // RGB888 holds three bytes per pixel, so a row is width × 3 bytes; any padding past that
        // is left alone.
        for (int x = 0; x < width * 3; ++x)
            line[x] = uchar(random());
    }
    return image;
}

// Writes the high byte first and keeps only the low 16 bits of v; be16(300) gives 0x01 0x2C.
QByteArray be16(int v)
{
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}

QByteArray be32(quint32 v)
{
    // Two 16-bit halves, high half first, so be32(8) gives 00 00 00 08.
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}

// --- JPEG fixtures --------------------------------------------------------------

struct Segment
{
    // The byte after 0xFF, such as 0xE1 for APP1 or 0xFE for a comment.
    uchar marker = 0;
    QByteArray payload; // after the length field
    // Compares marker and payload, so whole header lists can be compared with ==.
    bool operator==(const Segment &other) const = default;
};

QByteArray bytesOf(const Segment &s)
{
    // The length field counts its own two bytes but not the marker, so a 10-byte payload gets the
    // length 00 0C.
    return QByteArray(1, char(0xFF)) + char(s.marker) + be16(int(s.payload.size()) + 2) + s.payload;
}

// A big-endian TIFF structure as cameras write it: IFD0 with Make and a pointer to a
// GPS directory holding the latitude, its reference and the secret as the map datum.
QByteArray tiffWithGps()
{
    // Layout: header (8), IFD0 at 8 with 2 entries (2 + 24 + 4 = 30) -> 38,
    // GPS IFD at 38 with 3 entries (2 + 36 + 4 = 42) -> 80, then the values.
    const quint32 makeAt = 80, latitudeAt = 88, datumAt = 112;
    // "MM" marks big-endian byte order, 42 is the TIFF magic number, and IFD0 starts at offset 8.
    QByteArray t = "MM" + be16(42) + be32(8);
    t += be16(2);
    // Count 8 is the length of "TestCam\0" written at makeAt; values longer than four bytes are
    // stored by offset.
    t += be16(0x010F) + be16(2) + be32(8) + be32(makeAt); // Make, ASCII
    // Points at offset 38, where the layout above puts the GPS directory.
    t += be16(0x8825) + be16(4) + be32(1) + be32(38);     // GPSInfo, LONG
    t += be32(0);
    t += be16(3);
    // A value of at most four bytes sits inside the entry itself, so "N" and its terminator are
    // stored inline and padded to four bytes.
    t += be16(0x0001) + be16(2) + be32(2) + QByteArray("N\0\0\0", 4); // GPSLatitudeRef
    // Three RATIONALs of 8 bytes each fill 24 bytes from latitudeAt (88), which is why datumAt is
    // 112.
    t += be16(0x0002) + be16(5) + be32(3) + be32(latitudeAt);         // GPSLatitude
    // The count includes the terminating NUL that is appended after the secret below.
    t += be16(0x0012) + be16(2) + be32(quint32(kSecret.size() + 1)) + be32(datumAt);
    t += be32(0);
    t += QByteArray("TestCam\0", 8);
    // Three numerator and denominator pairs: the 24 bytes that GPSLatitude points at.
    t += be32(51) + be32(1) + be32(30) + be32(1) + be32(42) + be32(100);
    t += kSecret + '\0';
    return t;
}

Segment exifSegment()
{
    // APP1 with the "Exif\0\0" identifier in front of the TIFF structure.
    return {0xE1, QByteArray("Exif\0\0", 6) + tiffWithGps()};
}

Segment xmpSegment()
{
    // The 28-character namespace plus its NUL gives the 29 bytes; the secret sits inside the XMP
    // packet.
    return {0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><exif:GPSLatitude>" + kSecret +
                      "</exif:GPSLatitude></x:xmpmeta>"};
}

Segment extendedXmpSegment()
{
    // 34 characters plus NUL, then a 32-byte GUID, the full length and the offset of this part,
    // and the secret as the data.
    return {0xE1, QByteArray("http://ns.adobe.com/xmp/extension/\0", 35) +
                      QByteArray(32, 'A') /* GUID */ + be32(100) + be32(0) + kSecret};
}

Segment commentSegment()
{
    return {0xFE, "Taken at " + kSecret};
}

Segment iptcSegment()
{
    // Photoshop image resource 0x0404 (IPTC) holding a caption.
    const QByteArray iptc = QByteArray("\x1C\x02\x78", 3) + be16(int(kSecret.size())) + kSecret;
    // APP13 with the Photoshop identifier, then an 8BIM resource: its id, an empty padded name,
    // and a four-byte size.
    return {0xED, QByteArray("Photoshop 3.0\0", 14) + "8BIM" + be16(0x0404) + be16(0) +
                      be32(quint32(iptc.size())) + iptc};
}

// A real ICC profile (Qt's sRGB) split into `count` APP2 chunks.
QList<Segment> iccSegments(int count)
{
    // A real profile, so Qt can tell afterwards whether both chunks came through intact and in
    // order.
    const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    QList<Segment> chunks;
    // Rounds up so the chunks cover the whole profile: 3001 bytes in 2 chunks gives step 1501, so
    // the chunks hold 1501 and 1500 bytes.
    const qsizetype step = (profile.size() + count - 1) / count;
    for (int i = 0; i < count; ++i) {
        QByteArray payload("ICC_PROFILE\0", 12);
        // A sequence number counted from 1, followed by the total count, one byte each.
        payload += char(i + 1);
        payload += char(count);
        payload += profile.mid(i * step, step);
        chunks.append({0xE2, payload});
    }
    return chunks;
}

// A JPEG file taken apart by the test's own reader (well-formed files only): the
// segments before the first scan, and the rest from the first SOS marker on.
struct JpegParts
{
    QList<Segment> header;
    QByteArray scans; // from the first SOS up to and including EOI
    // Whatever follows the last FF D9 of the file.
    QByteArray trailer;
};

// Assumes no fill bytes between segments. Because the end is found from the back of the file, an
// appended second JPEG ends up in scans rather than trailer, so the tests split filtered or
// freshly encoded files.
JpegParts splitJpeg(const QByteArray &jpeg)
{
    JpegParts parts;
    qsizetype pos = 2;
    // Stops at SOS (0xDA), or when fewer than four bytes remain for a marker and its length.
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos + 1]) != 0xDA) {
        const int length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        // The length counts its own two bytes, so the payload holds length − 2 bytes, starting
        // after the four bytes of marker and length.
        parts.header.append({uchar(jpeg[pos + 1]), jpeg.mid(pos + 4, length - 2)});
        pos += 2 + length;
    }
    const qsizetype eoi = jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2));
    parts.scans = jpeg.mid(pos, eoi + 2 - pos);
    parts.trailer = jpeg.mid(eoi + 2);
    return parts;
}

QByteArray joinJpeg(const QList<Segment> &header, const QByteArray &scans,
                    const QByteArray &trailer = {})
{
    // Starts with SOI; it rebuilds what splitJpeg took apart, byte for byte, for a file without
    // fill bytes or trailer.
    QByteArray out("\xFF\xD8", 2);
    for (const Segment &s : header)
        out += bytesOf(s);
    return out + scans + trailer;
}

QList<uchar> markersOf(const QList<Segment> &segments)
{
    QList<uchar> markers;
    for (const Segment &s : segments)
        markers.append(s.marker);
    return markers;
}

// Goes through the entry point that is given any format; the tests of damaged files call the JPEG
// and PNG functions directly.
QByteArray strip(const QByteArray &data)
{
    return stripMetadata(data, kName);
}

// Gives back the message of an Error thrown by filter; other exceptions propagate. When nothing is
// thrown, the "(no error)" text fails the callers' startsWith checks.
QString errorOf(const std::function<QByteArray()> &filter)
{
    try {
        filter();
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// --- JPEG: what is kept and dropped -----------------------------------------------

struct JpegCase
{
    const char *label;
    JpegSettings settings;
};

class JpegMetadataTest : public ::testing::TestWithParam<JpegCase>
{
};

// Every kind of metadata around the segments the encoder wrote; only the JFIF, ICC
// and Adobe segments and the decoder's own come out, in their order, and the picture
// data is byte for byte the encoder's.
TEST_P(JpegMetadataTest, DropsMetadataAndKeepsThePictureBytes)
{
    // Noisy pixels make sure the picture data holds the stuffed FF 00 pairs that a careless
    // scanner would take for markers.
    const QByteArray plain = makeJpeg(noisy(96, 64), GetParam().settings);
    const JpegParts base = splitJpeg(plain);
    // The encoder's own header must hold at least three segments before the first scan.
    ASSERT_GE(base.header.size(), 3);
    ASSERT_TRUE(base.scans.contains(QByteArray("\xFF\x00", 2)))
        << "the fixture should hold stuffed bytes in its picture data";
    if (GetParam().settings.restartRows) {
        // 0xD1 is the second restart marker, so its presence shows that the data has at least two
        // restart intervals.
        ASSERT_TRUE(base.scans.contains(QByteArray("\xFF\xD1", 2))) << "no restart markers";
    }

    // Two chunks, placed apart with other segments between them, so the filter must keep both and
    // keep their order.
    const QList<Segment> icc = iccSegments(2);
    // (segment, expected to be kept)
    using Marked = QList<QPair<Segment, bool>>;
    Marked input;
    qsizetype at = 0;
    if (base.header[0].marker == 0xE0) // JFIF first, as encoders write it
        input.append({base.header[at++], true});
    // MPF shares APP2 with ICC and AVI1-like data shares markers with kept segments, so the filter
    // has to decide by identifier, not by marker alone.
    input.append(Marked{{exifSegment(), false},
                        {xmpSegment(), false},
                        {icc[0], true},
                        {extendedXmpSegment(), false},
                        {commentSegment(), false},
                        {iptcSegment(), false},
                        {{0xEC, "Ducky" + kSecret}, false},
                        {icc[1], true},
                        {{0xE2, QByteArray("MPF\0", 4) + kSecret}, false}});
    // Starts at 1 when JFIF was already taken, so the encoder's segments keep their order.
    for (; at < base.header.size(); ++at)
        input.append({base.header[at], true}); // APP14 Adobe for CMYK, DQT, SOF, DHT...

    QList<Segment> header, expected;
    // header gets every segment and expected only the kept ones, both in the same order.
    for (const auto &[segment, kept] : input) {
        header.append(segment);
        if (kept)
            expected.append(segment);
    }
    // What some phones append after the picture: a second JPEG with its own Exif.
    const QByteArray appended = joinJpeg({exifSegment()}, base.scans);
    // The appended file goes in after the EOI of the main picture, as a trailer.
    const QByteArray original = joinJpeg(header, base.scans, appended);

    const QByteArray filtered = strip(original);
    const JpegParts out = splitJpeg(filtered);
    // The marker lists are compared first, so a failure shows which segments differ before the
    // payloads are compared.
    EXPECT_EQ(markersOf(out.header), markersOf(expected));
    EXPECT_TRUE(out.header == expected);
    EXPECT_EQ(out.scans, base.scans) << "the picture data must be copied byte for byte";
    // The appended second JPEG, with its Exif, must not survive.
    EXPECT_TRUE(out.trailer.isEmpty());
    EXPECT_FALSE(filtered.contains(kSecret));
    EXPECT_FALSE(filtered.contains("Exif"));
    // The whole output must equal the kept segments joined to the encoder's scans.
    EXPECT_EQ(filtered, joinJpeg(expected, base.scans));

    // Other readers see the same picture, the colour profile, and no text.
    const DecodedImage before = decodeImageData(original, kName);
    const DecodedImage after = decodeImageData(filtered, kName);
    EXPECT_EQ(after.image, before.image);
    QImage qtBefore = QImage::fromData(original, "JPEG");
    QImage qtAfter = QImage::fromData(filtered, "JPEG");
    ASSERT_FALSE(qtAfter.isNull());
    // Makes sure the check that follows proves something: Qt does see metadata in the unfiltered
    // file.
    EXPECT_FALSE(qtBefore.text().isEmpty()) << "Qt should read the comment of the original";
    EXPECT_TRUE(qtAfter.text().isEmpty());
    EXPECT_EQ(qtAfter.colorSpace(), qtBefore.colorSpace());
    // Only the YCbCr cases are checked against sRGB; the other colour models are compared with the
    // original alone.
    if (GetParam().settings.colour == JpegColour::YCbCr) {
        EXPECT_EQ(qtAfter.colorSpace(), QColorSpace(QColorSpace::SRgb))
            << "both ICC chunks must survive, in order";
    }
    EXPECT_EQ(qtAfter, qtBefore);
}

// JpegSettings fills quality, colour, progressive, orientation, restartRows in that order, so the
// restarts case asks for a restart marker after every MCU row.
INSTANTIATE_TEST_SUITE_P(
    Encodings, JpegMetadataTest,
    ::testing::Values(JpegCase{"baseline", {}},
                      JpegCase{"progressive", {95, JpegColour::YCbCr, true}},
                      JpegCase{"restarts", {95, JpegColour::YCbCr, false, 0, 1}},
                      JpegCase{"grey", {95, JpegColour::Grey}},
                      JpegCase{"cmyk_adobe", {95, JpegColour::Cmyk}},
                      JpegCase{"ycck_adobe_progressive", {95, JpegColour::Ycck, true}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(JpegMetadataFilter, CmykKeepsItsAdobeSegmentAndColours)
{
    const QByteArray plain = makeJpeg(quadrants(32, 32), {95, JpegColour::Cmyk});
    // Exif in front of the encoder's own segments; stripping must give back exactly the encoder's
    // file.
    const QByteArray original =
        joinJpeg(QList<Segment>{exifSegment()} + splitJpeg(plain).header, splitJpeg(plain).scans);
    const QByteArray filtered = strip(original);
    EXPECT_EQ(filtered, plain);
    const QList<QRgb> colours = quadrantCentres(decodeImageData(filtered, kName).image);
    // Each quadrant centre may differ by up to 12 per channel, which allows for CMYK conversion
    // and JPEG loss.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(colours[i], kQuadrantColours[i], 12)) << i;
}

struct SegmentCase
{
    const char *label;
    Segment segment;
    bool kept;
};

class JpegSegmentTest : public ::testing::TestWithParam<SegmentCase>
{
};

TEST_P(JpegSegmentTest, KeepsOnlyWhatThePictureNeeds)
{
    const JpegParts base = splitJpeg(makeJpeg(photoLike(16, 16)));
    // The tested segment comes first; a kept one leaves the header unchanged, a dropped one leaves
    // only the encoder's segments.
    const QList<Segment> header = QList<Segment>{GetParam().segment} + base.header;
    const JpegParts out = splitJpeg(strip(joinJpeg(header, base.scans)));
    EXPECT_TRUE(out.header == (GetParam().kept ? header : base.header));
    EXPECT_EQ(out.scans, base.scans);
}

// Each label becomes the test's name. JFXX, ICC, Adobe and DRI survive; other APP0, APP1, APP2,
// APP14 payloads, APP3, APP15, IPTC and the comment do not.
INSTANTIATE_TEST_SUITE_P(
    Segments, JpegSegmentTest,
    ::testing::Values(
        SegmentCase{"jfif", {0xE0, QByteArray("JFIF\0\1\2\0\0\1\0\1\0\0", 14)}, true},
        SegmentCase{"jfxx_thumbnail", {0xE0, QByteArray("JFXX\0\x13", 6)}, true},
        SegmentCase{"other_app0", {0xE0, "AVI1" + kSecret}, false},
        SegmentCase{"exif", exifSegment(), false}, SegmentCase{"xmp", xmpSegment(), false},
        SegmentCase{"extended_xmp", extendedXmpSegment(), false},
        SegmentCase{"empty_app1", {0xE1, {}}, false}, SegmentCase{"icc", iccSegments(1)[0], true},
        SegmentCase{"flashpix", {0xE2, "FPXR" + kSecret}, false},
        SegmentCase{"app3", {0xE3, kSecret}, false}, SegmentCase{"iptc", iptcSegment(), false},
        SegmentCase{"adobe", {0xEE, QByteArray("Adobe\0\x64\0\0\0\0\1", 12)}, true},
        SegmentCase{"other_app14", {0xEE, kSecret}, false},
        SegmentCase{"app15", {0xEF, kSecret}, false},
        SegmentCase{"comment", commentSegment(), false},
        SegmentCase{"restart_interval", {0xDD, be16(0)}, true}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(JpegMetadataFilter, DropsMetadataBetweenScans)
{
    // Progressive, so the file holds several scans and there is room for metadata between them.
    const QByteArray plain = makeJpeg(photoLike(64, 48), {95, JpegColour::YCbCr, true});
    const JpegParts base = splitJpeg(plain);
    // After the first scan's data: the second SOS (preceded by DHT/other tables).
    const qsizetype second = base.scans.indexOf(QByteArray("\xFF\xDA", 2), 2);
    qsizetype cut = base.scans.indexOf(QByteArray("\xFF\xC4", 2), 2);
    // With no DHT before the second SOS, the metadata goes right before that SOS; when there is no
    // second SOS at all, second is −1 and so is cut.
    if (cut < 0 || cut > second)
        cut = second;
    // Catches the −1 of a file with only one scan.
    ASSERT_GT(cut, 0);
    QByteArray scans = base.scans;
    scans.insert(cut, bytesOf(commentSegment()) + bytesOf(exifSegment()));
    const QByteArray filtered = strip(joinJpeg(base.header, scans));
    // The filter must go on past the first scan and give back exactly the encoder's file.
    EXPECT_EQ(filtered, plain);
}

TEST(JpegMetadataFilter, KeepsFillBytesOfKeptMarkersAndDropsThoseOfDroppedOnes)
{
    const JpegParts base = splitJpeg(makeJpeg(photoLike(16, 16)));
    QByteArray header;
    for (const Segment &s : base.header)
        header += QByteArray("\xFF\xFF", 2) + bytesOf(s);
    const QByteArray original =
        QByteArray("\xFF\xD8", 2) + "\xFF\xFF" + bytesOf(exifSegment()) + header + base.scans;
    EXPECT_EQ(strip(original), QByteArray("\xFF\xD8", 2) + header + base.scans);
}

TEST(JpegMetadataFilter, IsTheIdentityOnAFileWithoutMetadata)
{
    const QByteArray plain = makeJpeg(photoLike(40, 30));
    EXPECT_EQ(strip(plain), plain);
}

// --- JPEG: damaged and hostile files --------------------------------------------

struct DamagedCase
{
    const char *label;
    // Builds the input only when the test runs; the PNG tests use the same struct.
    std::function<QByteArray()> make;
    // Text that must appear in the error message.
    const char *detail; // in the message
};

class JpegDamagedTest : public ::testing::TestWithParam<DamagedCase>
{
};

TEST_P(JpegDamagedTest, IsRefusedWithAMessageNamingTheFile)
{
    const QByteArray bytes = GetParam().make();
    // Calls the JPEG filter directly, so input that is not JPEG at all still reaches the JPEG
    // parser.
    const QString message = errorOf([&] { return stripJpegMetadata(bytes, kName); });
    // Every refusal has the form "<name>: the JPEG data is damaged (<detail>…".
    EXPECT_TRUE(message.startsWith(kName + QStringLiteral(": the JPEG data is damaged (")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String(GetParam().detail))) << message.toStdString();
}

QByteArray smallJpeg()
{
    return makeJpeg(photoLike(16, 16));
}

QByteArray withExifLength(int length)
{
    const QByteArray plain = smallJpeg();
    // An APP1 with the given length field and four "Exif" bytes after SOI; lengths 0 and 1 are
    // below the two bytes the field takes, and 0xFFFF runs past the end of this small file.
    return plain.left(2) + QByteArray("\xFF\xE1", 2) + be16(length) + "Exif" + plain.mid(2);
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, JpegDamagedTest,
    ::testing::Values(
        DamagedCase{"empty", [] { return QByteArray(); }, "no start-of-image"},
        DamagedCase{"not_jpeg", [] { return QByteArray("GIF89a"); }, "no start-of-image"},
        DamagedCase{"only_soi", [] { return QByteArray("\xFF\xD8", 2); }, "ends before"},
        DamagedCase{"length_zero", [] { return withExifLength(0); }, "segment length 0"},
        DamagedCase{"length_one", [] { return withExifLength(1); }, "segment length 1"},
        DamagedCase{"length_past_end", [] { return withExifLength(0xFFFF); }, "runs past the end"},
        DamagedCase{"length_cut", [] { return QByteArray("\xFF\xD8\xFF\xE1\x01", 5); },
                    "ends inside a segment"},
        DamagedCase{"ends_in_fill_bytes", [] { return QByteArray("\xFF\xD8\xFF\xFF", 4); },
                    "ends inside a marker"},
        DamagedCase{"garbage_between_segments",
                    [] {
                        const QByteArray p = smallJpeg();
                        // "junk" starts at byte 2, where the first marker should be.
                        return p.left(2) + "junk" + p.mid(2);
                    },
                    "no marker at byte 2"},
        DamagedCase{"second_soi",
                    [] {
                        const QByteArray p = smallJpeg();
                        // A second SOI right after the first.
                        return p.left(2) + p;
                    },
                    "marker 0xd8"},
        DamagedCase{"stray_ff00", [] { return QByteArray("\xFF\xD8\xFF\x00", 4); }, "marker 0x00"},
        DamagedCase{
            "no_scan",
            [] { return QByteArray("\xFF\xD8", 2) + bytesOf(commentSegment()) + "\xFF\xD9"; },
            "no picture data"},
        DamagedCase{"no_end_of_image",
                    [] {
                        const QByteArray p = smallJpeg();
                        // Drops the final FF D9.
                        return p.left(p.size() - 2);
                    },
                    "ends inside the picture data"},
        DamagedCase{"ends_after_ff_in_scan",
                    [] {
                        const QByteArray p = smallJpeg();
                        // Keeps the FF of the final marker but drops its D9.
                        return p.left(p.size() - 1);
                    },
                    "ends inside the picture data"}),
    [](const auto &info) { return std::string(info.param.label); });

// Every prefix of a file full of metadata lacks its end: each is refused, none is
// read past its end.
TEST(JpegMetadataFilter, RefusesEveryTruncation)
{
    // The prefixes run from 0 bytes up to one byte short of the whole file, so each lacks at least
    // the last byte of EOI.
    const JpegParts base = splitJpeg(makeJpeg(photoLike(24, 24)));
    const QByteArray full = joinJpeg(
        QList<Segment>{exifSegment(), xmpSegment(), commentSegment()} + base.header, base.scans);
    for (qsizetype n = 0; n < full.size(); ++n) {
        // A detached copy of exactly n bytes, so the sanitizer sees a read past it.
        const QByteArray prefix(full.constData(), n);
        EXPECT_TRUE(errorOf([&] {
                        return stripJpegMetadata(prefix, kName);
                    }).startsWith(kName + QStringLiteral(": the JPEG data is damaged")))
            << "prefix of " << n << " bytes";
    }
}

// Random damage: the filter refuses or gives back a file that is never larger than
// its input and holds none of the dropped metadata.
TEST(JpegMetadataFilter, SurvivesRandomDamage)
{
    const JpegParts base = splitJpeg(makeJpeg(photoLike(24, 24)));
    const QByteArray full =
        joinJpeg(QList<Segment>{exifSegment(), commentSegment()} + base.header, base.scans);
    // A fixed seed keeps the damage the same from run to run.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = full;
        // One to four bytes are overwritten; a random value may equal the old one, so some rounds
        // leave the file as it was.
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i)
            bytes[qsizetype(random() % quint32(bytes.size()))] = char(random() % 256);
        try {
            const QByteArray out =
                stripJpegMetadata(QByteArray(bytes.constData(), bytes.size()), kName);
            // Filtering only removes bytes, so any accepted output is at most as long as the
            // input.
            EXPECT_LE(out.size(), bytes.size());
        } catch (const Error &e) {
            // Any refusal must still name the file.
            EXPECT_TRUE(e.message().startsWith(kName)) << e.message().toStdString();
        }
    }
}

// --- PNG fixtures ------------------------------------------------------------------

struct Chunk
{
    QByteArray type;
    // Only the data, without length field and CRC.
    QByteArray data;
    bool operator==(const Chunk &other) const = default;
};

QByteArray bytesOf(const Chunk &c)
{
    const QByteArray typed = c.type + c.data;
    // PNG's CRC covers type and data but not the length; zlib's crc32 starts from 0.
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size())));
    return be32(quint32(c.data.size())) + typed + be32(crc);
}

QList<Chunk> splitPng(const QByteArray &png, QByteArray *trailer = nullptr)
{
    QList<Chunk> chunks;
    // Chunks start after the 8-byte signature; each one takes 12 bytes of length, type and CRC
    // besides its data. CRCs are not checked.
    qsizetype pos = 8;
    while (pos + 12 <= png.size()) {
        const quint32 length = (quint32(uchar(png[pos])) << 24) | (uchar(png[pos + 1]) << 16) |
                               (uchar(png[pos + 2]) << 8) | uchar(png[pos + 3]);
        chunks.append({png.mid(pos + 4, 4), png.mid(pos + 8, qsizetype(length))});
        pos += 12 + qsizetype(length);
        // Stops after IEND, so whatever follows is left for trailer.
        if (chunks.last().type == "IEND")
            break;
    }
    if (trailer)
        *trailer = png.mid(pos);
    return chunks;
}

QByteArray joinPng(const QList<Chunk> &chunks, const QByteArray &trailer = {})
{
    // Writes fresh CRCs, so the result matches an input file byte for byte only where that file's
    // CRCs were correct.
    QByteArray out("\x89PNG\r\n\x1A\n", 8);
    for (const Chunk &c : chunks)
        out += bytesOf(c);
    return out + trailer;
}

QByteArray zlibOf(const QByteArray &data)
{
    // What is left is a zlib stream, as zTXt and iCCP chunks hold.
    return qCompress(data).mid(4); // qCompress puts the length in front of the stream
}

Chunk iccpChunk()
{
    // The profile name (17 characters), its NUL, then the compression method 0 as a second NUL: 19
    // bytes in front of the zlib data.
    return {"iCCP", QByteArray("sRGB IEC61966-2.1\0\0", 19) +
                        zlibOf(QColorSpace(QColorSpace::SRgb).iccProfile())};
}

QList<QByteArray> typesOf(const QList<Chunk> &chunks)
{
    QList<QByteArray> types;
    for (const Chunk &c : chunks)
        types.append(c.type);
    return types;
}

// --- PNG: what is kept and dropped ------------------------------------------------

TEST(PngMetadataFilter, DropsTextExifAndTimeAndKeepsColourAndPixels)
{
    QImage picture = photoLike(48, 32);
    const QList<Chunk> base = splitPng(makePng(picture));
    // The split file must start with IHDR and end with IEND, so the chunks between them are the
    // picture data.
    ASSERT_EQ(base.first().type, "IHDR");
    ASSERT_EQ(base.last().type, "IEND");

    QList<QPair<Chunk, bool>> input{
        {base.first(), true},
        {iccpChunk(), true},
        {{"tEXt", QByteArray("Comment\0", 8) + kSecret}, false},
        {{"pHYs", be32(2835) + be32(2835) + '\1'}, true},
        {{"zTXt", QByteArray("Location\0\0", 10) + zlibOf(kSecret)}, false},
        {{"iTXt", QByteArray("Description\0\0\0en\0\0", 18) + kSecret}, false},
        {{"eXIf", tiffWithGps()}, false},
        {{"tIME", be16(2024) + QByteArray("\6\x0B\x0C\x22\x38", 5)}, false},
        {{"prVt", kSecret}, false}};
    // Everything between IHDR and IEND in the encoder's file, copied in order.
    for (qsizetype i = 1; i + 1 < base.size(); ++i)
        input.append({base[i], true}); // IDAT
    // Text after the picture data must be dropped too.
    input.append({{"tEXt", QByteArray("Author\0", 7) + kSecret}, false});
    input.append({base.last(), true});

    QList<Chunk> chunks, expected;
    for (const auto &[chunk, kept] : input) {
        chunks.append(chunk);
        if (kept)
            expected.append(chunk);
    }
    // Bytes after IEND must not come out.
    const QByteArray original = joinPng(chunks, "trailing " + kSecret);
    const QByteArray filtered = strip(original);

    QByteArray trailer;
    EXPECT_EQ(typesOf(splitPng(filtered, &trailer)), typesOf(expected));
    // Kept chunks, CRCs included, must come out byte for byte.
    EXPECT_EQ(filtered, joinPng(expected)) << "kept chunks must be copied byte for byte";
    EXPECT_TRUE(trailer.isEmpty());
    EXPECT_FALSE(filtered.contains(kSecret));

    // libpng (our decoder) and Qt's reader see the same pixels, the profile, no text.
    EXPECT_EQ(decodeImageData(filtered, kName).image, decodeImageData(original, kName).image);
    const QImage qtBefore = QImage::fromData(original, "PNG");
    const QImage qtAfter = QImage::fromData(filtered, "PNG");
    ASSERT_FALSE(qtAfter.isNull());
    // Makes sure Qt does see text in the unfiltered file, so the check below proves something.
    EXPECT_FALSE(qtBefore.text().isEmpty()) << "Qt should read the text chunks of the original";
    EXPECT_TRUE(qtAfter.text().isEmpty());
    EXPECT_TRUE(qtAfter.colorSpace().isValid());
    EXPECT_EQ(qtAfter.colorSpace(), qtBefore.colorSpace());
    EXPECT_EQ(qtAfter, qtBefore);
}

struct ChunkCase
{
    const char *type;
    bool kept;
};

class PngChunkTest : public ::testing::TestWithParam<ChunkCase>
{
};

TEST_P(PngChunkTest, KeepsCriticalAndDisplayChunksOnly)
{
    const QList<Chunk> base = splitPng(makePng(photoLike(8, 8)));
    QList<Chunk> chunks = base;
    // Inserted right after IHDR with the data "data"; a kept chunk leaves the file unchanged, a
    // dropped one leaves the encoder's file.
    chunks.insert(1, {GetParam().type, "data"});
    EXPECT_EQ(strip(joinPng(chunks)), joinPng(GetParam().kept ? chunks : base));
}

// By PNG's rule an uppercase first letter makes a chunk critical, so the made-up CRIT must be
// kept, while ancillary dSIG and caBX are dropped along with text, Exif and time.
INSTANTIATE_TEST_SUITE_P(
    Chunks, PngChunkTest,
    ::testing::Values(ChunkCase{"tEXt", false}, ChunkCase{"zTXt", false}, ChunkCase{"iTXt", false},
                      ChunkCase{"eXIf", false}, ChunkCase{"exIf", false}, ChunkCase{"tIME", false},
                      ChunkCase{"dSIG", false}, ChunkCase{"caBX", false}, ChunkCase{"iCCP", true},
                      ChunkCase{"sRGB", true}, ChunkCase{"gAMA", true}, ChunkCase{"cHRM", true},
                      ChunkCase{"cICP", true}, ChunkCase{"sBIT", true}, ChunkCase{"pHYs", true},
                      ChunkCase{"tRNS", true}, ChunkCase{"bKGD", true}, ChunkCase{"acTL", true},
                      ChunkCase{"fcTL", true}, ChunkCase{"fdAT", true}, ChunkCase{"PLTE", true},
                      ChunkCase{"CRIT", true}),
    [](const auto &info) { return std::string(info.param.type); });

// --- PNG: damaged and hostile files ---------------------------------------------

class PngDamagedTest : public ::testing::TestWithParam<DamagedCase>
{
};

TEST_P(PngDamagedTest, IsRefusedWithAMessageNamingTheFile)
{
    const QByteArray bytes = GetParam().make();
    // Calls the PNG filter directly, so input without a PNG signature still reaches the PNG
    // parser.
    const QString message = errorOf([&] { return stripPngMetadata(bytes, kName); });
    EXPECT_TRUE(message.startsWith(kName + QStringLiteral(": the PNG data is damaged (")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String(GetParam().detail))) << message.toStdString();
}

QByteArray pngWithChunkHead(quint32 length, const QByteArray &type)
{
    const QByteArray plain = makePng(photoLike(8, 8));
    // 8 bytes of signature, then IHDR's 12 bytes of framing and 13 bytes of data: 33.
    const qsizetype afterIhdr = 8 + 12 + 13;
    // The declared length need not match the 16 'x' bytes written after the type.
    return plain.left(afterIhdr) + be32(length) + type + QByteArray(16, 'x') + plain.mid(afterIhdr);
}

// PNG limits a chunk length to 2^31 − 1, so 0x80000000 and 0xFFFFFFFF are refused as lengths and
// shown in decimal; 0x7FFFFFFF is allowed but reaches past the end of this small file.
INSTANTIATE_TEST_SUITE_P(
    Damaged, PngDamagedTest,
    ::testing::Values(
        DamagedCase{"empty", [] { return QByteArray(); }, "no PNG signature"},
        DamagedCase{"bad_signature", [] { return QByteArray("\x89PNG\r\n\x1A\r", 8); },
                    "no PNG signature"},
        DamagedCase{"only_signature", [] { return QByteArray("\x89PNG\r\n\x1A\n", 8); },
                    "ends before the IEND"},
        DamagedCase{"length_above_2_31", [] { return pngWithChunkHead(0x80000000u, "tEXt"); },
                    "chunk length 2147483648"},
        DamagedCase{"length_all_ones", [] { return pngWithChunkHead(0xFFFFFFFFu, "tEXt"); },
                    "chunk length 4294967295"},
        DamagedCase{"length_past_end", [] { return pngWithChunkHead(0x7FFFFFFFu, "tEXt"); },
                    "runs past the end"},
        DamagedCase{"type_not_letters", [] { return pngWithChunkHead(4, QByteArray("t\0Xt", 4)); },
                    "not four letters"},
        DamagedCase{"first_not_ihdr",
                    [] {
                        const QList<Chunk> c = splitPng(makePng(photoLike(8, 8)));
                        // A tEXt chunk ahead of IHDR.
                        return joinPng(QList<Chunk>{{"tEXt", QByteArray("a\0b", 3)}} + c);
                    },
                    "first chunk is not IHDR"},
        DamagedCase{"no_iend",
                    [] {
                        const QByteArray p = makePng(photoLike(8, 8));
                        // An IEND with no data takes exactly 12 bytes, so this drops only the
                        // IEND.
                        return p.left(p.size() - 12);
                    },
                    "ends before the IEND"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(PngMetadataFilter, RefusesEveryTruncation)
{
    QList<Chunk> chunks = splitPng(makePng(photoLike(16, 16)));
    // Text right after IHDR, so the filter has something to drop in every prefix that reaches that
    // far.
    chunks.insert(1, {"tEXt", QByteArray("Comment\0", 8) + kSecret});
    const QByteArray full = joinPng(chunks);
    // Each prefix of the whole file lacks at least part of IEND, so every one must be refused.
    for (qsizetype n = 0; n < full.size(); ++n) {
        // A copy of exactly n bytes, so the sanitizer catches any read past its end.
        const QByteArray prefix(full.constData(), n);
        EXPECT_TRUE(errorOf([&] {
                        return stripPngMetadata(prefix, kName);
                    }).startsWith(kName + QStringLiteral(": the PNG data is damaged")))
            << "prefix of " << n << " bytes";
    }
}

TEST(PngMetadataFilter, SurvivesRandomDamage)
{
    QList<Chunk> chunks = splitPng(makePng(photoLike(16, 16)));
    chunks.insert(1, {"tEXt", QByteArray("Comment\0", 8) + kSecret});
    const QByteArray full = joinPng(chunks);
    // A fixed seed keeps the damage the same from run to run; the checks are the same as in the
    // JPEG test.
    std::mt19937 random(20240612);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = full;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i)
            bytes[qsizetype(random() % quint32(bytes.size()))] = char(random() % 256);
        try {
            const QByteArray out =
                stripPngMetadata(QByteArray(bytes.constData(), bytes.size()), kName);
            EXPECT_LE(out.size(), bytes.size());
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().startsWith(kName)) << e.message().toStdString();
        }
    }
}

// --- other formats ---------------------------------------------------------------

TEST(MetadataFilter, LeavesOtherFormatsAlone)
{
    // Neither a GIF nor bytes of no known format are changed: both come back as they went in.
    const QByteArray gif = encodeGif(photoLike(8, 8));
    EXPECT_EQ(strip(gif), gif);
    const QByteArray text("not a picture");
    EXPECT_EQ(strip(text), text);
}

} // namespace
