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

void printOut(const QString &line);
void printErr(const QString &line);
// "FILE: message" on stderr, unless the message already names the file.
void reportError(const QString &file, const QString &message);

// Takes "-o VALUE"/"--output VALUE"-style options out of `args`; empty when absent.
QString takeOption(QStringList &args, const QStringList &names);
bool takeFlag(QStringList &args, const QString &name);

} // namespace lumenbox::cli
