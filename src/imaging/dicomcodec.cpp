// DICOM through GDCM: the first frame, windowed to 8 bits.
//
// Grey pictures go through the modality rescale (slope, intercept) and then the
// file's first window (centre, width) as DICOM defines the linear window; without a
// window the frame's own range is stretched, except for 8-bit pictures, which keep
// their values. MONOCHROME1 is inverted. Colour pictures (RGB, planar or not, and
// YBR_FULL) must have 8 bits per sample. The frame size is checked before GDCM
// decodes anything, and the whole pixel data (GDCM decodes every frame) is bounded.
// GDCM as packaged here stops the program on some damaged files (its assertions are
// on), so it runs in a child process.

#include "codecs_p.h"
#include "error.h"

#include <gdcmAttribute.h>
#include <gdcmImageReader.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <limits>
#include <streambuf>
#include <vector>

namespace lumenbox::imaging::detail {

namespace {

// GDCM decodes all frames at once: files whose pixel data would take more than this
// are refused (a 512 × 512 16-bit CT series of 2000 slices fits).
constexpr std::size_t kMaxPixelDataBytes = std::size_t(1) << 30;

// The file's bytes as a read-only stream, without a copy.
class MemoryBuffer : public std::streambuf
{
public:
    MemoryBuffer(const unsigned char *data, std::size_t size)
    {
        char *begin = const_cast<char *>(reinterpret_cast<const char *>(data));
        setg(begin, begin, begin + size);
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                     std::ios_base::openmode) override
    {
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : egptr() - eback();
        return seekpos(pos_type(base + offset), std::ios_base::in);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode) override
    {
        const off_type at = off_type(position);
        if (at < 0 || at > egptr() - eback())
            return pos_type(off_type(-1));
        setg(eback(), eback() + at, egptr());
        return position;
    }
};

void quietLibrary()
{
    static const bool done = [] {
        gdcm::Trace::SetDebug(false);
        gdcm::Trace::SetWarning(false);
        gdcm::Trace::SetError(false);
        return true;
    }();
    Q_UNUSED(done);
}

struct Window
{
    double centre = 0;
    double width = 0; // 0: none
};

Window firstWindow(const gdcm::DataSet &dataSet)
{
    Window window;
    const gdcm::Tag centreTag(0x0028, 0x1050);
    const gdcm::Tag widthTag(0x0028, 0x1051);
    if (!dataSet.FindDataElement(centreTag) || !dataSet.FindDataElement(widthTag))
        return window;
    gdcm::Attribute<0x0028, 0x1050> centre;
    gdcm::Attribute<0x0028, 0x1051> width;
    centre.SetFromDataElement(dataSet.GetDataElement(centreTag));
    width.SetFromDataElement(dataSet.GetDataElement(widthTag));
    if (centre.GetNumberOfValues() < 1 || width.GetNumberOfValues() < 1)
        return window;
    window.centre = centre.GetValue(0);
    window.width = width.GetValue(0);
    if (!std::isfinite(window.centre) || !std::isfinite(window.width) || window.width < 1)
        window.width = 0;
    return window;
}

QImage greyFrame(const QString &name, const gdcm::Image &image, const gdcm::DataSet &dataSet,
                 const std::vector<char> &pixels, int width, int height, qint64 maxPixels)
{
    const gdcm::PixelFormat format = image.GetPixelFormat();
    const int bits = format.GetBitsAllocated();
    const bool isSigned = format.GetPixelRepresentation() == 1;
    if (bits != 8 && bits != 16)
        throw Error(QStringLiteral("%1: DICOM pictures of %2 bits per sample are not supported")
                        .arg(name)
                        .arg(bits));
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<double> values(count);
    const double slope = image.GetSlope() == 0 ? 1 : image.GetSlope();
    const double intercept = image.GetIntercept();
    for (std::size_t i = 0; i < count; ++i) {
        double raw;
        if (bits == 8) {
            const auto byte = static_cast<unsigned char>(pixels[i]);
            raw = isSigned ? double(static_cast<signed char>(byte)) : double(byte);
        } else {
            quint16 word;
            std::memcpy(&word, pixels.data() + 2 * i, 2);
            raw = isSigned ? double(qint16(word)) : double(word);
        }
        values[i] = raw * slope + intercept;
    }

    const Window window = firstWindow(dataSet);
    double low = 0;
    double high = 255;
    if (window.width > 0) {
        low = window.centre - 0.5 - (window.width - 1) / 2;
        high = window.centre - 0.5 + (window.width - 1) / 2;
    } else if (bits != 8 || slope != 1 || intercept != 0) {
        const auto [mn, mx] = std::minmax_element(values.begin(), values.end());
        low = *mn;
        high = *mx;
    }
    const bool invert = image.GetPhotometricInterpretation() ==
                        gdcm::PhotometricInterpretation::MONOCHROME1;
    QImage out = allocateImage(name, width, height, QImage::Format_RGB888, maxPixels);
    const double span = std::max(high - low, 1e-9);
    for (int y = 0; y < height; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < width; ++x, line += 3) {
            const double v = values[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            int level = v <= low ? 0 : v > high ? 255 : int(std::lround((v - low) / span * 255));
            level = std::clamp(level, 0, 255);
            if (invert)
                level = 255 - level;
            line[0] = line[1] = line[2] = uchar(level);
        }
    }
    return out;
}

QImage colourFrame(const QString &name, const gdcm::Image &image,
                   const std::vector<char> &pixels, int width, int height, qint64 maxPixels)
{
    if (image.GetPixelFormat().GetBitsAllocated() != 8)
        throw Error(
            QStringLiteral("%1: DICOM colour pictures of more than 8 bits are not supported")
                .arg(name));
    const gdcm::PhotometricInterpretation::PIType model = image.GetPhotometricInterpretation();
    const bool ybr = model == gdcm::PhotometricInterpretation::YBR_FULL;
    if (!ybr && model != gdcm::PhotometricInterpretation::RGB)
        throw Error(QStringLiteral("%1: this DICOM colour model is not supported (%2)")
                        .arg(name, QString::fromLatin1(
                                       gdcm::PhotometricInterpretation::GetPIString(model))));
    const bool planar = image.GetPlanarConfiguration() == 1;
    const std::size_t plane = std::size_t(width) * std::size_t(height);
    QImage out = allocateImage(name, width, height, QImage::Format_RGB888, maxPixels);
    const auto *in = reinterpret_cast<const unsigned char *>(pixels.data());
    for (int y = 0; y < height; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < width; ++x, line += 3) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = planar ? in[std::size_t(k) * plane + i] : in[3 * i + std::size_t(k)];
            if (ybr) {
                const double luma = c[0], cb = c[1] - 128.0, cr = c[2] - 128.0;
                c[0] = int(std::lround(luma + 1.402 * cr));
                c[1] = int(std::lround(luma - 0.344136 * cb - 0.714136 * cr));
                c[2] = int(std::lround(luma + 1.772 * cb));
            }
            for (int k = 0; k < 3; ++k)
                line[k] = uchar(std::clamp(c[k], 0, 255));
        }
    }
    return out;
}

