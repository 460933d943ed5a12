#pragma once

#include "adjustpages.h"

#include <QDialog>
#include <QImage>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace lumenbox {

// The colour and the effects dialog: one tab per page, a live preview of the page's
// operation on a reduced copy of the picture, "Lock Preview" (the preview follows
// every change while ticked) and "Reset" (the shown page's settings back to their
// start values). On OK the editor applies applyTo() to the picture.
class AdjustDialog : public QDialog
{
    Q_OBJECT

public:
    // Default size at 96 dots per inch.
    static constexpr int kDefaultWidth = 536;
    static constexpr int kDefaultHeight = 421;

    AdjustDialog(const QImage &picture, const std::vector<AdjustPage> &pages,
                 const QString &caption, QWidget *parent = nullptr);

    const AdjustPage &currentPage() const;
    std::vector<int> values() const;
    void setValue(int param, int value);
    // The shown page's operation on `picture` (the full picture).
    QImage applyTo(const QImage &picture) const;
    // What the preview shows now.
    const QImage &previewImage() const { return m_preview; }
    // Makes the reduced copy fit `size` and shows it with the current settings.
    void setPreviewArea(QSize size);

    QTabWidget *tabPages;
    QCheckBox *chkLockPreview;
    QPushButton *btnReset;
    QPushButton *btnPreview;
    QLabel *imgPreview;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makePage(const AdjustPage &page, std::vector<QWidget *> &editors);
    void settingChanged();
    void updatePreview();
    void resetPage();

    QImage m_picture;
    std::vector<AdjustPage> m_pages;
    std::vector<std::vector<QWidget *>> m_editors; // per page, per param
    QImage m_previewSource;
    QImage m_preview;
    double m_previewScale = 1;
};

} // namespace lumenbox
