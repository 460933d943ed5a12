#pragma once

#include <QFileDialog>

class QLabel;
class QTimer;

namespace lumenbox {

// The Add Image dialog: several existing files, the image filters, and a picture
// preview of the file under the cursor with its size and format.
class ImageOpenDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit ImageOpenDialog(QWidget *parent = nullptr);

    // The preview's picture and its caption ("4000 x 3000", the format), for tests.
    QLabel *previewPicture() const { return m_picture; }
    QLabel *previewCaption() const { return m_caption; }
    // Shows the preview of a file now; an empty or unreadable one clears it.
    void showPreview(const QString &path);

private:
    QLabel *m_picture;
    QLabel *m_caption;
    QTimer *m_delay;
    QString m_pending;
};

} // namespace lumenbox
