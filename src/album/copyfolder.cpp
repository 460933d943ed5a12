/*
 * Matches file names against masks made of "*", "?" and bracketed sets, and copies the matching
 * files of a folder, or of a whole tree, into another folder. FileMask::parse turns a mask into
 * tokens once, and matches walks those tokens over the name in one pass per token. CopyFolder
 * parses the mask on every call, recursive ones included, but reports an invalid mask only when it
 * reaches the first regular file. So a folder holding no files copies nothing and returns true
 * even with a bad mask. IsSameFile keeps the replace step from deleting the source.
 */
#include "copyfolder.h"

#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace lumenbox {

namespace {

// Counted per group, so a**b*c uses two of the 30.
constexpr int kMaxStarGroups = 30;

// Only ASCII letters fold; other characters compare as they are.
char16_t folded(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
}

QString withSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

std::optional<FileMask> FileMask::parse(const QString &mask)
{
    FileMask result;
    int starGroups = 0;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const char16_t c = mask[i].unicode();
        Token token;
        if (c == u'*') {
            if (!result.m_tokens.isEmpty() && result.m_tokens.last().kind == Token::Star)
                continue; // a run of "*" acts as one
            if (++starGroups > kMaxStarGroups)
                return std::nullopt;
            token.kind = Token::Star;
        } else if (c == u'?') {
            // Because a "?" after "*" is dropped, *? matches what * matches, the empty name
            // included.
            if (!result.m_tokens.isEmpty() && result.m_tokens.last().kind == Token::Star)
                continue; // "?" right after "*" adds nothing
            token.kind = Token::AnyOne;
        } else if (c == u'[') {
            token.kind = Token::Set;
            qsizetype j = i + 1;
            if (j < mask.size() && mask[j] == QLatin1Char('!')) {
                token.negated = true;
                ++j;
            }
            bool closed = false;
            for (; j < mask.size(); ++j) {
                const char16_t s = mask[j].unicode();
                if (s == u']') {
                    closed = true;
                    break;
                }
                // A "-" between two characters widens the last range, so [a-c] becomes a..c. A "-"
                // right before "]" is taken as itself, so [a-] holds a and -.
                if (s == u'-') {
                    if (token.ranges.isEmpty())
                        return std::nullopt; // nothing before the "-"
                    if (j + 1 < mask.size() && mask[j + 1] != QLatin1Char(']')) {
                        token.ranges.last().second = mask[++j].unicode();
                        continue;
                    }
                }
                token.ranges.append({s, s});
            }
            // An unclosed set, or an empty one such as [] or [!], makes the whole mask invalid.
            if (!closed || token.ranges.isEmpty())
                return std::nullopt;
            i = j;
        } else {
            token.ch = c;
        }
        result.m_tokens.append(token);
    }
    return result;
}

bool FileMask::matches(const QString &name) const
{
    // A character is in a set when it lies in a range either as it is or with letters folded, so
    // [a-c] matches B; negation flips the answer.
    auto setMatches = [](const Token &t, char16_t c) {
        bool in = false;
        for (const auto &[from, to] : t.ranges) {
            in = in || (c >= from && c <= to) || (folded(c) >= folded(from) && folded(c) <= folded(to));
        }
        return in != t.negated;
    };
    // matched[j]: the first i tokens match the first j characters.
    const qsizetype n = name.size();
    // For a*c and abc: only matched[1] is set after a, every position from 1 on after *, and
    // matched[3] after c, so the name matches. An empty mask matches only an empty name.
    QVector<char> matched(n + 1, 0), next(n + 1, 0);
    matched[0] = 1;
    for (const Token &t : m_tokens) {
        std::fill(next.begin(), next.end(), 0);
        if (t.kind == Token::Star) {
            char any = 0;
            for (qsizetype j = 0; j <= n; ++j) {
                any = any || matched[j];
                next[j] = any;
            }
        } else {
            for (qsizetype j = 0; j < n; ++j) {
                if (!matched[j])
                    continue;
                const char16_t c = name[j].unicode();
                const bool ok = t.kind == Token::AnyOne || (t.kind == Token::Set && setMatches(t, c))
                                || (t.kind == Token::Literal && folded(c) == folded(t.ch));
                if (ok)
                    next[j + 1] = 1;
            }
        }
        std::swap(matched, next);
    }
    return matched[n];
}

bool IsSameFile(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    // stat follows links, so a link and its target compare equal; a missing path gives false.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0
           && ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
}

bool CopyFolder(const QString &source, const QString &destination, const QString &mask,
                bool withSubfolders, const MessageCallback &showMessage,
                const MessageCallback &note)
{
    const QString from = withSlash(source);
    const QString to = withSlash(destination);
    // mkdir makes one level only, so nested destinations are made one by one as the recursion
    // reaches them.
    if (!QFileInfo(to).isDir() && !QDir().mkdir(to))
        throw Error(QStringLiteral("Cannot create ") + to);

    const std::optional<FileMask> parsed = FileMask::parse(mask);
    bool maskTested = false;
    const QDir folder(from);
    const QStringList names = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        // Empty names, RECYCLED in any case and names starting with "." are skipped, files and
        // folders alike.
        if (name.isEmpty() || name.toUpper() == QLatin1String("RECYCLED")
            || name.startsWith(QLatin1Char('.')))
            continue;
        const QFileInfo info(from + name);
        if (info.isSymLink()) {
            // A link could lead anywhere, back into the tree or to the user's files.
            if (note && (withSubfolders || !info.isDir()))
                note(QStringLiteral("%1: left out, a symbolic link").arg(from + name));
            continue;
        }
        if (info.isDir()) {
            if (withSubfolders
                && !CopyFolder(from + name, to + name, mask, withSubfolders, showMessage, note))
                return false;
            continue;
        }
        if (!info.isFile())
            continue; // a FIFO, socket or device has nothing to copy, and may block
        // The mask is judged only at the first regular file, so its message is shown at most once
        // per call.
        if (!maskTested) {
            maskTested = true;
            if (!parsed) {
                if (showMessage)
                    showMessage(QStringLiteral("Invalid mask \"%1\" entered, see documentation")
                                    .arg(mask));
                return false;
            }
        }
        if (!parsed->matches(name))
            continue;
        const QString target = to + name;
        if (IsSameFile(from + name, target))
            continue; // already there: removing it would remove the source
        // QFile::copy does not overwrite, so the target is removed first, a dangling link
        // included; the owner write bit is set before the removal.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
            QFile::remove(target);
        }
        // A file that cannot be copied is passed over.
        if (QFile::copy(from + name, target)) {
            const QFile::Permissions permissions = QFile::permissions(target);
            // A copy keeps the source's permissions, so a read-only source would give a read-only
            // copy; write bits are added to it.
            if (!(permissions & QFile::WriteOwner))
                QFile::setPermissions(target, permissions | QFile::WriteOwner | QFile::WriteUser);
        }
    }
    return true;
}

} // namespace lumenbox
