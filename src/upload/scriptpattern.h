#pragma once

#include <QByteArray>
#include <QString>

namespace lumenbox {

// The regular expressions of upload scripts, on PCRE2. The script dialect differs
// from PCRE2's defaults in a few places, which translatePattern bridges:
// - "$" matches only at the very end of the subject (never before a final newline);
// - "\s" is space, tab, LF, CR and form feed only (no vertical tab);
// - the inline modifier g switches greedy repetition off and on again
//   ("(?-g)", "(?g)", "(?i-g:...)"); with g off, "*", "+", "?" and the brace forms
//   take as little as they can, as their forms with a trailing "?" always do;
// - the modifier r (a range rule for one national alphabet) has no effect here.
// The dot matches line breaks; letter case matters; spaces are literal.

// The pattern (UTF-8) as PCRE2 should compile it to match as the dialect says.
QByteArray translatePattern(const QByteArray &pattern);

// First match of a script regular expression in `subject`. False when there is no
// match, the pattern is invalid, or the search ran out of its budget (see the bounds
// in scriptpattern.cpp); `group1` gets capturing group 1 (empty when absent or unset).
// `steps`, when given, gets the number of steps the search took.
bool MatchScriptPattern(const QString &pattern, const QByteArray &subject, QByteArray *group1,
                        quint64 *steps = nullptr);

} // namespace lumenbox
