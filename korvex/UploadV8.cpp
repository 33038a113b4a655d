#include "TForm1.h"

#include "MessageLoop.h"
#include "Regional.h"
#include "SalesLines.h"
#include "UploadRecord.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {

// A column's value as text, an empty one as the empty text.
QString asText(const ole::Variant &value)
{
    return value.isNull() ? QString() : value.toText();
}

} // namespace

// Управление торговлей (1C 8): every sale line through the module function
// SaveKL; a line is marked only when 1C took it over (result 0).
void TForm1::klV8Torg()
{
    OperationScope scope(*this);
    double total = 0.0;
    Timer1->stop();
    N3->setEnabled(false);
    UploadTicks = 0;
    SetTrayTip(kExchangeTip);

    // A close taken in one of the message-loop calls ends the upload before
    // its next line; a line that 1C took is still marked.
    const int count = Settings().count();
    for (int i = 0; i < count && !FormClosed; ++i) {
        ShowStatus(QStringLiteral("Загрузка продаж из ") + Settings().computer(i));

        const QString folder = StationFolder(i);
        if (!ProbeFolder(folder))
            continue;
        kl.close();
        PointConnection(folder);
        const QString database = sales::stationDatabase(*this);
        const sales::FileId opened = sales::openedFileOf(Connection);
        const QList<qint64> excluded = sales::retryRecordedMarks(*this);
        kl1.setSql(sales::datesSql());
        kl1.open();

        if (!kl1.isEmpty()) {
            sales::PendingLines pending(sales::Columns::All, true, excluded);
            QList<ole::Variant> dates;
            for (int d = 1; d <= kl1.recordCount(); ++d) {
                kl1.moveTo(d);
                dates << kl1.field(QStringLiteral("DataCh"));
            }
            bool replaced = false;
            for (const ole::Variant &d : dates) {
                if (FormClosed || replaced)
                    break;
                pending.openLines(kl, Settings().registerChoice(i), sales::dateText(d));
                if (kl.isEmpty())
                    continue;

                SetTrayIcon(QStringLiteral("ZICON1"));
                processMessages();
                const int m = kl.recordCount();
                ProgressBar1->resize(Stus->width(), ProgressBar1->height());
                ProgressBar1->setMaximum(m);
                ProgressBar1->show();

                for (int j = 1; j <= m && !FormClosed; ++j) {
                    kl.moveTo(j);
                    const ole::Variant dataCh = kl.field(QStringLiteral("DataCh"));
                    const ole::Variant cod = kl.field(QStringLiteral("cod"));
                    const ole::Variant counts = kl.field(QStringLiteral("counts"));
                    const ole::Variant discount = kl.field(QStringLiteral("discount"));
                    const double price = kl.field(QStringLiteral("price")).toReal();
                    const double amount = price * counts.toReal() - price * counts.toReal() / 100.0 * discount.toReal();
                    total += amount;
                    const QString date = sales::dateText(dataCh);
                    Logs(date + QLatin1Char('=') + asText(cod) + QLatin1Char(';') + regional::currencyText(price)
                         + QLatin1Char('*') + regional::currencyText(counts.toReal()) + QLatin1Char('-')
                         + regional::currencyText(discount.toReal()) + QStringLiteral("%=")
                         + regional::currencyText(amount));

                    // The cashier's lock before the line goes to 1C, so its
                    // mark follows the call with no wait. One line at a time:
                    // the till is held no longer than one call and its mark.
                    const qint64 number = kl.field(QStringLiteral("№")).toInt();
                    sales::WriteLock lock(Connection, [this] { return FormClosed; });
                    if (FormClosed)
                        break;
                    if (!lock.held())
                        throw ado::DbError(lock.error());
                    sales::holdAt("write");
                    if (sales::fileIdOf(database) != opened) {
                        // Replaced since it was opened: the lines in hand are
                        // not the file's; they go at the next upload.
                        Logs(QStringLiteral("База ") + database
                             + QStringLiteral(" заменена во время выгрузки, её продажи будут выгружены позже."));
                        replaced = true;
                        break;
                    }

                    // The module object is fetched anew for every line.
                    const ole::Variant module = V1C.get(QStringLiteral("VelmoDovlen"));
                    const ole::Variant result = module.call(
                        QStringLiteral("SaveKL"),
                        {date, Settings().firm(i), Settings().warehouse(i), Settings().registerCode(i), cod,
                         ole::Variant(price), counts, discount});
                    sales::holdAt("marks");
                    // An empty result (a procedure returning nothing) counts as 0.
                    if (result.toInt() == 0) {
                        const bool marked = !lock.markAndCommit(provKL, {number}).isEmpty();
                        const sales::FileId now = sales::fileIdOf(database);
                        if (!marked || now != opened) {
                            // In 1C but not marked: recorded before anything else.
                            sales::recordUnmarked(*this, now,
                                                  {{database, {}, number, sales::lineValues(kl, d)}});
                            if (!marked)
                                throw ado::DbError(QStringLiteral("Не удалось отметить выгруженной строку № ")
                                                   + QString::number(number) + QStringLiteral(" базы ") + database
                                                   + QLatin1Char('.'));
                        }
                    }
                    processMessages();
                    ProgressBar1->setValue(j);
                    processMessages();
                }

                ProgressBar1->hide();
                ProgressBar1->setValue(0);
                Logs(QStringLiteral("Итог: ") + regional::currencyText(total));
                Logs(QString(51, QLatin1Char('-')));
            }
        }

        SetTrayIcon(QStringLiteral("ZICON"));
        processMessages();
    }

    SetTrayTip(kIdleTip);
    if (!FormClosed)
        Timer1->start();
    N3->setEnabled(true);
}
