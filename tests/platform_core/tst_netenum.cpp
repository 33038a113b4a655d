/*
 * Tests an emulation of the Windows network enumeration calls WNetOpenEnumA, WNetEnumResourceA and
 * WNetCloseEnum, which list the servers of one work group as NETRESOURCEA entries. Each case
 * installs a FixedBrowser through setBrowser. It then opens a handle for a container whose remote
 * name is the work group in Windows-1251 bytes, reads entries into a caller buffer and closes the
 * handle. The browser records which groups it was asked for, so the tests can check that a refused
 * open never reaches it. After a close, the handle is rejected by both reads and closes.
 */
#include "CodePage.h"
#include "NetEnum.h"

#include <QtTest>
#include <vector>

using namespace wnet;

// Every case injects its browser: the real one would ask the LAN.
class TestNetEnum : public QObject {
    Q_OBJECT
private slots:
    // Each case starts with a browser listing KASSA1 and KASSA2, kept in the member so a case can
    // inspect it or make it fail. Cases needing other names replace both the member and the
    // installed browser.
    void init()
    {
        browser = std::make_shared<FixedBrowser>(QStringList{QStringLiteral("KASSA1"), QStringLiteral("KASSA2")});
        setBrowser(browser);
    }
    void cleanup()
    {
        // Never the real browser between cases either.
        setBrowser(std::make_shared<FixedBrowser>(QStringList{}));
    }

    void oneEntryPerRead_data();
    void oneEntryPerRead();
    void openRefused_data();
    void openRefused();
    void failingBrowserIsNoNetwork();
    void entryThatDoesNotFit();
    void severalEntriesPerRead_data();
    void severalEntriesPerRead();
    void handles();

private:
    // Builds the work-group container that every open passes in: global scope, domain display type
    // and container usage, which openRefused varies one at a time. The remote name points into the
    // caller's QByteArray, so that array must outlive every use of the returned struct. Taking it
    // by non-const reference keeps a temporary from binding.
    static NETRESOURCEA container(QByteArray &remote)
    {
        NETRESOURCEA r;
        r.dwScope = RESOURCE_GLOBALNET;
        r.dwType = RESOURCETYPE_DISK | RESOURCETYPE_PRINT;
        r.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
        r.dwUsage = RESOURCEUSAGE_CONTAINER;
        r.lpRemoteName = remote.data();
        return r;
    }

    // The browser installed for the current case, kept so askedFor and setFailing can be called on
    // it.
    std::shared_ptr<FixedBrowser> browser;
};

void TestNetEnum::oneEntryPerRead_data()
{
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QString>("workGroup");

    QTest::newRow("two in order") << QStringList{"KASSA1", "KASSA2"} << "WORKGROUP";
    QTest::newRow("none") << QStringList{} << "NOBODY";
    QTest::newRow("cyrillic names and group") << QStringList{"КАССА-1"} << "МАГАЗИН";
    // A 28-character name must come back whole, with its two leading backslashes added.
    QTest::newRow("long name whole") << QStringList{QString(28, QLatin1Char('A'))} << "WG";
}

