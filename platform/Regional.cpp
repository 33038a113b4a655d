#include "Regional.h"

#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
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
// false for the "-" and "_" flags. Empty for a conversion Qt has no field for.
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
    default: return {};
    }
}

// Conversions the C library knows: of these, the ones without a Qt field
// (time zones, day and week numbers, seconds since the epoch) are left out;
// any other is written as it stands, as strftime does.
bool knownConversion(QChar c)
{
    return c.unicode() != 0 && c.unicode() < 128 && std::strchr("aAbBcCdDeFgGhHIjklmMnpPrRsStTuUVwWxXyYzZ%", c.toLatin1()) != nullptr;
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
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter() || c == fieldBreak; }))
            out += QLatin1Char('\'') + quoted + QLatin1Char('\'');
        else
            out += quoted;
        text.clear();
    };
    // Fields of one letter side by side would read as one field ("dd" and
    // "dd" as the day's name): a break keeps them apart. A field that is
    // left out writes nothing, so the literal text around it stays one run.
    const auto field = [&](const QString &qt) {
        if (qt.isEmpty())
            return;
        flush();
        if (!out.isEmpty() && out.back().isLetter() && out.back() == qt.front())
            out += fieldBreak;
        out += qt;
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) != QLatin1Char('%') || i + 1 >= format.size()) {
            text += format.at(i);
            continue;
        }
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
        if (j >= format.size() || !knownConversion(format.at(j))) {
            // Not a conversion: strftime writes it as it stands.
            text += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        const char c = format.at(j).toLatin1();
        i = j;
        switch (c) {
        case 'n': text += QLatin1Char('\n'); continue;
        case 't': text += QLatin1Char('\t'); continue;
        case '%': text += QLatin1Char('%'); continue;
        case 'C': {
            // The century is only ever written before the year of the century.
            static const QRegularExpression year(QStringLiteral("^%[-_0^#]*[0-9]*[EO]?y"));
            const auto m = year.match(format.mid(i + 1));
            if (m.hasMatch()) {
                field(QStringLiteral("yyyy"));
                i += m.capturedLength();
            }
            continue;
        }
        default: field(conversion(c, padded, zeroFlag, depth));
        }
    }
    flush();
    return out;
}

// Whether a part of a Qt format holds the 12-hour field, and AM/PM.
void hourFields(QStringView format, bool *twelveHour, bool *amPm)
{
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('h'))
            *twelveHour = true;
        else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A')))
            *amPm = true;
    }
}

// Writes a Qt format part by part at its breaks. Qt shows "h" as the
// 12-hour hour only when AM/PM is in the same format, so a part with the
// hour gets AM/PM after a marker when another part holds it, and loses them
// again.
template <typename T>
QString write(const T &value, const QString &format)
{
    if (!format.contains(fieldBreak))
        return value.toString(format);
    QList<QStringView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && format.at(i) == fieldBreak) {
            parts << QStringView(format).mid(start, i - start);
            start = i + 1;
        }
    }
    parts << QStringView(format).mid(start);
    bool anyTwelveHour = false, anyAmPm = false;
    hourFields(format, &anyTwelveHour, &anyAmPm);
    QString out;
    for (QStringView part : parts) {
        bool twelveHour = false, amPm = false;
        hourFields(part, &twelveHour, &amPm);
        if (twelveHour && !amPm && anyAmPm) {
            const QString text = value.toString(part.toString() + QLatin1Char('\'') + fieldBreak + QStringLiteral("'AP"));
            out += text.left(text.lastIndexOf(fieldBreak));
        } else {
            out += value.toString(part.toString());
        }
    }
    return out;
}

} // namespace

QString formatDate(const QDate &date)
{
    return write(date, current().shortDateFormat);
}

QString formatTime(const QTime &time)
{
    return write(time, current().longTimeFormat);
}

QString toString(const QDateTime &dateTime, const QString &format)
{
    return write(dateTime, format);
}

QString fromStrftime(const QString &format)
{
    return translate(format, 0).trimmed();
}

} // namespace regional

RegionalSettings RegionalSettings::russian()
{
    return {QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"), QLatin1Char(',')};
}
