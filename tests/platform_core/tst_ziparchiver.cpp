/*
 * Tests ZipArchiver by writing archives and reading them back two ways. centralDirectory parses
 * the raw bytes to check each entry's stored name, method and flags, and unzip reads every entry
 * through libzip to compare the contents. init makes a backup folder and a station folder holding
 * velmo.mdb filled with databaseLikeBytes, so every slot starts from the same file. The archiver
 * is driven by setting FileName, then OpenArchive, an optional CompressionMode, AddFiles and
 * CloseArchive. Further slots cover raised Error, an archive replaced in create mode, a UNC share
 * path and a second OpenArchive without a close.
 */
#include "ZipArchiver.h"

#include "Error.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <zip.h>

namespace {

// One entry of an archive's central directory, read from the bytes.
struct CentralEntry {
    // Fields copied from one central directory header as stored: the general purpose flags, the
    // compression method, the file name bytes and the extra field bytes.
    quint16 flags = 0;
    quint16 method = 0;
    QByteArray name;
    QByteArray extra;
};

quint16 u16(const QByteArray &b, qsizetype at) { return littleEndian16(b, at); }
quint32 u32(const QByteArray &b, qsizetype at) { return littleEndian32(b, at); }

QList<CentralEntry> centralDirectory(const QByteArray &zipBytes)
{
    // Locates the end of central directory record by its ZIP signature, taking the last occurrence
    // in the bytes. Without one, the result is an empty list.
    const qsizetype end = zipBytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return {};
    // In that record, the total entry count sits at offset 10 and the central directory's start
    // offset at 16, both little-endian.
    const int count = u16(zipBytes, end + 10);
    qsizetype at = u32(zipBytes, end + 16);
    QList<CentralEntry> out;
    for (int i = 0; i < count; ++i) {
        // Each header must begin with the central directory signature. Any mismatch gives an empty
        // list, never a partial one.
        if (u32(zipBytes, at) != 0x02014b50)
            return {};
        CentralEntry e;
        e.flags = u16(zipBytes, at + 8);
        e.method = u16(zipBytes, at + 10);
        // The name, extra field and comment lengths sit at offsets 28, 30 and 32, and the variable
        // fields begin right after the fixed 46 bytes.
        const int nameLen = u16(zipBytes, at + 28), extraLen = u16(zipBytes, at + 30), commentLen = u16(zipBytes, at + 32);
        e.name = zipBytes.mid(at + 46, nameLen);
        e.extra = zipBytes.mid(at + 46 + nameLen, extraLen);
        out << e;
        // Steps past the fixed part and all three variable fields to reach the next header.
        at += 46 + nameLen + extraLen + commentLen;
    }
    return out;
}

// The contents of every entry as an unzip tool reads them (CRC checked).
QMap<QString, QByteArray> unzip(const QString &path)
{
    QMap<QString, QByteArray> out;
    int code = 0;
    // ZIP_CHECKCONS asks libzip to check the archive's consistency on open. An archive that fails
    // to open gives an empty map.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        // A missing handle or a short read marks the entry as unreadable, so the uninitialised
        // buffer never reaches the result.
        const zip_int64_t got = f ? zip_fread(f, data.data(), st.size) : -1;
        if (f)
            zip_fclose(f);
        out.insert(QString::fromLatin1(st.name), got == zip_int64_t(st.size) ? data : QByteArray("<unreadable>"));
    }
    zip_close(z);
    return out;
}

// Something that compresses, but not to nothing: text with noise.
QByteArray databaseLikeBytes()
{
    QByteArray b;
    // A fixed seed of 7, so every run writes the same bytes.
    QRandomGenerator gen(7);
    for (int i = 0; i < 4000; ++i)
        b += "row " + QByteArray::number(i) + ';' + QByteArray::number(gen.bounded(1000)) + ";Чай чёрный\r\n";
    return b;
}

} // namespace

class TestZipArchiver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { env.reset(); }

    void archiveHoldsTheFileAtTheLevel_data();
    void archiveHoldsTheFileAtTheLevel();
    void createModeReplacesAnExistingArchive();
    void workstationShareIsReachedThroughTheUncRoot();
    void failuresRaise_data();
    void failuresRaise();
    void reopeningDiscardsTheUnclosedArchive();

private:
    std::unique_ptr<TestEnvironment> env;
    QString dir;
    QString mdb;
    QByteArray content;
};

void TestZipArchiver::init()
{
    env = std::make_unique<TestEnvironment>();
    dir = env->makeFolder("backup");
    mdb = env->makeFolder("station") + "/velmo.mdb";
    content = databaseLikeBytes();
    writeBytes(mdb, content);
}

void TestZipArchiver::archiveHoldsTheFileAtTheLevel_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("deflateOption"); // general purpose bits 1-2: 2 maximum, 4 fast

    // Mode 0 stores the file with method 0. Modes 1 and 9 deflate with method 8 and set option
    // bits 4 and 2 respectively.
    QTest::newRow("0 stores") << 0 << 0 << 0;
    QTest::newRow("1 deflates fast") << 1 << 8 << 4;
    QTest::newRow("9 deflates at the maximum") << 9 << 8 << 2;
}

