#pragma once

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QSpinBox;
class QToolButton;

namespace lumenbox {

class ColorButton;
class TextBoxEditor;

// "Text Style": font, size, style, colour and alignment at the cursor of the text box
// the user types in. It exists only while a text box is being edited.
class Tftext : public QDialog
{
    Q_OBJECT

public:
    // Longest face name the font list shows.
    static constexpr int kMaxFaceName = 32;
    // The size shown when the text at the cursor has none of its own.
    static constexpr int kDefaultSize = 18;

    explicit Tftext(QWidget *parent = nullptr);

    // Fills the controls from the formatting at the cursor.
    void Load();
    // Hands the controls' formatting to the text box.
    void Apply();

    QComboBox *FontName;
    QSpinBox *seSize;
    QToolButton *btnBold, *btnItalic, *btnUnderline;
    QToolButton *btnAlignLeft, *btnCenter, *btnAlignRight, *btnJustified;
    QButtonGroup *grpAlign;
    ColorButton *cpText;

private:
    TextBoxEditor *Editor() const;

    bool FGuard = false;
};

} // namespace lumenbox
