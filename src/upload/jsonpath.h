#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumenbox {

// The value a path names in a JSON answer, for the script commands of type "Json".
// A path is member names separated by dots, each optionally followed by array
// indexes in brackets: "data.thumb.url", "images[0].url", "data.list.2" (a number
// after a dot indexes an array, and names a member of an object). A leading "$." is
// allowed. Strings come with their escapes decoded; numbers as their shortest text
// ("1700000000", "0.5"); true and false as words. Null, objects, arrays, a missing
// member, a bad path and an answer that is no JSON give nothing.
std::optional<QString> JsonPathValue(const QByteArray &answer, const QString &path);

} // namespace lumenbox
