// The two automation servers, registered under their ProgIDs.
#include "StandinObject.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace onec {

void registerServers()
{
    // Each ProgID is bound to a lambda that builds a new application object each time it runs, so
    // objects made through one ProgID share no state.
    ole::registerServer(QStringLiteral("V77.Application"), [] { return detail::v77Application(); });
    ole::registerServer(QStringLiteral("V82.Application"), [] { return detail::v82Application(); });
}

QString libraryPath()
{
    Dl_info info{};
    // dladdr on this function's own address names the shared object holding this code, not the
    // program that loaded it; the result is an empty string when dladdr fails or gives no file
    // name.
    if (dladdr(reinterpret_cast<void *>(&registerServers), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
    return {};
}

} // namespace onec

// C linkage and default visibility keep this entry point findable by its plain, unmangled name.
extern "C" __attribute__((visibility("default"))) void velmo_register_automation()
{
    onec::registerServers();
}
