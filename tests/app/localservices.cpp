/*
 * Builds a program folder from the build and source trees. It links the built images and icons
 * folders, then copies the source services document with each given address replaced. It writes
 * the result encoded to services.enc and sets the default service option.
 */
#include "localservices.h"

#include "servicesfile.h"
#include "settingsstore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lumenbox::test {

void InstallLocalServices(const QString &programFolder,
                          const QList<std::pair<QString, QString>> &toLocal)
{
    const QString built = QStringLiteral(LUMENBOX_BINARY_DIR) + QStringLiteral("/bin/");
    QDir().mkpath(programFolder + QStringLiteral("data"));
    for (const QString &folder : {QStringLiteral("data/images"), QStringLiteral("data/icons")})
        ASSERT_TRUE(QFile::link(built + folder, programFolder + folder));
    QFile source(QStringLiteral(LUMENBOX_SOURCE_DIR) +
                 QStringLiteral("/data/services/services.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString document = QString::fromUtf8(source.readAll());
    for (const auto &[address, local] : toLocal) {
        // Each address must occur, so a changed services document fails the calling test instead
        // of keeping the original address.
        ASSERT_TRUE(document.contains(address)) << address.toStdString();
        document.replace(address, local);
    }
    WriteServicesDocument(programFolder + QStringLiteral("services.enc"), document.toUtf8(), 3,
                          true);
    WriteOption(QStringLiteral("default_service"), QStringLiteral("catbox"));
}

} // namespace lumenbox::test
