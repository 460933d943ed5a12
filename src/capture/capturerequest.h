#pragma once

#include <QString>
#include <QStringList>

namespace lumenbox {

// The kinds of screen capture. Region, ActiveWindow, Object and Icon are the window's
// commands; Screen (the whole monitor) is offered to the command line only.
enum class CaptureKind { Region, ActiveWindow, Object, Icon, Screen };

// "--capture region|window|screen [--upload]" on the program's command line, so a
// desktop keyboard shortcut can capture into the running window.
struct CaptureRequest
{
    bool requested = false; // "--capture" was given
    CaptureKind kind = CaptureKind::Region;
    bool upload = false;   // upload the capture at once, its address to the clipboard
    QStringList remaining; // the other arguments (files, projects), in order
    QString error;         // why the options are not usable; empty when they are

    // Splits the capture options from the other arguments. An unknown kind, a missing
    // kind, a repeated "--capture" or "--upload" without "--capture" is an error.
    static CaptureRequest parse(const QStringList &arguments);
    // The options as they travel to a running instance.
    QStringList arguments() const;
};

QString CaptureKindName(CaptureKind kind);

} // namespace lumenbox