DecodedImage decodeHere(const Source &src)
{
    quietLibrary();
    MemoryBuffer buffer(src.data, src.size);
    std::istream stream(&buffer);
    gdcm::ImageReader reader;
    reader.SetStream(stream);
    QImage picture;
    int width = 0;
    int height = 0;
    try {
        if (!reader.Read())
            throwDamaged(src.name, "DICOM", QStringLiteral("no readable picture"));
        const gdcm::Image &image = reader.GetImage();
        const unsigned int *dims = image.GetDimensions();
        if (!dims || image.GetNumberOfDimensions() < 2)
            throwDamaged(src.name, "DICOM", QStringLiteral("no picture dimensions"));
        checkPictureSize(src.name, dims[0], dims[1], src.maxPixels);
        width = int(dims[0]);
        height = int(dims[1]);
        const unsigned long length = image.GetBufferLength();
        const gdcm::PixelFormat format = image.GetPixelFormat();
        const int samples = format.GetSamplesPerPixel();
        const std::size_t frameBytes = std::size_t(width) * std::size_t(height) *
                                       std::size_t(samples) *
                                       std::size_t((format.GetBitsAllocated() + 7) / 8);
        if (length > kMaxPixelDataBytes)
            throw Error(QStringLiteral("%1: the DICOM pixel data is too large").arg(src.name));
        if (samples != 1 && samples != 3)
            throwDamaged(src.name, "DICOM", QStringLiteral("%1 samples per pixel").arg(samples));
        if (length < frameBytes || frameBytes == 0)
            throwDamaged(src.name, "DICOM", QStringLiteral("the pixel data is short"));
        std::vector<char> pixels(length);
        if (!image.GetBuffer(pixels.data()))
            throwDamaged(src.name, "DICOM", QStringLiteral("the pixel data cannot be decoded"));
        picture = samples == 1 ? greyFrame(src.name, image, reader.GetFile().GetDataSet(),
                                           pixels, width, height, src.maxPixels)
                               : colourFrame(src.name, image, pixels, width, height,
                                             src.maxPixels);
    } catch (const Error &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw Error(QStringLiteral("%1: not enough memory for the picture").arg(src.name));
    } catch (const std::exception &e) {
        throwDamaged(src.name, "DICOM", QString::fromLocal8Bit(e.what()));
    }

    DecodedImage result;
    result.image = std::move(picture);
    result.fullWidth = width;
    result.fullHeight = height;
    return result;
}

