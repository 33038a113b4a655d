#include "Regional.h"

#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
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

namespace {

// The locale's own formats behind %c, %x, %X and %r, as the C library sees
// them now (with their defaults for the C locale).
QString localeFormat(nl_item item, const char *fallback)
{
    const char *text = nl_langinfo(item);
    return QString::fromLocal8Bit(text && *text ? text : fallback);
}

QString translate(const QString &format, int depth);

// One conversion (after "%" and its flags, width and E/O modifier); padded
// false for the "-" and "_" flags.
QString conversion(char c, bool padded, bool zeroFlag, int depth)
{
    const auto field = [&](const char *twoDigits, const char *oneDigit) {
        return QString::fromLatin1(padded ? twoDigits : oneDigit);
    };
    switch (c) {
    case 'Y': case 'G': return QStringLiteral("yyyy");
    case 'y': case 'g': return QStringLiteral("yy");
    case 'm': return field("MM", "M");
    case 'd': return field("dd", "d");
    case 'e': return zeroFlag ? QStringLiteral("dd") : QStringLiteral("d"); // blank-padded: no such field
    case 'b': case 'h': return QStringLiteral("MMM");
    case 'B': return QStringLiteral("MMMM");
    case 'a': return QStringLiteral("ddd");
    case 'A': return QStringLiteral("dddd");
    case 'H': return field("HH", "H");
    case 'k': return zeroFlag ? QStringLiteral("HH") : QStringLiteral("H");
    case 'I': return field("hh", "h");
    case 'l': return zeroFlag ? QStringLiteral("hh") : QStringLiteral("h");
    case 'M': return field("mm", "m");
    case 'S': return field("ss", "s");
    case 'p': return QStringLiteral("AP");
    case 'P': return QStringLiteral("ap");
    case 'D': return QStringLiteral("MM/dd/yy");
    case 'F': return QStringLiteral("yyyy-MM-dd");
    case 'T': return QStringLiteral("HH:mm:ss");
    case 'R': return QStringLiteral("HH:mm");
    case 'r': return translate(localeFormat(T_FMT_AMPM, "%I:%M:%S %p"), depth + 1);
    case 'x': return translate(localeFormat(D_FMT, "%m/%d/%y"), depth + 1);
    case 'X': return translate(localeFormat(T_FMT, "%H:%M:%S"), depth + 1);
    case 'c': return translate(localeFormat(D_T_FMT, "%a %b %e %H:%M:%S %Y"), depth + 1);
    case 'n': return QStringLiteral("\n");
    case 't': return QStringLiteral("\t");
    case '%': return QStringLiteral("%");
    // Time zones are left out on purpose; day and week numbers and the
    // seconds since the epoch have no field.
    default: return {};
    }
}

QString translate(const QString &format, int depth)
{
    if (depth > 4) // a locale whose formats name each other
        return {};
    QString out;
    QString text; // literal text not yet written
    // Qt reads letters as fields and "'" as a quote: a run of literal text
    // with letters goes in one pair of quotes (two runs side by side would
    // read as a quote), a "'" is doubled.
    const auto flush = [&] {
        QString quoted = text;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); }))
            out += QLatin1Char('\'') + quoted + QLatin1Char('\'');
        else
            out += quoted;
        text.clear();
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) != QLatin1Char('%') || i + 1 >= format.size()) {
            text += format.at(i);
            continue;
        }
        flush();
        qsizetype j = i + 1;
        bool padded = true, zeroFlag = false;
        while (j < format.size() && QStringLiteral("-_0^#").contains(format.at(j))) {
            if (format.at(j) == QLatin1Char('-') || format.at(j) == QLatin1Char('_'))
                padded = false;
            else if (format.at(j) == QLatin1Char('0'))
                zeroFlag = true;
            ++j;
        }
        while (j < format.size() && format.at(j).isDigit())
            ++j;
        if (j < format.size() && (format.at(j) == QLatin1Char('E') || format.at(j) == QLatin1Char('O')))
            ++j; // alternative era or digits: the plain field
        if (j >= format.size())
            break;
        const char c = format.at(j).toLatin1();
        i = j;
        if (c == 'C') {
            // The century is only ever written before the year of the century.
            static const QRegularExpression year(QStringLiteral("^%[-_0^#]*[0-9]*[EO]?y"));
            const auto m = year.match(format.mid(i + 1));
            if (m.hasMatch()) {
                out += QStringLiteral("yyyy");
                i += m.capturedLength();
            }
            continue;
        }
        out += conversion(c, padded, zeroFlag, depth);
    }
    flush();
    return out;
}

} // namespace

QString fromStrftime(const QString &format)
{
    return translate(format, 0).trimmed();
}

} // namespace regional

RegionalSettings RegionalSettings::russian()
{
    return {QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"), QLatin1Char(',')};
}