void TestNetEnum::oneEntryPerRead()
{
    QFETCH(QStringList, servers);
    QFETCH(QString, workGroup);
    // Replaces both the installed browser and the member, so askedFor below reads the browser the
    // open actually used.
    setBrowser(browser = std::make_shared<FixedBrowser>(servers));

    QByteArray remote = cp1251::encode(workGroup);
    const NETRESOURCEA c = container(remote);
    HANDLE h = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &c, &h), NO_ERROR);
    // The browser is consulted during the open, once, with the group name decoded back from
    // Windows-1251.
    QCOMPARE(browser->askedFor(), QStringList{workGroup});

    // The alignas lets the start of the byte buffer be read as a NETRESOURCEA.
    alignas(NETRESOURCEA) char buffer[3168];
    QStringList seen;
    for (;;) {
        // count and size are in-out, so they are reset before every call, since each call writes
        // back the delivered count.
        DWORD count = 1, size = sizeof buffer;
        const DWORD result = WNetEnumResourceA(h, &count, buffer, &size);
        // The end of the list is ERROR_NO_MORE_ITEMS with count set to zero. With no servers this
        // is the first read's answer.
        if (result == ERROR_NO_MORE_ITEMS) {
            QCOMPARE(count, DWORD(0));
            break;
        }
        QCOMPARE(result, NO_ERROR);
        QCOMPARE(count, DWORD(1));
        const auto *entry = reinterpret_cast<const NETRESOURCEA *>(buffer);
        QCOMPARE(entry->dwScope, RESOURCE_GLOBALNET);
        QCOMPARE(entry->dwDisplayType, RESOURCEDISPLAYTYPE_SERVER);
        QVERIFY(entry->dwUsage & RESOURCEUSAGE_CONTAINER);
        QCOMPARE(entry->lpLocalName, nullptr);
        QCOMPARE(QByteArray(entry->lpProvider), QByteArray(kProvider));
        // The texts live inside the caller's buffer.
        QVERIFY(entry->lpRemoteName >= buffer && entry->lpRemoteName < buffer + sizeof buffer);
        seen << cp1251::decode(QByteArray(entry->lpRemoteName));
        // Stops a loop that would otherwise never end if the enumeration repeated entries.
        QVERIFY(seen.size() <= servers.size());
    }
    QStringList expected;
    // Each server comes back with two backslashes before its name, so KASSA1 is expected as
    // \\KASSA1.
    for (const QString &s : servers)
        expected << QStringLiteral("\\\\") + s;
    QCOMPARE(seen, expected);
    QCOMPARE(WNetCloseEnum(h), NO_ERROR);
}

void TestNetEnum::openRefused_data()
{
    QTest::addColumn<DWORD>("scope");
    QTest::addColumn<bool>("withContainer");
    QTest::addColumn<DWORD>("usage");
    QTest::addColumn<QString>("workGroup");
    QTest::addColumn<DWORD>("result");

    // Only a global-scope container naming one plain work group opens. Other scopes and a null
    // container give ERROR_NOT_SUPPORTED, a non-container gives ERROR_NOT_CONTAINER, and empty,
    // blank, path-, account- or port-like names give ERROR_BAD_NET_NAME.
    QTest::newRow("connected scope") << RESOURCE_CONNECTED << true << RESOURCEUSAGE_CONTAINER << "WG" << ERROR_NOT_SUPPORTED;
    QTest::newRow("remembered scope") << RESOURCE_REMEMBERED << true << RESOURCEUSAGE_CONTAINER << "WG" << ERROR_NOT_SUPPORTED;
    QTest::newRow("whole network") << RESOURCE_GLOBALNET << false << RESOURCEUSAGE_CONTAINER << "WG" << ERROR_NOT_SUPPORTED;
    QTest::newRow("not a container") << RESOURCE_GLOBALNET << true << RESOURCEUSAGE_CONNECTABLE << "WG" << ERROR_NOT_CONTAINER;
    QTest::newRow("empty work group") << RESOURCE_GLOBALNET << true << RESOURCEUSAGE_CONTAINER << "" << ERROR_BAD_NET_NAME;
    QTest::newRow("blank work group") << RESOURCE_GLOBALNET << true << RESOURCEUSAGE_CONTAINER << "   " << ERROR_BAD_NET_NAME;
    QTest::newRow("a path") << RESOURCE_GLOBALNET << true << RESOURCEUSAGE_CONTAINER << "WG/share" << ERROR_BAD_NET_NAME;
    QTest::newRow("a unc path") << RESOURCE_GLOBALNET << true << RESOURCEUSAGE_CONTAINER << "\\\\host" << ERROR_BAD_NET_NAME;
    QTest::newRow("an account") << RESOURCE_GLOBALNET << true << RESOURCEUSAGE_CONTAINER << "user@host" << ERROR_BAD_NET_NAME;
    QTest::newRow("a port") << RESOURCE_GLOBALNET << true << RESOURCEUSAGE_CONTAINER << "host:445" << ERROR_BAD_NET_NAME;
}