// Element lengths beyond the end of the file are refused before GDCM sees them: it
// would allocate and clear the length it is told (gigabytes) before finding the end.
// The meta group (always explicit VR, little endian) and the top level of a little
// endian data set are walked up to the first element of undefined length.
void checkElementLengths(const Source &src)
{
    const unsigned char *d = src.data;
    const std::size_t n = src.size;
    if (n < 132 || std::memcmp(d + 128, "DICM", 4) != 0)
        return; // no preamble: GDCM guesses, and the file is small or not DICOM
    const auto u16 = [d](std::size_t at) { return quint16(d[at] | d[at + 1] << 8); };
    const auto u32 = [d](std::size_t at) {
        return quint32(d[at]) | quint32(d[at + 1]) << 8 | quint32(d[at + 2]) << 16 |
               quint32(d[at + 3]) << 24;
    };
    std::size_t at = 132;
    bool explicitVr = true;
    bool checkedSyntax = false;
    while (n - at >= 8) {
        const quint16 group = u16(at);
        if (group != 0x0002 && !checkedSyntax) {
            checkedSyntax = true;
            // Past the meta group: the data set's own encoding, which the transfer
            // syntax states; big endian data sets are left to GDCM.
            const bool looksExplicit = std::isupper(d[at + 4]) && std::isupper(d[at + 5]);
            if (group > 0x00FF)
                return;
            explicitVr = looksExplicit;
        }
        std::size_t header = 8;
        quint32 length = 0;
        if (explicitVr) {
            const char vr[3] = {char(d[at + 4]), char(d[at + 5]), 0};
            const auto isOneOf = [&vr](std::initializer_list<const char *> names) {
                return std::any_of(names.begin(), names.end(),
                                   [&vr](const char *f) { return std::strcmp(f, vr) == 0; });
            };
            const bool longForm = isOneOf({"OB", "OW", "OF", "SQ", "UT", "UN", "UC", "UR", "OD",
                                           "OL", "OV", "SV", "UV"});
            // A value representation the standard does not define: GDCM would guess at
            // the length's size, and guess gigabytes.
            if (!longForm && !isOneOf({"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD",
                                       "IS", "LO", "LT", "PN", "SH", "SL", "SS", "ST", "TM",
                                       "UI", "UL", "US"}))
                throwDamaged(src.name, "DICOM",
                             QStringLiteral("unknown value representation"));
            if (longForm) {
                if (n - at < 12)
                    return;
                length = u32(at + 8);
                header = 12;
            } else {
                length = u16(at + 6);
            }
        } else {
            length = u32(at + 4);
        }
        if (length == 0xFFFFFFFFu)
            return; // undefined length: sequences and encapsulated pixel data follow
        if (length > n - at - header)
            throwDamaged(src.name, "DICOM",
                         QStringLiteral("an element claims %1 bytes beyond the end of the file")
                             .arg(length));
        at += header + length;
    }
}

} // namespace

DecodedImage decodeDicom(const Source &src)
{
    checkElementLengths(src);
    DecodedImage result = decodeIsolated(src, "DICOM", [&src] { return decodeHere(src); });
    result.fileType = ftDICOM;
    result.description = describeFormat(ftDICOM);
    return result;
}

} // namespace lumenbox::imaging::detail
