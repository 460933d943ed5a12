// rendericons: turns the SVG artwork into the pictures the program loads at run time.
//
//   rendericons <artwork folder> <data folder> [--sheet <png>]
//
// Writes <data>/images/<name>Image{Out,Dis,Over}.gif for every toolbar button,
// <data>/images/tray<N>.png (frame 0 is the idle tray picture), both also at twice the
// size as <name>Image<State>@2x.gif and tray<N>@2x.png, <data>/images/lumenbox-<size>.png
// and <data>/icons/<service>.ico. With --sheet it reads every written file back and lays
// them out at four times their size on one PNG, for looking at the set as a whole.

#include "artwork.h"
#include "error.h"
#include "icowriter.h"
#include "imagecodecs.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <cstdio>

using namespace lumenbox;
using namespace lumenbox::artwork;

namespace {

struct ToolbarPicture
{
    const char *name;
    QSize icon;
    QSize canvas;
};

constexpr QSize kIcon(32, 32);
constexpr QSize kButton(40, 40);
const ToolbarPicture kToolbar[] = {
    {"add", kIcon, kButton},
    {"remove", kIcon, kButton},
    {"rotateRight", kIcon, kButton},
    {"rotateLeft", kIcon, kButton},
    {"edit", kIcon, kButton},
    {"upload", kIcon, kButton},
    {"uploadStop", kIcon, kButton},
    {"album", kIcon, kButton},
    {"exit", kIcon, kButton},
    {"screen", kIcon, kButton},
    {"more", QSize(16, 10), QSize(16, 10)},
};

struct StateFile
{
    ButtonState state;
    const char *suffix;
};
constexpr StateFile kStates[] = {{ButtonState::Normal, "ImageOut.gif"},
                                 {ButtonState::Disabled, "ImageDis.gif"},
                                 {ButtonState::Hover, "ImageOver.gif"}};

const char *const kServices[] = {"catbox", "litterbox", "0x0", "imgbb", "freeimage", "default"};
constexpr int kServiceSizes[] = {16, 24, 32, 48};
constexpr int kAppSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kTrayFrames = 8;
// The densities the toolbar and tray pictures are rendered for.
constexpr int kScales[] = {1, 2};
constexpr int kTraySize = 32;
// Distance between the two arrows of tray.svg: one frame cycle moves the arrow this far.
constexpr double kTrayTravel = 19.0;
// The part of the tray tile the arrow moves in: outside it every frame shows the idle
// picture, so the arrow leaves at the top and rises out of the tray at the bottom.
constexpr QRect kTrayWindow(4, 3, 24, 19);

QImage trayFrame(const QByteArray &source, int frame, int scale, const QString &name)
{
    const auto withOffset = [&source](double offset) {
        QByteArray svg = source;
        return svg.replace("@OFFSET@", QByteArray::number(offset, 'f', 3));
    };
    const QSize size(kTraySize * scale, kTraySize * scale);
    QImage picture = renderSvg(withOffset(-100), size, name);
    const QImage moved = renderSvg(withOffset(-kTrayTravel * frame / kTrayFrames), size, name);
    const QRect window(kTrayWindow.topLeft() * scale, kTrayWindow.size() * scale);
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(window.topLeft(), moved.copy(window));
    return picture;
}

QByteArray readSource(const QDir &dir, const QString &file)
{
    QFile in(dir.filePath(file));
    if (!in.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(in.fileName(), in.errorString()));
    return in.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, out.errorString()));
}

