/*
 * Checks ClipboardPicture::write and read against the application clipboard. A written picture
 * reads back with the same pixels, while text, an empty clipboard or image data that fails to
 * decode all read back as a null image. Writing a null image leaves the clipboard's contents as
 * they were.
 */
#include "clipboardpicture.h"
#include "testenv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

QImage sample()
{
    // A 7x5 picture with one odd corner pixel, so a flipped or cropped read-back would not compare
    // equal.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    image.setPixel(6, 4, qRgb(250, 1, 2));
    return image;
}

TEST(ClipboardPicture, ReadsThePictureAndNothingElse)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    ClipboardPicture::write(clipboard, sample());
    const QImage read = ClipboardPicture::read(clipboard);
    ASSERT_FALSE(read.isNull());
    // The read picture may come back in another format, so it is converted before the pixels are
    // compared.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), sample());

    clipboard->setText(QStringLiteral("not a picture"));
    EXPECT_TRUE(ClipboardPicture::read(clipboard).isNull());

    clipboard->clear();
    EXPECT_TRUE(ClipboardPicture::read(clipboard).isNull());

    // Encoded picture data that does not decode is no picture either.
    auto *broken = new QMimeData;
    static const char kBroken[] = "\x89PNG\r\n\x1a\nbroken";
    // The size minus one drops the NUL that ends the string literal.
    broken->setData(QStringLiteral("image/png"), QByteArray(kBroken, sizeof kBroken - 1));
    // QClipboard takes ownership of the mime data, so it is not deleted here.
    clipboard->setMimeData(broken);
    EXPECT_TRUE(ClipboardPicture::read(clipboard).isNull());
}

TEST(ClipboardPicture, WritingNothingKeepsTheClipboard)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("kept"));
    ClipboardPicture::write(clipboard, QImage());
    EXPECT_EQ(clipboard->text(), QStringLiteral("kept"));
}

} // namespace
