/*
 * Implements the backup archiver on libzip. OpenArchive opens a truncating archive handle,
 * AddFiles registers each file as a source that libzip reads only at close, and CloseArchive
 * writes the archive and then syncs it to disk. m_zip is the shared state: null means closed, and
 * discard drops it without writing. Each failure becomes an Error whose message zipErrorText fills
 * in.
 */
#include "ZipArchiver.h"

#include "Error.h"
#include "Files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// In words for the person at the screen; libzip's own text only where
// there are none.
QString zipErrorText(zip_error_t *error)
{
    // Only errors of type ZIP_ET_SYS carry an errno; every other code falls through to libzip's
    // own text.
    const int system = zip_error_code_system(error);
    if (zip_error_system_type(error) == ZIP_ET_SYS && (system == ENOSPC || system == EDQUOT))
        return QStringLiteral("диск полон");
    if (zip_error_system_type(error) == ZIP_ET_SYS && (system == EACCES || system == EPERM || system == EROFS))
        return QStringLiteral("нет доступа");
    if (zip_error_system_type(error) == ZIP_ET_SYS && system == ENOENT)
        return QStringLiteral("нет такой папки");
    return QStringLiteral("ошибка архиватора (%1)").arg(QString::fromLocal8Bit(zip_error_strerror(error)));
}

QString nativeOrFail(const QString &path)
{
    QString refusal;
    const QString native = files::nativePath(path, &refusal);
    if (!refusal.isEmpty())
        throw Error(refusal);
    if (path.isEmpty() || native.isEmpty())
        throw Error(QStringLiteral("Недопустимый путь: %1.").arg(path));
    return native;
}

// The name inside the archive: the file name in the OEM code page.
QByteArray oemName(const QString &name)
{
    QStringEncoder encoder("IBM866");
    QByteArray bytes = encoder.isValid() ? QByteArray(encoder.encode(name)) : QByteArray();
    // Fails when the codec is unavailable or a character has no place in code page 866, so a name
    // is never stored with characters lost.
    if (!encoder.isValid() || encoder.hasError())
        throw Error(QStringLiteral("Имя файла %1 не записывается в кодировке архива (OEM).").arg(name));
    return bytes;
}

// The archive's bytes reach the disk before CloseArchive returns.
void flushToDisk(const QString &nativeName)
{
    // A failed open is ignored: zip_close has already written the archive by then.
    const int fd = ::open(QFile::encodeName(nativeName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

ZipArchiver::~ZipArchiver()
{
    discard();
}

void ZipArchiver::discard()
{
    if (m_zip) {
        zip_discard(m_zip);
        m_zip = nullptr;
    }
}

void ZipArchiver::OpenArchive()
{
    discard();
    m_nativeName = nativeOrFail(FileName);
    int code = 0;
    // ZIP_TRUNCATE: a new archive whatever the file holds; the file itself is
    // replaced only when the close has written the new one.
    m_zip = zip_open(QFile::encodeName(m_nativeName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_zip) {
        zip_error_t error;
        // zip_open gives back only a code; it is wrapped in an error record for zipErrorText and
        // released afterwards.
        zip_error_init_with_code(&error, code);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw Error(QStringLiteral("Не удалось создать архив %1: %2.").arg(FileName, text));
    }
}

void ZipArchiver::AddFiles(const QString &path, const QString &storedName)
{
    if (!m_zip)
        throw Error(QStringLiteral("Архив не открыт."));
    const QString native = nativeOrFail(path);
    const QFileInfo info(native);
    QFile probe(native);
    // Checked now because libzip reads the file only at close, where a failure would fail the
    // whole close rather than this one file.
    if (!info.isFile() || !probe.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Не удалось прочитать файл %1.").arg(path));
    probe.close();
    // Sizes of 4294967295 bytes and up are refused, since the archive is written without Zip64.
    if (info.size() >= qint64(std::numeric_limits<quint32>::max()))
        throw Error(QStringLiteral("Файл %1 слишком велик для архива.").arg(path));

    // Length 0: the whole file.
    zip_source_t *source = zip_source_file(m_zip, QFile::encodeName(native).constData(), 0, 0);
    if (!source)
        throw Error(QStringLiteral("Не удалось добавить файл %1 в архив: %2.").arg(path, zipErrorText(zip_get_error(m_zip))));
    const QByteArray name = oemName(storedName.isEmpty() ? info.fileName() : storedName);
    // ZIP_FL_OVERWRITE replaces an entry of the same name; the CP437 flag makes libzip store the
    // OEM bytes as given rather than mark them UTF-8.
    const zip_int64_t index = zip_file_add(m_zip, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_CP437);
    if (index < 0) {
        // On success the archive owns the source; only a failed add leaves it to be freed here.
        zip_source_free(source);
        throw Error(QStringLiteral("Не удалось добавить файл %1 в архив: %2.").arg(path, zipErrorText(zip_get_error(m_zip))));
    }
    // A CompressionMode of 12 deflates at level 9, and one of -3 stores.
    const int level = qBound(0, CompressionMode, 9);
    const zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(m_zip, zip_uint64_t(index), method, zip_uint32_t(level)) != 0)
        throw Error(QStringLiteral("Не удалось добавить файл %1 в архив: %2.").arg(path, zipErrorText(zip_get_error(m_zip))));
}

void ZipArchiver::CloseArchive()
{
    if (!m_zip)
        return;
    if (zip_close(m_zip) != 0) {
        // Read before discard, which frees the handle that the error belongs to.
        const QString text = zipErrorText(zip_get_error(m_zip));
        discard();
        throw Error(QStringLiteral("Не удалось записать архив %1: %2.").arg(FileName, text));
    }
    // On success zip_close has freed the handle, so it is only forgotten.
    m_zip = nullptr;
    flushToDisk(m_nativeName);
}
