#pragma once

#include "fileentry.h"
#include "imageeditform.h"

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace lumenbox::test {

// A picture whose every pixel differs: red from x, green from y.
inline QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, (x + y) % 256));
    return image;
}

inline TFileEntry memoryEntry(const QImage &picture)
{
    TFileEntry entry;
    entry.Path = TFileEntry::kScreenshotPath;
    entry.SourcePicture = picture;
    return entry;
}

// An editor shown on `entry`, its picture loaded.
inline std::unique_ptr<TImageEditForm> openEditor(TFileEntry &entry)
{
    auto form = std::make_unique<TImageEditForm>();
    form->SetEntry(&entry);
    form->show();
    if (!form->isLoaded() && !QTest::qWaitFor([&] { return form->isLoaded(); }, 20000))
        ADD_FAILURE() << "the picture did not load";
    return form;
}

// The message box the editor shows, if any.
inline QMessageBox *editorMessage(TImageEditForm &form)
{
    return form.findChild<QMessageBox *>(QStringLiteral("editorMessage"));
}

} // namespace lumenbox::test
