/*
 * Draws toolbar button pictures from SVG icons for saving as GIF. renderSvg turns an SVG into a
 * transparent picture, buttonPicture centres an icon on a canvas in its normal, disabled or hover
 * look, and flattenOnto then blends soft edges onto the toolbar matte, making every pixel either
 * opaque or fully transparent. Colours in the disabled and hover looks are blended into solid
 * tones against that matte.
 */
#include "artwork.h"

#include "error.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace lumenbox::artwork {

namespace {

// Alpha below this makes a pixel fully transparent in flattenOnto; from this value up the pixel is
// blended and made opaque.
constexpr int kCoverageThreshold = 96;
const QColor kAccent(0x1e, 0x7f, 0xd8);

QColor mix(const QColor &top, const QColor &bottom, double amount)
{
    // A straight linear blend per channel, truncated: mixing red 0x1e into matte 0xef at 0.14
    // gives int(30*0.14 + 239*0.86) = 209.
    const auto channel = [amount](int a, int b) { return int(a * amount + b * (1 - amount)); };
    return QColor(channel(top.red(), bottom.red()), channel(top.green(), bottom.green()),
                  channel(top.blue(), bottom.blue()));
}

QImage disabledLook(const QImage &icon)
{
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    const QColor matte = kToolbarMatte;
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int gray = qGray(row[x]);
            // Fade toward the background so the icon reads as inactive.
            const auto fade = [&](int bg) { return (gray * 40 + bg * 60) / 100; };
            row[x] =
                qRgba(fade(matte.red()), fade(matte.green()), fade(matte.blue()), qAlpha(row[x]));
        }
    }
    return out;
}

} // namespace

QImage renderSvg(const QByteArray &svg, QSize size, const QString &name)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        throw Error(QStringLiteral("%1: not a valid SVG document").arg(name));
    // Painting goes into a premultiplied image; the straight ARGB32 copy returned is what the
    // per-pixel code elsewhere reads.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage buttonPicture(const QImage &icon, QSize canvas, ButtonState state)
{
    QImage out(canvas, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // Integer halving: an icon of 16 on a canvas of 24 sits at 4; an odd difference leaves the
    // extra pixel on the right or bottom.
    QPoint origin((canvas.width() - icon.width()) / 2, (canvas.height() - icon.height()) / 2);

    switch (state) {
    case ButtonState::Normal:
        painter.drawImage(origin, icon);
        break;
    case ButtonState::Disabled:
        painter.drawImage(origin, disabledLook(icon));
        break;
    case ButtonState::Hover: {
        // A canvas of 24 gives a corner radius of 4.8.
        const qreal radius = qMin(canvas.width(), canvas.height()) / 5.0;
        // Inset by half a pixel so the one-pixel border is centred on pixel rows and columns
        // rather than split across two.
        const QRectF plate = QRectF(out.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Solid colours: the plate must survive the one-colour transparency of GIF.
        const QColor fill = mix(kAccent, kToolbarMatte, 0.14);
        const QColor border = mix(kAccent, kToolbarMatte, 0.45);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(plate, radius, radius);
        // Raised: lifted by a pixel above a faint shadow.
        QImage shadow = icon;
        QPainter tint(&shadow);
        // SourceIn keeps the icon's shape and replaces its colour with a faint black, giving a
        // shadow of the same outline.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shadow.rect(), QColor(0, 0, 0, 28));
        tint.end();
        painter.drawImage(origin + QPoint(0, 1), shadow);
        // On canvases of 16 or less the icon stays in place and only the shadow shows below it.
        painter.drawImage(origin - QPoint(0, canvas.height() > 16 ? 1 : 0), icon);
        break;
    }
    }
    painter.end();
    return out.convertToFormat(QImage::Format_ARGB32);
}

QImage flattenOnto(const QImage &picture, const QColor &matte)
{
    // Works on straight, not premultiplied, values so the blend below uses the true colour.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = row[x];
            const int a = qAlpha(p);
            if (a < kCoverageThreshold) {
                row[x] = 0;
                continue;
            }
            // Composites over the matte by hand: alpha 128, black over 239 gives 239*127/255 =
            // 119, and qRgb makes the result opaque.
            const auto blend = [a](int c, int bg) { return (c * a + bg * (255 - a)) / 255; };
            row[x] = qRgb(blend(qRed(p), matte.red()), blend(qGreen(p), matte.green()),
                          blend(qBlue(p), matte.blue()));
        }
    }
    return out;
}

} // namespace lumenbox::artwork
