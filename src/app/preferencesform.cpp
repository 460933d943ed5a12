/*
 * Builds the upload settings dialog, in which a toolbar of two checkable buttons switches a
 * stacked widget between a General page (upload threads) and an Images page (resize preset,
 * replacement format and metadata option). Each time the program shows the dialog, showEvent
 * restores the stored rows, the metadata option and the dialog size, then returns to the General
 * page. Every way of closing goes through done, which writes the choices with saveChoices. When a
 * write throws, done turns the result into Rejected and keeps the message for lastError. The build
 * methods fill every widget pointer inside the constructor, before any event or save can use them.
 */
#include "preferencesform.h"

#include "error.h"
#include "resizepresets.h"
#include "settingsstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumenbox {

namespace {

// Settings group for control state (selected rows and dialog size), kept apart from the options
// themselves, which go through ReadOption and WriteOption.
const QString kStateGroup = QStringLiteral("frm/PreferencesForm");
const QString kWidthValue = QStringLiteral("Width");
const QString kHeightValue = QStringLiteral("Height");
const QString kKeepMetadata = QStringLiteral("keep_metadata");

// After trimming, only "1" or "true" in any case counts as on: " TRUE " is on, while "yes", "2" or
// an empty value are off.
bool optionIsOn(const QString &value)
{
    const QString text = value.trimmed();
    return text == QLatin1String("1") ||
           text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QToolButton *pageButton(const QString &name, const QString &text, const QString &iconName,
                        QWidget *parent)
{
    auto button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setCheckable(true);
    button->setAutoRaise(true);
    // When the theme lacks the icon, the button shows only its text instead of an empty icon slot.
    const QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull()) {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        button->setIcon(icon);
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    return button;
}

QComboBox *dropDownList(const QString &name, const QStringList &items, QWidget *parent)
{
    auto box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    // Starts on the first entry; restoreState may later move it to a stored row.
    box->setCurrentIndex(0);
    return box;
}

// A fixed text inside a group box.
QLabel *groupText(const QStringList &lines, QWidget *parent)
{
    auto label = new QLabel(lines.join(QLatin1Char('\n')), parent);
    // Plain text, so the fixed strings are shown as written and never read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget *pageWith(const QString &name, const QList<QGroupBox *> &groups)
{
    auto page = new QWidget;
    page->setObjectName(name);
    auto layout = new QVBoxLayout(page);
    for (QGroupBox *group : groups)
        layout->addWidget(group);
    // The stretch keeps the groups at the top of the page when the dialog grows.
    layout->addStretch();
    return page;
}

} // namespace

TPreferencesForm::TPreferencesForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("PreferencesForm"));
    setWindowTitle(QStringLiteral("Upload Settings"));
    setSizeGripEnabled(true);
    setMinimumSize(400, 400);

    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Must run before the top panel is laid out, because the panel places tbTop.
    buildToolbar();
    auto top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlTop"));
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    top->setPalette(white);
    auto topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 4, 4, 4);
    topLayout->addWidget(tbTop);
    topLayout->addStretch();
    layout->addWidget(top);

    pageList = new QStackedWidget(this);
    pageList->setObjectName(QStringLiteral("pageList"));
    spGeneral = buildGeneralPage();
    spImages = buildImagesPage();
    pageList->addWidget(spGeneral);
    pageList->addWidget(spImages);
    layout->addWidget(pageList, 1);

    layout->addWidget(buildButtons());

    // showPage uses pageList, both buttons and both pages, so it can run only after all of them
    // exist.
    showPage(spGeneral);
    cbThreads->setFocus();
    // Opens at its minimum size; showEvent then applies a stored size if there is one.
    resize(minimumSize());
}

void TPreferencesForm::buildToolbar()
{
    tbTop = new QToolBar(this);
    tbTop->setObjectName(QStringLiteral("tbTop"));
    tbTop->setMovable(false);
    tbTop->setFloatable(false);
    tbGeneral = pageButton(QStringLiteral("tbGeneral"), QStringLiteral("General"),
                           QStringLiteral("preferences-system"), tbTop);
    tbImages = pageButton(QStringLiteral("tbImages"), QStringLiteral("Images"),
                          QStringLiteral("image-x-generic"), tbTop);
    tbTop->addWidget(tbGeneral);
    tbTop->addWidget(tbImages);
    // The buttons are checkable but not grouped, so each click goes through showPage, which sets
    // both check states.
    connect(tbGeneral, &QToolButton::clicked, this, [this] { showPage(spGeneral); });
    connect(tbImages, &QToolButton::clicked, this, [this] { showPage(spImages); });
}

QWidget *TPreferencesForm::buildGeneralPage()
{
    auto threads = new QGroupBox(QStringLiteral("Uploat Threads:"));
    threads->setObjectName(QStringLiteral("gbThreads"));
    auto layout = new QVBoxLayout(threads);
    layout->addWidget(
        groupText({QStringLiteral("Number of images uploading at the same time:")}, threads));
    // saveChoices stores the row's text (1 to 5) as the option and the row index as control state.
    cbThreads = dropDownList(QStringLiteral("cbThreads"),
                             {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("4"), QStringLiteral("5")},
                             threads);
    layout->addWidget(cbThreads);
    return pageWith(QStringLiteral("spGeneral"), {threads});
}

