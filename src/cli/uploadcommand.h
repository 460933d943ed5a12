#pragma once

#include <QStringList>

namespace lumenbox::cli {

// "upload --service ID [options] FILE..."; returns the exit code.
int runUploadCommand(QStringList args);
extern const char kUploadUsage[];

} // namespace lumenbox::cli
