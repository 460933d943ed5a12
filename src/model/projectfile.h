#pragma once

#include "xmldocument.h"

#include <QList>
#include <QString>

namespace lumenbox {

class TFileEntry;

// One Image element of a project file, read with the rules of adding a file from a
// project: texts only from elements that hold plain text, Flip and Reverse only for
// exactly "true", a Rotate that is no integer ignored.
struct ProjectImage
{
    int childIndex = 0; // position among all children of Images, from 0
    QString Path;
    QString Title;
    QString Tags;
    QString Comments;
    QString ImageUrl;
    QString ThumbUrl;
    QString DeleteUrl;
    QString LastCheckDate;
    QString ServiceUrl;
    int Order = -1; // -1 when missing
    bool Flip = false;
    bool Reverse = false;
    int Rotate = 0;
};

struct ProjectContents
{
    // A document whose root is a copy of the file's Album element; null when the
    // file has none.
    XmlDocument album;
    bool hasImages = false;
    int imageChildCount = 0; // every child of Images, images or not
    // The images that can be restored, in file order. Left out: elements without a
    // Path, in-memory pictures, and an Order that is not an integer.
    QList<ProjectImage> images;
};

// Reads one Image element; false when it is left out (no Path, an in-memory picture,
// an Order that is not an integer).
bool ReadProjectImage(const XmlNode &element, ProjectImage *image);

// Reads a project file. The root may have any name; Album, Images and the Image
// children and fields are found ignoring case. Throws lumenbox::Error when the file
// cannot be read or is not well-formed XML.
ProjectContents ReadProjectFile(const QString &path);
ProjectContents ReadProjectData(const QByteArray &bytes, const QString &path);
// The same for a document already parsed.
ProjectContents ReadProjectDocument(const XmlDocument &doc);

// Writes the collection as a project file (root Lumenbox_Project, UTF-8), with a copy
// of `album` first when it is given. The file is replaced atomically: a failed write
// leaves the old file as it was. Throws lumenbox::Error naming the file on failure.
void WriteProjectFile(const QString &path, const XmlNode &album,
                      const QList<const TFileEntry *> &entries);

} // namespace lumenbox