QWidget *TPreferencesForm::buildImagesPage()
{
    auto resizing = new QGroupBox(QStringLiteral("Automatic Resizing:"));
    resizing->setObjectName(QStringLiteral("gbResizing"));
    auto resizingLayout = new QVBoxLayout(resizing);
    resizingLayout->addWidget(
        groupText({QStringLiteral("Lumenbox can automatically resize large photoes for faster"),
                   QStringLiteral("uploading.")},
                  resizing));
    // Rows follow the order of kResizePresets, because saveChoices passes the selected row index
    // to ResizePresetSpec.
    QStringList sizes;
    for (const ResizePreset &preset : kResizePresets)
        sizes << QString::fromUtf8(preset.label);
    cbPresetSizes = dropDownList(QStringLiteral("cbPresetSizes"), sizes, resizing);
    resizingLayout->addWidget(cbPresetSizes);

    auto format = new QGroupBox(QStringLiteral("Image Format:"));
    format->setObjectName(QStringLiteral("gbFormat"));
    auto formatLayout = new QVBoxLayout(format);
    formatLayout->addWidget(
        groupText({QStringLiteral("Auto convert images with non-standart format ( like PSD,"),
                   QStringLiteral("TIFF, etc ) to:")},
                  format));
    // The text of the selected row is what saveChoices writes as "default_format".
    cbStandartFormat =
        dropDownList(QStringLiteral("cbStandartFormat"),
                     {QStringLiteral("JPG"), QStringLiteral("GIF"), QStringLiteral("PNG")}, format);
    formatLayout->addWidget(cbStandartFormat);

    auto privacy = new QGroupBox(QStringLiteral("Privacy:"));
    privacy->setObjectName(QStringLiteral("gbPrivacy"));
    auto privacyLayout = new QVBoxLayout(privacy);
    cbKeepMetadata = new QCheckBox(
        QStringLiteral("Keep photo metadata (camera, GPS position) in uploads"), privacy);
    cbKeepMetadata->setObjectName(QStringLiteral("cbKeepMetadata"));
    privacyLayout->addWidget(cbKeepMetadata);

    return pageWith(QStringLiteral("spImages"), {resizing, format, privacy});
}

QWidget *TPreferencesForm::buildButtons()
{
    auto bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    bottom->setAutoFillBackground(true);
    auto layout = new QHBoxLayout(bottom);
    auto upload = new QPushButton(QStringLiteral("&Upload"), bottom);
    upload->setObjectName(QStringLiteral("btnUpload"));
    // As the default button, it closes the dialog as Accepted when Enter is pressed.
    upload->setDefault(true);
    auto close = new QPushButton(QStringLiteral("&Close"), bottom);
    close->setObjectName(QStringLiteral("btnClose"));
    layout->addStretch();
    layout->addWidget(upload);
    layout->addWidget(close);
    connect(upload, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    return bottom;
}

void TPreferencesForm::showPage(QWidget *page)
{
    pageList->setCurrentWidget(page);
    // Both states come from the page now shown, so exactly one button stays down after any click,
    // including a click that unchecked the button already down.
    tbGeneral->setChecked(pageList->currentWidget() == spGeneral);
    tbImages->setChecked(pageList->currentWidget() == spImages);
}

void TPreferencesForm::showEvent(QShowEvent *event)
{
    // Only shows the program asks for, such as exec(), restore state and reset the page; a
    // spontaneous show from the window system, like un-minimizing, keeps what is on screen.
    if (!event->spontaneous()) {
        restoreState();
        showPage(spGeneral);
    }
    // Centres the dialog on its parent, at the restored size.
    QDialog::showEvent(event);
}

void TPreferencesForm::restoreState()
{
    // A stored row is applied only if it parses as an integer inside the list; a missing value or
    // a stale row such as 7 for the five thread rows leaves the current row unchanged.
    for (QComboBox *box : {cbThreads, cbPresetSizes, cbStandartFormat}) {
        bool ok = false;
        const int row = SettingsStore::value(kStateGroup, box->objectName()).toInt(&ok);
        if (ok && row >= 0 && row < box->count())
            box->setCurrentIndex(row);
    }
    // The option itself, not a stored control state: off unless it says "1" or "true".
    cbKeepMetadata->setChecked(optionIsOn(ReadOption(kKeepMetadata)));
    // The size is applied only when both numbers parse, and never below the minimum: a stored 300
    // by 500 becomes 400 by 500.
    bool widthOk = false;
    bool heightOk = false;
    const int width = SettingsStore::value(kStateGroup, kWidthValue).toInt(&widthOk);
    const int height = SettingsStore::value(kStateGroup, kHeightValue).toInt(&heightOk);
    if (widthOk && heightOk)
        resize(QSize(width, height).expandedTo(minimumSize()));
}

bool TPreferencesForm::saveChoices(QString *error)
{
    // Writing stops at the first call that throws Error, and the values written before it stay
    // written.
    try {
        WriteOption(QStringLiteral("default_format"), cbStandartFormat->currentText());
        WriteOption(QStringLiteral("default_size"),
                    ResizePresetSpec(cbPresetSizes->currentIndex()));
        WriteOption(QStringLiteral("default_threads"), cbThreads->currentText());
        WriteOption(kKeepMetadata,
                    cbKeepMetadata->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        // Rows are stored by index under each control's object name, the same key that
        // restoreState reads.
        for (QComboBox *box : {cbThreads, cbPresetSizes, cbStandartFormat})
            SettingsStore::setValue(kStateGroup, box->objectName(), box->currentIndex());
        SettingsStore::setValue(kStateGroup, kWidthValue, width());
        SettingsStore::setValue(kStateGroup, kHeightValue, height());
    } catch (const Error &e) {
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}

void TPreferencesForm::done(int result)
{
    // Cleared first, so lastError() is empty after a close that saved everything.
    m_lastError.clear();
    // The run must not start on choices that were not stored.
    if (!saveChoices(&m_lastError))
        result = Rejected;
    // Reached with Accepted from the Upload button too; a Rejected forced above is what the caller
    // of exec() gets.
    QDialog::done(result);
}

} // namespace lumenbox
