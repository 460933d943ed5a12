#pragma once

#include <QString>
#include <QStringList>

namespace lumenbox::cli {

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2 };

// A command-line mistake: the message and the usage text go to stderr, exit 2.
struct UsageError
{
    QString message;
};

// One line on stdout or stderr, flushed at once: a line that was printed is on its
// way even when the program is stopped right after.
void printOut(const QString &line);
void printErr(const QString &line);
// A text as one field of a tab-separated line: backslash, tab, CR and LF written as
// "\\", "\t", "\r" and "\n", so that every record stays one line.
QString escapeField(const QString &text);
// "FILE: message" on stderr, unless the message already names the file.
void reportError(const QString &file, const QString &message);

// Takes "-o VALUE"/"--output VALUE"-style options out of `args`; empty when absent.
QString takeOption(QStringList &args, const QStringList &names);
bool takeFlag(QStringList &args, const QString &name);

} // namespace lumenbox::cli
