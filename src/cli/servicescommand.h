#pragma once

#include <QStringList>

namespace lumenbox::cli {

// "services list|unpack|pack|check ..."; returns the exit code.
int runServicesCommand(QStringList args);
extern const char kServicesUsage[];

} // namespace lumenbox::cli
