/*
 * A dialog for adjusting a picture. Each AdjustPage becomes a tab of editors: a combo box for a
 * list of choices, otherwise a linked slider and spin box. The tab shown decides which page's
 * apply function and values are used. A reduced copy of the picture, fitted to the preview label,
 * is rendered with the current values. Changes re-render it at once only while Lock Preview is
 * checked; otherwise the Preview button does. applyTo runs the chosen page on a full picture at
 * scale 1.
 */
#include "adjustdialog.h"

#include "imageops.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumenbox {

namespace {

// A number setting: a slider and a spin box kept equal.
class NumberEdit : public QWidget
{
public:
    NumberEdit(const AdjustParam &param, QWidget *parent)
        : QWidget(parent)
        , slider(new QSlider(Qt::Horizontal, this))
        , spin(new QSpinBox(this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(slider, 1);
        layout->addWidget(spin);
        slider->setRange(param.minimum, param.maximum);
        spin->setRange(param.minimum, param.maximum);
        slider->setValue(param.initial);
        spin->setValue(param.initial);
        // Each control sets the other. The loop ends because setValue emits valueChanged only when
        // the value actually changes.
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    }
    QSlider *slider;
    QSpinBox *spin;
};

int valueOf(QWidget *editor)
{
    // The static_cast relies on makePage creating only combo boxes and NumberEdits.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return combo->currentIndex();
    return static_cast<NumberEdit *>(editor)->spin->value();
}

void setValueOf(QWidget *editor, int value)
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(value);
    else
        static_cast<NumberEdit *>(editor)->spin->setValue(value);
}

} // namespace

AdjustDialog::AdjustDialog(const QImage &picture, const std::vector<AdjustPage> &pages,
                           const QString &caption, QWidget *parent)
    : QDialog(parent)
    , m_picture(picture)
    , m_pages(pages)
{
    setWindowTitle(caption);
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    tabPages = new QTabWidget(this);
    for (const AdjustPage &page : m_pages) {
        // One editor list per page, in tab order, so one tab index selects both the page and its
        // editors.
        m_editors.emplace_back();
        tabPages->addTab(makePage(page, m_editors.back()), page.name);
    }
    imgPreview = new QLabel(this);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setMinimumSize(160, 120);
    // An Ignored size policy keeps the pixmap's size from driving the layout, so the preview can
    // shrink with the dialog.
    imgPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    top->addWidget(tabPages, 1);
    top->addWidget(imgPreview, 1);
    layout->addLayout(top, 1);

    auto *bottom = new QHBoxLayout;
    chkLockPreview = new QCheckBox(tr("Lock Preview"), this);
    // Checked by default, so every change redraws the preview straight away.
    chkLockPreview->setChecked(true);
    btnPreview = new QPushButton(tr("Preview"), this);
    btnReset = new QPushButton(tr("Reset"), this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(chkLockPreview);
    bottom->addWidget(btnPreview);
    bottom->addWidget(btnReset);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnReset, &QPushButton::clicked, this, &AdjustDialog::resetPage);
    connect(btnPreview, &QPushButton::clicked, this, &AdjustDialog::updatePreview);
    // Toggling the lock or switching tabs re-renders when the preview is locked.
    connect(chkLockPreview, &QCheckBox::toggled, this, &AdjustDialog::settingChanged);
    connect(tabPages, &QTabWidget::currentChanged, this, &AdjustDialog::settingChanged);

    // The default size at 96 dots per inch, scaled with the screen's resolution; centred
    // on the screen.
    const double dpiScale = logicalDpiX() / 96.0;
    // For example, at 144 dpi the factor is 1.5, so the default size grows by half.
    resize(int(std::lround(kDefaultWidth * dpiScale)), int(std::lround(kDefaultHeight * dpiScale)));
    // Moves the dialog so that its centre lands on the centre of the screen's available area.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QWidget *AdjustDialog::makePage(const AdjustPage &page, std::vector<QWidget *> &editors)
{
    auto *widget = new QWidget;
    auto *form = new QFormLayout(widget);
    for (const AdjustParam &param : page.params) {
        QWidget *editor;
        if (!param.choices.isEmpty()) {
            auto *combo = new QComboBox(widget);
            combo->addItems(param.choices);
            combo->setCurrentIndex(param.initial);
            connect(combo, &QComboBox::currentIndexChanged, this, &AdjustDialog::settingChanged);
            editor = combo;
        } else {
            auto *number = new NumberEdit(param, widget);
            // Only the spin box is connected; slider moves reach it through the link, so one
            // change signals once.
            connect(number->spin, &QSpinBox::valueChanged, this, &AdjustDialog::settingChanged);
            editor = number;
        }
        editors.push_back(editor);
        form->addRow(param.label, editor);
    }
    // A page without parameters shows a note instead, and its values() list is empty.
    if (page.params.empty())
        form->addRow(new QLabel(tr("No settings: OK applies it."), widget));
    return widget;
}

const AdjustPage &AdjustDialog::currentPage() const
{
    // currentIndex is -1 when there are no tabs; it is clamped to 0.
    return m_pages[size_t(std::max(0, tabPages->currentIndex()))];
}

std::vector<int> AdjustDialog::values() const
{
    std::vector<int> result;
    for (QWidget *editor : m_editors[size_t(std::max(0, tabPages->currentIndex()))])
        result.push_back(valueOf(editor));
    return result;
}

void AdjustDialog::setValue(int param, int value)
{
    setValueOf(m_editors[size_t(tabPages->currentIndex())][size_t(param)], value);
}

QImage AdjustDialog::applyTo(const QImage &picture) const
{
    return currentPage().apply(picture, values(), 1.0);
}

void AdjustDialog::setPreviewArea(QSize size)
{
    if (m_picture.isNull() || size.isEmpty())
        return;
    // The scale never exceeds 1, so small pictures are shown at their own size. For example,
    // 4000x3000 in a 400x400 area gives min(1, 0.1, 0.133) = 0.1, or 400x300.
    const double scale = std::min({1.0, double(size.width()) / m_picture.width(),
                                   double(size.height()) / m_picture.height()});
    const QSize reduced(std::max(1, int(m_picture.width() * scale)),
                        std::max(1, int(m_picture.height() * scale)));
    // An unchanged reduced size skips resampling and re-rendering on every resize.
    if (reduced == m_previewSource.size())
        return;
    // The scale is passed to apply along with the reduced copy; applyTo passes 1.0 for the full
    // picture.
    m_previewScale = scale;
    m_previewSource = scale < 1 ? imaging::resample(m_picture, reduced.width(), reduced.height(),
                                                    imaging::ResampleFilter::Triangle)
                                : m_picture;
    updatePreview();
}

void AdjustDialog::settingChanged()
{
    if (chkLockPreview->isChecked())
        updatePreview();
}

void AdjustDialog::updatePreview()
{
    if (m_previewSource.isNull())
        return;
    m_preview = currentPage().apply(m_previewSource, values(), m_previewScale);
    imgPreview->setPixmap(QPixmap::fromImage(m_preview));
}

void AdjustDialog::resetPage()
{
    const AdjustPage &page = currentPage();
    auto &editors = m_editors[size_t(tabPages->currentIndex())];
    // Editors and params share indexes, as makePage built them in parameter order.
    for (size_t i = 0; i < editors.size(); ++i)
        setValueOf(editors[i], page.params[i].initial);
    updatePreview();
}

void AdjustDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Runs after the base handler has resized the dialog, so the preview follows the label's new
    // size.
    setPreviewArea(imgPreview->size());
}

} // namespace lumenbox
