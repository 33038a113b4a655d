#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The system's regional settings: the short date format, the long time format
// and the decimal separator. Formats are Qt format strings ("dd.MM.yyyy").
struct RegionalSettings {
    QString shortDateFormat;
    QString longTimeFormat;
    QChar decimalSeparator;

    static RegionalSettings russian(); // dd.MM.yyyy, HH:mm:ss, ","
};

namespace regional {

// The settings in force: those of the C library's locale unless set().
const RegionalSettings &current();
void set(const RegionalSettings &settings);
void reset(); // back to the C library's locale

QString formatDate(const QDate &date);   // DateToStr
QString formatTime(const QTime &time);   // TimeToStr
QString formatDateTime(const QDateTime &dateTime); // date, and " " + time unless midnight

// A real number brought to the nearest ten-thousandth, written in general
// form: no thousands separator, no trailing zeros, no separator for a whole
// number, the decimal separator given (the system's by default).
QString currencyText(double value);
QString currencyText(double value, QChar decimalSeparator);

// Converts a C library strftime format (%d.%m.%Y) to a Qt one (dd.MM.yyyy):
// every conversion the C library's locales use in their date and time
// formats, %r, %x, %X and %c through the locale in force, the "-" and "_"
// flags as fields without leading zeros, E and O modifiers as the plain
// field. Time zones are left out. Qt has no blank-padded fields (%e, %k,
// %l give 5, not " 5"), its month and day names and AM/PM texts are English,
// and the era year %Ey is the year of the century.
QString fromStrftime(const QString &format);

} // namespace regional
