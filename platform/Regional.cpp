#include "Regional.h"

#include <QMutex>
#include <cmath>
#include <clocale>
#include <langinfo.h>
#include <optional>

namespace regional {
namespace {

QMutex mutex;
std::optional<RegionalSettings> explicitSettings;

RegionalSettings fromLocale()
{
    std::setlocale(LC_ALL, "");
    RegionalSettings s;
    s.shortDateFormat = fromStrftime(QString::fromLocal8Bit(nl_langinfo(D_FMT)));
    s.longTimeFormat = fromStrftime(QString::fromLocal8Bit(nl_langinfo(T_FMT)));
    const QString radix = QString::fromLocal8Bit(nl_langinfo(RADIXCHAR));
    s.decimalSeparator = radix.isEmpty() ? QChar('.') : radix.at(0);
    // Numbers are parsed in C notation everywhere else in the process.
    std::setlocale(LC_NUMERIC, "C");
    if (s.shortDateFormat.isEmpty())
        s.shortDateFormat = QStringLiteral("MM/dd/yy");
    if (s.longTimeFormat.isEmpty())
        s.longTimeFormat = QStringLiteral("HH:mm:ss");
    return s;
}

} // namespace

const RegionalSettings &current()
{
    QMutexLocker lock(&mutex);
    if (!explicitSettings)
        explicitSettings = fromLocale();
    return *explicitSettings;
}

void set(const RegionalSettings &settings)
{
    QMutexLocker lock(&mutex);
    explicitSettings = settings;
}

void reset()
{
    QMutexLocker lock(&mutex);
    explicitSettings = fromLocale();
}

QString formatDate(const QDate &date)
{
    return date.toString(current().shortDateFormat);
}

QString formatTime(const QTime &time)
{
    return time.toString(current().longTimeFormat);
}

QString formatDateTime(const QDateTime &dateTime)
{
    const QString date = formatDate(dateTime.date());
    if (dateTime.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + formatTime(dateTime.time());
}

QString currencyText(double value)
{
    return currencyText(value, current().decimalSeparator);
}

QString currencyText(double value, QChar decimalSeparator)
{
    // Currency holds ten-thousandths: round there, half away from zero.
    const double scaled = std::round(value * 10000.0);
    if (scaled == 0)
        return QStringLiteral("0");
    QString text = QString::number(scaled / 10000.0, 'f', 4);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}

QString fromStrftime(const QString &format)
{
    QString out;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            // Literal text; Qt treats letters as fields, so quote them.
            if (c.isLetter())
                out += QLatin1Char('\'') + c + QLatin1Char('\'');
            else
                out += c;
            continue;
        }
        const QChar f = format.at(++i);
        switch (f.toLatin1()) {
        case 'd': out += QStringLiteral("dd"); break;
        case 'e': out += QStringLiteral("d"); break;
        case 'm': out += QStringLiteral("MM"); break;
        case 'y': out += QStringLiteral("yy"); break;
        case 'Y': out += QStringLiteral("yyyy"); break;
        case 'H': out += QStringLiteral("HH"); break;
        case 'I': out += QStringLiteral("hh"); break;
        case 'M': out += QStringLiteral("mm"); break;
        case 'S': out += QStringLiteral("ss"); break;
        case 'p': out += QStringLiteral("AP"); break;
        case 'D': out += QStringLiteral("MM/dd/yy"); break;
        case 'T': out += QStringLiteral("HH:mm:ss"); break;
        case 'R': out += QStringLiteral("HH:mm"); break;
        case 'F': out += QStringLiteral("yyyy-MM-dd"); break;
        case '%': out += QLatin1Char('%'); break;
        default: break; // time zones and the like are left out on purpose
        }
    }
    return out.trimmed();
}

} // namespace regional

RegionalSettings RegionalSettings::russian()
{
    return {QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"), QLatin1Char(',')};
}
