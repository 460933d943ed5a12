/*
 * Converts between the capture options on a command line and a CaptureRequest. parse walks the
 * arguments once. It takes "--upload" from any position and "--capture" together with the kind
 * name that follows it, and keeps every other argument, in order, in remaining. arguments()
 * rebuilds the options in a fixed order for a running instance, using CaptureKindName for the
 * kind.
 */
#include "capturerequest.h"

namespace lumenbox {

namespace {

const QLatin1String kCaptureOption("--capture");
const QLatin1String kUploadOption("--upload");

struct KindName
{
    CaptureKind kind;
    const char *name;
};
// The kinds a command line can ask for; the object and icon kinds need the pointer
// and so have no use from a keyboard shortcut.
constexpr KindName kCommandLineKinds[] = {
    {CaptureKind::Region, "region"},
    {CaptureKind::ActiveWindow, "window"},
    {CaptureKind::Screen, "screen"},
};

} // namespace

QString CaptureKindName(CaptureKind kind)
{
    for (const KindName &k : kCommandLineKinds) {
        if (k.kind == kind)
            return QLatin1String(k.name);
    }
    // Any kind missing from the command-line table gets its name here: Object is "object" and
    // every other kind is "icon".
    return kind == CaptureKind::Object ? QStringLiteral("object") : QStringLiteral("icon");
}

CaptureRequest CaptureRequest::parse(const QStringList &arguments)
{
    CaptureRequest request;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == kUploadOption) {
            request.upload = true;
            continue;
        }
        if (argument != kCaptureOption) {
            request.remaining.append(argument);
            continue;
        }
        // A second "--capture" stops parsing at once, so later arguments are never sorted into
        // remaining.
        if (request.requested) {
            request.error = QStringLiteral("--capture is given more than once");
            return request;
        }
        request.requested = true;
        // When "--capture" is the last argument, name is empty, which picks the "needs" message
        // rather than the unknown-kind one.
        const QString name = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        bool known = false;
        for (const KindName &k : kCommandLineKinds) {
            if (name == QLatin1String(k.name)) {
                request.kind = k.kind;
                known = true;
            }
        }
        if (!known) {
            request.error = name.isEmpty()
                                ? QStringLiteral("--capture needs region, window or screen")
                                : QStringLiteral("unknown capture '%1': use region, window or "
                                                 "screen")
                                      .arg(name);
            return request;
        }
        // Skips the kind name so it does not land in remaining. For example, {"--capture",
        // "window", "a.png"} gives kind ActiveWindow and remaining {"a.png"}.
        ++i;
    }
    // This check runs after the loop, so "--upload" may come before or after "--capture".
    if (request.upload && !request.requested)
        request.error = QStringLiteral("--upload needs --capture");
    return request;
}

QStringList CaptureRequest::arguments() const
{
    QStringList result;
    if (!requested)
        return result;
    // The order is always "--capture", then the kind, then "--upload" when it is set, whatever
    // order the options were parsed in.
    result << kCaptureOption << CaptureKindName(kind);
    if (upload)
        result << kUploadOption;
    return result;
}

} // namespace lumenbox
