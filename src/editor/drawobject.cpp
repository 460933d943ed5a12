/*
 * Turns the style codes of drawing objects into Qt pens, brushes and alignments, and gives objects
 * their geometry: bounds, moving, stretching and hit-testing. It converts text boxes between
 * TextBlock lists and QTextDocument, always laid out on one 96-dpi device so that point sizes come
 * out the same everywhere. mergeObjects flattens a picture: it walks the objects in order and lets
 * Blur and Pixelate replace the pixels under them through the imaging functions. Every other
 * object goes through paintObject, which picks a helper by kind.
 */
#include "drawobject.h"

#include "filters.h"
#include "obscure.h"
#include "sizelinkage.h"

#include <QAbstractTextDocumentLayout>
#include <QLineF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace lumenbox {

namespace objectstyle {

int brushCodeAt(int position)
{
    // Any position outside the list gives the clear brush; for example position 2 gives code 5.
    if (position < 0 || position >= int(kBrushCodes.size()))
        return kBrushClear;
    return kBrushCodes[size_t(position)];
}

int brushPositionOf(int code)
{
    // A linear search that undoes brushCodeAt: code 5 gives position 2.
    const auto it = std::find(kBrushCodes.begin(), kBrushCodes.end(), code);
    return it == kBrushCodes.end() ? -1 : int(it - kBrushCodes.begin());
}

Qt::PenStyle penStyleOf(int code)
{
    // Indexed by pen code. Clear becomes NoPen, and InsideFrame is drawn as a solid line, inset by
    // frameOf(). Unknown codes draw solid.
    static constexpr Qt::PenStyle kStyles[kPenStyleCount] = {
        Qt::SolidLine,      Qt::DashLine, Qt::DotLine,  Qt::DashDotLine,
        Qt::DashDotDotLine, Qt::NoPen,    Qt::SolidLine};
    return code >= 0 && code < kPenStyleCount ? kStyles[code] : Qt::SolidLine;
}

Qt::BrushStyle brushStyleOf(int code)
{
    // Indexed by brush code, not by list position; an unknown code paints no fill.
    static constexpr Qt::BrushStyle kStyles[8] = {
        Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
        Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return code >= 0 && code < 8 ? kStyles[code] : Qt::NoBrush;
}

int percentFromOpacity(int opacity)
{
    // 128 gives 50.196, which rounds to 50; 255 gives 100.
    return editor::roundHalfEven(opacity * 100.0 / 255.0);
}

int opacityFromPercent(int percent)
{
    // 50 percent gives exactly 127.5, which goes to the even neighbour, 128.
    return editor::roundHalfEven(percent * 255.0 / 100.0);
}

Qt::Alignment alignmentOf(int code)
{
    // Any code other than 1, 2 or 3 means left.
    switch (code) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    case 3:
        return Qt::AlignJustify;
    default:
        return Qt::AlignLeft;
    }
}

int alignmentCode(Qt::Alignment alignment)
{
    // When several flags are set, the first found in the order right, centre, justified decides;
    // any other alignment counts as left.
    if (alignment & Qt::AlignRight)
        return 1;
    if (alignment & Qt::AlignHCenter)
        return 2;
    if (alignment & Qt::AlignJustify)
        return 3;
    return 0;
}

} // namespace objectstyle

