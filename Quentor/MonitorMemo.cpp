/*
 * Keeps the monitor log as a list model of Windows-1251 byte lines and shows it in a list view
 * that never elides. The lines are stored oldest first but shown newest first, so each row number
 * is counted from the end of the stored list. Text enters through insertTop, one line at a time,
 * or through setText, which loads a whole file. It leaves through text(), which is written to the
 * log file. The form puts the date and time in front of each monitor line and saves the log to a
 * file named after the program, placed in the kept folder.
 */
#include "MonitorMemo.h"

#include "CodePage.h"
#include "Error.h"
#include "Files.h"
#include "KeptFiles.h"
#include "Regional.h"
#include "Seams.h"
#include "TForm1.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Splits at CR LF, CR and LF; a final line break ends the last line.
QList<QByteArray> splitLines(const QByteArray &text, bool keepTrailingEmpty)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text.at(i);
        if (c != '\r' && c != '\n')
            continue;
        // The line ends before its break character. For "a\r\nb" the CR at 1 ends "a", the LF at 2
        // is skipped over, and start moves to 3.
        out.append(text.mid(start, i - start));
        if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // For "a\n" the tail after the break is empty, so it is kept only when asked. insertTop asks
    // for it, so an empty text still gives one empty row.
    if (start < n || keepTrailingEmpty)
        out.append(text.mid(start));
    return out;
}

QByteArray cutAtZero(const QByteArray &text)
{
    const qsizetype zero = text.indexOf('\0');
    return zero < 0 ? text : text.left(zero);
}

// A memo's lines are never cut short: every row is as wide as the longest
// one, and the window scrolls sideways to it.
class MemoLineDelegate : public QStyledItemDelegate {
public:
    MemoLineDelegate(const MonitorLines &lines, QObject *parent)
        : QStyledItemDelegate(parent), m_lines(lines) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const QFontMetrics fm(option.font);
        // Every row gets the same size, which setUniformItemSizes relies on. The width is the
        // widest line plus 8 pixels of padding.
        return {fm.horizontalAdvance(m_lines.widest()) + 8, fm.height() + 2};
    }

private:
    const MonitorLines &m_lines;
};

} // namespace

void MonitorLines::noteWidth(const QByteArray &line)
{
    // The sizes are compared in bytes, which for a one-byte code page is the number of characters.
    // keepFirst never shrinks m_widest, so the scroll width can outlast the line that set it.
    if (line.size() > m_widest.size())
        m_widest = line;
}

int MonitorLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MonitorLines::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count())
        return {};
    return line(index.row());
}

QString MonitorLines::line(int row) const
{
    // Row 0 maps to the last stored element. With 5 lines, row 1 reads m_lines[3].
    return cp1251::decode(m_lines.at(m_lines.size() - 1 - row));
}

QStringList MonitorLines::lines() const
{
    QStringList out;
    out.reserve(m_lines.size());
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it)
        out.append(cp1251::decode(*it));
    return out;
}

void MonitorLines::insertTop(const QString &text)
{
    // The rows are announced before they are stored, so each view sees the same count as the
    // model. Because the text is never empty here, parts always holds at least one line.
    const QList<QByteArray> parts = splitLines(cutAtZero(cp1251::encode(text)), true);
    beginInsertRows({}, 0, int(parts.size()) - 1);
    // The parts are appended in reverse, so the text's first line is stored last. It becomes row
    // 0, and its following lines sit below it.
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        m_lines.append(*it);
        noteWidth(*it);
    }
    endInsertRows();
}

void MonitorLines::setText(const QByteArray &ansiText)
{
    QList<QByteArray> parts = splitLines(cutAtZero(ansiText), false);
    // A file holds the newest line first. Reversing it gives oldest-first storage, so text()
    // writes the same order back.
    std::reverse(parts.begin(), parts.end());
    beginResetModel();
    m_lines = std::move(parts);
    m_widest.clear();
    for (const QByteArray &l : m_lines)
        noteWidth(l);
    endResetModel();
}

void MonitorLines::keepFirst(int keep)
{
    if (count() <= keep)
        return;
    // The rows being removed are the oldest ones, and they are stored at the front. With 5 lines
    // and keep 3, rows 3..4 go, and these are storage indices 0..1.
    beginRemoveRows({}, keep, count() - 1);
    m_lines.remove(0, count() - keep);
    endRemoveRows();
}

QByteArray MonitorLines::text() const
{
    qsizetype size = 0;
    for (const QByteArray &l : m_lines)
        size += l.size() + 2;
    QByteArray out;
    out.reserve(size);
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
        out.append(*it);
        out.append("\r\n", 2);
    }
    return out;
}

MonitorMemo::MonitorMemo(QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("Memo1"));
    setModel(&m_model);
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
    setItemDelegate(new MemoLineDelegate(m_model, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void MonitorMemo::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    m_model.setText(file.readAll());
}

void MonitorMemo::saveToFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = m_model.text();
    // A short write, or a flush that fails, counts as a failure just as a failed open does, and
    // raises Error.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Error(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

// --- the form's side of the monitor ---

void TForm1::AddMonitorLine(const QString &text)
{
    const QDateTime now = seams::now();
    // A text holding line breaks gives further rows with no date or time in front of them.
    Memo1->lines().insertTop(regional::formatDate(now.date()) + QLatin1Char(' ')
                             + regional::formatTime(now.time()) + QLatin1Char(' ') + text);
}

void TForm1::SaveLog()
{
    Memo1->saveToFile(LogFileName());
}

QString TForm1::LogFileName()
{
    const QString name = QFileInfo(LogFileFor(QCoreApplication::applicationFilePath())).fileName();
    // An existing log of another letter case (QUENTOR.LOG) is the log.
    return files::nativePath(files::keptFolder() + QLatin1Char('/') + name);
}

QString TForm1::LogFileFor(const QString &programPath)
{
    // Only the file name's extension changes, whatever dots the folders hold.
    const qsizetype slash = programPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = programPath.lastIndexOf(QLatin1Char('.'));
    // The dot counts only if it comes after the last slash. For "C:/a.b/quentor" the dot is in a
    // folder name, so the result is "C:/a.b/quentor.log".
    const QString stem = dot > slash ? programPath.left(dot) : programPath;
    return stem + QStringLiteral(".log");
}

QStringList TForm1::monitorLines() const
{
    return Memo1->lines().lines();
}
