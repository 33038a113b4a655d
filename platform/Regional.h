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
// formats, %r, %x, %X and %c through the locale in force. Qt reads a run of
// one letter as one field, so two fields of one letter side by side ("%d%d",
// "%y%Y") get a fieldBreak between them and are written one by one; Qt's own
// QDate::fromString does not read such a format back. What it shows differs
// from strftime in these ways only:
// - time zones (%Z, %z), day and week numbers (%j, %u, %w, %U, %V, %W), the
//   seconds since the epoch (%s) and a century not followed by the year of
//   the century (%C) are left out; the text around them stays as it is;
// - Qt has no blank-padded fields: %e, %k, %l and the "_" flag give "5",
//   not " 5"; the "-" flag gives a field without leading zeros, as in C;
// - widths and the "^" and "#" flags are ignored; E and O give the plain
//   field, even before a letter strftime does not take them with (which it
//   writes as it stands);
// - %I and %l in a format without %p or %P show the 24-hour hour;
// - month and day names and AM/PM texts are English whatever the locale;
// - the era year %Ey is the year of the century, and %G and %g (the year of
//   the ISO week) are the calendar year;
// - blanks at the start and the end of the format are dropped.
QString fromStrftime(const QString &format);

// What separates two parts of a Qt format that are written one by one.
inline constexpr QChar fieldBreak = u'\x1f';

// A date and time in a Qt format as fromStrftime writes it, breaks included.
QString toString(const QDateTime &dateTime, const QString &format);

} // namespace regional
