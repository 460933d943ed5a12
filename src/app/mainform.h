#pragma once

#include "capturerequest.h"
#include "decodeahead.h"
#include "fileentry.h"
#include "uploadingthreads.h"
#include "uploadservices.h"
#include "xmldocument.h"

#include <QDBusConnection>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace lumenbox {

class MenuItemProxy;
class ProgramUpdateCheck;
class TUploader;
class TImageButton;
class ThumbListModel;
class ThumbListView;

// The main window: the collection as a thumbnail list with its info panel, the
// actions on it, the toolbar, menus, status bar and tray icon.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // --- the collection
    bool AddFile(const QString &path, const XmlNode &element = XmlNode());
    void AddFolder(const QString &folder);
    void AddPicture(const QImage &bitmap);
    void RemoveSelected();
    void RenumberOrders();
    // Orders the list ascending by Order.
    void SortList();

    // --- projects
    void OpenFile(const QString &path);
    // Throws lumenbox::Error when the file cannot be written.
    void SaveProject(const QString &path);
    // False when the user cancels, or answers Yes and nothing gets saved.
    bool AskSaveChanges();

    // --- display
    void ShowStatus(const QString &text);
    void RefreshControls();
    void ShowEntryInfo(TFileEntry *entry = nullptr);
    void FillServiceBox();
    void LoadServiceIcons();
    // Loads the toolbar pictures; false (and the toolbar hidden) when one is missing.
    bool LoadToolbarPictures();

    // --- the upload run
    void StartPendingUploads();
    // Stops the upload run: running uploads are aborted.
    void StopUpload();
    void ResetUploadState();
    // Entries that are neither uploading, uploaded nor failed.
    int PendingCount() const;
    void FUploaderOnStatusChange(TUploader *sender, const QString &text);
    void FUploaderOnProgress(TUploader *sender, qint64 total, qint64 done);
    void FUploaderOnError(TUploader *sender, const QString &text);
    void FUploaderOnDone(TUploader *sender);
    // The wait of each upload before its first request; tests shorten it.
    void setUploadStartDelay(int ms) { m_uploadStartDelay = ms; }
    // The "done/total" texts of this run's reports, and the last balloon text.
    const QStringList &runReports() const { return m_runReports; }
    QString lastBalloon() const { return m_lastBalloon; }

    // The filters of the Add Image dialog, in the dialog's own notation.
    static QStringList ImageDialogFilters();

    // --- pictures from the screen and the clipboard
    // Captures the screen and adds the picture; the new entry, or null when nothing
    // was added (the user gave up, or the kind is not available, which is shown).
    TFileEntry *CaptureScreen(CaptureKind kind);
    // Uploads the entry at once with its service, outside any upload run; with
    // addressToClipboard its address goes to the clipboard once it is known.
    void UploadNow(TFileEntry *entry, bool addressToClipboard);
    // The wait between hiding the window and taking the picture; tests shorten it.
    void setCaptureDelay(int ms) { m_captureDelay = ms; }

    void ProcessCommandLine(const QStringList &arguments);
    // The command line of this start; errors are reported, the window stays.
    void StartWithArguments(const QStringList &arguments);
    // A second start handed over its arguments.
    void OnInstanceArguments(const QStringList &arguments);
    // Shows the window again after it was hidden to the tray.
    void RestoreFromTray();

    // The program closes for good: the save question, then the window closes.
    void Exit();

    // --- program update
    // The end of an upgrade: installs lumenbox.zip.uTMP over the program folder (see
    // FinishUpgrade) and asks for a restart.
    void OnUpgradeEnd(bool &RestartImediately);
    ProgramUpdateCheck *FUpdater = nullptr;

    // Where the window keeps its placement and the recent projects.
    static QString IniFilePath();

    // Whether closing hides to the tray; the desktop's tray when not set.
    void setTrayAvailable(bool available) { m_trayOverride = available ? 1 : 0; }
    bool trayAvailable() const;

    // Where the file manager is asked to show a file; the session bus when not set.
    void setFileManagerBus(const QDBusConnection &bus) { m_fileManagerBus = bus; }

    // The catalogue could not be read at start: what went wrong, else empty.
    QString servicesError() const { return m_servicesError; }
    // The service's icon; null when it has none.
    QImage ServiceIcon(const QString &serviceUrl) const;

    // --- state, named as the rest of the program refers to it
    std::vector<std::unique_ptr<TFileEntry>> FFileList;
    std::unique_ptr<TUploadServices> FUploadServices;
    XmlDocument FAlbumSettings; // root: the Album element; null while there is none
    QStringList FRecentProjects;
    QString FProjectFileName;
    bool FModified = false;
    bool FUploading = false;
    bool FUpdatingInfo = false;
    bool FDragData = false; // a drag with files or items is over the list
    int FDragSourceIndex = -1;
    int FDropTargetIndex = -1;
    TUploadingThreads FUploadingThreads;

    // --- actions
    QAction *actNewProject, *actOpenProject, *actOpenRecentProject, *actOpenRecentClear,
        *actSave, *actSaveAs, *actExit, *actAddImage, *actAddDirectory, *actClipboardPaste,
        *actRemoveImage, *actScreen, *actScreenAcive, *actScreenObject, *actScreenIcon,
        *actRotatecounterclockwise, *actRotateclockwise, *actImageSaveAs, *actImageSendTo,
        *actEditImage, *actOpenContainerFolder, *actSelectAll, *actUpload, *actStopUpload,
        *actAlbum, *actServicesSettings, *actUpdates, *actAbout;
    // Menu items that the window enables apart from their actions.
    MenuItemProxy *menuEditImage, *menuRotatecounterclockwise, *menuRotateclockwise,
        *menuUpload, *menuAlbum;
    QAction *restoreAction;

    // --- widgets
    QWidget *PanelTop;
    TImageButton *IBAdd, *IBRemove, *IBScreen, *IBScreenMore, *IBRRight, *IBRLeft,
        *IBEditImage, *IBUpload, *IBAlbum, *IBExit;
    ThumbListView *ThumbList;
    ThumbListModel *ThumbModel;
    QWidget *panelLeft;
    QStackedWidget *pageImageInfo, *pageInfo;
    QWidget *pnlImageInfo, *pnlImagesList, *pnlItemInfo, *pnlUpload, *pnlItemInfoEmpty;
    QLabel *imgPreview, *lblImgFileName, *lblImgFileSize, *lblImagesCount;
    QLineEdit *eTitle, *eTags, *eImageUrl, *eThumbUrl, *eDeleteUrl;
    QPlainTextEdit *eComments;
    QComboBox *cbIconList;
    QToolButton *sbSettings, *sbImageUrl, *sbThumbUrl, *sbDeleteUrl;
    QPushButton *sbImageError;
    QLabel *lblImageUrl, *lblThumbUrl, *lblDeleteUrl;
    QProgressBar *totalUploadProgressBar, *totalProgressBar;
    QLabel *StatusPanel0, *StatusPanel2;
    QMenu *miOpenRecentAlbum, *TrayMenu, *ItemMenu, *menuCapture;
    QSystemTrayIcon *TrayIcon;
    QLabel *servicesNotice;
    QProgressDialog *JvProgress = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    // An upgrade was installed and the collection is saved or given up: the program
    // ends and starts again.
    void restartRequested();

