/*
 * Writes single lines to stdout or stderr and shapes command-line input for the commands. It
 * escapes fields so that tab-separated output stays one record per line, prefixes error lines with
 * the file they concern, and removes options and flags from an argument list so that what remains
 * can be read as positional arguments.
 */
#include "clicommon.h"

#include <cstdio>

namespace lumenbox::cli {

namespace {

void printLine(const QString &line, FILE *stream)
{
    // The newline is appended to the UTF-8 bytes, so the text and its terminator go out in one
    // fwrite call.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void printOut(const QString &line)
{
    printLine(line, stdout);
}

void printErr(const QString &line)
{
    printLine(line, stderr);
}

QString escapeField(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

void reportError(const QString &file, const QString &message)
{
    QString line = message;
    // Embedded newlines become spaces, so a multi-line message still takes a single stderr line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!file.isEmpty() && !line.contains(file))
        line = file + QStringLiteral(": ") + line;
    printErr(line);
}

QString takeOption(QStringList &args, const QStringList &names)
{
    // Only the first matching argument is taken; a repeated option stays in args for the caller to
    // meet.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (names.contains(args[i])) {
            if (i + 1 >= args.size())
                throw UsageError{QStringLiteral("%1 needs a value").arg(args[i])};
            const QString value = args[i + 1];
            args.remove(i, 2);
            return value;
        }
        // Only long names accept the "--name=VALUE" form. For "--output=a.txt" the value is
        // "a.txt", and just that one argument is removed.
        for (const QString &name : names) {
            if (name.startsWith(QLatin1String("--"))
                && args[i].startsWith(name + QLatin1Char('='))) {
                const QString value = args[i].mid(name.size() + 1);
                args.remove(i);
                return value;
            }
        }
    }
    return {};
}

bool takeFlag(QStringList &args, const QString &name)
{
    return args.removeAll(name) > 0;
}

} // namespace lumenbox::cli
