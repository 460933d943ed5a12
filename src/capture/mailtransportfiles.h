#pragma once

#include <QString>

namespace lumenbox {

// Where the files made for a mail program wait until it no longer needs them: the
// JPEGs of in-memory pictures, and copies of attachments that go out under another
// name. A mail program may read them long after it was handed the message, even
// after this program ended, so they are removed by age at a later send. The folder
// is the user's alone.
class MailAttachmentFolder
{
public:
    // The folder "lumenbox/mail" of the user's cache; `root` replaces that.
    explicit MailAttachmentFolder(QString root = QString());

    // How long a file stays: a compose window open longer than a day has been left.
    static constexpr qint64 kKeepSeconds = 24 * 60 * 60;

    QString path() const { return m_root; }
    // Moves a file of ours into the folder under its own name; returns the new path.
    // Throws lumenbox::Error when that fails.
    QString Adopt(const QString &file);
    // A copy of `source` named `name` (its file-name part only), in a new subfolder of
    // its own; returns the copy's path. Throws lumenbox::Error when that fails.
    QString CopyAs(const QString &source, const QString &name);
    // Removes what was put here more than `seconds` ago.
    void Sweep(qint64 seconds = kKeepSeconds);

private:
    // Creates the folder, owner-only; throws when it cannot.
    void ensure() const;
    QString uniqueName(const QString &name) const;

    QString m_root;
};

} // namespace lumenbox
