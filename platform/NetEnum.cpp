/*
 * Emulates the Windows network enumeration with a map of open enumerations, keyed by a counter
 * handle and guarded by one mutex. WNetOpenEnumA checks the container record, asks the current
 * browser (an injected one, or a new libsmbclient one) for all server names at once and stores
 * them as Windows-1251 "\\server" texts. WNetEnumResourceA hands them out from a stored position
 * across as many calls as the buffer needs, and WNetCloseEnum drops the entry. A handle that was
 * never opened or is already closed answers ERROR_INVALID_HANDLE.
 */
#include "NetEnum.h"

#include "CodePage.h"
#include "Error.h"

#include <QUrl>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#ifdef VELMO_HAVE_SMBCLIENT
#include <libsmbclient.h>
#endif

namespace wnet {

namespace {

#ifdef VELMO_HAVE_SMBCLIENT
// Browsing the work group needs no account: anonymous, as Windows' network
// neighbourhood does for a plain listing.
void anonymousAuth(SMBCCTX *, const char *, const char *, char *, int, char *user, int userLength, char *password,
                   int passwordLength)
{
    // Only a buffer with a positive length is written; an empty user and password leave nothing to
    // send.
    if (userLength > 0)
        user[0] = '\0';
    if (passwordLength > 0)
        password[0] = '\0';
}
#endif

class SmbBrowser : public Browser {
public:
    QStringList servers(const QString &workGroup) override
    {
#ifdef VELMO_HAVE_SMBCLIENT
        // Each listing builds and frees its own context, so no libsmbclient state outlives one
        // call.
        SMBCCTX *context = smbc_new_context();
        if (!context)
            throw Error(QStringLiteral("The SMB client cannot start"));
        smbc_setFunctionAuthDataWithContext(context, anonymousAuth);
        // The timeout is in milliseconds: a browse service that does not answer is given up after
        // five seconds.
        smbc_setTimeout(context, 5000);
        if (!smbc_init_context(context)) {
            smbc_free_context(context, 1);
            throw Error(QStringLiteral("The SMB client cannot start"));
        }
        const QByteArray url = "smb://" + QUrl::toPercentEncoding(workGroup);
        SMBCFILE *dir = smbc_getFunctionOpendir(context)(context, url.constData());
        if (!dir) {
            // errno is saved before smbc_free_context, which may change it.
            const int code = errno;
            smbc_free_context(context, 1);
            throw Error(QStringLiteral("The work group %1 cannot be listed (%2)").arg(workGroup, QString::fromLocal8Bit(std::strerror(code))));
        }
        QStringList names;
        const auto readdir = smbc_getFunctionReaddir(context);
        // Only entries of server type count; shares and other entry types are skipped.
        while (const smbc_dirent *entry = readdir(context, dir))
            if (entry->smbc_type == SMBC_SERVER)
                names << QString::fromUtf8(entry->name);
        smbc_getFunctionClosedir(context)(context, dir);
        smbc_free_context(context, 1);
        return names;
#else
        Q_UNUSED(workGroup);
        throw Error(QStringLiteral("This build has no SMB client"));
#endif
    }
};

// Names are fetched at open time; next is the index of the first name not yet handed out.
struct Enumeration {
    QList<QByteArray> remoteNames; // "\\" + server, Windows-1251
    int next = 0;
};

// Guards injected, open and lastHandle.
std::mutex mutex;
std::shared_ptr<Browser> injected;
std::map<quintptr, Enumeration> open;
quintptr lastHandle = 0;

// The returned copy of the shared pointer keeps an injected browser alive through a listing even
// if setBrowser replaces it meanwhile.
std::shared_ptr<Browser> currentBrowser()
{
    std::lock_guard lock(mutex);
    if (injected)
        return injected;
    // Without an injected browser, every call makes a fresh SmbBrowser.
    return std::make_shared<SmbBrowser>();
}

// An smb URL names the work group as its host part; a name that would be a
// path or an address of its own is no work group.
bool acceptableWorkGroup(const QString &name)
{
    if (name.trimmed().isEmpty())
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('@') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}

} // namespace

void setBrowser(std::shared_ptr<Browser> browser)
{
    std::lock_guard lock(mutex);
    injected = std::move(browser);
}

QStringList FixedBrowser::servers(const QString &workGroup)
{
    // The work group is recorded before the failure check, so a failing call still shows in
    // askedFor().
    m_asked << workGroup;
    if (m_failing)
        throw Error(QStringLiteral("The work group %1 cannot be listed").arg(workGroup));
    return m_names;
}

DWORD WNetOpenEnumA(DWORD dwScope, DWORD dwType, DWORD dwUsage, const NETRESOURCEA *lpNetResource, HANDLE *lphEnum)
{
    Q_UNUSED(dwType);
    Q_UNUSED(dwUsage);
    if (!lphEnum)
        return ERROR_INVALID_PARAMETER;
    *lphEnum = nullptr;
    if (dwScope != RESOURCE_GLOBALNET)
        return ERROR_NOT_SUPPORTED; // no connections are made or remembered here
    if (!lpNetResource)
        return ERROR_NOT_SUPPORTED; // browsing the whole network: work groups only
    if (!(lpNetResource->dwUsage & RESOURCEUSAGE_CONTAINER))
        return ERROR_NOT_CONTAINER;
    // A null lpRemoteName becomes an empty name, which acceptableWorkGroup refuses.
    const QString workGroup = lpNetResource->lpRemoteName ? cp1251::decode(QByteArray(lpNetResource->lpRemoteName)) : QString();
    if (!acceptableWorkGroup(workGroup))
        return ERROR_BAD_NET_NAME;

    Enumeration enumeration;
    // The browser runs without the mutex held, so a slow SMB listing does not block other
    // enumerations; only the handle allocation below locks.
    try {
        for (const QString &server : currentBrowser()->servers(workGroup))
            enumeration.remoteNames << cp1251::encode(QStringLiteral("\\\\") + server);
    } catch (const Error &) {
        // Only Error is turned into ERROR_NO_NETWORK; other exceptions pass to the caller.
        return ERROR_NO_NETWORK;
    }
    std::lock_guard lock(mutex);
    // Pre-increment makes the first handle 1, so no handle is ever null.
    const quintptr handle = ++lastHandle;
    open.emplace(handle, std::move(enumeration));
    *lphEnum = reinterpret_cast<HANDLE>(handle);
    return NO_ERROR;
}

DWORD WNetEnumResourceA(HANDLE hEnum, DWORD *lpcCount, void *lpBuffer, DWORD *lpBufferSize)
{
    if (!lpcCount || !lpBufferSize)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(mutex);
    const auto it = open.find(reinterpret_cast<quintptr>(hEnum));
    if (it == open.end())
        return ERROR_INVALID_HANDLE;
    Enumeration &enumeration = it->second;
    const DWORD wanted = *lpcCount;
    *lpcCount = 0;
    // An exhausted enumeration answers ERROR_NO_MORE_ITEMS even when no entry was asked for.
    if (enumeration.next >= enumeration.remoteNames.size())
        return ERROR_NO_MORE_ITEMS;
    if (wanted == 0)
        return NO_ERROR;

    // Records grow from the front, their texts from the back.
    const std::size_t size = *lpBufferSize;
    auto *base = static_cast<char *>(lpBuffer);
    std::size_t recordsEnd = 0;
    std::size_t textsStart = size;
    const std::size_t providerBytes = sizeof kProvider;
    DWORD delivered = 0;
    while (delivered < wanted && enumeration.next < enumeration.remoteNames.size()) {
        const QByteArray &remote = enumeration.remoteNames.at(enumeration.next);
        // Each entry carries its own record, remote name and provider text; on a 64-bit build
        // "\\PC1" needs 48 + 6 + 26 = 80 bytes.
        const std::size_t need = sizeof(NETRESOURCEA) + std::size_t(remote.size()) + 1 + providerBytes;
        // A null buffer counts as no room, so such a call learns the size of the next entry.
        if (!base || recordsEnd + need > textsStart) {
            // ERROR_MORE_DATA comes only when nothing fit; otherwise the entries that fit return
            // with NO_ERROR and the rest wait for the next call.
            if (delivered == 0) {
                *lpBufferSize = DWORD(need);
                return ERROR_MORE_DATA;
            }
            break;
        }
        // The provider text goes last in the buffer, with the remote name just before it.
        textsStart -= providerBytes;
        char *provider = base + textsStart;
        std::memcpy(provider, kProvider, providerBytes);
        textsStart -= std::size_t(remote.size()) + 1;
        char *remoteName = base + textsStart;
        std::memcpy(remoteName, remote.constData(), std::size_t(remote.size()) + 1);

        // lpLocalName and lpComment keep their null defaults.
        NETRESOURCEA record;
        record.dwScope = RESOURCE_GLOBALNET;
        record.dwType = RESOURCETYPE_ANY;
        record.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
        record.dwUsage = RESOURCEUSAGE_CONTAINER;
        record.lpRemoteName = remoteName;
        record.lpProvider = provider;
        // Copied byte by byte, so the caller's buffer needs no particular alignment.
        std::memcpy(base + recordsEnd, &record, sizeof record);
        recordsEnd += sizeof record;
        ++delivered;
        // next moves only past delivered entries, so one that did not fit opens the next call.
        ++enumeration.next;
    }
    *lpcCount = delivered;
    return NO_ERROR;
}

DWORD WNetCloseEnum(HANDLE hEnum)
{
    std::lock_guard lock(mutex);
    // An unknown or already closed handle erases nothing and reports ERROR_INVALID_HANDLE.
    return open.erase(reinterpret_cast<quintptr>(hEnum)) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

} // namespace wnet
