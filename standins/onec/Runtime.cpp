#include "Runtime.h"

#include "InfobaseData.h"
#include "Utf8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QThread>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include <vector>

namespace onec {
namespace detail {

namespace {

struct Injection {
    QString name; // folded
    int nth = 0;
    int count = 0;
    bool byElement = false;
    int elementId = 0;
};

// The calls kept in memory: the latest ones, never more than this many;
// calls.log keeps them all.
constexpr qsizetype kCallsKept = 20000;

// Lines held in memory before they are written without waiting for the loop.
constexpr qsizetype kPendingFlush = 65536;

// Lines wait at most this long in memory while the program runs its event
// loop: writing on every pass of the loop (an upload runs it once per
// percent of progress) cost a write and a posted event each time.
constexpr int kFlushDelayMs = 100;

// calls.log of one infobase folder, open for appending. Lines wait in
// memory until a coarse timer of the program's event loop fires (or the
// buffer fills, the trace is read, or the process ends), so the file is
// current soon after the program goes idle and a call costs no write of its
// own.
struct LogFile {
    QFile file;
    QByteArray pending;

    void flush()
    {
        if (!pending.isEmpty())
            file.write(pending);
        pending.resize(0); // keeps its room for the next lines
    }
    ~LogFile() { flush(); }
};

// The calls kept in memory, in two halves: when the newer one is full it
// becomes the older, and the old older goes. Their texts live in one UTF-8
// buffer per half, so a call costs no allocation of its own.
struct KeptCall {
    QString object;
    QString name;
    qsizetype at = 0;   // of its text in the half's buffer
    qsizetype size = 0;
};
struct KeptHalf {
    QByteArray texts;
    std::vector<KeptCall> calls;
};

struct State {
    QMutex mutex;
    KeptHalf older;
    KeptHalf newer;
    std::string line;  // the call in hand's line; keeps its room
    QString scratch;   // an argument's text on its way to UTF-8; keeps its room
    // Objects, names and texts: an upload's calls repeat the same few.
    Utf8Memo texts;
    // The log of the call before: most calls go to the folder of the one
    // before.
    QString lastFolder;
    std::shared_ptr<LogFile> lastLog;
    QList<Injection> injections;
    Behaviour behaviour;
    // By the folder text the objects hold.
    QHash<QString, std::shared_ptr<LogFile>> logs;
    // The application whose loop runs the flush timer now pending, if any.
    QCoreApplication *flushTimerOf = nullptr;
};

State &state()
{
    static State s;
    return s;
}

QString fold(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

// Secrets never reach a log: the password of the 7.7 start parameters and of
// the 1C 8 connection text.
QString masked(const QString &name, int index, const QString &text)
{
    if (index == 1 && name.compare(QLatin1String("initialize"), Qt::CaseInsensitive) == 0) {
        QString t = text;
        t.replace(QRegularExpression(QStringLiteral(" /P.*\"$")), QStringLiteral(" /P***\""));
        return t;
    }
    if (index == 0 && name.compare(QLatin1String("connect"), Qt::CaseInsensitive) == 0) {
        QString t = text;
        t.replace(QRegularExpression(QStringLiteral("Pwd=\".*\";")), QStringLiteral("Pwd=\"***\";"));
        return t;
    }
    return text;
}

bool isStart(const QString &name)
{
    if (name.size() != 10 && name.size() != 7)
        return false;
    return name.compare(QLatin1String("initialize"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("connect"), Qt::CaseInsensitive) == 0;
}

// An argument in Variant::debugText form. The forms that are the value as
// it stands are written here; the others are made by debugText itself.
void appendArgument(std::string &out, const ole::Variant &arg, QString &scratch, Utf8Memo &texts)
{
    using Type = ole::Variant::Type;
    switch (arg.valueType()) {
    case Type::Empty: out += "Empty"; return;
    case Type::Null: out += "Null"; return;
    case Type::Boolean: out += arg.toBool() ? "True" : "False"; return;
    case Type::Integer: appendWhole(out, arg.toInt()); return;
    case Type::Real: {
        // debugText's own shortcut: a whole amount below 10^15 reads the
        // same as the general form.
        const double d = arg.toReal();
        if (d == std::trunc(d) && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d))) {
            appendWhole(out, qint64(d));
            return;
        }
        break;
    }
    case Type::Text:
        out += '"';
        texts.append(out, arg.toText());
        out += '"';
        return;
    case Type::Object: {
        const QString d = arg.toObject()->describe();
        if (d.isEmpty()) {
            out += "<object>";
        } else {
            out += '<';
            texts.append(out, d);
            out += '>';
        }
        return;
    }
    default: break;
    }
    scratch.resize(0);
    arg.appendDebugText(scratch);
    appendUtf8(out, scratch);
}

// The call's text, written straight into UTF-8 at the end of out: this runs
// for every call the programs make. Only the start calls can carry a
// password.
void callText(ole::InvokeKind kind, const QString &name, const ole::Args &args, std::string &out, State &s)
{
    s.texts.append(out, name);
    const bool start = !args.isEmpty() && isStart(name);
    const auto append = [&](int i) {
        if (start)
            appendUtf8(out, masked(name, i, args.at(i).debugText()));
        else
            appendArgument(out, args.at(i), s.scratch, s.texts);
    };
    if (kind == ole::InvokeKind::PropertyPut) {
        out += '=';
        if (!args.isEmpty())
            append(0);
        return;
    }
    if (kind == ole::InvokeKind::PropertyGet && args.isEmpty())
        return;
    out += '(';
    for (int i = 0; i < args.size(); ++i) {
        if (i)
            out += ", ";
        append(i);
    }
    out += ')';
}

std::shared_ptr<LogFile> logFile(State &s, const QString &folder)
{
    if (auto it = s.logs.constFind(folder); it != s.logs.constEnd())
        return it.value();
    const QString dir = folderKey(folder);
    if (!QFileInfo(dir).isDir())
        return {};
    const QString name = dir + QStringLiteral("/calls.log");
    // Another text for the same folder shares its buffer, so the file keeps
    // the calls in the order they were made.
    // A copy: the insertion may move the hash's entries, the one found too.
    std::shared_ptr<LogFile> shared;
    for (const auto &open : std::as_const(s.logs)) {
        if (open->file.fileName() == name) {
            shared = open;
            break;
        }
    }
    if (shared) {
        s.logs.insert(folder, shared);
        return shared;
    }
    auto log = std::make_shared<LogFile>();
    log->file.setFileName(name);
    if (!log->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return {};
    s.logs.insert(folder, log);
    return log;
}

void flushLogs(State &s)
{
    for (const auto &log : std::as_const(s.logs))
        log->flush();
}

void flushOnTimer()
{
    QMutexLocker lock(&state().mutex);
    state().flushTimerOf = nullptr;
    flushLogs(state());
}

// One timer covers every line written until it fires; a flush in between
// (a read of the trace) leaves it to find little or nothing.
void startFlushTimer(State &s, QCoreApplication *app)
{
    if (s.flushTimerOf == app)
        return;
    s.flushTimerOf = app;
    if (QThread::currentThread() == app->thread())
        QTimer::singleShot(kFlushDelayMs, app, flushOnTimer);
    else
        QMetaObject::invokeMethod(
            app, [app] { QTimer::singleShot(kFlushDelayMs, app, flushOnTimer); }, Qt::QueuedConnection);
}

// The call's line of calls.log, whole.
void appendToLog(State &s, const QString &folder, std::string_view line)
{
    if (!s.lastLog || s.lastFolder != folder) {
        s.lastLog = logFile(s, folder);
        s.lastFolder = s.lastLog ? folder : QString();
    }
    LogFile *log = s.lastLog.get();
    if (!log)
        return;
    if (log->pending.capacity() < kPendingFlush + 4096)
        log->pending.reserve(kPendingFlush + 4096);
    log->pending.append(line.data(), qsizetype(line.size()));
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || log->pending.size() > kPendingFlush) {
        log->flush();
        return;
    }
    startFlushTimer(s, app);
}

// Keeps the call in memory, its text in the newer half's buffer.
void keep(State &s, const QString &object, const QString &name, std::string_view text)
{
    if (qsizetype(s.newer.calls.size()) >= kCallsKept / 2) {
        // The older half's buffers take the next calls: fresh ones would
        // cost their pages anew every half.
        std::swap(s.older, s.newer);
        s.newer.texts.resize(0);
        s.newer.calls.clear();
        if (s.newer.calls.capacity() == 0)
            s.newer.calls.reserve(kCallsKept / 2);
    }
    const qsizetype at = s.newer.texts.size();
    s.newer.texts.append(text.data(), qsizetype(text.size()));
    s.newer.calls.push_back({object, name, at, qsizetype(text.size())});
}

void appendKept(QList<Call> &out, const KeptHalf &half)
{
    for (const KeptCall &c : half.calls)
        out.append({c.object, c.name, QString::fromUtf8(half.texts.constData() + c.at, c.size)});
}

} // namespace

Behaviour behaviour()
{
    QMutexLocker lock(&state().mutex);
    return state().behaviour;
}

void enterCall(const QString &folder, const QString &object, ole::InvokeKind kind, const QString &name,
               const ole::Args &args, const Ref &current)
{
    bool fail = false;
    {
        QMutexLocker lock(&state().mutex);
        State &s = state();
        // "<object>: <text>\n" for calls.log, the text alone in memory.
        std::string &line = s.line;
        line.clear();
        if (!folder.isEmpty() && !object.isEmpty()) {
            s.texts.append(line, object);
            line += ": ";
        }
        const size_t textAt = line.size();
        callText(kind, name, args, line, s);
        keep(s, object, name, std::string_view(line).substr(textAt));
        if (!folder.isEmpty()) {
            line += '\n';
            appendToLog(s, folder, line);
        }
        // Only a list with injections is walked: walking the empty one for
        // writing would allocate it afresh on every call.
        QList<Injection> &injections = state().injections;
        const QString n = injections.isEmpty() ? QString() : fold(name);
        for (qsizetype k = 0; k < injections.size(); ++k) {
            Injection &inj = injections[k];
            if (inj.name != n)
                continue;
            if (inj.byElement) {
                fail = fail || (current.id != 0 && current.id == inj.elementId);
                continue;
            }
            ++inj.count;
            fail = fail || inj.nth == 0 || inj.count == inj.nth;
        }
    }
    if (fail)
        throw ole::OleError(QStringLiteral("Ошибка при вызове метода контекста (%1)").arg(name));
}

void closeCallLog(const QString &folder)
{
    QMutexLocker lock(&state().mutex);
    const QString key = folderKey(folder);
    flushLogs(state());
    state().lastLog.reset();
    state().lastFolder.clear();
    for (auto it = state().logs.begin(); it != state().logs.end();)
        it = folderKey(it.key()) == key ? state().logs.erase(it) : std::next(it);
}

} // namespace detail

using namespace detail;

// Whoever reads the trace reads the file current as well.
QList<Call> calls()
{
    QMutexLocker lock(&state().mutex);
    flushLogs(state());
    QList<Call> list;
    list.reserve(qsizetype(state().older.calls.size() + state().newer.calls.size()));
    appendKept(list, state().older);
    appendKept(list, state().newer);
    return list;
}

QStringList callLog()
{
    QStringList list;
    for (const auto &c : calls())
        list.append(c.text);
    return list;
}

QStringList callNames()
{
    QStringList list;
    for (const auto &c : calls())
        list.append(c.name);
    return list;
}

void clearCallLog()
{
    QMutexLocker lock(&state().mutex);
    flushLogs(state());
    for (KeptHalf *half : {&state().older, &state().newer}) {
        half->texts.resize(0);
        half->calls.clear();
    }
}

void failOn(const QString &method, int nth)
{
    QMutexLocker lock(&state().mutex);
    state().injections.append({fold(method), nth, 0, false, 0});
}

void failOnElement(const QString &method, const Ref &element)
{
    QMutexLocker lock(&state().mutex);
    state().injections.append({fold(method), 0, 0, true, element.id});
}

void setSaveKLResult(const ole::Variant &result)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.saveKLResult = result;
}

void setSaveKLRaises(bool raises)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.saveKLRaises = raises;
}

void setModuleMissing(bool missing)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.moduleMissing = missing;
}

void setInitializeRaises(bool raises)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.initializeRaises = raises;
}

void setConnectRaises(bool raises)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.connectRaises = raises;
}

void setConnectReturnsEmpty(bool empty)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.connectReturnsEmpty = empty;
}

void setSelectionEndKeepsLast(bool keep)
{
    QMutexLocker lock(&state().mutex);
    state().behaviour.selectionEndKeepsLast = keep;
}

void setModuleFunction(const QString &name, ModuleFunction function)
{
    QMutexLocker lock(&state().mutex);
    if (function)
        state().behaviour.moduleFunctions.insert(fold(name), std::move(function));
    else
        state().behaviour.moduleFunctions.remove(fold(name));
}

void resetBehaviour()
{
    QMutexLocker lock(&state().mutex);
    state().behaviour = Behaviour();
    state().injections.clear();
}

} // namespace onec
