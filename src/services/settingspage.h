#pragma once

#include <QMap>
#include <QString>

#include <functional>

namespace lumenbox {

// The stored value of a page field by name; empty when nothing is stored.
using PageValueSource = std::function<QString(const QString &name)>;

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

} // namespace lumenbox
