// The Lumenbox desktop program.
#include "capturerequest.h"
#include "fileassociation.h"
#include "htmlviewer.h"
#include "mainform.h"
#include "serviceupdate.h"
#include "serviceupdaterform.h"
#include "singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// "--help" and "--version" are answered before any window exists, so they work
// without a display (the manual page is made from them at build time).
bool answerInformationOption(int argc, char *argv[])
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("lumenbox %s\n", LUMENBOX_VERSION_TEXT);
        return true;
    }
    if (std::strcmp(argv[1], "--help") != 0)
        return false;
    std::printf(
        "Usage: lumenbox [/upload | -u] [FILE]...\n"
        "  or:  lumenbox --capture region|window|screen [--upload]\n"
        "Collect images, upload them to image hosts and make web albums.\n"
        "\n"
        "Image files are added to the collection; a project file (.lbp) is opened in\n"
        "its place. When Lumenbox is already running, the files go to that window.\n"
        "\n"
        "Options:\n"
        "  /upload, -u   after opening a project, offer to upload its images\n"
        "  --capture KIND\n"
        "                capture a region, the active window or the whole screen into\n"
        "                the running window (for a desktop keyboard shortcut)\n"
        "  --upload      with --capture: upload the capture to the default service at\n"
        "                once and put its address on the clipboard\n"
        "  --help        show this help and exit\n"
        "  --version     show the version and exit\n"
        "\n"
        "Environment:\n"
        "  LUMENBOX_HOME  the folder with services.enc, data/ and lumenbox.ini\n"
        "                 (default: beside the program when data/ is there, else\n"
        "                 ~/.local/share/lumenbox, filled from the installed files)\n"
        "\n"
        "For uploads and albums without a window, see lumenbox-cli(1).\n");
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (answerInformationOption(argc, argv))
        return 0;
    // The settings pages' viewer is prepared before the application object exists;
    // WebEngine itself starts on first use.
    lumenbox::HtmlViewer::PrepareProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumenbox"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumenbox"));
    QApplication::setOrganizationName(QStringLiteral("Zentrel"));
    QApplication::setApplicationVersion(QStringLiteral(LUMENBOX_VERSION_TEXT));
    // The installed desktop entry's name, so the desktop matches windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.zentrel.Lumenbox"));

    const QStringList arguments =
        lumenbox::AbsoluteArguments(QApplication::arguments().mid(1), QDir::currentPath());
    // A capture request that cannot be carried out is said before anything starts.
    if (const QString error = lumenbox::CaptureRequest::parse(arguments).error; !error.isEmpty()) {
        std::fprintf(stderr, "lumenbox: %s\n", qPrintable(error));
        return 2;
    }

    // One running program per user: a second start hands its arguments over and ends.
    lumenbox::SingleInstance instance(lumenbox::SingleInstance::defaultSocketPath());
    if (instance.handOver(arguments, 3000))
        return 0;
    if (!instance.listen())
        qWarning("lumenbox: %s", qPrintable(instance.errorString()));

    // When an automatic check is due, the program check follows once the window is
    // there; the services update runs before the window reads the catalogue.
    const bool checkDue = !lumenbox::ServicesUpdateUrl().isEmpty() && lumenbox::ShouldUpdate();
    {
        lumenbox::TServiceUpdaterForm updater;
        updater.CheckForUpdate();
    }

    bool restart = false;
    lumenbox::TMainForm form;
    // After an upgrade: the loop ends, this instance stops listening as it goes, and
    // the new program starts once the old one no longer answers.
    QObject::connect(&form, &lumenbox::TMainForm::restartRequested, &app, [&restart] {
        restart = true;
        QCoreApplication::quit();
    });
    QObject::connect(&instance, &lumenbox::SingleInstance::argumentsReceived, &form,
                     &lumenbox::TMainForm::OnInstanceArguments);
    form.show();
    if (checkDue)
        QTimer::singleShot(0, &form, [&form] { form.StartAutomaticUpdateCheck(); });
    // The command line is worked through once the window is on screen, so the list
    // grows visibly while files are added; the file association (which loads the MIME
    // database) does not hold up the first paint either.
    QTimer::singleShot(0, &form, [&form, arguments] {
        lumenbox::WriteFileAssociation(QApplication::applicationDirPath()
                                       + QStringLiteral("/lumenbox"));
        form.StartWithArguments(arguments);
    });
    const int code = app.exec();
    if (restart) {
        instance.close();
        QStringList again;
        if (!form.FProjectFileName.isEmpty())
            again.append(form.FProjectFileName);
        QProcess::startDetached(QCoreApplication::applicationFilePath(), again);
    }
    return code;
}
