#pragma once

// Files of the formats read through their own libraries that no Debian tool writes,
// written by hand (DICOM with chosen attributes, WMF, DNG), and the files the Debian
// tools write (cwebp, heif-enc, ffmpeg ...).

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace lumenbox::test {

// A DICOM file in explicit VR little endian: the preamble, the meta group, the
// picture's attributes and the pixel data.
struct DicomSettings
{
    int width = 4;
    int height = 2;
    int samples = 1;
    int bits = 16;
    bool isSigned = false;
    const char *photometric = "MONOCHROME2";
    int planar = 0;
    const char *window = nullptr;  // centre\width
    const char *rescale = nullptr; // intercept\slope
    QByteArray pixels;
};
QByteArray makeDicom(const DicomSettings &settings);
// 16-bit little-endian samples.
QByteArray words(std::initializer_list<int> values);

// A placeable metafile of width × height units at 96 units per inch: the left half
// red, the right half blue, drawn as two rectangles without outline.
QByteArray makeWmf(int width, int height);

// A DNG with `preview` (RGB, 8 bits) in the first directory and the sensor data in a
// sub-directory, as cameras and converters lay it out: a 12-bit RGGB mosaic showing
// `scene`. `orientation` is the TIFF orientation of the first directory.
QByteArray makeDng(const QImage &scene, const QImage &preview, int orientation);

// The file a Debian tool makes of `image`: the picture is written as in.png in a
// temporary folder, `program` runs there with `arguments` (file names relative to
// the folder) and the file `output` is read. Empty, with the tool's output added as
// a test failure, when the tool fails.
QByteArray convertWithTool(const QImage &image, const QString &program,
                           const QStringList &arguments, const QString &output);

} // namespace lumenbox::test
