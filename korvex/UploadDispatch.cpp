#include "TForm1.h"

#include "MessageLoop.h"
#include "RegIni.h"
#include "SalesLines.h"
#include "UploadV77.h"

#include <QLabel>
#include <QTimer>
#include <QAction>

// The upload dispatcher: the routine of the configured 1C configuration.
// Configuration 2 (and any other value) has no sales upload, and then
// nothing else happens either.
void TForm1::GetKL()
{
    // Read anew before each test: a dialog may change it in between.
    using settings::OneCConfiguration;
    if (Settings().configuration() == OneCConfiguration::TradeManagement8)
        klV8Torg();
    else if (Settings().configuration() == OneCConfiguration::AnalitPharmacy)
        getLekar();
    else if (Settings().configuration() == OneCConfiguration::KaminCatering)
        getBluda();
    else if (Settings().configuration() == OneCConfiguration::TradeWarehouse)
        getTorg7();
}

LineAmounts lineAmounts(const ole::Variant &price, const ole::Variant &counts, const ole::Variant &discount)
{
    LineAmounts a;
    a.gross = sales::mul(price, counts);
    a.discount = sales::div(sales::mul(a.gross, discount), ole::Variant(100));
    a.net = sales::sub(a.gross, a.discount);
    return a;
}

QString V77Upload::kassa(int i) const
{
    return f.Settings().registerCode(i);
}

ole::Variant V77Upload::create(const QString &kind) const
{
    return f.V1C.call(QStringLiteral("CreateObject"), {kind});
}

void V77Upload::setAttribute(const QString &name, const ole::Variant &value) const
{
    f.MainObj.call(QStringLiteral("УстановитьАтрибут"), {name, value});
}

void V77Upload::headerLookup(ole::Variant &catalogue, const QString &kind, const ole::Variant &code,
                             const QString &attribute) const
{
    catalogue = create(kind);
    catalogue.call(QStringLiteral("НайтиПоКоду"), {code, 0});
    setAttribute(attribute, catalogue.call(QStringLiteral("ТекущийЭлемент")));
}

ole::Variant V77Upload::column(const QString &name) const
{
    return f.kl.field(name);
}

void V77Upload::stampRowSettings()
{
    // Stamped before the read: a write after the stamp moves it.
    if (!m_rowSettings.any())
        m_rowSettings.from = f.RegIniFile->version();
}

bool V77Upload::rowDiscount()
{
    if (!m_rowSettings.discount) {
        stampRowSettings();
        m_rowSettings.discount = f.Settings().discount();
    }
    return *m_rowSettings.discount;
}

QString V77Upload::rowComputer(int i)
{
    if (!m_rowSettings.computer || m_rowSettings.computerOf != i) {
        stampRowSettings();
        m_rowSettings.computer = f.Settings().computer(i);
        m_rowSettings.computerOf = i;
    }
    return *m_rowSettings.computer;
}

void V77Upload::showStatus(const QString &text)
{
    f.ShowStatus(text);
    // One look at the file instead of a read of each value.
    if (m_rowSettings.any() && !f.RegIniFile->unchangedSince(m_rowSettings.from))
        m_rowSettings = {};
}

void V77Upload::run()
{
    OperationScope scope(f);
    f.Timer1->stop();
    f.N3->setEnabled(false);
    f.UploadTicks = 0;
    f.SetTrayTip(TForm1::kExchangeTip);

    // A close taken in one of the message-loop calls ends the upload before
    // its next document; a document already written is still marked.
    const int count = f.Settings().count();
    for (int i = 0; i < count && !f.FormClosed; ++i) {
        uploadRegister(i);
        f.SetTrayTip(TForm1::kIdleTip);
        f.N3->setEnabled(true);
    }

    // Also after an upload started while the server was stopped: the
    // scheduler runs again whatever "Остановить" says.
    f.SetTrayTip(TForm1::kIdleTip);
    f.N3->setEnabled(true);
    if (!f.FormClosed)
        f.Timer1->start();
}

