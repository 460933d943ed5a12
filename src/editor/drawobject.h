#pragma once

#include <QColor>
#include <QImage>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <array>
#include <vector>

class QPainter;
class QTextCharFormat;
class QTextDocument;

namespace lumenbox {

// What a drawing object is. Blur and Pixelate hide the picture under them; they are
// drawn like a box.
enum class ObjectKind { Line, Box, Ellipse, Polyline, Text, Image, Blur, Pixelate };

// Arrowheads of a line's or polyline's pen.
enum class Arrowheads { None, Start, End, Both };

namespace objectstyle {

// Pen styles by code (the position in the style window's list): Solid, Dash, Dot,
// DashDot, DashDotDot, Clear, InsideFrame.
inline constexpr int kPenStyleCount = 7;
inline constexpr int kPenClear = 5;
inline constexpr int kPenInsideFrame = 6;
// Brush codes: solid 0, clear 1, horizontal 2, vertical 3, forward diagonal 4,
// backward diagonal 5, cross 6, diagonal cross 7. The style window lists them in its
// own order; kBrushCodes maps a list position to its code.
inline constexpr int kBrushClear = 1;
inline constexpr std::array<int, 8> kBrushCodes{0, 1, 5, 4, 6, 7, 2, 3};
inline constexpr int kMinPenWidth = 1;
inline constexpr int kMaxPenWidth = 50;

int brushCodeAt(int position);
// The list position of a brush code; -1 for a code that does not exist.
int brushPositionOf(int code);
Qt::PenStyle penStyleOf(int code);
Qt::BrushStyle brushStyleOf(int code);
// Opacity 0..255 shown as percent, and back; halves go to the even neighbour.
int percentFromOpacity(int opacity);
int opacityFromPercent(int percent);

// Text alignment codes: left 0, right 1, centre 2, justified 3.
Qt::Alignment alignmentOf(int code);
int alignmentCode(Qt::Alignment alignment);

} // namespace objectstyle

// One run of characters of a text box with the same formatting. `size` is in points
// (at 96 dots per inch, on the screen and in the saved picture alike); 0 leaves the
// document's default.
struct TextRun
{
    QString text;
    QString family;
    int size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const TextRun &) const = default;
};

// One line (paragraph) of a text box: its alignment code and its runs.
struct TextBlock
{
    int alignment = 0;
    std::vector<TextRun> runs;
    bool operator==(const TextBlock &) const = default;
};

// One drawing object over the working picture, in picture coordinates.
struct DrawObject
{
    int id = 0; // given by the layer; unique within it
    ObjectKind kind = ObjectKind::Box;
    QRectF rect;      // where boxes, ellipses, text boxes and images sit (normalised)
    QPolygonF points; // a line's two ends, a polyline's points
    QColor penColor = Qt::black;
    int penStyle = 0;
    int penWidth = 1;
    QColor brushColor = Qt::white;
    int brushStyle = objectstyle::kBrushClear;
    int opacity = 255;
    Arrowheads arrows = Arrowheads::None;
    std::vector<TextBlock> text;
    QImage picture;

    bool isLine() const { return kind == ObjectKind::Line || kind == ObjectKind::Polyline; }
    bool hides() const { return kind == ObjectKind::Blur || kind == ObjectKind::Pixelate; }
    // Everything the object may paint, pen and arrowheads included.
    QRectF bounds() const;
    void translate(QPointF offset);
    // The frame its selection handles sit on: a line's points' bounds, else its
    // rectangle.
    QRectF frame() const;
    // Stretches the object from its frame onto `to`: a rectangle becomes `to`, a
    // line's points move with the frame (a side of no length moves without
    // stretching).
    void reshape(const QRectF &to);
    // True when `point` is on the object: within `tolerance` of a line, inside the
    // rectangle of any other kind.
    bool hit(QPointF point, double tolerance) const;
};

// The side of the squares a Blur or Pixelate object hides its area with: a third of
// its shorter side, never less than 12 pixels, so that text the user covers with a
// box just taller than its line cannot be read again.
int obscureBlockOf(const QRectF &rect);

// The character format a run of text is shown in.
QTextCharFormat charFormatOf(const TextRun &run);
// Builds the document of a text box (no markup is parsed: nothing is loaded).
void fillTextDocument(QTextDocument &document, const std::vector<TextBlock> &text);
std::vector<TextBlock> textOfDocument(const QTextDocument &document);
// The device text boxes are laid out for: 96 dots per inch, wherever they are shown.
QPaintDevice *textLayoutDevice();

// Paints an object that does not hide (lines, boxes, ellipses, text, images).
void paintObject(QPainter &painter, const DrawObject &object);
// The picture with every object painted over it in order; a Blur or Pixelate object
// replaces all that lies under it, fully and whatever its opacity, covering every
// pixel it touches. The result is in the editing layout.
QImage mergeObjects(const QImage &picture, const std::vector<DrawObject> &objects, bool antialias);

} // namespace lumenbox
