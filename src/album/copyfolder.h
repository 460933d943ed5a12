#pragma once

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace lumenbox {

// A file mask: "*" any run of characters, "?" one character, "[a-c]" / "[!a-c]" a set,
// letters A to Z ignoring case, everything else itself; the whole name must match.
class FileMask
{
public:
    // None when the mask is invalid: an unclosed or empty set, a "-" with nothing
    // before it in a set, or more than 30 groups of "*".
    static std::optional<FileMask> parse(const QString &mask);
    bool matches(const QString &name) const;

private:
    struct Token
    {
        enum Kind { Literal, AnyOne, Star, Set } kind = Literal;
        char16_t ch = 0;
        bool negated = false;
        QVector<QPair<char16_t, char16_t>> ranges;
    };
    QVector<Token> m_tokens;
};

// Shows the invalid-mask message; the window uses a message box, the command line
// prints it.
using MessageCallback = std::function<void(const QString &message)>;

// Copies the files of `source` whose names match `mask` into `destination`, and with
// `withSubfolders` the whole tree below it. Existing files are replaced and copies
// are never read-only. Dot-entries and "RECYCLED" folders are passed over; so are
// symbolic links, to files or folders, each with a `note`. A file is never copied
// onto itself. Returns false when an invalid mask stopped the copy (after its message).
// Throws lumenbox::Error "Cannot create <destination>/" when the destination folder
// cannot be made (its parent must exist).
bool CopyFolder(const QString &source, const QString &destination, const QString &mask,
                bool withSubfolders, const MessageCallback &showMessage,
                const MessageCallback &note = MessageCallback());

// Whether both paths name one existing file (the same device and inode, links
// followed).
bool IsSameFile(const QString &a, const QString &b);

} // namespace lumenbox
