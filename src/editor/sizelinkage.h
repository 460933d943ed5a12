#pragma once

#include <QSize>
#include <QString>

#include <array>
#include <cfenv>
#include <cmath>

namespace lumenbox::editor {

// The preset list of the resize page, in list order. Rows 4 to 9 carry a straight
// double quote for inches.
struct SizePreset
{
    const char *text;
    int width;
    int height;
};

inline constexpr std::array<SizePreset, 10> kSizePresets{{
    {"Avatar(100x75)", 100, 75},
    {"Thumbnail(160x120)", 160, 120},
    {"Website(320x240)", 320, 240},
    {"Message Board(640x480)", 640, 480},
    {"15\"Screen(800x600)", 800, 600},
    {"17\"Screen(1024x768)", 1024, 768},
    {"19\"Screen(1280x960)", 1280, 960},
    {"21\"Screen(1600x1200)", 1600, 1200},
    {"22\"Screen(2048x1536)", 2048, 1536},
    {"23\"Screen(2240x1680)", 2240, 1680},
}};

// `value` to the nearest integer, halves to the even neighbour.
inline int roundHalfEven(double value)
{
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(mode);
    return int(r);
}

// The height that keeps the picture's proportions at `width` (and the mirror image).
// A picture without pixels links nothing: the other side is returned unchanged.
inline int linkedHeight(QSize picture, int width, int currentHeight)
{
    if (picture.width() <= 0)
        return currentHeight;
    return roundHalfEven(double(picture.height()) * width / picture.width());
}

inline int linkedWidth(QSize picture, int height, int currentWidth)
{
    if (picture.height() <= 0)
        return currentWidth;
    return roundHalfEven(double(picture.width()) * height / picture.height());
}

} // namespace lumenbox::editor
