#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QString>

#include <deque>
#include <functional>

namespace lumenbox::imaging {

// The picture undo and redo stacks of the image editor. A step holds what it takes
// to go back from the picture that followed it: when the size and layout stayed, only
// the rectangle that changed, as the byte differences to the following picture;
// otherwise the whole earlier picture. Both are stored compressed with zstd, each row
// first turned into differences to its left neighbour, so unchanged areas and
// smooth changes cost almost nothing. Steps therefore only make sense against the
// current picture: undo() and redo() are given it, and every new step clears the
// redo stack.
class PictureHistory
{
public:
    explicit PictureHistory(int limit = 20);
    ~PictureHistory();
    PictureHistory(const PictureHistory &) = delete;
    PictureHistory &operator=(const PictureHistory &) = delete;

    int limit() const { return m_limit; }
    // Records `before` (the picture before an operation whose result is `after`) as the
    // newest undo step. When `limit` steps are held, the oldest is dropped first.
    void push(const QImage &before, const QImage &after, const QString &caption);
    // An exactly invertible operation (mirroring, quarter turns, negative) keeps no
    // pixels: `operation` gave `after` from the picture and `inverse` gives it back.
    using Operation = std::function<QImage(const QImage &)>;
    void pushInvertible(const QString &caption, Operation operation, Operation inverse);
    // The earlier picture; `current` goes onto the redo stack with the step's caption.
    // Null when there is nothing to undo.
    QImage undo(const QImage &current);
    QImage redo(const QImage &current);
    void clear();
    void clearRedo();

    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    QString undoCaption() const;
    QString redoCaption() const;
    // Bytes held by both stacks.
    qint64 storedBytes() const;

    // One stored step (internal to the history; public for its helpers).
    struct Step
    {
        QString caption;
        QSize size;                                     // of the earlier picture
        QImage::Format format = QImage::Format_Invalid; // of the earlier picture
        QColorSpace colorSpace;                         // of the earlier picture
        bool whole = false;                             // the whole earlier picture
        QRect rect;                                     // the changed rectangle otherwise
        QByteArray data;                                // compressed rows
        Operation inverse;                              // when set: no pixels are kept
        Operation operation;                            // what the step undoes
    };

private:
    QImage move(std::deque<Step> &from, std::deque<Step> &to, const QImage &current);
    void pushTo(std::deque<Step> &stack, const QImage &before, const QImage &after,
                const QString &caption);

    int m_limit;
    std::deque<Step> m_undo;
    std::deque<Step> m_redo;
};

} // namespace lumenbox::imaging