QStringList renderAll(const QDir &artwork, const QDir &data)
{
    QStringList written;
    const QString images = data.filePath(QStringLiteral("images"));
    const QString icons = data.filePath(QStringLiteral("icons"));
    QDir().mkpath(images);
    QDir().mkpath(icons);

    // Each picture at 1x and, for screens of twice the density, at 2x under Qt's
    // "@2x" name beside it: addImageOut.gif and addImageOut@2x.gif.
    for (const int scale : kScales) {
        const QString tag = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
        for (const ToolbarPicture &picture : kToolbar) {
            const QString name = QString::fromLatin1(picture.name);
            const QImage icon = renderSvg(readSource(artwork, name + QStringLiteral(".svg")),
                                          picture.icon * scale, name);
            for (const StateFile &state : kStates) {
                QString file = name + QString::fromLatin1(state.suffix);
                file.insert(file.lastIndexOf(u'.'), tag);
                const QString path = images + u'/' + file;
                const QImage look = buttonPicture(icon, picture.canvas * scale, state.state);
                writeBytes(path, imaging::encodeGif(flattenOnto(look, kToolbarMatte)));
                written << path;
            }
        }

        const QByteArray tray = readSource(artwork, QStringLiteral("tray.svg"));
        for (int frame = 0; frame < kTrayFrames; ++frame) {
            const QString path = images + QStringLiteral("/tray%1%2.png").arg(frame).arg(tag);
            imaging::saveImageFile(trayFrame(tray, frame, scale, path), path);
            written << path;
        }
    }

    const QByteArray app = readSource(artwork, QStringLiteral("lumenbox.svg"));
    for (int size : kAppSizes) {
        const QString path = images + QStringLiteral("/lumenbox-%1.png").arg(size);
        imaging::saveImageFile(renderSvg(app, QSize(size, size), path), path);
        written << path;
    }

    for (const char *service : kServices) {
        const QString id = QString::fromLatin1(service);
        const QByteArray svg = readSource(artwork, QStringLiteral("service-%1.svg").arg(id));
        QList<QImage> sizes;
        for (int size : kServiceSizes)
            sizes << renderSvg(svg, QSize(size, size), id);
        const QString path = icons + u'/' + id + QStringLiteral(".ico");
        writeBytes(path, encodeIco(sizes));
        written << path;
    }
    return written;
}

// Every written file read back through Qt's readers, four times enlarged on a light
// background, one row per kind of picture.
void writeSheet(const QStringList &files, const QString &sheetPath)
{
    constexpr int kScale = 4;
    constexpr int kGap = 12;
    constexpr int kWidth = 1100;
    QList<QList<QImage>> rows;
    QString lastKind;
    for (const QString &file : files) {
        const QString base = QFileInfo(file).completeBaseName();
        QString kind = QFileInfo(file).suffix() == QLatin1String("ico") ? QStringLiteral("ico")
                                                                        : QStringLiteral("toolbar");
        if (base.startsWith(QLatin1String("tray")))
            kind = QStringLiteral("tray");
        if (base.startsWith(QLatin1String("lumenbox")))
            kind = QStringLiteral("app");
        if (kind != lastKind || rows.isEmpty())
            rows.append(QList<QImage>());
        lastKind = kind;
        QImageReader reader(file);
        const int count = qMax(1, reader.imageCount());
        for (int i = 0; i < count; ++i) {
            if (i > 0 && !reader.jumpToNextImage())
                break;
            const QImage image = reader.read();
            if (image.isNull())
                throw Error(
                    QStringLiteral("%1 does not decode: %2").arg(file, reader.errorString()));
            const int scale = image.width() > 64 ? 1 : kScale;
            int used = kGap;
            for (const QImage &placed : rows.last())
                used += placed.width() + kGap;
            if (used + image.width() * scale + kGap > kWidth)
                rows.append(QList<QImage>());
            rows.last().append(image.scaled(image.size() * scale));
        }
    }

    int height = kGap;
    for (const auto &row : rows) {
        int tallest = 0;
        for (const QImage &image : row)
            tallest = qMax(tallest, image.height());
        height += tallest + kGap;
    }
    QImage sheet(kWidth, height, QImage::Format_ARGB32);
    sheet.fill(kToolbarMatte);
    QPainter painter(&sheet);
    int y = kGap;
    for (const auto &row : rows) {
        int x = kGap;
        int tallest = 0;
        for (const QImage &image : row) {
            painter.drawImage(x, y, image);
            x += image.width() + kGap;
            tallest = qMax(tallest, image.height());
        }
        y += tallest + kGap;
    }
    painter.end();
    imaging::saveImageFile(sheet, sheetPath);
}

} // namespace

int main(int argc, char **argv)
{
    // Rendering needs a GUI application but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    QString sheet;
    if (const qsizetype at = args.indexOf(QStringLiteral("--sheet")); at >= 0) {
        if (at + 1 >= args.size()) {
            std::fprintf(stderr, "rendericons: --sheet needs a file name\n");
            return 2;
        }
        sheet = args.takeAt(at + 1);
        args.removeAt(at);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: rendericons <artwork folder> <data folder> [--sheet <png>]\n");
        return 2;
    }

    try {
        const QStringList written = renderAll(QDir(args[0]), QDir(args[1]));
        if (!sheet.isEmpty())
            writeSheet(written, sheet);
    } catch (const Error &error) {
        std::fprintf(stderr, "rendericons: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
