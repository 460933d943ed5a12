#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace lumenbox {

class ProgramUpdater;

// What "Check for Updates..." and the automatic check do with the program updater:
// ask before a newer version is downloaded, show the download with Cancel, and hand
// a complete archive to the window (`upgradeEnd`). Where the program cannot replace
// its own files (an installed package) or the update server is turned off, it only
// tells where a new version comes from.
class ProgramUpdateCheck : public QObject
{
    Q_OBJECT
public:
    // The project's own update server, used while the option "update_server" is not set.
    // Where people download the program by hand.
    static const QString kDownloadPage;

    explicit ProgramUpdateCheck(QWidget *window);
    ~ProgramUpdateCheck() override;

    ProgramUpdater *updater() const { return m_updater; }

    // The option "update_server": the default server when it is not set; empty turns
    // update checks off.
    static QString serverAddress();

    // Configures the updater: information file of `server`, the program's version, the
    // program folder, and whether the program may replace its own files there.
    void configure(const QString &server, const QString &currentVersion,
                   const QString &programFolder, bool canInstall);

    // Starts a check. An interactive check says when there is nothing new or when it
    // failed; an automatic one stays silent then.
    void start(bool interactive);
    bool busy() const;

Q_SIGNALS:
    // lumenbox.zip.uTMP is in the program folder, whole and checked.
    void upgradeEnd();
    // For tests and the status bar: the text of the last message shown.
    void reported(const QString &text);

private:
    void onChecked(int result, const QString &message);
    void offerDownload();
    void inform(const QString &text, bool warning = false);

    QWidget *m_window;
    ProgramUpdater *m_updater;
    QPointer<QProgressDialog> m_progress;
    QString m_server;
    bool m_canInstall = false;
    bool m_interactive = false;
};

} // namespace lumenbox
