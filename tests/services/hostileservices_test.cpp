// Services files made the way an attacker would make them. Each is refused with a
// message naming the file, before the decoder holds more than the bounds of
// serviceslimits.h; tests/cli checks the memory a refusal takes.
#include "archive.h"
#include "encryption.h"
#include "error.h"
#include "serviceslimits.h"
#include "testenv.h"
#include "uploadservices.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

using namespace lumenbox;

namespace {

constexpr qsizetype kMiB = 1 << 20;

QByteArray le32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// A zlib stream of `size` zero bytes, deflated piece by piece so that the test
// never holds the inflated data.
QByteArray zlibOfZeros(qsizetype size)
{
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    static const QByteArray zeros(kMiB, '\0');
    QByteArray out;
    char buffer[64 << 10];
    for (qsizetype left = size;;) {
        const qsizetype piece = std::min(left, kMiB);
        left -= piece;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        zs.avail_in = uInt(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
        if (left == 0)
            break;
    }
    deflateEnd(&zs);
    return out;
}

// A compressed, unencrypted container claiming `claimed` bytes of archive.
QByteArray compressedContainer(quint32 claimed, const QByteArray &stream)
{
    return QByteArray("BINARYSTREAM") + le32(1) + le32(claimed) + stream;
}

// The archive with its one entry's uncompressed size rewritten in the local
// header and in the central directory, as a forger would.
QByteArray declaringSize(QByteArray zip, quint32 size)
{
    const qsizetype local = zip.indexOf("PK\3\4");
    const qsizetype central = zip.indexOf("PK\1\2");
    EXPECT_TRUE(local >= 0 && central >= 0);
    zip.replace(local + 22, 4, le32(size));
    zip.replace(central + 24, 4, le32(size));
    return zip;
}

QByteArray archiveOf(const QByteArray &document)
{
    return MakeArchive(QStringLiteral("services.xml"), document);
}

QByteArray manyElements(qsizetype count)
{
    QByteArray doc = "<Lumenbox><Services>";
    for (qsizetype i = 0; i < count; ++i)
        doc += "<x/>";
    return doc + "</Services></Lumenbox>";
}

QByteArray laughs()
{
    QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE Lumenbox [<!ENTITY a0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            doc += "&a" + QByteArray::number(i - 1) + ";";
        doc += "\">";
    }
    return doc + "]><Lumenbox><Services><service URL=\"&a9;\"/></Services></Lumenbox>";
}

struct HostileCase
{
    const char *name;
    std::function<QByteArray()> file;
    QString message; // after "<path>: "
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileServicesFile : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileServicesFile, IsRefusedNamingTheFile)
{
    test::TestHome home;
    const QString path = home.path() + QStringLiteral("/services.enc");
    test::writeFile(path, GetParam().file());
    try {
        TUploadServices services(path);
        FAIL() << "accepted";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), path + QStringLiteral(": ") + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, HostileServicesFile,
    ::testing::Values(
        HostileCase{"ZlibBombClaimingItsSize",
                    [] { return compressedContainer(100 * kMiB, zlibOfZeros(100 * kMiB)); },
                    QStringLiteral("the compressed data claims 104857600 bytes, more than a "
                                   "services file can hold")},
        HostileCase{"FileLargerThanAServicesFile",
                    [] { return QByteArray(kMaxServicesFile + 1, 'z'); },
                    QStringLiteral("the file is larger than the 9437184 bytes a services file "
                                   "may hold")},
        HostileCase{"EntryLargerThanTheDocumentBound",
                    [] { return archiveOf(QByteArray(kMaxServicesDocument + 1, ' ')); },
                    QStringLiteral("the services document is larger than 8388608 bytes")},
        HostileCase{"EntryDeclaringMoreThanTheBound",
                    [] { return declaringSize(archiveOf(QByteArray(1000, ' ')), 200 * kMiB); },
                    QStringLiteral("the services document is larger than 8388608 bytes")},
        HostileCase{"EntryInflatingFarBeyondWhatItDeclares",
                    [] { return declaringSize(archiveOf(QByteArray(64 * kMiB, '\0')), 100); },
                    QStringLiteral("the first archive entry holds more than the 100 bytes it "
                                   "declares")},
        HostileCase{"DocumentOfTooManyNodes",
                    [] { return archiveOf(manyElements(kMaxServicesNodes)); },
                    QStringLiteral("the document has more than 200000 nodes")},
        HostileCase{"EntityExpansion", [] { return archiveOf(laughs()); },
                    QStringLiteral("line 1: entity declarations are not allowed")}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return info.param.name; });

TEST(ServicesBounds, ZlibBombInflatesNoFurtherThanItsClaim)
{
    // A claim within the bound over a stream that inflates to 64 MiB yields the
    // claimed bytes and no more.
    const QByteArray archive =
        TEncryption().Decode(compressedContainer(quint32(kMaxServicesFile), zlibOfZeros(64 * kMiB)),
                             QStringLiteral("s.enc"));
    EXPECT_EQ(archive.size(), kMaxServicesFile);
}

TEST(ServicesBounds, BoundsAdmitWhatLiesExactlyOnThem)
{
    EXPECT_EQ(ReadFirstArchiveEntry(archiveOf(QByteArray(kMaxServicesDocument, ' ')),
                                    QStringLiteral("s.enc"))
                  .size(),
              kMaxServicesDocument);
    // Root, Services and the elements inside: exactly the node bound.
    const TUploadServices services = TUploadServices::fromDocument(
        manyElements(kMaxServicesNodes - 2), QStringLiteral("services.xml"));
    EXPECT_TRUE(services.ServicesList().isEmpty());
    EXPECT_THROW(TUploadServices::fromDocument(QByteArray(kMaxServicesDocument + 1, ' '),
                                               QStringLiteral("services.xml")),
                 Error);
}

} // namespace