namespace {

using namespace objectstyle;

// An arrowhead's length for a pen width; its base is two thirds as wide as it is long.
double arrowLength(int penWidth)
{
    // A pen of width 2 gives a head 12 long and 8 wide.
    return 3.0 * penWidth + 6.0;
}

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    // The projection t is clamped to 0..1, so a point beyond either end is measured to that end. A
    // segment of no length uses t = 0, which is the distance to a.
    const QPointF d = b - a;
    const double length2 = QPointF::dotProduct(d, d);
    const double t =
        length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * d;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// A filled arrowhead with its tip at `tip`, pointing away from `from`; returns where
// the line should end so that its blunt end stays under the head.
QPointF paintArrowhead(QPainter &painter, QPointF from, QPointF tip, int penWidth)
{
    // A line running from the tip back towards `from`. When the two coincide there is no
    // direction, so no head is drawn and the end stays where it was.
    QLineF line(tip, from);
    if (line.length() <= 0)
        return tip;
    const double length = arrowLength(penWidth);
    const QLineF unit = line.unitVector();
    // `back` runs from the tip towards `from` with the full head length. `side` is perpendicular
    // to it at a third of that length, so the base is two thirds as wide as the head is long.
    const QPointF back = (unit.p2() - unit.p1()) * length;
    const QPointF side(-back.y() / 3, back.x() / 3);
    const QColor colour = painter.pen().color();
    painter.save();
    // The head is filled with the pen colour and has no outline, so the pen width does not thicken
    // its edges.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF({tip, tip + back + side, tip + back - side}));
    painter.restore();
    // The line is shortened to half the head's length, so its flat end lies inside the head.
    return tip + back / 2;
}

QPen penOf(const DrawObject &object)
{
    // The width is held at 1 or more, so a width of 0 still draws a one-pixel line.
    if (object.penStyle == kPenClear)
        return Qt::NoPen;
    QPen pen(object.penColor, std::max(1, object.penWidth), penStyleOf(object.penStyle),
             object.isLine() ? Qt::RoundCap : Qt::SquareCap,
             object.isLine() ? Qt::RoundJoin : Qt::MiterJoin);
    // With arrowheads the line gets flat caps, so it ends exactly at the point paintArrowhead
    // returned.
    if (object.arrows != Arrowheads::None)
        pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The rectangle a box's pen is centred on: inside the frame for InsideFrame.
QRectF frameOf(const DrawObject &object)
{
    if (object.penStyle != kPenInsideFrame)
        return object.rect;
    // The stroke is inset by half the pen width so that it lies wholly inside the rectangle: a pen
    // of 6 moves each side in by 3.
    const double half = std::max(1, object.penWidth) / 2.0;
    return object.rect.adjusted(half, half, -half, -half);
}

void paintLine(QPainter &painter, const DrawObject &object)
{
    // Lines and polylines with fewer than two points draw nothing.
    if (object.points.size() < 2)
        return;
    QPolygonF points = object.points;
    const bool start = object.arrows == Arrowheads::Start || object.arrows == Arrowheads::Both;
    const bool end = object.arrows == Arrowheads::End || object.arrows == Arrowheads::Both;
    const qsizetype last = points.size() - 1;
    // A clear pen gets no arrowheads either; the heads take the pen's colour.
    if (painter.pen().style() != Qt::NoPen) {
        if (start)
            points[0] = paintArrowhead(painter, points[1], points[0], object.penWidth);
        if (end)
            points[last] = paintArrowhead(painter, points[last - 1], points[last], object.penWidth);
    }
    painter.drawPolyline(points);
}

void paintText(QPainter &painter, const DrawObject &object)
{
    // The box's frame and fill are drawn with the current pen and brush before the text.
    painter.drawRect(object.rect);
    QTextDocument document;
    fillTextDocument(document, object.text);
    // The text wraps at the box's width.
    document.setTextWidth(object.rect.width());
    painter.save();
    // The document draws from its own origin, so the painter is moved to the box's corner; text
    // that runs past the box is clipped off.
    painter.translate(object.rect.topLeft());
    const QRectF clip(QPointF(), object.rect.size());
    painter.setClipRect(clip, Qt::IntersectClip);
    document.drawContents(&painter, clip);
    painter.restore();
}

} // namespace

QRectF DrawObject::bounds() const
{
    // Half the pen, plus one pixel for antialiasing; arrowheads add their full length. A pen of 4
    // gives 3, or 21 with arrows.
    double margin = std::max(1, penWidth) / 2.0 + 1;
    if (isLine()) {
        if (arrows != Arrowheads::None)
            margin += arrowLength(penWidth);
        return points.boundingRect().adjusted(-margin, -margin, margin, margin);
    }
    return rect.adjusted(-margin, -margin, margin, margin);
}

void DrawObject::translate(QPointF offset)
{
    rect.translate(offset);
    points.translate(offset);
}

QRectF DrawObject::frame() const
{
    return isLine() ? points.boundingRect() : rect;
}

void DrawObject::reshape(const QRectF &to)
{
    // Normalised, so that a drag past the opposite edge flips the frame and never leaves it with
    // negative sides.
    const QRectF target = to.normalized();
    if (!isLine()) {
        rect = target;
        return;
    }
    const QRectF from = frame();
    // Maps each coordinate linearly from the old frame to the new one. With from-left 10, width 20
    // onto left 0, width 40, x = 20 becomes 20; a side of no length is only shifted.
    auto map = [](double v, double fromStart, double fromLength, double toStart, double toLength) {
        return fromLength > 0 ? toStart + (v - fromStart) * toLength / fromLength
                              : toStart + (v - fromStart);
    };
    for (QPointF &p : points)
        p = QPointF(map(p.x(), from.left(), from.width(), target.left(), target.width()),
                    map(p.y(), from.top(), from.height(), target.top(), target.height()));
}

bool DrawObject::hit(QPointF point, double tolerance) const
{
    if (!isLine())
        return rect.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(point);
    // The reach adds half the pen width, so a wide line can be hit anywhere on its visible stroke.
    const double reach = tolerance + std::max(1, penWidth) / 2.0;
    for (qsizetype i = 1; i < points.size(); ++i)
        if (distanceToSegment(point, points[i - 1], points[i]) <= reach)
            return true;
    // A polyline with a single point is measured to that point; an empty one is never hit.
    return points.size() == 1 && distanceToSegment(point, points[0], points[0]) <= reach;
}

int obscureBlockOf(const QRectF &rect)
{
    const double shorter = std::min(rect.width(), rect.height());
    // A 30 x 90 area gives ceil(10) = 10, raised to 12; a shorter side of 60 gives 20.
    return std::max(12, int(std::ceil(shorter / 3)));
}

QPaintDevice *textLayoutDevice()
{
    // One 1x1 image, shared by every call and built on the first; only its resolution matters,
    // because the layout takes its font metrics from it.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780); // 96 dots per inch
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return &device;
}

QTextCharFormat charFormatOf(const TextRun &run)
{
    QTextCharFormat format;
    // An empty family or a size of 0 sets nothing, so the document's default (Arial 18, set in
    // fillTextDocument) applies.
    if (!run.family.isEmpty())
        format.setFontFamilies({run.family});
    if (run.size > 0)
        format.setFontPointSize(run.size);
    // The weight is always set, so a run that is not bold is Normal even inside bolder text.
    format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(run.italic);
    format.setFontUnderline(run.underline);
    format.setForeground(run.color);
    return format;
}

void fillTextDocument(QTextDocument &document, const std::vector<TextBlock> &text)
{
    document.clear();
    // The layout device is set before any text goes in, so point sizes turn into the same pixels
    // on every screen and in the saved picture.
    document.documentLayout()->setPaintDevice(textLayoutDevice());
    QFont base(QStringLiteral("Arial"));
    base.setPointSize(18);
    document.setDefaultFont(base);
    document.setDocumentMargin(2);
    QTextCursor cursor(&document);
    for (size_t i = 0; i < text.size(); ++i) {
        QTextBlockFormat block;
        block.setAlignment(alignmentOf(text[i].alignment));
        // An empty document already holds one block, so the first TextBlock formats that block and
        // each later one inserts a new one.
        if (i == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        for (const TextRun &run : text[i].runs) {
            const QTextCharFormat format = charFormatOf(run);
            // Line breaks end blocks; a run keeps to its own.
            QString chars = run.text;
            // A run "a\nb" is stored as "a b", so that the document's blocks stay one-to-one with
            // the TextBlock entries.
            chars.replace(QLatin1Char('\n'), QLatin1Char(' '));
            chars.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
            cursor.insertText(chars, format);
        }
    }
}

// The reverse of fillTextDocument: each document block becomes a TextBlock, and each of its
// fragments becomes one run.
std::vector<TextBlock> textOfDocument(const QTextDocument &document)
{
    std::vector<TextBlock> text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        TextBlock line;
        line.alignment = alignmentCode(block.blockFormat().alignment());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            TextRun run;
            run.text = fragment.text();
            run.family = format.fontFamilies().toStringList().value(0);
            // A format with no size set reads as 0, which fillTextDocument later takes as the
            // default size.
            run.size = qRound(format.fontPointSize());
            // Any weight at or above Bold counts as bold, and charFormatOf writes Bold for it.
            run.bold = format.fontWeight() >= QFont::Bold;
            run.italic = format.fontItalic();
            run.underline = format.fontUnderline();
            run.color = format.foreground().color();
            line.runs.push_back(run);
        }
        text.push_back(line);
    }
    return text;
}

