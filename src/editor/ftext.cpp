/*
 * A floating tool window of text-style controls that work on the text box being edited in the
 * current editor form. Load copies the format at that box's cursor into the controls, and Apply
 * writes the controls back to the cursor and its line. Every control change calls Apply. FGuard
 * makes each of the two return at once while the other runs, so setting the controls in Load does
 * not write back through their signals.
 */
#include "ftext.h"

#include "colorbutton.h"
#include "drawobject.h"
#include "imageeditform.h"
#include "imageview.h"
#include "objectsitem.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

namespace lumenbox {

namespace {

QToolButton *button(const QString &text, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(text);
    b->setCheckable(true);
    return b;
}

} // namespace

Tftext::Tftext(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(tr("Text Style"));
    FGuard = false;
    auto *bar = new QHBoxLayout(this);
    bar->setSizeConstraint(QLayout::SetFixedSize);

    FontName = new QComboBox(this);
    FontName->setToolTip(tr("Font Name"));
    FontName->setStatusTip(tr("Select font name"));
    QStringList names;
    for (const QString &family : QFontDatabase::families()) {
        // Names are cut to kMaxFaceName characters, and names that become equal after cutting are
        // listed once.
        const QString name = family.left(kMaxFaceName);
        if (!names.contains(name))
            names << name;
    }
    names.sort();
    FontName->addItems(names);
    // Long face names would make the bar wider than a screen.
    FontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FontName->setMinimumContentsLength(16);
    // No face is selected at first; Apply leaves the text's face alone while the index is -1.
    FontName->setCurrentIndex(-1);

    seSize = new QSpinBox(this);
    seSize->setRange(1, 50);
    // The spin box allows 1..50; Load shows kDefaultSize for text without a set size.
    seSize->setValue(kDefaultSize);
    btnBold = button(tr("Bold"), this);
    btnItalic = button(tr("Italic"), this);
    btnUnderline = button(tr("Underline"), this);
    btnAlignLeft = button(tr("Align Left"), this);
    btnCenter = button(tr("Center"), this);
    btnAlignRight = button(tr("Align Right"), this);
    btnJustified = button(tr("Justified"), this);
    grpAlign = new QButtonGroup(this);
    // Ids are the alignment codes: left 0, right 1, centre 2, justified 3.
    grpAlign->addButton(btnAlignLeft, 0);
    grpAlign->addButton(btnAlignRight, 1);
    grpAlign->addButton(btnCenter, 2);
    grpAlign->addButton(btnJustified, 3);
    cpText = new ColorButton(this);
    cpText->setToolTip(tr("Color"));

    // The controls go into the single row in this order.
    for (QWidget *w : std::initializer_list<QWidget *>{FontName, seSize, btnBold, btnItalic,
                                                       btnUnderline, btnAlignLeft, btnCenter,
                                                       btnAlignRight, btnJustified, cpText})
        bar->addWidget(w);

    connect(FontName, &QComboBox::currentIndexChanged, this, &Tftext::Apply);
    connect(seSize, &QSpinBox::valueChanged, this, &Tftext::Apply);
    for (QToolButton *b :
         {btnBold, btnItalic, btnUnderline, btnAlignLeft, btnCenter, btnAlignRight, btnJustified})
        connect(b, &QToolButton::clicked, this, &Tftext::Apply);
    // After a colour choice the picture view gets the focus back, even when Apply returned early.
    connect(cpText, &ColorButton::colorChanged, this, [this] {
        Apply();
        if (TImageEditForm *editor = TImageEditForm::current())
            editor->view()->setFocus();
    });
}

TextBoxEditor *Tftext::Editor() const
{
    // Null when no editor form is current; the view's text editor may also be null, and callers
    // check it.
    TImageEditForm *editor = TImageEditForm::current();
    return editor ? editor->view()->textEditor() : nullptr;
}

void Tftext::Load()
{
    TextBoxEditor *editor = Editor();
    // Returns when Apply is running or no text box is being edited.
    if (FGuard || !editor)
        return;
    FGuard = true;
    const QTextCursor cursor = editor->textCursor();
    const QTextCharFormat format = cursor.charFormat();
    // A face not in the list gives index -1, which leaves no name selected.
    FontName->setCurrentIndex(FontName->findText(format.fontFamilies().toStringList().value(0)));
    const int size = qRound(format.fontPointSize());
    seSize->setValue(size == 0 ? kDefaultSize : size);
    btnBold->setChecked(format.fontWeight() >= QFont::Bold);
    btnItalic->setChecked(format.fontItalic());
    btnUnderline->setChecked(format.fontUnderline());
    // Text whose colour was never set shows black.
    cpText->setColor(format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                      : QColor(Qt::black));
    const int code = objectstyle::alignmentCode(cursor.blockFormat().alignment());
    // alignmentCode gives only 0..3, which are the ids of the four alignment buttons.
    grpAlign->button(code)->setChecked(true);
    FGuard = false;
}

void Tftext::Apply()
{
    TextBoxEditor *editor = Editor();
    // Returns when Load is running or no text box is being edited.
    if (FGuard || !editor)
        return;
    FGuard = true;
    QTextCursor cursor = editor->textCursor();
    QTextCharFormat format = cursor.charFormat();
    format.setFontWeight(btnBold->isChecked() ? QFont::Bold : QFont::Normal);
    format.setFontItalic(btnItalic->isChecked());
    format.setFontUnderline(btnUnderline->isChecked());
    // A face the list does not hold keeps the one the text has.
    if (FontName->currentIndex() >= 0)
        format.setFontFamilies({FontName->currentText()});
    format.setFontPointSize(seSize->value());
    format.setForeground(cpText->color());
    // With a selection, the format goes onto the selected text. setCharFormat also applies it to a
    // selection, and without one it sets the format of the next characters typed.
    if (cursor.hasSelection())
        cursor.mergeCharFormat(format);
    cursor.setCharFormat(format);
    // The alignment goes to the whole line that holds the cursor.
    const int current = objectstyle::alignmentCode(cursor.blockFormat().alignment());
    // When no alignment button is checked, the line keeps its alignment; a block format is written
    // only when the code changes.
    const int code = grpAlign->checkedId() < 0 ? current : grpAlign->checkedId();
    if (code != current) {
        QTextCursor line(cursor.block());
        QTextBlockFormat block = cursor.blockFormat();
        block.setAlignment(objectstyle::alignmentOf(code));
        line.setBlockFormat(block);
    }
    // The changed cursor is handed back to the editor, so its format for the next typed characters
    // takes effect.
    editor->setTextCursor(cursor);
    editor->setFocus();
    if (TImageEditForm *form = TImageEditForm::current())
        form->view()->setFocus();
    FGuard = false;
}

} // namespace lumenbox
