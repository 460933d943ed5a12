#include "multipartbody.h"

#include <QFile>
#include <QLocale>

namespace lumenbox {

namespace {

// Field and file names go between double quotes on a header line: quotes and line
// breaks in them are escaped, so no name can end the header or add another.
QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return '"' + bytes + '"';
}

} // namespace

QByteArray MultipartBody::boundaryFor(const QDateTime &moment)
{
    const QLocale locale = QLocale::system();
    const QString stamp = locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                          + locale.toString(moment.time(), QLocale::LongFormat);
    // The URL-safe Base64 alphabet without padding: "+", "/" and "=" are not token
    // characters, and server-side form parsers refuse a boundary parameter with them.
    return "---ATTACH-BOUNDARY-0-"
           + stamp.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                     | QByteArray::OmitTrailingEquals)
           + "---";
}

QByteArray MultipartBody::contentType(const QByteArray &boundary)
{
    return "multipart/form-data; boundary=" + boundary;
}

MultipartBody::MultipartBody(QByteArray boundary)
    : m_boundary(std::move(boundary))
{}

void MultipartBody::partHeader(const QString &name)
{
    m_body += "--" + m_boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name);
}

void MultipartBody::addFile(const QString &name, const QString &fileName,
                            const QByteArray &mediaType, const QByteArray &data)
{
    partHeader(name);
    m_body += "; filename=" + quoted(fileName) + "\r\nContent-Type: " + mediaType + "\r\n\r\n";
    m_body.reserve(m_body.size() + data.size() + 256);
    m_body += data;
    m_body += "\r\n";
}

bool MultipartBody::addFileFrom(const QString &name, const QString &fileName,
                                const QByteArray &mediaType, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const qsizetype mark = m_body.size();
    partHeader(name);
    m_body += "; filename=" + quoted(fileName) + "\r\nContent-Type: " + mediaType + "\r\n\r\n";
    const qsizetype start = m_body.size();
    m_body.reserve(start + size + 256);
    m_body.resize(start + size);
    if (size > 0 && file.read(m_body.data() + start, size) != size) {
        m_body.truncate(mark);
        return false;
    }
    m_body += "\r\n";
    return true;
}

void MultipartBody::addField(const QString &name, const QByteArray &value)
{
    partHeader(name);
    m_body += "\r\n\r\n" + value + "\r\n";
}

QByteArray MultipartBody::finish()
{
    m_body += "--" + m_boundary + "--\r\n";
    return std::move(m_body);
}

} // namespace lumenbox
