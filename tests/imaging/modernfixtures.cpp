/*
 * Builds the byte fixtures for the format tests and runs external converters. DICOM is assembled
 * from explicit-VR little-endian elements written by dicomElement. WMF is a placeable header, a
 * standard header and records written by wmfRecord. DNG goes through TiffWriter, which appends
 * data blocks and directories, patches offsets for out-of-line values, and takes its
 * first-directory offset last through setFirstDirectory. convertWithTool saves the image as in.png
 * in a temporary folder, runs the tool there and reads back the named output.
 */
#include "modernfixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace lumenbox::test {

namespace {

// Tools that take longer than this are taken as hung.
constexpr int kToolTimeoutMs = 60'000;


void dicomElement(QByteArray &out, quint16 group, quint16 element, const char *vr,
                  QByteArray value)
{
    if (value.size() % 2)
        value.append(std::strchr("UIOBOW", vr[0]) && vr[0] != 'O' ? '\0' : ' ');
    // Twelve bytes fit the long form; the short form uses only the first eight.
    char header[12];
    qToLittleEndian(group, header);
    qToLittleEndian(element, header + 2);
    std::memcpy(header + 4, vr, 2);
    // Only OB and OW take the long form: two zero bytes, then a 32-bit length at offset 8. Every
    // other VR has a 16-bit length at offset 6.
    const bool longForm = std::strcmp(vr, "OW") == 0 || std::strcmp(vr, "OB") == 0;
    if (longForm) {
        header[6] = header[7] = 0;
        qToLittleEndian(quint32(value.size()), header + 8);
        out.append(header, 12);
    } else {
        qToLittleEndian(quint16(value.size()), header + 6);
        out.append(header, 8);
    }
    out.append(value);
}

QByteArray us(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The record size counts 16-bit words: 3 for the size and function fields plus one per parameter.
// RECTANGLE's four parameters therefore give 7 words (14 bytes).
void wmfRecord(QByteArray &out, quint16 function, std::initializer_list<int> params)
{
    const quint32 words = 3 + quint32(params.size());
    char head[6];
    qToLittleEndian(words, head);
    qToLittleEndian(function, head + 4);
    out.append(head, 6);
    // The cast through qint16 keeps negative parameters as two's-complement words.
    for (const int p : params)
        out += us(quint16(qint16(p)));
}

// Assembles a little-endian TIFF in m_out. Its 8-byte header holds a zero first-directory offset
// until setFirstDirectory fills it.
class TiffWriter
{
public:
    struct Entry
    {
        quint16 tag;
        quint16 type; // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
        quint32 count;
        QByteArray value; // little-endian, count × size bytes
    };
    static Entry shorts(quint16 tag, std::initializer_list<int> values)
    {
        QByteArray b;
        for (const int v : values)
            b += us(quint16(v));
        return {tag, 3, quint32(values.size()), b};
    }
    static Entry longs(quint16 tag, std::initializer_list<quint32> values)
    {
        QByteArray b;
        for (const quint32 v : values) {
            char w[4];
            qToLittleEndian(v, w);
            b.append(w, 4);
        }
        return {tag, 4, quint32(values.size()), b};
    }
    static Entry bytes(quint16 tag, QByteArray values)
    {
        return {tag, 1, quint32(values.size()), values};
    }
    static Entry ascii(quint16 tag, const char *text)
    {
        const QByteArray b = QByteArray(text) + '\0';
        return {tag, 2, quint32(b.size()), b};
    }
    // Each numerator gets a denominator of 1. The caller picks type 5 (unsigned) or 10 (signed).
    static Entry rationals(quint16 tag, quint16 type, std::initializer_list<int> numerators)
    {
        QByteArray b;
        for (const int n : numerators) {
            char w[8];
            qToLittleEndian(qint32(n), w);
            qToLittleEndian(qint32(1), w + 4);
            b.append(w, 8);
        }
        return {tag, type, quint32(numerators.size()), b};
    }

    // Appends data; its offset.
    quint32 append(const QByteArray &data)
    {
        // Keeps every block at an even offset, so the returned offset can follow a padding byte.
        if (m_out.size() % 2)
            m_out.append('\0');
        const quint32 at = quint32(m_out.size());
        m_out += data;
        return at;
    }
    // Appends a directory (entries sorted by tag) whose next-directory link is 0.
    quint32 directory(QList<Entry> entries)
    {
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        // A directory is a 16-bit entry count, 12 bytes per entry (tag, type, count, value or
        // offset), then a 32-bit link.
        QByteArray ifd = us(quint16(entries.size()));
        QList<QPair<qsizetype, QByteArray>> outside;
        for (const Entry &e : entries) {
            ifd += us(e.tag) + us(e.type);
            char count[4];
            qToLittleEndian(e.count, count);
            ifd.append(count, 4);
            // Values of up to four bytes sit inline, zero-padded. Longer ones, such as shorts(258,
            // {8, 8, 8}) at 6 bytes, leave a placeholder whose position within ifd is remembered.
            if (e.value.size() <= 4) {
                ifd += e.value + QByteArray(4 - e.value.size(), '\0');
            } else {
                outside.append({ifd.size(), e.value});
                ifd += QByteArray(4, '\0');
            }
        }
        ifd += QByteArray(4, '\0');
        // The directory is appended first so its offset is known. Each long value is then appended
        // and its offset written into the placeholder at at + position.
        const quint32 at = append(ifd);
        for (const auto &[position, value] : outside)
            qToLittleEndian(append(value), m_out.data() + at + position);
        return at;
    }
    // Offset 4 of the header is the first-directory link. Call this once the directory exists.
    void setFirstDirectory(quint32 at) { qToLittleEndian(at, m_out.data() + 4); }
    QByteArray bytes() const { return m_out; }

private:
    QByteArray m_out = QByteArray("II*\0\0\0\0\0", 8);
};

} // namespace

QByteArray makeDicom(const DicomSettings &s)
{
    QByteArray meta;
    dicomElement(meta, 0x0002, 0x0001, "OB", QByteArray("\0\1", 2));
    dicomElement(meta, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.7");
    dicomElement(meta, 0x0002, 0x0003, "UI", "1.2.3.4");
    dicomElement(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    // The 128-byte zero preamble and "DICM" come before the meta group.
    QByteArray out(128, '\0');
    out += "DICM";
    // The group length (0002,0000) counts the meta elements that follow it. It is computed from
    // meta before meta is appended.
    QByteArray length(4, '\0');
    qToLittleEndian(quint32(meta.size()), length.data());
    dicomElement(out, 0x0002, 0x0000, "UL", length);
    out += meta;
    dicomElement(out, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    dicomElement(out, 0x0008, 0x0018, "UI", "1.2.3.4");
    dicomElement(out, 0x0028, 0x0002, "US", us(quint16(s.samples)));
    dicomElement(out, 0x0028, 0x0004, "CS", s.photometric);
    // Planar configuration is written only for three samples.
    if (s.samples == 3)
        dicomElement(out, 0x0028, 0x0006, "US", us(quint16(s.planar)));
    dicomElement(out, 0x0028, 0x0010, "US", us(quint16(s.height)));
    dicomElement(out, 0x0028, 0x0011, "US", us(quint16(s.width)));
    dicomElement(out, 0x0028, 0x0100, "US", us(quint16(s.bits)));
    dicomElement(out, 0x0028, 0x0101, "US", us(quint16(s.bits)));
    dicomElement(out, 0x0028, 0x0102, "US", us(quint16(s.bits - 1)));
    dicomElement(out, 0x0028, 0x0103, "US", us(s.isSigned ? 1 : 0));
    // window and rescale must each hold two values separated by a backslash, because both parts[0]
    // and parts[1] are read.
    if (s.window) {
        const QList<QByteArray> parts = QByteArray(s.window).split('\\');
        dicomElement(out, 0x0028, 0x1050, "DS", parts[0]);
        dicomElement(out, 0x0028, 0x1051, "DS", parts[1]);
    }
    if (s.rescale) {
        const QList<QByteArray> parts = QByteArray(s.rescale).split('\\');
        dicomElement(out, 0x0028, 0x1052, "DS", parts[0]);
        dicomElement(out, 0x0028, 0x1053, "DS", parts[1]);
    }
    // Pixel data is the last element and always uses the long form, so its 32-bit length sits in
    // the 4 bytes just before the pixel values.
    dicomElement(out, 0x7FE0, 0x0010, s.bits == 8 ? "OB" : "OW", s.pixels);
    return out;
}

QByteArray words(std::initializer_list<int> values)
{
    QByteArray out;
    // The cast through qint16 lets negative samples pass: -1000 becomes 0xFC18.
    for (const int v : values)
        out += us(quint16(qint16(v)));
    return out;
}

QByteArray makeWmf(int width, int height)
{
    QByteArray records;
    wmfRecord(records, 0x020B, {0, 0});                       // SETWINDOWORG
    // Parameters are given y first: extent height, then width.
    wmfRecord(records, 0x020C, {height, width});              // SETWINDOWEXT
    // Pen style 5 draws no outline. The pen becomes object 0.
    wmfRecord(records, 0x02FA, {5, 0, 0, 0, 0});              // CREATEPENINDIRECT, null
    wmfRecord(records, 0x012D, {0});                          // SELECTOBJECT
    // Solid brush. The colour words 0x00FF and 0x0000 put 0xFF in the low byte, which is red. The
    // brush becomes object 1.
    wmfRecord(records, 0x02FC, {0, 0x00FF, 0x0000, 0});       // CREATEBRUSHINDIRECT red
    wmfRecord(records, 0x012D, {1});
    // RECTANGLE parameters run bottom, right, top, left, so this rectangle covers x from 0 to
    // width / 2.
    wmfRecord(records, 0x041B, {height, width / 2, 0, 0});    // RECTANGLE
    // Deleting object 1 frees its slot, so the blue brush created next is selected as 1 again.
    wmfRecord(records, 0x01F0, {1});                          // DELETEOBJECT
    wmfRecord(records, 0x02FC, {0, 0x0000, 0x00FF, 0});       // blue
    wmfRecord(records, 0x012D, {1});
    wmfRecord(records, 0x041B, {height, width, 0, width / 2});
    wmfRecord(records, 0x0000, {});                           // EOF

    // The 22-byte placeable header: key, handle, bounding box right and bottom at 10 and 12, units
    // per inch at 14, checksum at 20.
    QByteArray placeable(22, '\0');
    qToLittleEndian(quint32(0x9AC6CDD7), placeable.data());
    qToLittleEndian(qint16(width), placeable.data() + 10);
    qToLittleEndian(qint16(height), placeable.data() + 12);
    qToLittleEndian(quint16(96), placeable.data() + 14);
    quint16 checksum = 0;
    // The checksum is the XOR of the first ten 16-bit words, bytes 0 to 19.
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<quint16>(placeable.constData() + 2 * i);
    qToLittleEndian(checksum, placeable.data() + 20);

    QByteArray header(18, '\0');
    qToLittleEndian(quint16(1), header.data());
    qToLittleEndian(quint16(9), header.data() + 2);
    qToLittleEndian(quint16(0x0300), header.data() + 4);
    // File size in words covers the 18-byte header and the records, but not the placeable header.
    qToLittleEndian(quint32((18 + records.size()) / 2), header.data() + 6);
    // Two objects (pen and brush). The largest record is 8 words: the pen's 3 + 5.
    qToLittleEndian(quint16(2), header.data() + 10);
    qToLittleEndian(quint32(8), header.data() + 12);
    return placeable + header + records;
}

QByteArray makeDng(const QImage &scene, const QImage &preview, int orientation)
{
    using W = TiffWriter;
    TiffWriter tiff;
    QByteArray mosaic;
    constexpr int kCfa[2][2] = {{0, 1}, {1, 2}}; // R G / G B
    for (int y = 0; y < scene.height(); ++y) {
        for (int x = 0; x < scene.width(); ++x) {
            const QRgb p = scene.pixel(x, y);
            const int channel[3] = {qRed(p), qGreen(p), qBlue(p)};
            // Each site keeps only the channel its CFA cell picks. Scaling by 16 maps 255 to 4080,
            // under the 12-bit white level of 4095.
            mosaic += us(quint16(channel[kCfa[y % 2][x % 2]] * 16)); // 12 bits
        }
    }
    const quint32 mosaicAt = tiff.append(mosaic);
    // The raw directory is written before the first one because the first directory's tag 330
    // needs its offset.
    const quint32 rawIfd = tiff.directory({
        W::longs(254, {0}),
        W::longs(256, {quint32(scene.width())}),
        W::longs(257, {quint32(scene.height())}),
        W::shorts(258, {16}),
        W::shorts(259, {1}),
        W::shorts(262, {32803}), // colour filter array
        W::longs(273, {mosaicAt}),
        W::shorts(277, {1}),
        W::longs(278, {quint32(scene.height())}),
        W::longs(279, {quint32(mosaic.size())}),
        W::shorts(284, {1}),
        W::shorts(33421, {2, 2}),
        W::bytes(33422, QByteArray("\0\1\1\2", 4)),
        W::longs(50717, {4095}), // white level
    });
    const QImage rgb = preview.convertToFormat(QImage::Format_RGB888);
    QByteArray previewBytes;
    for (int y = 0; y < rgb.height(); ++y)
        previewBytes.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    const quint32 previewAt = tiff.append(previewBytes);
    const quint32 first = tiff.directory({
        W::longs(254, {1}),
        W::longs(256, {quint32(rgb.width())}),
        W::longs(257, {quint32(rgb.height())}),
        W::shorts(258, {8, 8, 8}),
        W::shorts(259, {1}),
        W::shorts(262, {2}),
        W::ascii(271, "Lumenbox"),
        W::ascii(272, "Test Camera"),
        W::longs(273, {previewAt}),
        W::shorts(274, {orientation}),
        W::shorts(277, {3}),
        W::longs(278, {quint32(rgb.height())}),
        W::longs(279, {quint32(previewBytes.size())}),
        W::shorts(284, {1}),
        W::longs(330, {rawIfd}),
        W::bytes(50706, QByteArray("\1\4\0\0", 4)),
        W::ascii(50708, "Lumenbox Test Camera"),
        W::rationals(50721, 10, {1, 0, 0, 0, 1, 0, 0, 0, 1}),
        W::rationals(50728, 5, {1, 1, 1}),
    });
    // Set last, once the directory offset is known; until then the header points at offset 0.
    tiff.setFirstDirectory(first);
    return tiff.bytes();
}


QByteArray convertWithTool(const QImage &image, const QString &program,
                           const QStringList &arguments, const QString &output)
{
    // The folder and its files are removed when the function returns, so the output is read before
    // that.
    QTemporaryDir dir;
    if (!image.save(dir.filePath(QStringLiteral("in.png")), "PNG")) {
        ADD_FAILURE() << "cannot write the tool's input";
        return {};
    }
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Timing out, crashing and a non-zero exit code are all failures.
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAll().toStdString()
                      << process.errorString().toStdString();
        return {};
    }
    QFile file(dir.filePath(output));
    // A missing output file gives an empty result without adding a test failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace lumenbox::test
