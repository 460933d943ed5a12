/*
 * A tool window that stays on top and edits the style of the current editor's drawing objects.
 * Reload copies the template and then each selected object into the controls while FGuard is set,
 * so the signals those settings raise do not write back. After that, any control change runs
 * ControlChange, which writes every control into the template and into all selected objects as one
 * undo step. The picture buttons work apart from that path: Set Image loads a file into the
 * template only, and Adjust edits the first selected Image object's picture through the editor.
 * Every handler first looks up the view and does nothing without one.
 */
#include "objectoptionform.h"

#include "colorbutton.h"
#include "drawobject.h"
#include "error.h"
#include "imagecodecs.h"
#include "imageeditform.h"
#include "imageview.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumenbox {

using namespace objectstyle;

namespace {

// The side of the picture preview.
constexpr int kPreviewSide = 80;
// Room a window manager's title bar takes beside the caption (icon and three buttons).
constexpr int kTitleBarButtonsWidth = 110;

// The position in this list is the pen style code itself: ReadFrom and WriteTo pass penStyle and
// the combo index straight through.
const char *const kPenStyles[kPenStyleCount] = {"Solid",      "Dash",  "Dot",        "DashDot",
                                                "DashDotDot", "Clear", "InsideFrame"};
// Combo positions only; brushPositionOf and brushCodeAt translate between them and the stored
// brush codes.
const char *const kBrushStyles[8] = {"Solid", "Clear",     "BDiagonal",  "FDiagonal",
                                     "Cross", "DiagCross", "Horizontal", "Vertical"};

// The filter handed to the file chooser. Whether a chosen file can actually be read is decided by
// decodeImageFile alone.
const char kImageFilter[] =
    "All graphics (*.tif *.tiff *.jpg *.jpeg *.jpe *.pcx *.bmp *.dib *.rle *.ico *.cur *.png "
    "*.wmf *.emf *.tga *.targa *.vda *.icb *.vst *.pix *.pxm *.ppm *.pgm *.pbm *.avi);;"
    "TIFF Bitmap (TIF;TIFF) (*.tif *.tiff);;JPEG Bitmap (JPG;JPEG;JPE) (*.jpg *.jpeg *.jpe);;"
    "PaintBrush (PCX) (*.pcx);;Windows Bitmap (BMP;DIB;RLE) (*.bmp *.dib *.rle);;"
    "Windows Icon (ICO) (*.ico);;Windows Cursor (CUR) (*.cur);;"
    "Portable Network Graphics (PNG) (*.png);;Windows Metafile (WMF) (*.wmf);;"
    "Enhanced Windows Metafile (EMF) (*.emf);;"
    "Targa Bitmap (TGA;TARGA;VDA;ICB;VST;PIX) (*.tga *.targa *.vda *.icb *.vst *.pix);;"
    "Portable Pixmap, GreyMap, BitMap (PXM;PPM;PGM;PBM) (*.pxm *.ppm *.pgm *.pbm);;"
    "Video for Windows (AVI) (*.avi)";

// Items are added as Latin-1 text, without translation.
QComboBox *list(const char *const *items, int count, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    for (int i = 0; i < count; ++i)
        box->addItem(QString::fromLatin1(items[i]));
    return box;
}

} // namespace

