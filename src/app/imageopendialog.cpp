#include "imageopendialog.h"

#include "imagecodecs.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace lumenbox {

namespace {

constexpr int kPreviewSide = 200;
// Moving through a folder with the keyboard decodes only where the cursor rests.
constexpr int kPreviewDelayMs = 120;

} // namespace

ImageOpenDialog::ImageOpenDialog(QWidget *parent)
    : QFileDialog(parent)
    , m_picture(new QLabel)
    , m_caption(new QLabel)
    , m_delay(new QTimer(this))
{
    // Qt's own dialog, so the preview can sit beside the file list.
    setOption(QFileDialog::DontUseNativeDialog);
    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(6, 0, 0, 0);
    m_picture->setFixedSize(kPreviewSide + 4, kPreviewSide + 4);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);
    m_picture->setObjectName(QStringLiteral("previewPicture"));
    m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_caption->setWordWrap(true);
    m_caption->setFixedWidth(kPreviewSide + 4);
    m_caption->setObjectName(QStringLiteral("previewCaption"));
    column->addWidget(m_picture);
    column->addWidget(m_caption);
    column->addStretch(1);
    if (auto *grid = qobject_cast<QGridLayout *>(layout()))
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);

    resize(960, 560);

    // The preview takes room from the file list: the size, type and date columns get
    // the width of what they show, and the name keeps the rest, so "JPEG image" and the
    // dates are never cut.
    auto *files = findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *model = findChild<QFileSystemModel *>();
    if (files && model) {
        connect(model, &QFileSystemModel::directoryLoaded, files, [files] {
            for (int column = 1; column < files->header()->count(); ++column)
                files->resizeColumnToContents(column);
        });
    }

    m_delay->setSingleShot(true);
    m_delay->setInterval(kPreviewDelayMs);
    connect(m_delay, &QTimer::timeout, this, [this] { showPreview(m_pending); });
    connect(this, &QFileDialog::currentChanged, this, [this](const QString &path) {
        m_pending = path;
        m_delay->start();
    });
}

void ImageOpenDialog::showPreview(const QString &path)
{
    m_picture->clear();
    m_caption->clear();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    try {
        imaging::DecodeOptions options;
        options.preview = true;
        const imaging::DecodedImage decoded = imaging::decodeImageFile(path, options);
        if (decoded.image.isNull())
            return;
        QImage shown = decoded.image;
        if (shown.width() > kPreviewSide || shown.height() > kPreviewSide)
            shown = shown.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        m_picture->setPixmap(QPixmap::fromImage(shown));
        m_caption->setText(QStringLiteral("%1 x %2\n%3")
                               .arg(decoded.fullWidth)
                               .arg(decoded.fullHeight)
                               .arg(decoded.description));
    } catch (const std::exception &) {
        m_caption->setText(tr("No preview"));
    }
}

} // namespace lumenbox
