#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// The Windows LAN resource enumeration (WNetOpenEnumA, WNetEnumResourceA,
// WNetCloseEnum) for the one use the panel makes of it: listing the computers
// of a work group. The names come from a browser behind one small interface;
// the real one asks the SMB browse service for the servers of
// smb://<work group> through libsmbclient, tests put their own in its place.
namespace wnet {

using DWORD = std::uint32_t;
using HANDLE = void *;

// Results, as Windows gives them.
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_BAD_NET_NAME = 67;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NOT_CONTAINER = 1207;
constexpr DWORD ERROR_NO_NETWORK = 1222;

constexpr DWORD RESOURCE_CONNECTED = 1;
constexpr DWORD RESOURCE_GLOBALNET = 2;
constexpr DWORD RESOURCE_REMEMBERED = 3;

constexpr DWORD RESOURCETYPE_ANY = 0;
constexpr DWORD RESOURCETYPE_DISK = 1;
constexpr DWORD RESOURCETYPE_PRINT = 2;

constexpr DWORD RESOURCEDISPLAYTYPE_GENERIC = 0;
constexpr DWORD RESOURCEDISPLAYTYPE_DOMAIN = 1;
constexpr DWORD RESOURCEDISPLAYTYPE_SERVER = 2;

constexpr DWORD RESOURCEUSAGE_CONNECTABLE = 1;
constexpr DWORD RESOURCEUSAGE_CONTAINER = 2;

// An unlimited count for WNetEnumResourceA.
constexpr DWORD ENUM_ALL = 0xFFFFFFFFu;

// NETRESOURCEA: the texts are Windows-1251, zero-terminated.
struct NETRESOURCEA {
    DWORD dwScope = 0;
    DWORD dwType = 0;
    DWORD dwDisplayType = 0;
    DWORD dwUsage = 0;
    char *lpLocalName = nullptr;
    char *lpRemoteName = nullptr;
    char *lpComment = nullptr;
    char *lpProvider = nullptr;
};

// The provider name every entry carries.
inline const char kProvider[] = "Microsoft Windows Network";

// Opens the enumeration of the computers in the container's work group
// (its lpRemoteName). Only RESOURCE_GLOBALNET with a container record is
// served; an empty work group or one that could reach outside an smb URL
// gives ERROR_BAD_NET_NAME without asking the browser, a browser that fails
// ERROR_NO_NETWORK.
DWORD WNetOpenEnumA(DWORD dwScope, DWORD dwType, DWORD dwUsage, const NETRESOURCEA *lpNetResource, HANDLE *lphEnum);

// Reads up to *lpcCount entries (ENUM_ALL: as many as fit) into the buffer:
// the records first, their texts packed at the buffer's end. An entry that
// does not fit gives ERROR_MORE_DATA with the size it needs in
// *lpBufferSize when it is the first; past the last entry
// ERROR_NO_MORE_ITEMS with *lpcCount 0.
DWORD WNetEnumResourceA(HANDLE hEnum, DWORD *lpcCount, void *lpBuffer, DWORD *lpBufferSize);

DWORD WNetCloseEnum(HANDLE hEnum);

// Where the computer names come from.
class Browser {
public:
    virtual ~Browser() = default;
    // The server names of the work group, without a leading "\\"; raises
    // Error when the work group cannot be listed.
    virtual QStringList servers(const QString &workGroup) = 0;
};

// Puts a browser in place of the real one (null: the real one again).
void setBrowser(std::shared_ptr<Browser> browser);

// A browser that answers every work group with the same names; for tests.
class FixedBrowser : public Browser {
public:
    explicit FixedBrowser(QStringList names) : m_names(std::move(names)) {}
    QStringList servers(const QString &workGroup) override;
    QStringList askedFor() const { return m_asked; } // work groups asked, in order
    void setFailing(bool failing) { m_failing = failing; }

private:
    QStringList m_names;
    QStringList m_asked;
    bool m_failing = false;
};

} // namespace wnet
