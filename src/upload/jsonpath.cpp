/*
 * Resolves a dotted path against a JSON answer and turns the scalar it reaches into text.
 * parsePath splits the path into member and index steps, JsonPathValue walks them from the root
 * object or array, and numberText formats doubles not held as integers. Any failure, from a bad
 * path to a wrong type at a step, gives nullopt.
 */
#include "jsonpath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>
#include <QStringList>

#include <cmath>

namespace lumenbox {

namespace {

// One step of a path: a member name or an array index.
struct Step
{
    QString name;
    qsizetype index = -1; // for "[n]"
};

bool parseIndex(QStringView text, qsizetype *index)
{
    // At most nine digits keeps the value below 10^9, so toLongLong never overflows.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text) {
        // QChar::isDigit also accepts digits of other scripts, so code points above 127 are
        // refused as well.
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    }
    *index = text.toLongLong();
    return true;
}

// "a.b[2][0].c" -> a, b, [2], [0], c; false when the path is malformed.
bool parsePath(QString path, QList<Step> *steps)
{
    if (path.startsWith(QLatin1String("$.")))
        path.remove(0, 2);
    if (path.isEmpty())
        return false;
    for (const QString &segment : path.split(QLatin1Char('.'))) {
        const qsizetype bracket = segment.indexOf(QLatin1Char('['));
        const QString name = bracket < 0 ? segment : segment.left(bracket);
        // An empty name is allowed only when the segment opens with a bracket, as in "a.[0]"; an
        // empty segment from "a..b" or a trailing dot fails.
        if (name.isEmpty() && bracket != 0)
            return false;
        if (!name.isEmpty())
            steps->append(Step{name, -1});
        // Each pass reads one "[n]" and moves past its "]"; leftover text that does not open a new
        // bracket, as in "b[2]x", makes the path malformed.
        for (qsizetype at = bracket; at >= 0 && at < segment.size();) {
            const qsizetype close = segment.indexOf(QLatin1Char(']'), at);
            qsizetype index = -1;
            if (segment[at] != QLatin1Char('[') || close < 0
                || !parseIndex(QStringView(segment).mid(at + 1, close - at - 1), &index))
                return false;
            steps->append(Step{{}, index});
            at = close + 1;
        }
    }
    return !steps->isEmpty();
}

QString numberText(double number)
{
    // Integral values below 1e15 print as plain integers, so 1700000000.0 becomes "1700000000";
    // others get 17 significant digits.
    if (std::floor(number) == number && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 17);
}

} // namespace

std::optional<QString> JsonPathValue(const QByteArray &answer, const QString &path)
{
    QList<Step> steps;
    if (!parsePath(path.trimmed(), &steps))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    QJsonValue value = document.isObject() ? QJsonValue(document.object())
                                           : QJsonValue(document.array());
    for (const Step &step : steps) {
        qsizetype index = step.index;
        // A bracket index applied to an object falls through to the last branch and fails.
        if (value.isObject() && index < 0) {
            const QJsonObject object = value.toObject();
            if (!object.contains(step.name))
                return std::nullopt;
            value = object.value(step.name);
        } else if (value.isArray() && (index >= 0 || parseIndex(step.name, &index))) {
            const QJsonArray array = value.toArray();
            if (index >= array.size())
                return std::nullopt;
            value = array.at(index);
        } else {
            return std::nullopt;
        }
    }
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        if (value.toVariant().typeId() == QMetaType::LongLong)
            return QString::number(value.toInteger()); // exact, also beyond 2^53
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return std::nullopt;
    }
}

} // namespace lumenbox
