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
// `type` "RegExpr" makes the pattern a regular expression, "Json" a path into a JSON
// answer (see JsonPathValue), anything else a keyword pattern.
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

// What ErrorParse sets: a regular expression whose group 1 is the host's error
// text, or (type "Json") a path to that text in a JSON answer.
struct ErrorPattern
{
    QString pattern;
    bool json = false;

    bool isEmpty() const { return pattern.isEmpty(); }
    // Throws lumenbox::Error when the element's content is not element text.
    static ErrorPattern fromElement(const XmlNode &element);
};

// The host's error text the pattern finds in the response: group 1 of the first
// match, or the value at the JSON path; empty when the pattern is not set, finds
// nothing or finds only white space.
QString FindErrorText(const ErrorPattern &pattern, const QByteArray &response);

// The message a failed check reports: the host's error text when the error pattern
// finds one, else `message`.
QString ApplyErrorPattern(const QString &message, const ErrorPattern &pattern,
                          const QByteArray &response);

} // namespace lumenbox
