#include "TForm1.h"

#include "Regional.h"
#include "SalesLines.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {

QString indexed(const QString &name, int i)
{
    return name + QString::number(i);
}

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
    const int count = ServerInteger(QStringLiteral("KKMcount"), 0);
    for (int i = 0; i < count && !FormClosed; ++i) {
        ShowStatus(QStringLiteral("Загрузка продаж из ") + ServerString(indexed(QStringLiteral("Имя"), i), QString()));

        const QString folder = StationFolder(i);
        if (!ProbeFolder(folder))
            continue;
        kl.close();
        PointConnection(folder);
        kl1.setSql(sales::datesSql());
        kl1.open();

        if (!kl1.isEmpty()) {
            sales::PendingLines pending(sales::Columns::All, true);
            QList<ole::Variant> dates;
            for (int d = 1; d <= kl1.recordCount(); ++d) {
                kl1.moveTo(d);
                dates << kl1.field(QStringLiteral("DataCh"));
            }
            for (const ole::Variant &d : dates) {
                if (FormClosed)
                    break;
                pending.openLines(kl, ServerString(indexed(QStringLiteral("Касса"), i), QString()), sales::dateText(d));
                if (kl.isEmpty())
                    continue;

                SetTrayIcon(QStringLiteral("ZICON1"));
                QCoreApplication::processEvents();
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

                    // The module object is fetched anew for every line.
                    const ole::Variant module = V1C.get(QStringLiteral("VelmoDovlen"));
                    const ole::Variant result = module.call(
                        QStringLiteral("SaveKL"),
                        {date, ServerString(indexed(QStringLiteral("Фирма"), i), QStringLiteral("00001")),
                         ServerString(indexed(QStringLiteral("Склад"), i), QStringLiteral("00001")),
                         ServerString(indexed(QStringLiteral("Касса"), i), QStringLiteral("00001")), cod,
                         ole::Variant(price), counts, discount});
                    QCoreApplication::processEvents();
                    // An empty result (a procedure returning nothing) counts as 0.
                    if (result.toInt() == 0) {
                        // The line is in 1C now: a busy till is waited for.
                        const ado::LockWait wait(Connection, sales::kMarkLockWait);
                        provKL.setText(sales::markSql());
                        provKL.addParameter(kl.field(QStringLiteral("№")).toInt());
                        provKL.execute();
                    }
                    ProgressBar1->setValue(j);
                    QCoreApplication::processEvents();
                }

                ProgressBar1->hide();
                ProgressBar1->setValue(0);
                Logs(QStringLiteral("Итог: ") + regional::currencyText(total));
                Logs(QString(51, QLatin1Char('-')));
            }
        }

        SetTrayIcon(QStringLiteral("ZICON"));
        QCoreApplication::processEvents();
    }

    SetTrayTip(kIdleTip);
    if (!FormClosed)
        Timer1->start();
    N3->setEnabled(true);
}