void TestNetEnum::openRefused()
{
    QFETCH(DWORD, scope);
    QFETCH(bool, withContainer);
    QFETCH(DWORD, usage);
    QFETCH(QString, workGroup);
    QFETCH(DWORD, result);

    QByteArray remote = cp1251::encode(workGroup);
    NETRESOURCEA c = container(remote);
    c.dwUsage = usage;
    // Starts from a non-null value, so the check below proves that a refused open writes null back
    // to the handle.
    HANDLE h = reinterpret_cast<HANDLE>(quintptr(1));
    QCOMPARE(WNetOpenEnumA(scope, RESOURCETYPE_ANY, 0, withContainer ? &c : nullptr, &h), result);
    QCOMPARE(h, nullptr);
    // Every refusal happens before the browser is asked.
    QVERIFY(browser->askedFor().isEmpty());
}

void TestNetEnum::failingBrowserIsNoNetwork()
{
    // A browser failure maps to ERROR_NO_NETWORK and no handle. A null handle pointer is
    // ERROR_INVALID_PARAMETER, even while the browser fails.
    browser->setFailing(true);
    QByteArray remote("WG");
    const NETRESOURCEA c = container(remote);
    HANDLE h = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &c, &h), ERROR_NO_NETWORK);
    QCOMPARE(h, nullptr);
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &c, nullptr), ERROR_INVALID_PARAMETER);
}

void TestNetEnum::entryThatDoesNotFit()
{
    QByteArray remote("WG");
    const NETRESOURCEA c = container(remote);
    HANDLE h = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &c, &h), NO_ERROR);

    alignas(NETRESOURCEA) char buffer[3168];
    // Room for the struct plus three bytes cannot hold the strings. The read fails with
    // ERROR_MORE_DATA, delivers nothing and writes back the exact need: the struct, plus the 9
    // bytes of "\\KASSA1" with its terminator, plus kProvider with its terminator.
    DWORD count = 1, size = sizeof(NETRESOURCEA) + 3;
    QCOMPARE(WNetEnumResourceA(h, &count, buffer, &size), ERROR_MORE_DATA);
    QCOMPARE(count, DWORD(0));
    QCOMPARE(size, DWORD(sizeof(NETRESOURCEA) + sizeof "\\\\KASSA1" + sizeof kProvider));

    // The entry was not used up: the size asked for takes it.
    count = 1;
    QCOMPARE(WNetEnumResourceA(h, &count, buffer, &size), NO_ERROR);
    QCOMPARE(count, DWORD(1));
    QCOMPARE(QByteArray(reinterpret_cast<const NETRESOURCEA *>(buffer)->lpRemoteName), QByteArray("\\\\KASSA1"));
    QCOMPARE(WNetCloseEnum(h), NO_ERROR);
}

void TestNetEnum::severalEntriesPerRead_data()
{
    QTest::addColumn<DWORD>("wanted");
    QTest::addColumn<int>("bufferEntries"); // room for this many entries of "\\Kn"
    QTest::addColumn<DWORD>("delivered");

    // With room for only two entries, ENUM_ALL stops at two rather than failing. Asking for zero
    // delivers zero and uses nothing up, so the follow-up read returns K1.
    QTest::newRow("all in a big buffer") << ENUM_ALL << 10 << DWORD(5);
    QTest::newRow("all into room for two") << ENUM_ALL << 2 << DWORD(2);
    QTest::newRow("three asked") << DWORD(3) << 10 << DWORD(3);
    QTest::newRow("none asked") << DWORD(0) << 10 << DWORD(0);
}