void paintObject(QPainter &painter, const DrawObject &object)
{
    // Blur and Pixelate paint nothing here; mergeObjects handles them on the pixels.
    if (object.hides())
        return;
    painter.save();
    // Opacity is clamped to 0..255 and scaled to 0..1: 128 gives about 0.502.
    painter.setOpacity(std::clamp(object.opacity, 0, 255) / 255.0);
    painter.setPen(penOf(object));
    // Every kind gets the brush; lines and polylines drop it below, so a polyline is never filled.
    painter.setBrush(QBrush(object.brushColor, brushStyleOf(object.brushStyle)));
    switch (object.kind) {
    case ObjectKind::Line:
    case ObjectKind::Polyline:
        painter.setBrush(Qt::NoBrush);
        paintLine(painter, object);
        break;
    case ObjectKind::Box:
        painter.drawRect(frameOf(object));
        break;
    case ObjectKind::Ellipse:
        painter.drawEllipse(frameOf(object));
        break;
    case ObjectKind::Text:
        paintText(painter, object);
        break;
    case ObjectKind::Image:
        if (!object.picture.isNull())
            painter.drawImage(object.rect, object.picture);
        break;
    case ObjectKind::Blur:
    case ObjectKind::Pixelate:
        break;
    }
    painter.restore();
}

