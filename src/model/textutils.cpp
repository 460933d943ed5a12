/*
 * Small helpers for display text, file names and the editor: shortening long text, making titles
 * and safe names from paths, converting colours to and from six-digit hex, and naming pixel
 * depths. Only HexToColor can throw.
 */
#include "textutils.h"

#include "error.h"

#include <cmath>

namespace lumenbox {

namespace {

// The value of one hex digit, 0 to 15, in either case; -1 for any other character, which
// HexToColor treats as invalid.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString ShortenMiddle(const QString &text, int maximum)
{
    if (text.size() <= maximum)
        return text;
    // Half the maximum, halves going to the even neighbour.
    const int k = int(std::nearbyint(maximum / 2.0));
    // Two characters of k are taken by the "...". For example, maximum 10 gives k 5, keep 3 and a
    // 9-character result; maximum 9 gives k 4 (4.5 rounds to even), keep 2 and 7 characters.
    const int keep = std::max(0, k - 2);
    return text.left(keep) + QStringLiteral("...") + text.right(keep);
}

QString TitleFromFileName(const QString &path)
{
    // Only '/' separates folders. When there is none, lastIndexOf gives -1, so the whole path is
    // the name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString title = name;
    if (dot >= 0)
        title.remove(name.mid(dot), Qt::CaseSensitive);
    title.replace(QLatin1Char('_'), QLatin1Char(' '));
    return title;
}

QString SanitizeFileName(const QString &name)
{
    QString out = name;
    for (const QChar c : QStringLiteral("/\\|:?<>\""))
        out.remove(c);
    return out;
}

QString ColorToHex(const QColor &color)
{
    return QStringLiteral("%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor HexToColor(const QString &text)
{
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('#')))
        start = 1;
    else if (text.startsWith(QLatin1String("0x")))
        start = 2;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        for (int j = 0; j < 2; ++j) {
            // Digit j of channel i. With "#1A2B3C", start is 1 and red reads '1' then 'A': 1*16+10
            // = 26. Only six digits are examined, and "0X" is not taken as a prefix.
            const qsizetype at = start + 2 * i + j;
            const int digit = at < text.size() ? hexDigit(text[at]) : -1;
            if (digit < 0)
                throw Error(QStringLiteral("'%1' is not a valid colour").arg(text));
            value = value * 16 + digit;
        }
        rgb[i] = value;
    }
    return QColor(rgb[0], rgb[1], rgb[2]);
}

QString ColorDepthName(int bitsPerPixel)
{
    // Depths 1 to 8 give 2 to the power of the depth.
    switch (bitsPerPixel) {
    case 1: return QStringLiteral("2");
    case 2: return QStringLiteral("4");
    case 3: return QStringLiteral("8");
    case 4: return QStringLiteral("16");
    case 5: return QStringLiteral("32");
    case 6: return QStringLiteral("64");
    case 7: return QStringLiteral("128");
    case 8: return QStringLiteral("256");
    case 16: return QStringLiteral("65,536");
    case 24: return QStringLiteral("16 Million");
    case 32: return QStringLiteral("32 Million");
    default: return QStringLiteral("Unknown");
    }
}

} // namespace lumenbox
