#pragma once

#include <QColor>
#include <QString>

namespace lumenbox {

// The rules of the settings-page vocabulary that need no viewer: which links the
// desktop opens, where page images come from and how colour fields are written.
// TTHtmlEventHandlers applies them to a page shown in an HtmlViewer.

// Links whose address contains "MAILTO:" or "HTTP:" anywhere (ignoring case) are
// opened by the desktop; the viewer handles the others.
bool IsShellLink(const QString &address);

// Image sources starting with "http://" (ignoring case) are fetched from the web.
bool IsWebImage(const QString &source);

// The name a web image is cached under in ProgramFolder() + "Temp/": the lowered
// source after its last ":" or "\", with / \ | : ? < > " removed, so the host and
// folders stay part of the name. Empty for a source that leaves no name.
QString ImageCacheName(const QString &source);

// The file a page image names, relative to `programFolder` (ending with "/"). Empty
// when the source is absolute (a drive letter, a network or a root path) or leads
// outside that folder, symbolic links followed, or names no file.
QString PageImageFile(const QString &source, const QString &programFolder);

// The text a colour field gets when its picker chooses `color`: six upper-case
// hexadecimal digits RRGGBB, behind the prefix the field's `current` text has ("0x",
// "#" or none).
QString ColorFieldText(const QString &current, const QColor &color);

// The class identifier of the Flash player, compared ignoring case.
bool IsFlashObject(const QString &classId);
// A panel of type "selectColor" (ignoring case) holds a colour picker.
bool IsSelectColorPanel(const QString &type);

} // namespace lumenbox