TObjectOptionForm::TObjectOptionForm(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(tr("Object Style"));
    // However few groups show, the caption (with the program's name the title bar
    // adds, in a bold font) stays readable beside the title-bar buttons.
    QFont captionFont = font();
    captionFont.setBold(true);
    const QString caption =
        windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    auto *layout = new QVBoxLayout(this);
    // SetFixedSize gives the window exactly the layout's size, so hiding groups shrinks it. The
    // strut keeps it at least as wide as the bold caption plus 110 for the title-bar buttons.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addStrut(QFontMetrics(captionFont).horizontalAdvance(caption) + kTitleBarButtonsWidth);

    gbPen = new QGroupBox(tr("Pen"), this);
    auto *pen = new QFormLayout(gbPen);
    cpPen = new ColorButton(gbPen);
    cbPenStyle = list(kPenStyles, kPenStyleCount, gbPen);
    sePenWidth = new QSpinBox(gbPen);
    sePenWidth->setRange(kMinPenWidth, kMaxPenWidth);
    sePenWidth->setValue(1);
    cbArrows = new QComboBox(gbPen);
    cbArrows->addItems({tr("None"), tr("Start"), tr("End"), tr("Both")});
    pen->addRow(tr("Color"), cpPen);
    pen->addRow(tr("Style"), cbPenStyle);
    pen->addRow(tr("Width"), sePenWidth);
    pen->addRow(tr("Arrows"), cbArrows);

    gbBrush = new QGroupBox(tr("Brush"), this);
    auto *brush = new QFormLayout(gbBrush);
    cpBrush = new ColorButton(gbBrush);
    cbBrushStyle = list(kBrushStyles, 8, gbBrush);
    brush->addRow(tr("Color"), cpBrush);
    brush->addRow(tr("Style"), cbBrushStyle);

    gbImage = new QGroupBox(tr("Image"), this);
    auto *image = new QHBoxLayout(gbImage);
    imgPreview = new QLabel(gbImage);
    imgPreview->setFixedSize(kPreviewSide, kPreviewSide);
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setFrameShape(QFrame::StyledPanel);
    auto *buttons = new QVBoxLayout;
    btnSetImage = new QPushButton(tr("Set Image"), gbImage);
    btnAdjust = new QPushButton(tr("Adjust"), gbImage);
    buttons->addWidget(btnSetImage);
    buttons->addWidget(btnAdjust);
    buttons->addStretch(1);
    image->addWidget(imgPreview);
    image->addLayout(buttons);

    gbObject = new QGroupBox(tr("Object"), this);
    auto *object = new QFormLayout(gbObject);
    seTransparency = new QSpinBox(gbObject);
    // The spin box holds a percent; ReadFrom and WriteTo convert it to and from the object's
    // opacity.
    seTransparency->setRange(1, 100);
    seTransparency->setValue(100);
    seTransparency->setSuffix(QStringLiteral(" %"));
    object->addRow(tr("Transparency"), seTransparency);

    // Shown instead of the groups for Blur and Pixelate, which have no style.
    lblNoStyle = new QLabel(tr("Blur and Pixelate hide all that lies under them."), this);
    lblNoStyle->hide();

    for (QWidget *w : {static_cast<QWidget *>(gbPen), static_cast<QWidget *>(gbBrush),
                       static_cast<QWidget *>(gbImage), static_cast<QWidget *>(gbObject),
                       static_cast<QWidget *>(lblNoStyle)})
        layout->addWidget(w);

    // Every control leads to ControlChange, which writes all controls, not only the one that
    // changed.
    connect(cpPen, &ColorButton::colorChanged, this, &TObjectOptionForm::ControlChange);
    connect(cpBrush, &ColorButton::colorChanged, this, &TObjectOptionForm::ControlChange);
    for (QComboBox *box : {cbPenStyle, cbArrows, cbBrushStyle})
        connect(box, &QComboBox::currentIndexChanged, this, &TObjectOptionForm::ControlChange);
    for (QSpinBox *box : {sePenWidth, seTransparency})
        connect(box, &QSpinBox::valueChanged, this, &TObjectOptionForm::ControlChange);
    connect(btnSetImage, &QPushButton::clicked, this, &TObjectOptionForm::btnSetImageClick);
    connect(btnAdjust, &QPushButton::clicked, this, &TObjectOptionForm::btnAdjustClick);
}

ImageView *TObjectOptionForm::View() const
{
    // Null when no editor is current; every caller checks for that.
    TImageEditForm *editor = TImageEditForm::current();
    return editor ? editor->view() : nullptr;
}

void TObjectOptionForm::setImageFileChooser(ImageFileChooser chooser)
{
    FChooseFile = std::move(chooser);
}

void TObjectOptionForm::ShowGroups(bool pen, bool brush, bool image, bool object)
{
    gbPen->setVisible(pen);
    gbBrush->setVisible(brush);
    gbImage->setVisible(image);
    gbObject->setVisible(object);
    // The label shows only when all four groups are hidden; adjustSize then fits the window to
    // what remains.
    lblNoStyle->setVisible(!pen && !brush && !image && !object);
    adjustSize();
}

void TObjectOptionForm::ReadFrom(const DrawObject &object)
{
    cpPen->setColor(object.penColor);
    // Each setter below raises the control's change signal, which is why Reload sets FGuard around
    // the calls.
    cbPenStyle->setCurrentIndex(object.penStyle);
    sePenWidth->setValue(object.penWidth);
    cbArrows->setCurrentIndex(int(object.arrows));
    cpBrush->setColor(object.brushColor);
    cbBrushStyle->setCurrentIndex(brushPositionOf(object.brushStyle));
    seTransparency->setValue(percentFromOpacity(object.opacity));
}

