#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace lumenbox {

class ColorButton;
struct DrawObject;
class ImageView;

// "Object Style": pen, brush, picture and opacity of the selected drawing objects and
// of the template for the next one. It owns nothing: every value lives in the view of
// the current editor.
class TObjectOptionForm : public QDialog
{
    Q_OBJECT

public:
    explicit TObjectOptionForm(QWidget *parent = nullptr);

    // Fills the controls from the template, then from each selected object in turn.
    void Reload();
    // Which groups show; the window takes the size of what it shows.
    void ShowGroups(bool pen, bool brush, bool image, bool object);

    // Asks for a picture file to open; a file dialog by default.
    using ImageFileChooser = std::function<QString(const QString &filter)>;
    void setImageFileChooser(ImageFileChooser chooser);

    QGroupBox *gbPen, *gbBrush, *gbImage, *gbObject;
    ColorButton *cpPen, *cpBrush;
    QComboBox *cbPenStyle, *cbArrows, *cbBrushStyle;
    QSpinBox *sePenWidth, *seTransparency;
    QLabel *imgPreview, *lblNoStyle;
    QPushButton *btnSetImage, *btnAdjust;

protected:
    bool event(QEvent *event) override;

private:
    ImageView *View() const;
    void ReadFrom(const DrawObject &object);
    void WriteTo(DrawObject &object) const;
    void ControlChange();
    void btnSetImageClick();
    void btnAdjustClick();
    void ShowPreview();

    bool FGuard = false;
    ImageFileChooser FChooseFile;
};

} // namespace lumenbox
