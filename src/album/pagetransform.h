#pragma once

#include <QByteArray>
#include <QString>

struct _xmlDoc;

namespace lumenbox {

// What applying one stylesheet of a template gave.
struct PageTransform
{
    enum Kind {
        Done,    // page and encoding hold the result
        Refused, // the stylesheet asked for something a template may not do; message says what
        Failed,  // not valid XSLT, or the transformation failed; message says which file
    };
    Kind kind = Failed;
    QByteArray page;
    QByteArray encoding; // the encoding the stylesheet's output declares
    QString message;
};

// Applies the stylesheet at `stylesheet` to the album element of `album`. Templates are
// downloaded, so the stylesheet runs fenced in: it, everything it includes or imports
// and every document() it opens are read by our own loader, which reads regular files
// inside `templateFolder` only (symbolic links resolved first), never a DTD, an
// external entity or anything over the network; the stylesheet may write no file and
// make no folder. The first refused request ends the transformation as Refused.
// Safe to call from several threads at once.
PageTransform ApplyTemplateStylesheet(const QString &stylesheet, const QString &templateFolder,
                                      _xmlDoc *album);

// `path` with symbolic links resolved, also when its last steps do not exist yet (they
// are appended to the resolved part that does). Absolute, without a trailing "/".
QString ResolvedPath(const QString &path);
// Whether `path` is `folder` or lies inside it, both compared as ResolvedPath.
bool IsSameOrInside(const QString &path, const QString &folder);

} // namespace lumenbox