void TestNetEnum::severalEntriesPerRead()
{
    QFETCH(DWORD, wanted);
    QFETCH(int, bufferEntries);
    QFETCH(DWORD, delivered);
    setBrowser(browser = std::make_shared<FixedBrowser>(QStringList{"K1", "K2", "K3", "K4", "K5"}));

    QByteArray remote("WG");
    const NETRESOURCEA c = container(remote);
    HANDLE h = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &c, &h), NO_ERROR);
    // Byte size of one entry with its strings. K1 to K5 all have the same length, so bufferEntries
    // entries fill exactly entry * bufferEntries bytes.
    const std::size_t entry = sizeof(NETRESOURCEA) + sizeof "\\\\K1" + sizeof kProvider;
    // A vector of NETRESOURCEA gives aligned storage; the +1 makes up for the division rounding
    // down. storage[i] below relies on the structs lying as an array at the buffer's start.
    std::vector<NETRESOURCEA> storage(entry * bufferEntries / sizeof(NETRESOURCEA) + 1);
    DWORD count = wanted, size = DWORD(entry * bufferEntries);
    QCOMPARE(WNetEnumResourceA(h, &count, storage.data(), &size), NO_ERROR);
    QCOMPARE(count, delivered);
    for (DWORD i = 0; i < count; ++i)
        QCOMPARE(QByteArray(storage[i].lpRemoteName), "\\\\K" + QByteArray::number(i + 1));
    // The next read goes on after the last entry delivered.
    DWORD one = 1;
    // Room for exactly one entry, enough for the next name.
    size = DWORD(entry);
    const DWORD result = WNetEnumResourceA(h, &one, storage.data(), &size);
    // If fewer than five were delivered, the read goes on at the next name: 2 delivered gives
    // \\K3. After all five, the list is finished.
    if (delivered < 5) {
        QCOMPARE(result, NO_ERROR);
        QCOMPARE(QByteArray(storage[0].lpRemoteName), "\\\\K" + QByteArray::number(delivered + 1));
    } else {
        QCOMPARE(result, ERROR_NO_MORE_ITEMS);
    }
    QCOMPARE(WNetCloseEnum(h), NO_ERROR);
}

void TestNetEnum::handles()
{
    QByteArray remote("WG");
    const NETRESOURCEA c = container(remote);
    HANDLE a = nullptr, b = nullptr;
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &c, &a), NO_ERROR);
    // Each open makes its own handle with its own position in the list.
    QCOMPARE(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &c, &b), NO_ERROR);
    QVERIFY(a != b);

    // Two enumerations run apart.
    alignas(NETRESOURCEA) char buffer[3168];
    DWORD count = 1, size = sizeof buffer;
    QCOMPARE(WNetEnumResourceA(a, &count, buffer, &size), NO_ERROR);
    count = 1;
    size = sizeof buffer;
    QCOMPARE(WNetEnumResourceA(b, &count, buffer, &size), NO_ERROR);
    // b still yields KASSA1 after a read on a, so reading one handle does not move the other.
    QCOMPARE(QByteArray(reinterpret_cast<const NETRESOURCEA *>(buffer)->lpRemoteName), QByteArray("\\\\KASSA1"));

    QCOMPARE(WNetCloseEnum(a), NO_ERROR);
    // A closed handle is rejected for a second close and for reads. A null count pointer is
    // ERROR_INVALID_PARAMETER, and a null handle is ERROR_INVALID_HANDLE.
    QCOMPARE(WNetCloseEnum(a), ERROR_INVALID_HANDLE);
    count = 1;
    size = sizeof buffer;
    QCOMPARE(WNetEnumResourceA(a, &count, buffer, &size), ERROR_INVALID_HANDLE);
    QCOMPARE(WNetEnumResourceA(b, nullptr, buffer, &size), ERROR_INVALID_PARAMETER);
    QCOMPARE(WNetCloseEnum(b), NO_ERROR);
    QCOMPARE(WNetCloseEnum(nullptr), ERROR_INVALID_HANDLE);
}

QTEST_GUILESS_MAIN(TestNetEnum)
#include "tst_netenum.moc"
