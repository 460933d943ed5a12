/*
 * Drives AdjustDialog through its public widgets and methods. The tests cover which tabs each page
 * list gives, the start values of every page, the preview while locked and unlocked, Reset, and
 * the halving of pixel settings on a half-size preview. gradient comes from the editor test
 * support. Each AdjustPage in colorPages and effectPages carries a name, initialValues and an
 * apply function, which the tests call directly to build expected images.
 */
#include "adjustdialog.h"
#include "editortestsupport.h"
#include "filters.h"
#include "imageops.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace lumenbox;
using namespace lumenbox::test;

namespace {

// The tab titles in the order the dialog shows them.
QStringList tabNames(const AdjustDialog &dialog)
{
    QStringList names;
    for (int i = 0; i < dialog.tabPages->count(); ++i)
        names << dialog.tabPages->tabText(i);
    return names;
}

// The index of the named tab, or -1 when there is none.
int pageIndex(const AdjustDialog &dialog, const QString &name)
{
    return int(tabNames(dialog).indexOf(name));
}

TEST(AdjustDialogTest, OffersOnlyItsPages)
{
    const QImage picture = gradient(40, 30);
    AdjustDialog color(picture, colorPages(), "Color");
    EXPECT_EQ(tabNames(color), QStringList({"Contrast", "HSV", "HSL", "RGB", "Equalization",
                                            "Gamma Correction", "Sharpen"}));
    AdjustDialog effects(picture, effectPages(), "Effects");
    EXPECT_EQ(tabNames(effects),
              QStringList({"User filter", "Bump map", "Lens", "Wave", "Morph filters", "Rotate"}));
    EXPECT_TRUE(color.chkLockPreview->isChecked());
    EXPECT_TRUE(color.btnReset->isVisible() || !color.isVisible());
    const double dpi = color.logicalDpiX() / 96.0;
    // The size scales 536 x 421 by the logical DPI over 96. For example, 120 DPI gives 670 x 526.
    EXPECT_EQ(color.size(), QSize(qRound(536 * dpi), qRound(421 * dpi)));
}

TEST(AdjustDialogTest, EveryPageStartsAsNoChangeExceptTheOnesThatAlwaysChange)
{
    // Pages whose start values leave the picture as it is, so opening and pressing OK
    // on them changes nothing by surprise.
    const QImage picture = imaging::editingCopy(gradient(24, 16));
    for (const auto *pages : {&colorPages(), &effectPages()}) {
        for (const AdjustPage &page : *pages) {
            // These pages change the picture even at their start values, so they are left out.
            if (page.name == "Equalization" || page.name == "Sharpen" || page.name == "Bump map" ||
                page.name == "Lens" || page.name == "Wave" || page.name == "Morph filters")
                continue;
            EXPECT_EQ(page.apply(picture, page.initialValues(), 1.0), picture)
                << page.name.toStdString();
        }
    }
}

TEST(AdjustDialogTest, ThePreviewFollowsTheSettingsWhileLocked)
{
    const QImage picture = gradient(400, 300);
    AdjustDialog dialog(picture, colorPages(), "Color");
    dialog.tabPages->setCurrentIndex(pageIndex(dialog, "Gamma Correction"));
    dialog.setPreviewArea(QSize(200, 150));
    const QImage reduced = dialog.previewImage();
    ASSERT_EQ(reduced.size(), QSize(200, 150));
    // The first setting counts hundredths of gamma, so 250 is gamma 2.5 on the reduced preview.
    dialog.setValue(0, 250);
    const QImage brightened = dialog.previewImage();
    EXPECT_EQ(brightened, imaging::gammaCorrect(reduced, 2.5));

    // Unlocked, the preview waits for the Preview button.
    dialog.chkLockPreview->setChecked(false);
    // With the lock off, the new value 50 does not reach the preview until Preview is pressed.
    dialog.setValue(0, 50);
    EXPECT_EQ(dialog.previewImage(), brightened);
    dialog.btnPreview->click();
    EXPECT_EQ(dialog.previewImage(), imaging::gammaCorrect(reduced, 0.5));

    // Reset puts the page's settings back and shows it.
    dialog.btnReset->click();
    // Reset gives back the start value 100, which is gamma 1.0, so the preview is only the editing
    // copy of the reduced picture.
    EXPECT_EQ(dialog.values(), std::vector<int>{100});
    EXPECT_EQ(dialog.previewImage(), imaging::editingCopy(reduced));
    dialog.setValue(0, 200);
    EXPECT_EQ(dialog.applyTo(picture), imaging::gammaCorrect(picture, 2.0));
}

TEST(AdjustDialogTest, PixelSettingsAreScaledForThePreview)
{
    // A wave of 10 pixels on the full picture is one of 5 on a half-size preview.
    const QImage picture = gradient(400, 200);
    AdjustDialog dialog(picture, effectPages(), "Effects");
    dialog.tabPages->setCurrentIndex(pageIndex(dialog, "Wave"));
    dialog.setPreviewArea(QSize(200, 100));
    // The dialog keeps the full-size values 10, 60 and 0. The preview halves them to 5, 30 and 0,
    // as the expected image below is built.
    EXPECT_EQ(dialog.values(), (std::vector<int>{10, 60, 0}));
    const auto &wave = effectPages()[size_t(pageIndex(dialog, "Wave"))];
    QImage reduced = imaging::resample(picture, 200, 100, imaging::ResampleFilter::Triangle);
    EXPECT_EQ(dialog.previewImage(), wave.apply(reduced, {5, 30, 0}, 1.0));
}

} // namespace
