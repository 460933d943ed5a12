#pragma once

#include <QString>

#include <array>

namespace lumenbox {

// The size choices offered for uploads and albums, with the box each stands for.
struct ResizePreset
{
    const char *label;
    int width;
    int height;
};

inline constexpr std::array<ResizePreset, 10> kResizePresets{{
    {"Don't resize my photoes", -1, -1},
    {"Avatar (100x75)", 100, 75},
    {"Thumbnail (160x120)", 160, 120},
    {"Website (320x240)", 320, 240},
    {"Message Board (640x480)", 640, 480},
    {"15\"Screen (800x600)", 800, 600},
    {"17\"Screen (1024x768)", 1024, 768},
    {"19\"Screen (1280x960)", 1280, 960},
    {"21\"Screen (1600x1200)", 1600, 1200},
    {"22\"Screen (2048x1536)", 2048, 1536},
}};

// "WxH" of a preset row, e.g. "-1x-1" for row 0; empty for a row out of range.
inline QString ResizePresetSpec(int row)
{
    if (row < 0 || row >= int(kResizePresets.size()))
        return {};
    return QStringLiteral("%1x%2").arg(kResizePresets[row].width).arg(kResizePresets[row].height);
}

} // namespace lumenbox
