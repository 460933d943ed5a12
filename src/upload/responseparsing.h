#pragma once

#include "scriptpattern.h"
#include "xmldocument.h"

#include <QByteArray>
#include <QString>

namespace lumenbox {

// A value captured by an upload script.
struct TParsedParam
{
    QString Name;
    QString Value;
};

// One ParseKeyword command: its attributes (empty when missing) and its pattern.
struct KeywordCheck
{
    QString param;
    QString type;
    QString test;
    QString value;
    QString error;
    bool hasError = false;
    QString skipped;
    QString pattern;

    // Throws lumenbox::Error when the element's content is not element text.
    static KeywordCheck fromElement(const XmlNode &element);
};

struct ParseOutcome
{
    enum Kind { Passed, Captured, Excused, Failed };
    Kind kind = Passed;
    TParsedParam capture; // for Captured
    QString message;      // for Failed, before the error pattern is applied
};

// Checks the last response of a run and captures from it. The response is taken as
// 8-bit text exactly as received; captured bytes are read as UTF-8.
ParseOutcome ParseKeyword(const KeywordCheck &check, const QByteArray &response);

// The message a failed check reports: group 1 of the error pattern's first match in
// the response when the pattern is set and matches with a group 1 that holds more
// than white space, else `message`.
QString ApplyErrorPattern(const QString &message, const QString &errorPattern,
                          const QByteArray &response);

} // namespace lumenbox
