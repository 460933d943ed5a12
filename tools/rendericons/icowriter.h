#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

namespace lumenbox::artwork {

// Builds a Windows icon file holding one 32-bit entry (colour with alpha plus the
// 1-bit mask older readers use) per picture, in the order given. Pictures must be
// square and at most 256 pixels on a side.
QByteArray encodeIco(const QList<QImage> &pictures);

} // namespace lumenbox::artwork
