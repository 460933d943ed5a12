/*
 * Holds the fixed page tables of the colour and effects dialogs: each page lists its settings as
 * integer ranges and wraps one imaging call in a lambda that turns those integers into that call's
 * arguments. The values vector reaches each lambda in the order of the page's params, so the
 * lambdas index it by position. Settings measured in pixels (Wave, Morph filters) are multiplied
 * by `scale`, so a reduced preview and the full picture look alike. Rotate is the only page marked
 * as changing the picture's size.
 */
#include "adjustpages.h"

#include "filters.h"
#include "imageops.h"

#include <QPointF>

#include <algorithm>

namespace lumenbox {

using namespace imaging;

// One start value per param, in param order; a page without params, such as Equalization, gives an
// empty vector.
std::vector<int> AdjustPage::initialValues() const
{
    std::vector<int> values;
    for (const AdjustParam &p : params)
        values.push_back(p.initial);
    return values;
}

const std::vector<AdjustPage> &colorPages()
{
    // A function-local static, built on the first call and kept for the rest of the run, so the
    // returned reference stays valid.
    static const std::vector<AdjustPage> pages{
        {QStringLiteral("Contrast"),
         {{QStringLiteral("Contrast"), -100, 100, 0, {}},
          {QStringLiteral("Brightness"), -100, 100, 0, {}}},
         [](const QImage &i, const std::vector<int> &v, double) {
             // v[0] is Contrast and v[1] is Brightness, the order of the params above.
             return adjustContrast(i, v[0], v[1]);
         }},
        {QStringLiteral("HSV"),
         {{QStringLiteral("Hue"), -180, 180, 0, {}},
          {QStringLiteral("Saturation"), -100, 100, 0, {}},
          {QStringLiteral("Value"), -100, 100, 0, {}}},
         [](const QImage &i, const std::vector<int> &v, double) {
             return adjustHsv(i, v[0], v[1], v[2]);
         }},
        {QStringLiteral("HSL"),
         {{QStringLiteral("Hue"), -180, 180, 0, {}},
          {QStringLiteral("Saturation"), -100, 100, 0, {}},
          {QStringLiteral("Lightness"), -100, 100, 0, {}}},
         [](const QImage &i, const std::vector<int> &v, double) {
             return adjustHsl(i, v[0], v[1], v[2]);
         }},
        {QStringLiteral("RGB"),
         {{QStringLiteral("Red"), -255, 255, 0, {}},
          {QStringLiteral("Green"), -255, 255, 0, {}},
          {QStringLiteral("Blue"), -255, 255, 0, {}}},
         [](const QImage &i, const std::vector<int> &v, double) {
             return adjustRgb(i, v[0], v[1], v[2]);
         }},
        {QStringLiteral("Equalization"),
         {},
         [](const QImage &i, const std::vector<int> &, double) { return equalize(i); }},
        {QStringLiteral("Gamma Correction"),
         {{QStringLiteral("Gamma (x 0.01)"), 10, 1000, 100, {}}},
         [](const QImage &i, const std::vector<int> &v, double) {
             // The gamma setting is kept in hundredths so that the slider stays an integer: the
             // start value 100 gives 1.0, and the range 10..1000 gives 0.1..10.0.
             return gammaCorrect(i, v[0] / 100.0);
         }},
        {QStringLiteral("Sharpen"),
         {{QStringLiteral("Amount (%)"), 0, 500, 100, {}}},
         [](const QImage &i, const std::vector<int> &v, double) { return sharpen(i, v[0]); }},
    };
    return pages;
}

const std::vector<AdjustPage> &effectPages()
{
    // Built once like colorPages(); the User filter page depends on the order of its eleven
    // params.
    static const std::vector<AdjustPage> pages{
        {QStringLiteral("User filter"),
         {{QStringLiteral("Top left"), -20, 20, 0, {}},
          {QStringLiteral("Top"), -20, 20, 0, {}},
          {QStringLiteral("Top right"), -20, 20, 0, {}},
          {QStringLiteral("Left"), -20, 20, 0, {}},
          {QStringLiteral("Centre"), -20, 20, 1, {}},
          {QStringLiteral("Right"), -20, 20, 0, {}},
          {QStringLiteral("Bottom left"), -20, 20, 0, {}},
          {QStringLiteral("Bottom"), -20, 20, 0, {}},
          {QStringLiteral("Bottom right"), -20, 20, 0, {}},
          {QStringLiteral("Divisor"), 1, 100, 1, {}},
          {QStringLiteral("Bias"), -255, 255, 0, {}}},
         [](const QImage &i, const std::vector<int> &v, double) {
             // The first nine values, top left to bottom right and row by row, become the 3x3
             // kernel; v[9] is the divisor and v[10] the bias. The start values set only the
             // centre to 1.
             std::array<int, 9> kernel;
             std::copy_n(v.begin(), 9, kernel.begin());
             return userFilter(i, kernel, v[9], v[10]);
         }},
        {QStringLiteral("Bump map"),
         {{QStringLiteral("Light direction (degrees)"), 0, 359, 135, {}},
          {QStringLiteral("Depth"), 0, 100, 50, {}}},
         [](const QImage &i, const std::vector<int> &v, double) { return bumpMap(i, v[0], v[1]); }},
        {QStringLiteral("Lens"),
         {{QStringLiteral("Centre left (%)"), 0, 100, 50, {}},
          {QStringLiteral("Centre top (%)"), 0, 100, 50, {}},
          {QStringLiteral("Radius (% of the shorter side)"), 1, 100, 40, {}},
          {QStringLiteral("Refraction (x 0.01)"), 100, 500, 180, {}}},
         [](const QImage &i, const std::vector<int> &v, double) {
             // The centre is a percentage of the picture the lambda receives, so it falls on the
             // same relative spot in the preview and in the full picture: 50/50 on 800x600 gives
             // (400, 300).
             const QPointF centre(i.width() * v[0] / 100.0, i.height() * v[1] / 100.0);
             // A percentage of the shorter side: 40 on 800x600 gives 240 pixels.
             const double radius = std::min(i.width(), i.height()) * v[2] / 100.0;
             // Refraction is stored in hundredths: 180 gives 1.8.
             return lens(i, centre, radius, v[3] / 100.0);
         }},
        {QStringLiteral("Wave"),
         {{QStringLiteral("Amplitude (pixels)"), 0, 200, 10, {}},
          {QStringLiteral("Wavelength (pixels)"), 2, 1000, 60, {}},
          {QStringLiteral("Phase (degrees)"), 0, 359, 0, {}}},
         [](const QImage &i, const std::vector<int> &v, double scale) {
             // Amplitude and wavelength are in full-picture pixels and shrink with the preview.
             // The wavelength never drops below 1, so a scale of 0.25 with a wavelength of 2 gives
             // 1.0 and not 0.5. The phase is an angle and is not scaled.
             return wave(i, v[0] * scale, std::max(1.0, v[1] * scale), v[2]);
         }},
        {QStringLiteral("Morph filters"),
         {{QStringLiteral("Filter"),
           0,
           3,
           0,
           {QStringLiteral("Dilate"), QStringLiteral("Erode"), QStringLiteral("Open"),
            QStringLiteral("Close")}},
          {QStringLiteral("Window size"), 1, 15, 3, {}}},
         [](const QImage &i, const std::vector<int> &v, double scale) {
             // The window is scaled, held at 1 or more, then made odd by setting its lowest bit: 8
             // at scale 0.5 gives 4 and then 5, and 3 at scale 0.5 gives 1.
             const int size = std::max(1, int(v[1] * scale)) | 1;
             // The index of the chosen entry in the Filter list is cast to MorphFilter as it is.
             return morphFilter(i, MorphFilter(v[0]), size);
         }},
        {QStringLiteral("Rotate"),
         {{QStringLiteral("Angle (degrees)"), -180, 180, 0, {}}},
         [](const QImage &i, const std::vector<int> &v, double) { return rotateImage(i, v[0]); },
         false},
    };
    return pages;
}

} // namespace lumenbox
