/*
 * Exercises TEncryption's container format as the tests build it. The 12-byte "BINARYSTREAM" magic
 * is followed by a little-endian flags word. Flag value 1 adds a 4-byte claimed length before a
 * zlib stream, and flag value 2 adds a 4-byte cipher method before the data. Round trips cover
 * each method with and without compression, the chaining of ciphertext between blocks, fixtures
 * from another encoder, containers passed through as they are, exact error messages, the key
 * setting, and randomly damaged input.
 */
#include "archive.h"
#include "encryption.h"
#include "error.h"
#include "servicesfile.h"
#include "settingsstore.h"
#include "testenv.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace lumenbox;

namespace {

const QString kFixtures = QStringLiteral(LUMENBOX_SOURCE_DIR "/tests/fixtures/services/");

// Writes v least significant byte first, bits 8i to 8i+7 into byte i: 259 becomes bytes 03 01 00
// 00.
QByteArray le32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

QByteArray header(quint32 flags)
{
    return QByteArray("BINARYSTREAM") + le32(flags);
}

// The claimed length is written independently of the data, so tests can claim more or fewer bytes
// than the stream holds. compressBound gives the worst-case size, and the buffer is then cut to
// what compress produced.
QByteArray zlibPayload(const QByteArray &data, quint32 claimed)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size,
             reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()));
    out.truncate(qsizetype(size));
    return le32(claimed) + out;
}

// The value (i·131 + 7) repeats every 256 bytes; XOR with i >> 8 changes each 256-byte run so that
// runs differ.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + 7) ^ (i >> 8));
    return data;
}