void TestZipArchiver::archiveHoldsTheFileAtTheLevel()
{
    QFETCH(int, mode);
    QFETCH(int, method);
    QFETCH(int, deflateOption);
    const QString name = dir + "/14.12.2024-KASSA1-velmo.zip";

    ZipArchiver a;
    a.FileName = name;
    a.OpenArchive();
    // CompressionMode is set after OpenArchive and still applies to the AddFiles that follows.
    a.CompressionMode = mode;
    a.AddFiles(mdb);
    a.CloseArchive();
    QVERIFY(!a.Active());

    const QByteArray bytes = readBytes(name);
    const QList<CentralEntry> entries = centralDirectory(bytes);
    QCOMPARE(entries.size(), 1);
    // Only the file's own name is stored, without the station folder it came from.
    QCOMPARE(entries.at(0).name, QByteArray("velmo.mdb"));
    QCOMPARE(entries.at(0).method, quint16(method));
    QCOMPARE(entries.at(0).flags & 0x0006, int(deflateOption));
    QVERIFY2(!(entries.at(0).flags & 0x0800), "names are OEM, not flagged UTF-8");
    QVERIFY2(!bytes.contains(QByteArray("PK\x06\x06", 4)) && !bytes.contains(QByteArray("PK\x06\x07", 4)), "no Zip64 records");
    if (method == 8)
        QVERIFY(bytes.size() < content.size() / 2);
    QCOMPARE(unzip(name), (QMap<QString, QByteArray>{{"velmo.mdb", content}}));
}

void TestZipArchiver::createModeReplacesAnExistingArchive()
{
    const QString name = dir + "/a.zip";
    // A file that is no archive already sits at the name, so OpenArchive must replace it rather
    // than fail or add to it.
    writeBytes(name, "not an archive at all");
    // The second round writes over the first round's archive, so its entry must hold only the
    // second content.
    for (const QByteArray &version : {QByteArray("first"), QByteArray("second")}) {
        writeBytes(mdb, version);
        ZipArchiver a;
        a.FileName = name;
        a.OpenArchive();
        a.AddFiles(mdb);
        a.CloseArchive();
        QCOMPARE(unzip(name), (QMap<QString, QByteArray>{{"velmo.mdb", version}}));
    }
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"a.zip"}); // no temporary left beside it
}

void TestZipArchiver::workstationShareIsReachedThroughTheUncRoot()
{
    const QString share = env->makeFolder("unc/KASSA1/velmo");
    writeBytes(share + "/velmo.mdb", content);
    ZipArchiver a;
    a.FileName = dir + "/share.zip";
    a.CompressionMode = 9;
    a.OpenArchive();
    // The machine name and share in this UNC path must resolve to the folder made under the
    // environment's unc folder, which already holds the file.
    a.AddFiles("\\\\KASSA1\\velmo\\velmo.mdb");
    a.CloseArchive();
    QCOMPARE(unzip(dir + "/share.zip"), (QMap<QString, QByteArray>{{"velmo.mdb", content}}));
}

void TestZipArchiver::failuresRaise_data()
{
    QTest::addColumn<QString>("archive"); // relative to the backup folder unless empty
    QTest::addColumn<QString>("file");    // "" = the database

    QTest::newRow("folder missing") << "missing/a.zip" << "";
    // The markers <empty>, <missing> and <folder> stand for an empty archive name, a file that
    // does not exist and the backup folder itself.
    QTest::newRow("archive name empty") << "<empty>" << "";
    QTest::newRow("file missing") << "a.zip" << "<missing>";
    // A machine name of .. would climb out of the UNC root, so adding this path must raise.
    QTest::newRow("share name climbs out") << "a.zip" << "\\\\..\\velmo\\velmo.mdb";
    QTest::newRow("a folder is no file") << "a.zip" << "<folder>";
}

void TestZipArchiver::failuresRaise()
{
    QFETCH(QString, archive);
    QFETCH(QString, file);
    const QString name = archive == "<empty>" ? QString() : dir + '/' + archive;
    QString add = file.isEmpty() ? mdb : file;
    if (file == "<missing>")
        add = dir + "/nothing.mdb";
    if (file == "<folder>")
        add = dir;

    ZipArchiver a;
    a.FileName = name;
    bool raised = false;
    // Any of the three calls may raise. The test only needs one Error from somewhere in the
    // sequence.
    try {
        a.OpenArchive();
        a.AddFiles(add);
        a.CloseArchive();
    } catch (const Error &) {
        raised = true;
    }
    QVERIFY(raised);
    // With no archive name, nothing may be written into the backup folder.
    QVERIFY(!name.isEmpty() || QDir(dir).isEmpty());
    if (!name.isEmpty())
        QVERIFY(!QFile::exists(name) || unzip(name).isEmpty());
}

void TestZipArchiver::reopeningDiscardsTheUnclosedArchive()
{
    // A backup that failed half-way leaves the component open; the next one
    // starts clean and the first name never appears.
    ZipArchiver a;
    a.FileName = dir + "/first.zip";
    a.OpenArchive();
    a.AddFiles(mdb);
    a.FileName = dir + "/second.zip";
    // Opening again under a new name while the first archive is still open discards that first
    // archive, so its file never appears.
    a.OpenArchive();
    a.AddFiles(mdb);
    a.CloseArchive();
    QVERIFY(!QFile::exists(dir + "/first.zip"));
    QCOMPARE(unzip(dir + "/second.zip").keys(), QStringList{"velmo.mdb"});
}

QTEST_GUILESS_MAIN(TestZipArchiver)
#include "tst_ziparchiver.moc"
