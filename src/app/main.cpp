// The Lumenbox desktop program.
#include "fileassociation.h"
#include "htmlviewer.h"
#include "mainform.h"
#include "serviceupdaterform.h"
#include "singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char *argv[])
{
    // The settings pages' viewer needs its scheme known and shared GL contexts
    // before the application object exists; WebEngine itself starts on first use.
    lumenbox::HtmlViewer::RegisterSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumenbox"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumenbox"));
    QApplication::setOrganizationName(QStringLiteral("Zentrel"));
    QApplication::setApplicationVersion(QStringLiteral(LUMENBOX_VERSION_TEXT));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumenbox"));

    const QStringList arguments =
        lumenbox::AbsoluteArguments(QApplication::arguments().mid(1), QDir::currentPath());

    // One running program per user: a second start hands its arguments over and ends.
    lumenbox::SingleInstance instance(lumenbox::SingleInstance::defaultSocketPath());
    if (instance.handOver(arguments, 3000))
        return 0;
    if (!instance.listen())
        qWarning("lumenbox: %s", qPrintable(instance.errorString()));

    // A due services update runs before the window reads the catalogue.
    {
        lumenbox::TServiceUpdaterForm updater;
        updater.CheckForUpdate();
    }

    lumenbox::TMainForm form;
    QObject::connect(&instance, &lumenbox::SingleInstance::argumentsReceived, &form,
                     &lumenbox::TMainForm::OnInstanceArguments);
    form.show();
    // The command line is worked through once the window is on screen, so the list
    // grows visibly while files are added; the file association (which loads the MIME
    // database) does not hold up the first paint either.
    QTimer::singleShot(0, &form, [&form, arguments] {
        lumenbox::WriteFileAssociation(QApplication::applicationDirPath()
                                       + QStringLiteral("/lumenbox"));
        form.StartWithArguments(arguments);
    });
    return app.exec();
}