// Returns the Decode error for source "services.enc", or "<no error>".
QString decodeError(const QByteArray &container)
{
    try {
        TEncryption().Decode(container, QStringLiteral("services.enc"));
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

struct RoundTripCase
{
    int method;
    bool compress;
};
class EncryptionRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{};
TEST_P(EncryptionRoundTrip, DecodeUndoesEncodeForEveryLength)
{
    const auto &c = GetParam();
    TEncryption encryption;
    encryption.CipherMethod = c.method;
    // Lengths around the block sizes (8, 16) and the 4096-byte pieces.
    for (const int size : {1, 7, 8, 9, 15, 16, 17, 31, 4095, 4096, 4097, 8200, 10000}) {
        const QByteArray plain = pattern(size);
        const QByteArray container = encryption.Encode(plain, c.compress);
        ASSERT_TRUE(container.startsWith("BINARYSTREAM"));
        // An encrypted, uncompressed container is 12 magic + 4 flags + 4 method = 20 header bytes
        // plus exactly the plain length, and the ciphertext differs from the plain text.
        if (c.method != 0 && !c.compress) {
            EXPECT_EQ(container.size(), 20 + size) << "no padding";
            EXPECT_NE(container.mid(20), plain);
        }
        EXPECT_EQ(encryption.Decode(container, QStringLiteral("x")), plain)
            << "method " << c.method << " size " << size;
    }
}
// Method 0 means no cipher; 2, 3 and 4 are the ciphers under test.
INSTANTIATE_TEST_SUITE_P(Methods, EncryptionRoundTrip,
                         ::testing::Values(RoundTripCase{0, false}, RoundTripCase{0, true},
                                           RoundTripCase{2, false}, RoundTripCase{2, true},
                                           RoundTripCase{3, false}, RoundTripCase{3, true},
                                           RoundTripCase{4, false}, RoundTripCase{4, true}));

TEST(Encryption, ChainingFeedsCiphertextForward)
{
    // A changed ciphertext bit garbles its own block and flips the same bit in every
    // later block: the register carries the ciphertext forward.
    TEncryption encryption;
    encryption.CipherMethod = TEncryption::Twofish;
    const QByteArray plain = pattern(64);
    QByteArray container = encryption.Encode(plain, false);
    // 64 bytes form four 16-byte blocks. Flipping 0x10 in byte 3 of the first block should show up
    // in bytes 19, 35 and 51 of the output.
    container[20 + 3] = char(container[20 + 3] ^ 0x10);
    const QByteArray decoded = encryption.Decode(container, QStringLiteral("x"));
    EXPECT_NE(decoded.left(16), plain.left(16));
    QByteArray expected = plain;
    for (int block = 16; block < 64; block += 16)
        expected[block + 3] = char(expected[block + 3] ^ 0x10);
    EXPECT_EQ(decoded.mid(16), expected.mid(16));
}

TEST(Encryption, DecodesContainersOfAnIndependentEncoder)
{
    const QByteArray expected = test::readFile(kFixtures + QStringLiteral("known.xml"));
    ASSERT_FALSE(expected.isEmpty());
    // The fixtures cover methods 2 to 4 with and without compression, plus compression alone.
    // Reading them through ReadServicesDocument also unwraps the archive inside.
    for (const char *name : {"known-m2.enc", "known-m3.enc", "known-m4.enc", "known-m2-plain.enc",
                             "known-m3-plain.enc", "known-m4-plain.enc",
                             "known-compressed-only.enc"}) {
        EXPECT_EQ(ReadServicesDocument(kFixtures + QString::fromLatin1(name)), expected) << name;
    }
}

struct ContainerCase
{
    const char *name;
    QByteArray container;
    QByteArray expected;
};
class ContainerLayout : public ::testing::TestWithParam<ContainerCase>
{};
TEST_P(ContainerLayout, DecodesToTheArchive)
{
    EXPECT_EQ(TEncryption().Decode(GetParam().container, QStringLiteral("s")),
              GetParam().expected);
}
// Drops the 20-byte header from a container made with the default method, leaving only ciphertext.
// The Method259IsTwofish case puts it behind a header that names method 259.
static QByteArray twofishOf(const QByteArray &plain)
{
    TEncryption e;
    return e.Encode(plain, false).mid(20);
}
// A missing or lowercase magic, or a file shorter than the magic, is returned unchanged. Flags 0
// strip only the header. A claimed length of 5 cuts "hello archive" to "hello". Empty data after
// the header gives an empty result. The explicit length 17 keeps the embedded zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerLayout,
    ::testing::Values(
        ContainerCase{"NoMagic", QByteArray("PK\3\4whatever"), QByteArray("PK\3\4whatever")},
        ContainerCase{"ShortFile", QByteArray("BINARY"), QByteArray("BINARY")},
        ContainerCase{"MagicInOtherCase", QByteArray("binarystream\1\0\0\0x", 17),
                      QByteArray("binarystream\1\0\0\0x", 17)},
        ContainerCase{"Flags0", header(0) + "PK-archive", QByteArray("PK-archive")},
        ContainerCase{"Flags1Compressed", header(1) + zlibPayload("hello archive", 13),
                      QByteArray("hello archive")},
        ContainerCase{"LengthShorterThanStream", header(1) + zlibPayload("hello archive", 5),
                      QByteArray("hello")},
        ContainerCase{"Flags2Method0", header(2) + le32(0) + "payload", QByteArray("payload")},
        ContainerCase{"Method259IsTwofish", header(2) + le32(259) + twofishOf("thirty-seven bytes of plain text here"),
                      QByteArray("thirty-seven bytes of plain text here")},
        ContainerCase{"EmptyAfterHeader", header(3) + le32(3), QByteArray()},
        ContainerCase{"EmptyAfterFlags", header(1), QByteArray()},
        ContainerCase{"CompressedEmpty", header(1) + zlibPayload("", 0), QByteArray()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Encryption, RaisesTheDocumentedMessages)
{
    // These two messages carry no source name, unlike the rest.
    const QString badFlags = QStringLiteral("Invalid response type: Newer Brazil DataSnap Server?");
    const QString noCipher = QStringLiteral("OK, who forgot to create the cipher?");
    const struct
    {
        QByteArray container;
        QString message;
    } cases[] = {
        {header(4) + "x", badFlags},
        {header(0xFFFFFFFF) + "x", badFlags},
        {header(0x80000003) + le32(3) + "x", badFlags},
        {header(2) + le32(5) + "payload", noCipher},
        {header(2) + le32(255) + "payload", noCipher},
        {header(2) + le32(1) + "payload",
         QStringLiteral("services.enc: cipher method 1 (triple DES) is not supported")},
        {QByteArray("BINARYSTREAM\1\0"), QStringLiteral("services.enc: the header is truncated (no flags)")},
        {header(2) + "\3\0", QStringLiteral("services.enc: the header is truncated (no cipher method)")},
        {header(1) + "\5\0", QStringLiteral("services.enc: the compressed data has no length")},
        {header(1) + le32(10) + "not zlib at all",
         QStringLiteral("services.enc: the compressed data is damaged (incorrect header check)")},
        {header(1) + zlibPayload("short", 9),
         QStringLiteral("services.enc: the compressed data ends after 5 of 9 bytes")},
        {header(1) + zlibPayload("truncated stream", 16).left(12),
         QStringLiteral("services.enc: the compressed data ends after 5 of 16 bytes")},
        {header(1) + le32(0xFFFFFFF0) + "x",
         QStringLiteral("services.enc: the compressed data claims 4294967280 bytes, more than a "
                        "services file can hold")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeError(c.container), c.message) << c.container.toHex().toStdString();
}

TEST(Encryption, KeyComesFromTheSettingWithTheDefaultText)
{
    test::TestHome home;
    // The built-in key text is 63 characters long.
    EXPECT_EQ(TEncryption::DefaultKeyText().size(), 63);
    TEncryption standard;
    const QByteArray container = standard.Encode(pattern(100), false);
    EXPECT_EQ(TEncryption(TEncryption::DefaultKeyText()).Decode(container, QStringLiteral("x")),
              pattern(100));

    // With a 32-hex-digit key set, the default container no longer decodes to its plain text, yet
    // a Rijndael round trip under the new key still works.
    WriteOption(QStringLiteral("services_key"), QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    TEncryption other;
    EXPECT_NE(other.Decode(container, QStringLiteral("x")), pattern(100));
    other.CipherMethod = TEncryption::Rijndael;
    EXPECT_EQ(other.Decode(other.Encode(pattern(50), false), QStringLiteral("x")), pattern(50));

    WriteOption(QStringLiteral("services_key"), QStringLiteral("XYZ"));
    // A setting of "XYZ" makes decoding raise Error.
    EXPECT_THROW(TEncryption().Decode(container, QStringLiteral("x")), Error);
}

TEST(Encryption, DamagedContainersFailCleanly)
{
    // Every corruption of a real services file either decodes or raises Error; the
    // sanitizer build checks that none reads out of bounds.
    TEncryption encryption;
    const QByteArray good =
        encryption.Encode(MakeArchive(QStringLiteral("services.xml"), pattern(3000)), true);
    // A fixed seed makes every run apply the same corruptions.
    QRandomGenerator rng(20261212);
    for (int round = 0; round < 1500; ++round) {
        QByteArray bad = good;
        // Rounds rotate among truncating at a random point, flipping four random bits, and
        // inserting 0 to 39 pattern bytes at a random offset.
        switch (round % 3) {
        case 0:
            bad.truncate(rng.bounded(int(good.size())));
            break;
        case 1:
            for (int i = 0; i < 4; ++i) {
                const int at = rng.bounded(int(bad.size()));
                bad[at] = char(bad[at] ^ (1 << rng.bounded(8)));
            }
            break;
        default:
            bad.insert(rng.bounded(int(bad.size())), pattern(rng.bounded(40)));
        }
        // Only Error is caught, so any other exception or crash fails the test.
        try {
            const QByteArray archive = encryption.Decode(bad, QStringLiteral("s"));
            ReadFirstArchiveEntry(archive, QStringLiteral("s"));
        } catch (const Error &) {
        }
    }
}
