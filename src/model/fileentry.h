#pragma once

#include <QImage>
#include <QString>

class QIODevice;

namespace lumenbox {

// One image of the collection: where its pixels come from, the texts the user
// gives it, the pending rotation and mirroring, its list pictures, and what the
// upload run and the album generator record on it.
class TFileEntry
{
public:
    // The pseudo-path of pictures held in memory (screen captures, the clipboard).
    static const QString kScreenshotPath;

    enum class State { Pending, Uploading, Uploaded, Failed };

    QString Path;
    QString Title;
    QString Tags;
    QString Comments;
    qint32 FileType = 0;
    qint64 FileSize = 0; // -1 when the file was not found at the last load
    QString FormatDescription;
    qint32 Width = 0; // as stored, before rotation, mirroring and resizing
    qint32 Height = 0;
    bool Reverse = false; // upside down
    bool Flip = false;    // left to right
    qint32 Rotate = 0;    // degrees, counter-clockwise positive
    // The list's pictures: at most 100 and 200 logical pixels on the longer side, 24
    // bits per pixel. Made for a denser screen, they hold that many more pixels and
    // carry the screen's device pixel ratio.
    QImage Thumbnail;
    QImage Preview;
    QImage SourcePicture; // the pixels of an in-memory entry, 24 bits per pixel
    qint32 Order = 0;     // 1-based position in the collection; 0 until assigned
    qint32 ProgressTotal = 0;
    qint32 ProgressDone = 0;
    QString Status;
    QString Error; // a message, or "IMAGE_URL" / "THUMB_URL" when not captured
    QString AlbumImageName;
    QString AlbumThumbName;
    QString ImageUrl;
    QString ThumbUrl;
    QString DeleteUrl; // the address that deletes the upload, where the host gives one
    QString ServiceUrl;
    QString LastCheckDate;
    bool Uploading = false;

    bool isInMemory() const { return Path == kScreenshotPath; }
    State state() const;

    // Decodes the picture (reduced in preview mode), records the file's size,
    // dimensions and format, then applies the transforms. Does nothing when the
    // file does not exist. Throws lumenbox::Error on undecodable files and on a
    // size specification with a non-numeric side.
    void Load(QImage &picture, bool preview, const QString &sizeSpec);
    // Rotate, mirror left to right, mirror upside down, then fit into the size
    // specification "WxH" (no specification: 4000x4000; W < 100 or H < 75: never).
    void ApplyTransforms(QImage &picture, bool preview, const QString &sizeSpec) const;
    // Makes Preview and Thumbnail from the picture, which is left reduced, for a
    // screen of `ratio` device pixels per logical pixel (from 1 to kMaxPictureRatio).
    void MakePictures(QImage &picture, qreal ratio = 1);
    void LoadPictures(bool preview, qreal ratio = 1);
    // The densest screen the list's pictures are made for.
    static constexpr qreal kMaxPictureRatio = 4;

    // Writes the picture as JPEG, GIF or PNG: the format of `extension` when it is
    // exactly one of "JPG", "GIF", "PNG" (dots ignored), else "default_format".
    // `outputExtension` becomes the extension used, or stays as given when the
    // default format is unset or unknown (JPEG then).
    void EncodeToStream(const QImage &picture, const QString &extension,
                        QString &outputExtension, QIODevice &stream) const;
    // The format ("JPG", "GIF" or "PNG") EncodeToStream writes for `extension`, and
    // the output extension it reports.
    static QString OutputFormat(const QString &extension, QString &outputExtension);

    // True when the entry's file is a JPEG that Load with this size specification
    // would only decode and encode again: no rotation or mirroring, upright, and not
    // shrunk by the limit. Its own bytes then stand for the picture.
    bool IsUnchangedJpeg(const QString &sizeSpec) const;

    // Where the save dialog of "Save copy as" starts: folder and file name.
    QString SaveCopyFolder() const;
    QString SaveCopyFileName() const;
    // Saves the transformed picture, full size, in the format of the target's extension.
    void SaveCopyTo(const QString &target);
    // A new temporary JPEG file holding the transformed picture; the caller owns it.
    QString ExportTempJpeg();

    QString ErrorText() const;
    static int CompareByOrder(const TFileEntry *a, const TFileEntry *b);

private:
    // Load with a limit on the decoded picture's pixels (imaging::DecodeOptions).
    void load(QImage &picture, bool preview, const QString &sizeSpec, qint64 maxPixels,
              int previewTarget = 0); // 0: the decoder's usual preview size
    // ApplyTransforms for a picture that may have been decoded reduced from `full`.
    void applyTransforms(QImage &picture, bool preview, const QString &sizeSpec,
                         QSize full) const;
};

} // namespace lumenbox
