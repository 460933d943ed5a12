#pragma once

#include <QByteArray>
#include <QString>

namespace lumenbox::imaging {

// Removes from a picture file what it tells about the person and the camera rather
// than the picture: Exif (camera, serial numbers, GPS position, dates), XMP, IPTC,
// comments, text chunks, maker blocks and anything stored after the picture's end
// (the extra images and videos some phones append). Nothing is decoded: what is
// kept is copied byte for byte, so the compressed pixel data stays identical.
//
// JPEG keeps every segment the decoder needs plus the JFIF/JFXX (APP0), ICC profile
// (APP2, every chunk) and Adobe (APP14, needed to show CMYK right) segments; every
// other application segment (APP0..APP15) and every comment (COM) is dropped.
// PNG keeps the critical chunks and the ancillary chunks that say how to show the
// pixels (colour space, transparency, background, physical size, animation); text,
// Exif, time stamps and every other ancillary chunk are dropped.
//
// Damaged data (truncated, impossible or hostile lengths, no end marker) is refused
// with lumenbox::Error "<name>: the <format> data is damaged (<detail>), so its
// metadata cannot be removed": nothing half-filtered is ever handed back.
QByteArray stripJpegMetadata(QByteArray jpeg, const QString &name);
QByteArray stripPngMetadata(QByteArray png, const QString &name);

// JPEG and PNG data (recognised by their signature) stripped as above; data of any
// other format is returned unchanged.
QByteArray stripMetadata(QByteArray data, const QString &name);

} // namespace lumenbox::imaging
