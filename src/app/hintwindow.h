#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

class QFont;
class QFontMetrics;
class QPainter;

namespace lumenbox {

class TFileEntry;

// What the hint over a thumbnail shows: the entry's preview picture and its text
// lines ("Name: ...", "Dimension: WxH", then "Status: ..." or "Error: ...").
struct HintContent
{
    QImage preview;
    QStringList lines;
};

HintContent HintContentFor(const TFileEntry &entry);

// Width: one space of the hint font + the preview's width + 158; height: the
// preview's height + 8, at least 70. A line that does not fit widens the hint, up to
// a text width of kHintMaxTextWidth; longer lines wrap, and the hint grows in height
// until every line shows whole. Sizes are in logical pixels.
QSize HintSize(const HintContent &content, const QFontMetrics &metrics);

// The widest the text of a hint grows before its lines wrap: about sixty characters.
inline constexpr int kHintMaxTextWidth = 420;

// Draws the hint's content into `rect` (whose top-left is the hint's origin): the
// preview at 4, 4 in a 1-pixel frame of RGB(153,153,153) just outside it, and the
// lines, left-aligned and one below the other, starting at the preview's width + 8
// from the left and 4 from the top, wrapped within `rect` as HintSize measured them.
// The text takes the painter's pen; the background is left to the caller.
void DrawHint(QPainter &painter, const QRect &rect, const HintContent &content, const QFont &font);

// The hint window over a thumbnail: a frameless tooltip window that paints
// DrawHint in the tooltip font and colours.
class ThumbHintWindow : public QWidget
{
    Q_OBJECT
public:
    // When a hint is already on show, the list waits this long before the next one.
    static constexpr int kNextHintPauseMs = 1000;

    explicit ThumbHintWindow(QWidget *parent = nullptr);

    // Sizes the window to the content, places its top-left corner at `globalPos`
    // (moved left or up as far as needed to keep it on that screen) and shows it.
    void showHint(const HintContent &content, const QPoint &globalPos);
    const HintContent &content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HintContent m_content;
};

} // namespace lumenbox
