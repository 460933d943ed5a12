#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumenbox {

// The stored value of a page field by name; empty when nothing is stored.
using PageValueSource = std::function<QString(const QString &name)>;

// The text that replaces an include directive: its command word and its parameters
// as "name=value" strings, quotes taken off, in the order written.
using IncludeDirectiveHandler =
    std::function<QString(const QString &command, const QStringList &parameters)>;

// Replaces every include directive of a page, "<!--#Command name="value" ...-->", by
// what `handler` gives for it, before the page is parsed: a directive may stand
// inside a tag. Ordinary comments and an unterminated directive stay as they are.
QString ExpandIncludeDirectives(const QString &page, const IncludeDirectiveHandler &handler);

// The settings-page vocabulary of directives: "version" gives `version`; "Value"
// (name, value) the stored value of the field `name` (written as text: &, <, >, and
// quotes as character references), or the default `value` when that is empty; "If"
// (value, test, text) gives `text` when the stored value of the field `value` equals
// `test` exactly; any other command gives nothing. Parameter names ignore case and
// later ones win. Without a source nothing counts as stored.
QString PageDirectiveText(const QString &command, const QStringList &parameters,
                          const PageValueSource &source, const QString &version);

// Replaces the include directives of a settings page, "<!--#Command name="value" ...-->",
// by their text, before the page is parsed (a directive may stand inside a tag):
// "version" gives `version`; "Value" (name, value) the stored value of the field
// `name`, or the default `value` when that is empty; "If" (value, test, text) gives
// `text` when the stored value of the field `value` equals `test` exactly; any other
// command gives nothing. Without a source nothing counts as stored.
QString ExpandPageDirectives(const QString &page, const PageValueSource &source,
                             const QString &version = QString());

// The values a settings page's form shows when nothing is stored, by field name: a
// text, password or hidden field's value, the value ("on" when none) of a check box
// or radio button that is checked, the selected option of a list (its first option
// when none is selected), a text area's text. Controls without a name, buttons and
// unchecked boxes give nothing.
QMap<QString, QString> SettingsPageDefaults(const QString &page);

// The names of the password fields (input type="password") of a settings page, in
// page order; their values are secrets.
QStringList PasswordFieldNames(const QString &page);

} // namespace lumenbox