public:
    // The program update check that start-up runs when an automatic check is due:
    // it asks before it downloads and says nothing when there is no news.
    void StartAutomaticUpdateCheck();

private:
    // Building the window.
    void createActions();
    void createUpdater();
    void upgradeFinished();
    void createMenus();
    void createToolbar();
    void createInfoPanel();
    void createStatusBar();
    void createTray();
    void readRecentProjects();
    void writeRecentProjects();
    void insertRecentItem(const QString &path);
    void addRecentProject(const QString &path);
    void loadCatalogue();
    void createUploadRun();
    void createCapture();
    void actClipboardPasteExecute();
    void runCaptureRequest(const CaptureRequest &request);
    // Sends one entry now, outside the run's order; the worker, or null when none
    // could start (the entry then carries the error).
    TUploader *startUpload(TFileEntry *entry);
    void actUploadExecute();
    static bool isPending(const TFileEntry &entry);
    int finishedCount() const;
    TFileEntry *workerEntry(TUploader *worker);
    // Both progress bars, status panel 2 and the tray hint show finished/total;
    // returns the text.
    QString showRunProgress();
    // showRunProgress for a worker's report, which is also recorded.
    void reportRunProgress();
    // Dispatching, or uploads still running (draining): the upload button stops.
    bool runActive() const;
    void endRun(const QString &balloon, int icon);
    void stopTrayAnimation();

    // Collection handlers.
    void actAddImageExecute();
    void actAddDirectoryExecute();
    void actRemoveImageExecute();
    void rotateSelected(bool clockwise);
    void actEditImageExecute();
    void actSelectAllExecute();
    // The export actions (mainform_export.cpp).
    void actImageSendToExecute();
    void actImageSaveAsExecute();
    void actOpenContainerFolderExecute();
    // The dialogs of the services (mainform_dialogs.cpp).
    void ShowServicesSettings(int preselect);
    void sbSettingsClick();
    // The services file first, then the program itself.
    void actUpdatesExecute();
    void actAboutExecute();
    void actAlbumExecute();
    void actNewProjectExecute();
    void actOpenProjectExecute();
    // Whether the collection was saved; errors propagate.
    bool actSaveExecute();
    bool actSaveAsExecute();
    // The save dialog; empty when cancelled.
    QString askProjectName();
    void actOpenRecentClearExecute();
    void OpenRecentClick(const QString &path);
    void ThumbListDragStart(int row);
    void ThumbListDragEnd();
    void ThumbListDrop(const QStringList &paths, int targetRow, bool fromThisList);
    void ThumbListDblClick();
    void ThumbListContextPopup(const QPoint &globalPos);
    void ThumbListSelectionChanged();
    // After the list changed: the selection texts and the info panel follow when the
    // count or the selected positions differ from what they show.
    void ThumbListChanged();

    // Info panel handlers.
    enum class InfoBox { Title, Tags, Comments, Service };
    void InfoChange(InfoBox source);
    void copyToClipboard(QLineEdit *box);
    void updateImagePart();

    // Runs a handler; an error it raises is reported and the program goes on.
    void guarded(const std::function<void()> &handler);
    void reportError(const QString &message);

    // The progress dialog over a bulk operation. Operations nest (a dropped folder
    // inside a drop): the inner one borrows the dialog and gives it back as it was.
    QProgressDialog *beginProgress(const QString &caption, int maximum);
    void setProgress(int position, const QString &text);
    bool progressCancelled() const;
    void endProgress();
    // Decodes the list pictures of these files on worker threads during a bulk add.
    void beginDecodeAhead(const QStringList &paths);
    void beginDecodeAhead(QList<DecodeAhead::Job> jobs);
    void endDecodeAhead();
    void loadListPictures(TFileEntry &entry);
    // The device pixel ratio the list's pictures and service icons are made for.
    qreal listPictureRatio() const;

    QList<TFileEntry *> selectedEntries() const;
    int fileListIndexOf(const TFileEntry *entry) const;
    void destroyAllEntries();
    void hideToTray();
    void storePlacement();

    // The list as the selection texts last described it: count, then selected rows.
    QList<int> m_shownSelection;
    QHash<QString, QImage> m_serviceIcons;
    QString m_servicesError;
    std::vector<std::unique_ptr<DecodeAhead>> m_decodeStack;
    struct ProgressState
    {
        QString caption, text;
        int maximum = 0, value = 0;
    };
    QList<ProgressState> m_progressStack;
    bool m_progressCancelled = false;
    QString m_lastImageFolder;
    int m_bulkDepth = 0;
    QList<QStringList> m_deferredArguments;
    QHash<TUploader *, TFileEntry *> m_workerEntries;
    // The entries sent in this run: none is sent twice, whatever its outcome said.
    QSet<const TFileEntry *> m_sentThisRun;
    QTimer *m_trayAnimation = nullptr;
    QList<QIcon> m_trayFrames;
    int m_trayFrame = 0;
    int m_uploadStartDelay = 1000;
    int m_captureDelay = 1000;
    bool m_capturing = false;
    QStringList m_runReports;
    QString m_lastBalloon;
    // Whether actAlbum counts as enabled; a hidden action reads as disabled, so the
    // state is kept here for the rules of RefreshControls.
    bool m_albumEnabled = true;
    int m_trayOverride = -1;
    std::optional<QDBusConnection> m_fileManagerBus;
    bool m_closing = false;
    bool m_exiting = false;
    bool m_placed = false;
    QString m_toolbarPictureName = QStringLiteral("upload");
};

} // namespace lumenbox
