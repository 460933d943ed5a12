/*
 * Gives a file entry its picture, either the one held in memory or one decoded from its path, then
 * rotates, mirrors and shrinks it to the box of a size specification. From that picture it also
 * builds the list's preview and thumbnail, picks an output format and encodes, and writes copies
 * and temporary JPEGs. load may let the decoder return a reduced picture through keepAtLeast; it
 * then passes the full size to applyTransforms, so the box is fitted to the full picture's
 * proportions. state() ranks the Uploading flag first, then ImageUrl, then Error.
 */
#include "fileentry.h"

#include "error.h"
#include "fileutils.h"
#include "imagecodecs.h"
#include "imageops.h"
#include "settingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cmath>

namespace lumenbox {

using namespace imaging;

const QString TFileEntry::kScreenshotPath = QStringLiteral("lumenbox:screenshot");

namespace {

constexpr int kNoSpecLimit = 4000;
constexpr int kPreviewSide = 200;
constexpr int kThumbnailSide = 100;

// Surrounding spaces are trimmed, so " 640 " gives 640, while "64a" or an empty side throws with
// the text. Negative values parse without complaint.
int sideOf(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw lumenbox::Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// The longer side fitted to the box, proportions kept: wider than tall fits the width.
QSize fittedSize(QSize picture, int width, int height)
{
    // Only the longer side is held to the box; the other follows the proportions and is never less
    // than 1. For example, 4000x3000 into 800x600 gives 800 by lround(3000*800/4000) = 600. A
    // square picture takes the height branch.
    const int w = picture.width();
    const int h = picture.height();
    if (w > h)
        return QSize(width, std::max(1, int(std::lround(double(h) * width / w))));
    return QSize(std::max(1, int(std::lround(double(w) * height / h))), height);
}

QImage fitLongerSide(const QImage &picture, int width, int height, ResampleFilter filter)
{
    const QSize size = fittedSize(picture.size(), width, height);
    return resample(picture, size.width(), size.height(), filter);
}

// The box of a size specification; no box means 4000x4000.
QSize sizeLimit(const QString &sizeSpec)
{
    // The text is split at its first 'x': "800x600" gives 800x600 and "800" gives the 4000 box,
    // while "x600" or "1x2x3" throws in sideOf.
    const qsizetype x = sizeSpec.indexOf(QLatin1Char('x'));
    if (x < 0)
        return QSize(kNoSpecLimit, kNoSpecLimit);
    return QSize(sideOf(sizeSpec.left(x)), sideOf(sizeSpec.mid(x + 1)));
}

// The size the limit fits a picture of `size` into; invalid when it does not resize.
QSize limitedSize(QSize size, QSize limit)
{
    // A box narrower than 100 or shorter than 75 never resizes, and neither does one the picture
    // already fits. For example, 3000x2000 with 800x600 gives 800x533.
    const int w = limit.width(), h = limit.height();
    if (w >= 100 && h >= 75 && (w < size.width() || h < size.height()))
        return fittedSize(size, w, h);
    return QSize();
}

// True for 0 and for negative multiples as well, since -90 % 90 is 0.
bool quarterTurns(int rotate)
{
    return rotate % 90 == 0;
}

// 90, 270 and -90 swap the sides; 180 does not.
bool sidesSwapped(int rotate)
{
    return quarterTurns(rotate) && (rotate / 90) % 2 != 0;
}

// A picture that is already RGB888 is returned as it is.
QImage to24Bit(const QImage &picture)
{
    return picture.format() == QImage::Format_RGB888 ? picture
                                                     : picture.convertToFormat(QImage::Format_RGB888);
}

} // namespace

TFileEntry::State TFileEntry::state() const
{
    if (Uploading)
        return State::Uploading;
    if (!ImageUrl.isEmpty())
        return State::Uploaded;
    if (!Error.isEmpty())
        return State::Failed;
    return State::Pending;
}

void TFileEntry::Load(QImage &picture, bool preview, const QString &sizeSpec)
{
    load(picture, preview, sizeSpec, kMaxPixels);
}

void TFileEntry::load(QImage &picture, bool preview, const QString &sizeSpec, qint64 maxPixels,
                      int previewTarget)
{
    // The in-memory picture is always reported as a BMP at its own size.
    if (isInMemory()) {
        picture = SourcePicture;
        Width = picture.width();
        Height = picture.height();
        FileType = ftBMP;
        FormatDescription = QStringLiteral("Bitmap (BMP) RGB");
    } else {
        // A path that names something other than a file (a folder, a FIFO, a device)
        // goes on to the decoder, which refuses it without reading from it.
        if (!QFileInfo::exists(Path))
            return;
        // The file size is recorded before decoding, so it stays set even when the decode throws.
        FileSize = FileSizeOf(Path);
        DecodeOptions options;
        options.preview = preview;
        if (previewTarget > 0)
            options.previewTarget = previewTarget;
        options.maxPixels = maxPixels;
        const QSize limit = sizeLimit(sizeSpec);
        const int rotate = Rotate;
        // Only quarter turns qualify, because for other angles the turned size does not follow
        // from the full size.
        if (!preview && quarterTurns(rotate)) {
            // A picture that the limit shrinks anyway may be decoded reduced, as long
            // as it stays at least as large as the result.
            options.keepAtLeast = [limit, rotate](QSize full) {
                // The box applies to the turned picture, so the full size is turned, fitted and
                // turned back. For example, at 90 degrees 3000x4000 becomes 4000x3000, fits
                // 800x600 as 800x600, and becomes 600x800 to decode at.
                const bool swap = sidesSwapped(rotate);
                const QSize target = limitedSize(swap ? full.transposed() : full, limit);
                // No shrink means the decode must be full.
                if (!target.isValid())
                    return full;
                return swap ? target.transposed() : target;
            };
        }
        DecodedImage decoded = decodeImageFile(Path, options);
        picture = std::move(decoded.image);
        Width = decoded.fullWidth;
        Height = decoded.fullHeight;
        FileType = decoded.fileType;
        FormatDescription = decoded.description;
        // A reduced decode is transformed against the full size so that its target equals a full
        // decode's; the return keeps it from being transformed twice.
        if (!preview && picture.size() != QSize(Width, Height)) {
            applyTransforms(picture, preview, sizeSpec, QSize(Width, Height));
            return;
        }
    }
    ApplyTransforms(picture, preview, sizeSpec);
}

void TFileEntry::ApplyTransforms(QImage &picture, bool preview, const QString &sizeSpec) const
{
    applyTransforms(picture, preview, sizeSpec, picture.size());
}

void TFileEntry::applyTransforms(QImage &picture, bool preview, const QString &sizeSpec,
                                 QSize full) const
{
    // A missing file leaves the picture null, and it stays so.
    if (picture.isNull())
        return;
    const QSize limit = sizeLimit(sizeSpec);
    // The picture is rotated before it is mirrored.
    picture = rotateImage(picture, Rotate);
    if (Flip || Reverse)
        picture = mirrorImage(picture, Flip, Reverse);
    // The limit and the proportions are those of the full picture, also when it was
    // decoded reduced.
    const QSize turned = sidesSwapped(Rotate) ? full.transposed()
                         : quarterTurns(Rotate) ? full
                                                : picture.size();
    // The resample filter is Triangle for previews and Hermite otherwise.
    const QSize target = limitedSize(turned, limit);
    if (target.isValid())
        picture = resample(picture, target.width(), target.height(),
                           preview ? ResampleFilter::Triangle : ResampleFilter::Hermite);
}

void TFileEntry::MakePictures(QImage &picture, qreal ratio)
{
    if (picture.isNull())
        return;
    // For example, a ratio of 2 gives a preview side of 400 and a thumbnail side of 200.
    ratio = std::clamp(ratio, 1.0, kMaxPictureRatio);
    const int previewSide = int(std::lround(kPreviewSide * ratio));
    const int thumbnailSide = int(std::lround(kThumbnailSide * ratio));
    // The thumbnail is shrunk from the already shrunk preview, so the caller's picture ends at
    // thumbnail size. A picture smaller than a box keeps its own size.
    picture = blendOntoWhite(picture);
    if (picture.width() > previewSide || picture.height() > previewSide)
        picture = fitLongerSide(picture, previewSide, previewSide, ResampleFilter::Triangle);
    Preview = to24Bit(picture);
    // The pixel ratio makes the preview show at 200 logical pixels.
    Preview.setDevicePixelRatio(ratio);
    if (picture.width() > thumbnailSide || picture.height() > thumbnailSide)
        picture = fitLongerSide(picture, thumbnailSide, thumbnailSide, ResampleFilter::Triangle);
    Thumbnail = to24Bit(picture);
    Thumbnail.setDevicePixelRatio(ratio);
}

void TFileEntry::LoadPictures(bool preview, qreal ratio)
{
    // The picture is only shrunk to the list's pictures: the lower limit of list
    // decodes applies. A denser screen needs a less reduced decode.
    ratio = std::clamp(ratio, 1.0, kMaxPictureRatio);
    QImage picture;
    // An empty specification means the 4000 box; the decode target grows with the ratio and is
    // rounded up.
    load(picture, preview, QString(), kMaxListPixels, int(std::ceil(kPreviewTarget * ratio)));
    MakePictures(picture, ratio);
}

QString TFileEntry::OutputFormat(const QString &extension, QString &outputExtension)
{
    // The match is case-sensitive, so ".jpg" is not known and falls back to the default_format
    // option. If that is unknown too, "JPG" is returned and outputExtension is left as it was.
    QString format = extension;
    format.remove(QLatin1Char('.'));
    auto known = [](const QString &f) {
        return f == QLatin1String("JPG") || f == QLatin1String("GIF") || f == QLatin1String("PNG");
    };
    if (known(format)) {
        outputExtension = QLatin1Char('.') + format;
        return format;
    }
    format = ReadOption(QStringLiteral("default_format"));
    format.remove(QLatin1Char('.'));
    if (!known(format))
        return QStringLiteral("JPG");
    outputExtension = QLatin1Char('.') + format;
    return format;
}

void TFileEntry::EncodeToStream(const QImage &picture, const QString &extension,
                                QString &outputExtension, QIODevice &stream) const
{
    const QString format = OutputFormat(extension, outputExtension);
    // Any format other than GIF or PNG is encoded as JPEG.
    const QByteArray bytes = format == QLatin1String("GIF")   ? encodeGif(picture)
                             : format == QLatin1String("PNG") ? encodePng(picture)
                                                              : encodeJpeg(picture);
    if (stream.write(bytes) != bytes.size())
        throw lumenbox::Error(QStringLiteral("Cannot write the encoded picture: %1")
                                  .arg(stream.errorString()));
}

bool TFileEntry::IsUnchangedJpeg(const QString &sizeSpec) const
{
    // True only for a file on disk with no turn or mirror, a JPEG with EXIF orientation 1 that the
    // box would not shrink. The decode reads just the header.
    if (isInMemory() || Rotate != 0 || Flip || Reverse || !QFileInfo(Path).isFile())
        return false;
    DecodeOptions options;
    options.headerOnly = true;
    const DecodedImage header = decodeImageFile(Path, options);
    return header.fileType == ftJPEG && header.orientation == 1
           && !limitedSize(QSize(header.fullWidth, header.fullHeight), sizeLimit(sizeSpec))
                   .isValid();
}

QString TFileEntry::SaveCopyFolder() const
{
    return isInMemory() ? QString() : QFileInfo(Path).absolutePath();
}

QString TFileEntry::SaveCopyFileName() const
{
    // An in-memory path yields what follows its first colon, such as "screenshot".
    if (isInMemory())
        return Path.mid(Path.indexOf(QLatin1Char(':')) + 1);
    return QFileInfo(Path).fileName();
}

void TFileEntry::SaveCopyTo(const QString &target)
{
    QImage picture;
    // An empty specification still applies the 4000x4000 box and the entry's transforms.
    Load(picture, false, QString());
    if (picture.isNull())
        throw lumenbox::Error(QStringLiteral("Cannot open file %1").arg(Path));
    saveImageFile(picture, target);
}

QString TFileEntry::ExportTempJpeg()
{
    QImage picture;
    Load(picture, false, QString());
    if (picture.isNull())
        throw lumenbox::Error(QStringLiteral("Cannot open file %1").arg(Path));
    const QByteArray bytes = encodeJpeg(picture);
    const QString name = TempFileWithExtension(QStringLiteral(".jpg"));
    // The user's picture in the shared temporary folder: readable by the user alone
    // from the moment the file exists. NewOnly also refuses a file or a link that
    // someone put under the name meanwhile.
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        throw lumenbox::Error(QStringLiteral("Cannot create file %1").arg(name));
    // On a short write or a failed flush the partly written file is removed before throwing.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        throw lumenbox::Error(QStringLiteral("Cannot create file %1").arg(name));
    }
    file.close();
    return name;
}

QString TFileEntry::ErrorText() const
{
    if (Error == QLatin1String("IMAGE_URL"))
        return QStringLiteral("Can't resolve image url.");
    if (Error == QLatin1String("THUMB_URL"))
        return QStringLiteral("Can't resolve thumbnail image url.");
    return Error;
}

int TFileEntry::CompareByOrder(const TFileEntry *a, const TFileEntry *b)
{
    // A null on either side compares equal.
    if (!a || !b)
        return 0;
    if (a->Order < b->Order)
        return -1;
    return a->Order > b->Order ? 1 : 0;
}

} // namespace lumenbox