void V77Upload::uploadRegister(int i)
{
    const QString folder = f.StationFolder(i);
    if (!f.ProbeFolder(folder))
        return;
    f.PointConnection(folder);
    m_database = sales::stationDatabase(f);
    m_opened = sales::openedFileOf(f.Connection);
    m_excluded = sales::retryRecordedMarks(f);
    m_pending = std::make_unique<sales::PendingLines>(sales::Columns::Upload77, false, m_excluded);
    f.kl1.setSql(sales::datesSql());
    f.kl1.open();
    if (f.kl1.isEmpty())
        return;

    // The dates are taken once, before the first.
    QList<ole::Variant> dates;
    dates.reserve(f.kl1.recordCount());
    for (int d = 1; d <= f.kl1.recordCount(); ++d) {
        f.kl1.moveTo(d);
        dates << f.kl1.field(QStringLiteral("DataCh"));
    }
    for (const ole::Variant &d : dates) {
        if (f.FormClosed)
            return;
        uploadDate(i, d);
    }

    f.SetTrayIcon(QStringLiteral("ZICON"));
    processMessages();
}

void V77Upload::uploadDate(int i, const ole::Variant &d)
{
    // The register choice reads "Касса" + i with an empty default: a missing
    // value takes every register's lines, as "00001" does.
    m_date = d;
    m_pending->openLines(f.kl, f.Settings().registerChoice(i), sales::dateText(d));
    if (f.kl.isEmpty())
        return;

    f.SetTrayIcon(QStringLiteral("ZICON1"));
    processMessages();
    m_rowSettings = {};
    if (f.FormClosed)
        return;

    chooseDocument(i, d);
    f.MainObj.set(QStringLiteral("ДатаДок"), d);
    fillHeader(i);

    const int n = f.kl.recordCount();
    for (int j = 1; j <= n; ++j) {
        f.kl.moveTo(j);
        f.MainObj.call(QStringLiteral("НоваяСтрока"));
        fillRow(i, j, n);
    }
    writeAndMark(i, n);
}

void V77Upload::chooseDocument(int i, const ole::Variant &d)
{
    f.MainObj = create(documentKind());
    if (f.MainObj.call(QStringLiteral("ВыбратьДокументы"), {d, d}).toInt() == 0) {
        f.MainObj.call(QStringLiteral("Новый"));
        return;
    }
    while (f.MainObj.call(QStringLiteral("ПолучитьДокумент")).toInt() == 1) {
        if (documentPasses(i)) {
            // Its rows stay; the new ones go after them.
            f.MainObj.call(QStringLiteral("СделатьНеПроведенным"));
            return;
        }
    }
    f.MainObj.call(QStringLiteral("Новый"));
}

void V77Upload::writeAndMark(int i, int n)
{
    // A line is never marked before its document was written, and once the
    // document is written nothing waits before the marks: the cashier's lock
    // is taken first. A close during that wait ends it, nothing written.
    try {
        QList<qint64> numbers;
        numbers.reserve(n);
        for (int j = 1; j <= n; ++j) {
            f.kl.moveTo(j);
            numbers << column(QStringLiteral("№")).toInt();
        }
        beforeWrite();
        sales::WriteLock lock(f.Connection, [this] { return f.FormClosed; });
        if (lock.held())
            sales::holdAt("write");
        // A database replaced since it was opened no longer holds these lines.
        if (lock.held() && sales::fileIdOf(m_database) == m_opened) {
            f.MainObj.call(QStringLiteral("Записать"));
            sales::holdAt("marks");
            const QList<qint64> marked = lock.markAndCommit(f.provKL, numbers);
            const sales::FileId now = sales::fileIdOf(m_database);
            if (marked.size() == numbers.size() && now == m_opened)
                return;
            // In 1C but not marked: recorded before anything else, with the
            // values kl still holds as they went to 1C.
            QList<sales::UnmarkedLine> lines;
            for (int j = 1; j <= n; ++j) {
                f.kl.moveTo(j);
                const qint64 number = numbers.at(j - 1);
                if (now != m_opened || !marked.contains(number))
                    lines << sales::UnmarkedLine{m_database, {}, number, sales::lineValues(f.kl, m_date)};
            }
            sales::recordUnmarked(f, now, lines);
        }
    } catch (...) {
    }
    f.Logs(QStringLiteral("Ошибка сохранение продажи в 1С") + kassa(i));
}
