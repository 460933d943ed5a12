// Writes camera raw benchmark files: COUNT DNGs of a 4000 × 3000 sensor mosaic with a
// 1600 × 1200 embedded preview, as cameras store them, each from a different scene.
//   bench_makedng FOLDER COUNT
#include "imagefixtures.h"
#include "modernfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// The sizes of a typical 12-megapixel camera and of its embedded preview.
constexpr int kSensorWidth = 4000;
constexpr int kSensorHeight = 3000;
constexpr int kPreviewWidth = 1600;
constexpr int kPreviewHeight = 1200;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_makedng FOLDER COUNT\n");
        return 2;
    }
    QDir().mkpath(args[1]);
    const int count = args[2].toInt();
    for (int i = 1; i <= count; ++i) {
        const QString path = QStringLiteral("%1/raw%2.dng").arg(args[1]).arg(i, 2, 10, QLatin1Char('0'));
        if (QFile::exists(path))
            continue;
        const QImage scene = lumenbox::test::photoLike(kSensorWidth, kSensorHeight + i);
        const QImage preview = scene.scaled(kPreviewWidth, kPreviewHeight);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(lumenbox::test::makeDng(scene.copy(0, 0, kSensorWidth, kSensorHeight),
                                               preview, 1)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