void TObjectOptionForm::WriteTo(DrawObject &object) const
{
    object.penColor = cpPen->color();
    // currentIndex is -1 when a combo has no current item; 0 is used then.
    object.penStyle = std::max(0, cbPenStyle->currentIndex());
    object.penWidth = sePenWidth->value();
    object.brushColor = cpBrush->color();
    object.brushStyle = brushCodeAt(cbBrushStyle->currentIndex());
    object.opacity = opacityFromPercent(seTransparency->value());
    // Only lines take arrowheads here; ControlChange sets the template's arrowheads itself.
    if (object.isLine())
        object.arrows = Arrowheads(std::max(0, cbArrows->currentIndex()));
}

void TObjectOptionForm::Reload()
{
    ImageView *view = View();
    if (!view)
        return;
    FGuard = true;
    // The template first, then each selected object, so the controls end up showing the last
    // selected object.
    ReadFrom(view->objects().nextObject());
    for (const DrawObject &o : view->objects().selectedObjects())
        ReadFrom(o);
    FGuard = false;
}

void TObjectOptionForm::ControlChange()
{
    ImageView *view = View();
    if (FGuard || !view)
        return;
    ObjectLayer &layer = view->objects();
    DrawObject &next = layer.nextObject();
    // Saved so that when cbArrows has no current item (index -1) the template keeps its
    // arrowheads.
    const Arrowheads arrows = next.arrows;
    WriteTo(next);
    // The template is no line, but the next line takes its arrowheads.
    next.arrows = cbArrows->currentIndex() < 0 ? arrows : Arrowheads(cbArrows->currentIndex());
    if (layer.hasSelection()) {
        // One undo step covers all selected objects. Because WriteTo writes every control,
        // changing only the colour of two selected objects also gives both of them the width,
        // style and opacity shown.
        layer.recordUndo();
        for (DrawObject *o : layer.selected())
            WriteTo(*o);
    }
    view->objectsChanged();
}

bool TObjectOptionForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) {
        // Each activation clears the guard and refreshes the preview, since the current editor,
        // and with it the template, may have changed while the window was inactive.
        FGuard = false;
        ShowPreview();
    }
    return QDialog::event(event);
}

void TObjectOptionForm::ShowPreview()
{
    ImageView *view = View();
    const QImage picture = view ? view->objects().nextObject().picture : QImage();
    if (picture.isNull()) {
        imgPreview->clear();
        return;
    }
    // Scaled to fit 80 by 80 with its proportions kept: a 400×200 picture shows as 80×40.
    imgPreview->setPixmap(QPixmap::fromImage(
        picture.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TObjectOptionForm::btnSetImageClick()
{
    ImageView *view = View();
    if (!view)
        return;
    const QString filter = QString::fromLatin1(kImageFilter);
    // The chooser set through setImageFileChooser replaces the dialog when present; an empty path
    // means nothing was chosen.
    const QString path = FChooseFile
                             ? FChooseFile(filter)
                             : QFileDialog::getOpenFileName(this, tr("Open"), QString(), filter);
    if (path.isEmpty())
        return;
    try {
        QImage picture = imaging::decodeImageFile(path).image;
        if (picture.isNull())
            return;
        // Only the template gets the picture; selected objects keep theirs and no undo step is
        // recorded.
        view->objects().nextObject().picture = std::move(picture);
    } catch (const Error &) {
        // An unreadable file leaves the template's picture as it was.
        return;
    }
    ShowPreview();
}

void TObjectOptionForm::btnAdjustClick()
{
    ImageView *view = View();
    TImageEditForm *editor = TImageEditForm::current();
    if (!view || !editor)
        return;
    // Only the first selected Image object is adjusted. The loop returns after it whether or not
    // the adjustment was accepted.
    for (DrawObject *o : view->objects().selected()) {
        if (o->kind != ObjectKind::Image)
            continue;
        const int id = o->id;
        // The adjustment works on a copy, so a refused adjustment changes nothing and records no
        // undo step.
        QImage picture = o->picture;
        if (!editor->AdjustPicture(picture))
            return;
        view->objects().recordUndo();
        // The object is found again by its id rather than through `o`, in case the layer changed
        // while AdjustPicture ran.
        if (DrawObject *same = view->objects().find(id))
            same->picture = picture;
        view->objectsChanged();
        return;
    }
}

} // namespace lumenbox
