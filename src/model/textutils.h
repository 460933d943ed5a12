#pragma once

#include <QColor>
#include <QString>

namespace lumenbox {

// At most `maximum` characters: longer texts keep both ends around "...".
QString ShortenMiddle(const QString &text, int maximum);

// "my_summer_photo.jpg" -> "my summer photo": the extension removed wherever it
// occurs in the file name, underscores turned into spaces.
QString TitleFromFileName(const QString &path);

// Removes / \ | : ? < > and the double quote; everything else stays.
QString SanitizeFileName(const QString &name);

// "RRGGBB", upper case, no prefix.
QString ColorToHex(const QColor &color);
// "RRGGBB", "#RRGGBB" or "0xRRGGBB"; throws Error on anything else.
QColor HexToColor(const QString &text);

// The number of colours of a pixel depth, as the editor shows it: 24 -> "16 Million".
QString ColorDepthName(int bitsPerPixel);

// Destroys the items of a list of owned pointers, last to first, then empties it.
// An item whose destruction throws is passed over.
template <class List>
void FreeObjectsOfList(List *list)
{
    if (!list)
        return;
    for (auto i = list->size(); i > 0; --i) {
        try {
            auto *item = (*list)[i - 1];
            list->erase(list->begin() + (i - 1));
            delete item;
        } catch (...) {
        }
    }
    list->clear();
}

} // namespace lumenbox
