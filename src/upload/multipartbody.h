#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace lumenbox {

// A multipart/form-data body as upload requests send it: file fields first, then
// form fields, each group in its own order.
class MultipartBody
{
public:
    // "---ATTACH-BOUNDARY-0-" + Base64 (URL-safe alphabet, no padding) of the local
    // date and time (system short date, long time) + "---": a valid token.
    static QByteArray boundaryFor(const QDateTime &moment);
    // "multipart/form-data; boundary=" + boundary.
    static QByteArray contentType(const QByteArray &boundary);

    explicit MultipartBody(QByteArray boundary);

    // Appends one file field; `data` is taken (moved) into the body.
    void addFile(const QString &name, const QString &fileName, const QByteArray &mediaType,
                 const QByteArray &data);
    // Appends one file field whose data is read straight from a file into the body.
    // False when the file cannot be read whole.
    bool addFileFrom(const QString &name, const QString &fileName, const QByteArray &mediaType,
                     const QString &path);
    void addField(const QString &name, const QByteArray &value);
    // Closes the body with the final boundary and hands it over.
    QByteArray finish();

private:
    void partHeader(const QString &name);
    QByteArray m_boundary;
    QByteArray m_body;
};

} // namespace lumenbox