QImage mergeObjects(const QImage &picture, const std::vector<DrawObject> &objects, bool antialias)
{
    // A null picture comes back as it is, with the objects ignored.
    if (picture.isNull())
        return picture;
    // Pictures with alpha use the premultiplied format, which QPainter draws on directly; all
    // others use RGB32.
    const QImage::Format format =
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage canvas = picture.convertToFormat(format);
    for (const DrawObject &object : objects) {
        if (object.hides()) {
            // Every pixel the object touches, whole.
            const QRect area = object.rect.normalized().toAlignedRect() & canvas.rect();
            // The block size comes from the object's own rectangle, before it is clipped to the
            // canvas, so an object that reaches past the edge keeps its block size.
            const int block = obscureBlockOf(object.rect);
            // The result is converted back to `format`, so every later object works on the same
            // layout.
            canvas = (object.kind == ObjectKind::Blur ? imaging::obscureBlur(canvas, area, block)
                                                      : imaging::pixelate(canvas, area, block))
                         .convertToFormat(format);
            continue;
        }
        // A new painter for each object, ended when the loop step ends, so that no painter is
        // still open on the canvas when a hiding object replaces it.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, antialias);
        painter.setRenderHint(QPainter::TextAntialiasing, antialias);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, antialias);
        paintObject(painter, object);
    }
    // editingCopy turns the merged canvas into the editing layout.
    return imaging::editingCopy(canvas);
}

} // namespace lumenbox
