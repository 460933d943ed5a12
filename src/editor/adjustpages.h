#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace lumenbox {

// The pages of the colour and effects dialogs, without widgets: each page's name
// (also the undo caption of what it applies), its settings and the operation they
// drive.
struct AdjustParam
{
    QString label;
    int minimum;
    int maximum;
    int initial;
    QStringList choices; // a list of named choices (index = value) instead of a number
};

struct AdjustPage
{
    QString name;
    std::vector<AdjustParam> params;
    // The operation on `picture` with `values` (one per param). `scale` is the size of
    // the picture relative to the full one, for settings measured in pixels.
    std::function<QImage(const QImage &picture, const std::vector<int> &values, double scale)>
        apply;
    // False when the operation changes the size and so works on the whole picture.
    bool keepsSize = true;

    std::vector<int> initialValues() const;
};

// "Contrast", "HSV", "HSL", "RGB", "Equalization", "Gamma Correction", "Sharpen".
const std::vector<AdjustPage> &colorPages();
// "User filter", "Bump map", "Lens", "Wave", "Morph filters", "Rotate".
const std::vector<AdjustPage> &effectPages();

} // namespace lumenbox
