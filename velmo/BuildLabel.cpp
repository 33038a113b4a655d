/*
 * Holds process-wide state that the library's C entry points and its test hooks share: the version
 * and badge texts that ReadBuildLabel publishes, and an optional handler that stands in for
 * QDialog::exec. setBuildLabel and resetBuildLabel change the texts that the next ReadBuildLabel
 * call encodes. That call publishes them as raw pointers in the record's words 0 and 5. runDialog
 * installs the input policy before every window, then asks the handler or falls back to exec.
 */
#include "MakerLibraries.h"
#include "VelmoLibrary.h"

#include "InputPolicy.h"

#include "CodePage.h"

#include <QByteArray>
#include <QDialog>

namespace velmo {
namespace {

struct Label {
    QString version = QStringLiteral(VELMO_LIBRARY_VERSION);
    QString badge = QStringLiteral("Linux");
};

Label &label()
{
    static Label l;
    return l;
}

// The texts handed out stay valid until the next call, long after the
// caller has copied them.
QByteArray &versionBytes()
{
    static QByteArray b;
    return b;
}

QByteArray &badgeBytes()
{
    static QByteArray b;
    return b;
}

DialogHandler &dialogHandler()
{
    static DialogHandler handler;
    return handler;
}

} // namespace

void setDialogHandler(DialogHandler handler)
{
    dialogHandler() = std::move(handler);
}

bool runDialog(QDialog &dialog)
{
    inputpolicy::install(); // the host program may be none of ours
    if (dialogHandler())
        return dialogHandler()(dialog);
    return dialog.exec() == QDialog::Accepted;
}

void setBuildLabel(const QString &version, const QString &badge)
{
    label().version = version;
    label().badge = badge;
}

void resetBuildLabel()
{
    label() = Label();
}

} // namespace velmo

extern "C" void ReadBuildLabel(BuildLabelRecord *record, const char *programPath, const char *product, const char *key)
{
    Q_UNUSED(programPath);
    Q_UNUSED(product);
    Q_UNUSED(key);
    if (!record)
        return;
    const auto &l = velmo::label();
    velmo::versionBytes() = cp1251::encode(l.version);
    velmo::badgeBytes() = cp1251::encode(l.badge);
    // An empty text publishes 0 rather than a pointer to an empty buffer. A published pointer
    // stays valid only until the next ReadBuildLabel call reassigns the byte array.
    record->words[0] = l.version.isEmpty() ? 0 : reinterpret_cast<std::uintptr_t>(velmo::versionBytes().constData());
    record->words[5] = l.badge.isEmpty() ? 0 : reinterpret_cast<std::uintptr_t>(velmo::badgeBytes().constData());
}
