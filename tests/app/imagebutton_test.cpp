/*
 * Tests TImageButton. The button shows a cool, hot or disabled picture depending on hover and on
 * whether its action is enabled. It takes its size from the picture and triggers the action when
 * clicked while enabled. The fixture gives it 40x40 blue, green and gray pictures and an action.
 * shown() samples one pixel to tell which picture is displayed. The last two tests load pictures
 * with loadPictures from "<name>ImageOut/Dis/Over.gif" files. They also load the "@2x" variants,
 * and check that a missing picture makes the whole load fail.
 */
#include "imagebutton.h"
#include "imagecodecs.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace lumenbox;

namespace {

QImage solid(QColor color, QSize size = QSize(40, 40))
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

void enter(TImageButton &button)
{
    // The event is sent directly, so no real mouse or visible window is needed; the position lies
    // inside the button.
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &event);
}

void leave(TImageButton &button)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&button, &event);
}

struct Buttons : ::testing::Test
{
    TImageButton button;
    QAction action{QStringLiteral("&Add Image...")};
    void SetUp() override
    {
        button.setHotPicture(solid(Qt::green));
        button.setDisabledPicture(solid(Qt::gray));
        button.setCoolPicture(solid(Qt::blue));
        // The pictures are set before the action, and from then on the button follows the action's
        // enabled state.
        button.setAction(&action);
    }
    // Pixel (1, 1) lies inside every picture the fixture sets.
    QColor shown() const { return button.picture().pixelColor(1, 1); }
};

} // namespace

TEST_F(Buttons, HoverShowsTheHotPictureOnlyWhenEnabled)
{
    EXPECT_EQ(button.CurrentPictureType(), ibpCool);
    // The size comes from the 40x40 pictures.
    EXPECT_EQ(button.size(), QSize(40, 40));
    enter(button);
    EXPECT_EQ(button.CurrentPictureType(), ibpHot);
    EXPECT_EQ(shown(), QColor(Qt::green));
    leave(button);
    EXPECT_EQ(button.CurrentPictureType(), ibpCool);

    action.setEnabled(false);
    // Disabling switches the picture at once, and hovering then leaves it unchanged.
    EXPECT_EQ(button.CurrentPictureType(), ibpDisabled);
    enter(button);
    EXPECT_EQ(button.CurrentPictureType(), ibpDisabled); // nothing changes
    EXPECT_EQ(shown(), QColor(Qt::gray));
}

TEST_F(Buttons, DisablingTheActionUnderTheMouseAndEnablingAgain)
{
    enter(button);
    action.setEnabled(false);
    EXPECT_EQ(button.CurrentPictureType(), ibpDisabled);
    action.setEnabled(true);
    // The normal picture, although the mouse is still over it ...
    EXPECT_EQ(button.CurrentPictureType(), ibpCool);
    leave(button);
    EXPECT_EQ(button.CurrentPictureType(), ibpCool);
    // ... until it leaves and comes back.
    enter(button);
    EXPECT_EQ(button.CurrentPictureType(), ibpHot);
}

TEST_F(Buttons, ClickingRunsTheActionOnlyWhenEnabled)
{
    QSignalSpy triggered(&action, &QAction::triggered);
    // Shown before clicking; after the action is disabled, a second click leaves the count at one.
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(triggered.count(), 1);
    action.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(triggered.count(), 1);
}

TEST(ImageButton, LoadsItsThreePicturesOrNothing)
{
    test::TestHome home;
    const QString base = home.path() + QStringLiteral("/images/");
    test::writeFile(base + QStringLiteral("addImageOut.gif"), imaging::encodeGif(solid(Qt::blue, {24, 20})));
    test::writeFile(base + QStringLiteral("addImageDis.gif"), imaging::encodeGif(solid(Qt::gray, {24, 20})));
    test::writeFile(base + QStringLiteral("addImageOver.gif"), imaging::encodeGif(solid(Qt::green, {24, 20})));
    test::writeFile(base + QStringLiteral("removeImageOut.gif"), imaging::encodeGif(solid(Qt::red)));

    TImageButton button;
    // "remove" has only its Out picture, so the load fails. CoolPicture staying null shows that
    // nothing was taken from the partial set.
    EXPECT_FALSE(button.loadPictures(base, QStringLiteral("remove"))); // two are missing
    EXPECT_TRUE(button.CoolPicture().isNull());
    ASSERT_TRUE(button.loadPictures(base, QStringLiteral("add")));
    // The button resizes to the 24x20 pictures; pixel (3, 3) lies inside them.
    EXPECT_EQ(button.size(), QSize(24, 20));
    EXPECT_EQ(button.picture().pixelColor(3, 3), QColor(Qt::blue));
    EXPECT_EQ(button.DisabledPicture().pixelColor(3, 3), QColor(Qt::gray));
    EXPECT_EQ(button.HotPicture().pixelColor(3, 3), QColor(Qt::green));
}

// A denser screen takes the "@2x" pictures by the same rule, and is refused without them.
TEST(ImageButton, DenseScreensTakeTheDoubleSizePictures)
{
    test::TestHome home;
    const QString base = home.path() + QStringLiteral("/images/");
    // Each state gets a blue 24x20 picture and a red 48x40 "@2x" picture for "add". "exit" gets
    // only green 24x20 pictures.
    for (const char *state : {"Out", "Dis", "Over"}) {
        test::writeFile(base + QStringLiteral("addImage%1.gif").arg(QLatin1String(state)),
                        imaging::encodeGif(solid(Qt::blue, {24, 20})));
        test::writeFile(base + QStringLiteral("addImage%1@2x.gif").arg(QLatin1String(state)),
                        imaging::encodeGif(solid(Qt::red, {48, 40})));
        test::writeFile(base + QStringLiteral("exitImage%1.gif").arg(QLatin1String(state)),
                        imaging::encodeGif(solid(Qt::green, {24, 20})));
    }

    TImageButton button;
    // With ratio 2 the red "@2x" files are taken. The widget keeps the logical size, since 48x40
    // divided by 2 is 24x20.
    ASSERT_TRUE(button.loadPictures(base, QStringLiteral("add"), 2));
    EXPECT_EQ(button.size(), QSize(24, 20)); // the same place in the toolbar
    EXPECT_EQ(button.picture().size(), QSize(48, 40));
    EXPECT_EQ(button.picture().devicePixelRatio(), 2);
    EXPECT_EQ(button.picture().pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(button.HotPicture().devicePixelRatio(), 2);
    EXPECT_EQ(button.DisabledPicture().devicePixelRatio(), 2);
    // A 48x40 image at ratio 2 matches the button's device pixels. A red bottom-right pixel at
    // (47, 39) shows that the picture fills the whole button, not just a quarter of it.
    QImage drawn(button.size() * 2, QImage::Format_ARGB32);
    drawn.setDevicePixelRatio(2);
    drawn.fill(Qt::white);
    button.render(&drawn);
    EXPECT_EQ(drawn.pixelColor(47, 39), QColor(Qt::red)); // every device pixel covered

    // A failed load keeps the earlier pictures; ratio 1 then loads the plain "exit" files.
    EXPECT_FALSE(button.loadPictures(base, QStringLiteral("exit"), 2)); // no 2x pictures
    EXPECT_EQ(button.picture().pixelColor(3, 3), QColor(Qt::red)); // nothing changed
    ASSERT_TRUE(button.loadPictures(base, QStringLiteral("exit"), 1));
    EXPECT_EQ(button.picture().devicePixelRatio(), 1);
    EXPECT_EQ(button.size(), QSize(24, 20));
}
