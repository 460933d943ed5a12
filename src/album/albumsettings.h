#pragma once

#include "xmldocument.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumenbox {

class TTemplate;

// The album choices a project keeps in its Album element: the album dialog writes
// them and reads them back, lumenbox-cli album --project makes the album from them.
//
//   <Album><name/><version/><output/><output-images/>
//          <images><resize/><thumbnail/><format/></images>
//          <params><param name="...">value</param>...</params></Album>
struct AlbumSettings
{
    QString templateName;
    QString templateVersion;
    QString output;       // the album folder as typed
    QString imagesFolder; // the pictures' subfolder name as typed
    QString resize;       // a label of the resize preset table
    QString thumbnail;    // "WxH" or one number
    QString format;       // "JPG", "GIF" or "PNG"
    // The template's settings as "name=value"; none when the page had no form.
    std::optional<QStringList> params;

    // Whether each element was present when read (empty text counts as present).
    bool hasName = false, hasOutput = false, hasImagesFolder = false, hasResize = false,
         hasThumbnail = false, hasFormat = false;
};

// Reads the settings below the Album element `album` (the document element of the
// main window's album settings, or of a project's copy). Elements are found as
// FindPath finds them; texts are taken from elements that hold only text.
AlbumSettings ReadAlbumSettings(const XmlDocument &album);

// The stored value of the template setting `field`: the text of the last param whose
// name is exactly `field` and whose content is one text node; empty when none.
QString StoredAlbumParam(const XmlDocument &album, const QString &field);

// Replaces the children of the document element of `album` by `settings` (the
// element is made, named "Album", when the document has none). Attributes of the
// element stay.
void WriteAlbumSettings(XmlDocument &album, const AlbumSettings &settings);

// The row of the resize preset table whose label is exactly `label`; -1 when none.
int ResizePresetRow(const QString &label);

// Why the album cannot be made in `output` (the folder text as the user gave it,
// with its trailing "/") from `tmpl`; empty when it can.
QString AlbumOutputProblem(const QString &output, const TTemplate &tmpl);

// Whether making the album in `output` may replace files that no album of this
// project made: the folder exists and holds something, and it is not the folder the
// project's album was last made in (`storedOutput`; a trailing "/" does not count).
bool AlbumOutputHoldsOtherFiles(const QString &output, const QString &storedOutput);

// The file the Preview button opens: `output` + "index.html", + "index.htm", or
// `output` itself, the first that is a file; empty when none is.
QString AlbumPreviewFile(const QString &output);

} // namespace lumenbox
