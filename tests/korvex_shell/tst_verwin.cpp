/*
 * Checks how Windows versions are named and which tray icon suffix each name gets. One table pairs
 * platform, major, minor and build values with the name WindowsVersionName should give. Another
 * feeds WindowsVersionName a callback and records which record sizes it asks for, in what order,
 * and what it names when those calls fail. A third table maps names to TrayIconSuffix results, and
 * a last test queries the running system.
 */
#include "verWIN.h"

#include <QtTest>
#include <cstring>

namespace {

// Returns a zeroed record with only the four compared fields set. Its dwOSVersionInfoSize stays 0,
// so every versionName row names a record whose size field is 0.
OSVERSIONINFOEXA record(std::uint32_t platform, std::uint32_t major, std::uint32_t minor, std::uint32_t build)
{
    OSVERSIONINFOEXA info;
    std::memset(&info, 0, sizeof info);
    info.dwPlatformId = platform;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.dwBuildNumber = build;
    return info;
}

} // namespace

class VerWinTest : public QObject {
    Q_OBJECT
private slots:
    void versionName_data();
    void versionName();
    void recordSizes_data();
    void recordSizes();
    void iconSuffix_data();
    void iconSuffix();
    void runningSystem();
};

// An empty QString means no name is expected. The build is part of the match: 4.0 gives "95" only
// at build 950 and nothing at 1111, and 4.10 gives "98" only at 1998. On the NT platform, 5.2 and
// 6.0 have no name. Platform 3 has no name even with XP's numbers.
void VerWinTest::versionName_data()
{
    QTest::addColumn<uint>("platform");
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<uint>("build");
    QTest::addColumn<QString>("name");
    QTest::newRow("Win32s") << 0u << 3u << 10u << 0u << QStringLiteral("Win32s");
    QTest::newRow("95") << 1u << 4u << 0u << 950u << QStringLiteral("95");
    // The build number is compared whole: a high word set is no 95.
    QTest::newRow("95 build with version bits") << 1u << 4u << 0u << 0x040003B6u << QString();
    QTest::newRow("95 OSR2") << 1u << 4u << 0u << 1111u << QString();
    QTest::newRow("98") << 1u << 4u << 10u << 1998u << QStringLiteral("98");
    QTest::newRow("98 SE") << 1u << 4u << 10u << 2222u << QString();
    QTest::newRow("Me") << 1u << 4u << 90u << 3000u << QStringLiteral("Me");
    QTest::newRow("NT 3.51") << 2u << 3u << 51u << 1057u << QStringLiteral("NT 3.51");
    QTest::newRow("NT 4.0") << 2u << 4u << 0u << 1381u << QStringLiteral("NT 4.0");
    QTest::newRow("2000") << 2u << 5u << 0u << 2195u << QStringLiteral("2000");
    QTest::newRow("XP") << 2u << 5u << 1u << 2600u << QStringLiteral("XP");
    QTest::newRow("Server 2003") << 2u << 5u << 2u << 3790u << QString();
    QTest::newRow("Vista") << 2u << 6u << 0u << 6000u << QString();
    QTest::newRow("unknown platform") << 3u << 5u << 1u << 2600u << QString();
}

void VerWinTest::versionName()
{
    QFETCH(uint, platform);
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(uint, build);
    QFETCH(QString, name);
    QCOMPARE(WindowsVersionName(record(platform, major, minor, build)), name);
}

// "asked" is the sequence of record sizes the callback must see. 156 always comes first, and 148
// is asked only after 156 fails.
void VerWinTest::recordSizes_data()
{
    QTest::addColumn<bool>("extendedAnswers");
    QTest::addColumn<bool>("plainAnswers");
    QTest::addColumn<QList<uint>>("asked");
    QTest::addColumn<QString>("name");
    QTest::newRow("extended record") << true << true << QList<uint>{156} << QStringLiteral("XP");
    QTest::newRow("falls back to the plain record") << false << true << QList<uint>{156, 148} << QStringLiteral("XP");
    QTest::newRow("both fail: zero-filled") << false << false << QList<uint>{156, 148} << QStringLiteral("Win32s");
}

void VerWinTest::recordSizes()
{
    QFETCH(bool, extendedAnswers);
    QFETCH(bool, plainAnswers);
    QFETCH(QList<uint>, asked);
    QFETCH(QString, name);
    QList<uint> sizes;
    // The callback writes NT 5.1 into the record on every call, whether it then succeeds or fails.
    // So the both-fail row, which expects "Win32s" (platform 0), shows that nothing a failed call
    // wrote is used.
    const QString result = WindowsVersionName([&](OSVERSIONINFOEXA *info) {
        sizes << info->dwOSVersionInfoSize;
        // A failing call may leave junk behind.
        info->dwPlatformId = VER_PLATFORM_WIN32_NT;
        info->dwMajorVersion = 5;
        info->dwMinorVersion = 1;
        // Whether the call succeeds depends on the size being asked: 156 uses extendedAnswers, and
        // any other size uses plainAnswers.
        const bool answers = info->dwOSVersionInfoSize == 156 ? extendedAnswers : plainAnswers;
        return answers;
    });
    QCOMPARE(sizes, asked);
    QCOMPARE(result, name);
}

// Only "95", "98", "NT 3.51", "NT 4.0" and "2000" get an empty suffix. Every other name, including
// "Me", "Win32s" and a null name, gets "XP".
void VerWinTest::iconSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("95") << QStringLiteral("95") << QString();
    QTest::newRow("98") << QStringLiteral("98") << QString();
    QTest::newRow("NT 3.51") << QStringLiteral("NT 3.51") << QString();
    QTest::newRow("NT 4.0") << QStringLiteral("NT 4.0") << QString();
    QTest::newRow("2000") << QStringLiteral("2000") << QString();
    QTest::newRow("XP") << QStringLiteral("XP") << QStringLiteral("XP");
    QTest::newRow("Me") << QStringLiteral("Me") << QStringLiteral("XP");
    QTest::newRow("Win32s") << QStringLiteral("Win32s") << QStringLiteral("XP");
    QTest::newRow("outside the table") << QString() << QStringLiteral("XP");
}

void VerWinTest::iconSuffix()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QCOMPARE(TrayIconSuffix(name), suffix);
}

// A record size of 100 must be refused, while 156 must succeed on an NT-platform system with a
// nonzero major version. The last compare checks that the no-argument WindowsVersionName names the
// same record as the one filled here.
void VerWinTest::runningSystem()
{
    OSVERSIONINFOEXA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = 100;
    QVERIFY(!GetVersionExA(&info)); // a record of no known size
    info.dwOSVersionInfoSize = 156;
    QVERIFY(GetVersionExA(&info));
    QCOMPARE(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    QVERIFY(info.dwMajorVersion > 0);
    QCOMPARE(WindowsVersionName(), WindowsVersionName(info));
}

// QTEST_APPLESS_MAIN runs the slots without creating a QApplication.
QTEST_APPLESS_MAIN(VerWinTest)

#include "tst_verwin.moc"
