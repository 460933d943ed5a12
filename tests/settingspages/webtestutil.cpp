/*
 * Builds the XML services document for the viewer tests: fixed styles, an About section, then one
 * Service per entry with its settings page in CDATA and an uploader posting to a fixed local
 * address.
 */
#include "webtestutil.h"

namespace lumenbox::test {

QByteArray servicesDocument(const QList<QStringList> &services, const QString &about)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Lumenbox>"
                                 "<Styles><![CDATA[body{font-size:12px}]]></Styles>"
                                 "<About><![CDATA[%1]]></About><Services>")
                      .arg(about);
    for (const QStringList &s : services) {
        xml += QStringLiteral("<Service URL=\"%1\" DisplayName=\"%2\"><Settings><![CDATA[%3]]>"
                              "</Settings><Uploader><Post url=\"http://127.0.0.1:1/\"/>"
                              "</Uploader></Service>")
                   .arg(s.value(0), s.value(1), s.value(2));
    }
    xml += QStringLiteral("</Services></Lumenbox>");
    return xml.toUtf8();
}

} // namespace lumenbox::test
