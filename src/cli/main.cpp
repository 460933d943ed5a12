/*
 * Answers help and version requests itself, then hands the remaining arguments to the services,
 * upload or album command named by the first word. Any UsageError thrown while a command reads its
 * arguments ends up here. It becomes a message, the combined usage text of all commands and exit
 * code 2.
 */
#include "albumcommand.h"
#include "clicommon.h"
#include "fileutils.h"
#include "servicescommand.h"
#include "uploadcommand.h"

#include <QCoreApplication>

using namespace lumenbox;
using namespace lumenbox::cli;

namespace {

void printUsage()
{
    printErr(QStringLiteral("Usage:\n") + QString::fromUtf8(kUploadUsage)
             + QString::fromUtf8(kAlbumUsage)
             + QString::fromUtf8(kServicesUsage)
             + QStringLiteral("  lumenbox-cli --version\n"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumenbox"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zentrel"));

    // mid(1) drops the program path, so args[0] is the command word.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        printUsage();
        // Help that was asked for is a success, while no arguments at all counts as a usage
        // mistake with exit 2.
        return args.isEmpty() ? kUsage : kOk;
    }
    if (args[0] == QLatin1String("--version")) {
        printOut(QStringLiteral("lumenbox-cli ")
                 + FileVersionText(QString(), QStringLiteral("%d.%d.%d.%d")));
        return kOk;
    }
    try {
        const QString command = args.takeFirst();
        if (command == QLatin1String("services"))
            return runServicesCommand(args);
        if (command == QLatin1String("upload"))
            return runUploadCommand(args);
        if (command == QLatin1String("album"))
            return runAlbumCommand(args);
        throw UsageError{QStringLiteral("unknown command: %1").arg(command)};
    } catch (const UsageError &e) {
        printErr(QStringLiteral("lumenbox-cli: ") + e.message);
        printUsage();
        return kUsage;
    }
}
