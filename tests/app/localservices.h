#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace lumenbox::test {

// Makes `programFolder` a program folder the window can start from: the built
// toolbar pictures and icons, and the shipped services document with each address
// of `toLocal` (first) replaced by another (second), usually one of the local image
// host's. catbox becomes the default service. Fails the calling test on error.
void InstallLocalServices(const QString &programFolder,
                          const QList<std::pair<QString, QString>> &toLocal);

} // namespace lumenbox::test
