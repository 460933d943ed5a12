/*
 * Builds, measures and paints the hover hint for a thumbnail. HintContentFor turns a file entry
 * into a preview picture and text lines. HintSize measures that content with a font's metrics, and
 * DrawHint paints it into a rectangle using the same text left edge, offsets and wrap flags, so
 * the measured and painted text agree. ThumbHintWindow keeps the last content it was given, sizes
 * and places itself with HintSize in showHint, and repaints through DrawHint. All sizes are
 * logical pixels, taken from each picture's device-independent size.
 */
#include "hintwindow.h"

#include "fileentry.h"
#include "thumbcell.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

namespace lumenbox {

namespace {

const QColor kPreviewFrame(153, 153, 153);
// Distance of the preview, and of the text's top, from the hint's top-left corner.
constexpr int kPreviewOffset = 4;
// Space kept free right of and below the text of a hint that grew for it.
constexpr int kTextMargin = 4;
// Lines wrap between words, and inside a word (an address) that is longer than a line.
constexpr int kTextFlags =
    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere;

// A null picture takes no room, so content without a preview starts its text at x = 8.
QSize logicalSize(const QImage &image)
{
    return image.isNull() ? QSize(0, 0) : image.deviceIndependentSize().toSize();
}

// Left edge of the text, shared by HintSize and DrawHint: a 100-wide preview puts the text at 108.
int textLeft(const HintContent &content)
{
    return logicalSize(content.preview).width() + 8;
}

} // namespace

HintContent HintContentFor(const TFileEntry &entry)
{
    HintContent content;
    content.preview = entry.Preview;
    content.lines << QStringLiteral("Name: ") + QFileInfo(entry.Path).fileName()
                  << QStringLiteral("Dimension: %1x%2").arg(entry.Width).arg(entry.Height);
    // Only one of the two lines is added, and an error wins over a status. The test is on Error,
    // but the shown text comes from ErrorText().
    if (!entry.Error.isEmpty())
        content.lines << QStringLiteral("Error: ") + entry.ErrorText();
    else if (!entry.Status.isEmpty())
        content.lines << QStringLiteral("Status: ") + entry.Status;
    return content;
}

QSize HintSize(const HintContent &content, const QFontMetrics &metrics)
{
    const QSize preview = logicalSize(content.preview);
    // Example with no preview and a 4-pixel space: the base width is 162, leaving the text 162 - 8
    // - 4 = 150. A 300-wide line widens the hint to 8 + 300 + 4 = 312; a 600-wide one stops at 8 +
    // 420 + 4 = 432 and wraps.
    int width = metrics.horizontalAdvance(QLatin1Char(' ')) + preview.width() + 158;
    int height = std::max(preview.height() + 8, 70);
    const int left = textLeft(content);
    int widest = 0;
    for (const QString &line : content.lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    if (widest > width - left - kTextMargin)
        width = left + std::min(widest, kHintMaxTextWidth) + kTextMargin;
    // The room starts at the text's own top offset and is as tall as needed (2^20), so only its
    // width limits wrapping, under the same flags DrawHint uses.
    const QRect room(left, kPreviewOffset, width - left - kTextMargin, 1 << 20);
    const QRect text =
        metrics.boundingRect(room, kTextFlags, content.lines.join(QLatin1Char('\n')));
    // bottom() is inclusive, hence the + 1 before the margin.
    height = std::max(height, text.bottom() + 1 + kTextMargin);
    return QSize(width, height);
}

void DrawHint(QPainter &painter, const QRect &rect, const HintContent &content, const QFont &font)
{
    painter.save();
    const int x = rect.left() + kPreviewOffset;
    const int y = rect.top() + kPreviewOffset;
    const QSize preview = logicalSize(content.preview);
    if (!content.preview.isNull()) {
        // At the preview's logical size: a picture made for a dense screen is sharp there.
        painter.drawImage(QRect(QPoint(x, y), preview), content.preview);
        // Border pixels one outside the picture: x - 1 and x + width, y - 1 and y + height.
        detail::frameEdges(painter, x - 1, y - 1, x + preview.width() + 1, y + preview.height() + 1,
                           kPreviewFrame);
    }
    painter.setFont(font);
    // The text area stops kTextMargin short of the right edge, matching the room HintSize measured
    // in.
    const QRect textRect(QPoint(rect.left() + textLeft(content), y),
                         QPoint(rect.right() - kTextMargin, rect.bottom()));
    painter.drawText(textRect, kTextFlags, content.lines.join(QLatin1Char('\n')));
    painter.restore();
}

ThumbHintWindow::ThumbHintWindow(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    // Showing the hint never takes focus from the window under it, and mouse events pass through
    // it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(QToolTip::font());
    setPalette(QToolTip::palette());
}

void ThumbHintWindow::showHint(const HintContent &content, const QPoint &globalPos)
{
    m_content = content;
    const QSize size = HintSize(m_content, fontMetrics());
    resize(size);

    QPoint pos = globalPos;
    if (const QScreen *screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // area.right() + 1 - width is the leftmost x at which the whole hint still fits. The outer
        // max keeps the left edge on screen when the hint is wider than the area. With no screen
        // at the point, the position is used as given.
        pos.setX(std::max(area.left(), std::min(pos.x(), area.right() + 1 - size.width())));
        pos.setY(std::max(area.top(), std::min(pos.y(), area.bottom() + 1 - size.height())));
    }
    move(pos);
    show();
    // When the size is unchanged and the window is already visible, resize and show need not
    // repaint, so update makes sure the new content is painted.
    update();
}

void ThumbHintWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // DrawHint leaves the background to its caller, so it is filled here, and the pen set next
    // becomes the text colour.
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    DrawHint(painter, rect(), m_content, font());
}

} // namespace lumenbox
