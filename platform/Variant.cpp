/*
 * ole::Variant keeps its value in a std::variant whose index is cast to the Type enum, so the
 * order of the alternatives must match Type's order. Each conversion first follows ByRef links
 * through deref, then switches on the target's type and throws OleError through conversionError
 * when no rule applies. Currency is held as a whole count of ten-thousandths, and dates convert to
 * and from days counted from the OLE epoch. call, get and set hand the request to the object's
 * invoke.
 */
#include "Variant.h"

#include "Automation.h"
#include "Regional.h"

#include <charconv>
#include <cmath>

namespace ole {

Variant::Variant(bool value) : m_value(value) {}
Variant::Variant(int value) : m_value(qint64(value)) {}
Variant::Variant(qint64 value) : m_value(value) {}
Variant::Variant(double value) : m_value(value) {}
Variant::Variant(const QString &value) : m_value(value) {}
Variant::Variant(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
Variant::Variant(ObjectPtr object)
{
    // A null pointer leaves m_value default-constructed instead of storing a null object.
    if (object)
        m_value = std::move(object);
}

Variant Variant::null()
{
    Variant v;
    v.m_value = NullValue{};
    return v;
}

Variant Variant::currency(double value)
{
    Variant v;
    // llround rounds half away from zero: 1.23456 becomes 12345.6, stored as 12346.
    v.m_value = Currency{qint64(std::llround(value * 10000.0))};
    return v;
}

Variant Variant::date(const QDateTime &value)
{
    Variant v;
    v.m_value = Date{value};
    return v;
}

Variant Variant::date(const QDate &value)
{
    // The date is taken at midnight.
    return date(QDateTime(value, QTime(0, 0)));
}

Variant Variant::byRef(std::shared_ptr<Variant> target)
{
    Variant v;
    v.m_value = Ref{std::move(target)};
    return v;
}

Variant::Type Variant::type() const
{
    return static_cast<Type>(m_value.index());
}

const Variant &Variant::deref() const
{
    const Variant *v = this;
    // Follows Ref links until a non-Ref value; a Ref with a null target is returned itself, so a
    // conversion reports it as ByRef.
    while (auto *ref = std::get_if<Ref>(&v->m_value)) {
        if (!ref->target)
            break;
        v = ref->target.get();
    }
    return *v;
}

bool Variant::isNumber() const
{
    switch (valueType()) {
    case Type::Boolean:
    case Type::Integer:
    case Type::Real:
    case Type::Currency:
        return true;
    default:
        return false;
    }
}

QString Variant::typeName(Type type)
{
    switch (type) {
    case Type::Empty: return QStringLiteral("Empty");
    case Type::Null: return QStringLiteral("Null");
    case Type::Boolean: return QStringLiteral("Boolean");
    case Type::Integer: return QStringLiteral("Integer");
    case Type::Real: return QStringLiteral("Double");
    case Type::Currency: return QStringLiteral("Currency");
    case Type::Date: return QStringLiteral("Date");
    case Type::Text: return QStringLiteral("String");
    case Type::Object: return QStringLiteral("Dispatch");
    case Type::ByRef: return QStringLiteral("ByRef");
    }
    return {};
}

void Variant::conversionError(const char *target) const
{
    throw OleError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                       .arg(typeName(valueType()), QString::fromLatin1(target)));
}

bool parseNumber(const QString &text, double *value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The comma becomes a dot, so "1,5" reads as 1.5 while "1,234.5" becomes "1.234.5" and is
    // rejected; infinities and NaN are rejected too.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    *value = d;
    return true;
}

namespace {
// OLE dates count days from 30 December 1899.
const QDateTime kOleEpoch(QDate(1899, 12, 30), QTime(0, 0));
}

bool Variant::toBool() const
{
    const Variant &v = deref();
    switch (v.type()) {
    case Type::Empty: return false;
    case Type::Boolean: return std::get<bool>(v.m_value);
    case Type::Integer: return std::get<qint64>(v.m_value) != 0;
    case Type::Real: return std::get<double>(v.m_value) != 0.0;
    case Type::Currency: return std::get<Currency>(v.m_value).scaled != 0;
    case Type::Text: {
        const QString t = std::get<QString>(v.m_value).trimmed();
        // Apart from "true" and "false" in any case, numeric text counts as true when nonzero:
        // "0,0" is false and "abc" throws.
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (parseNumber(t, &d))
            return d != 0.0;
        break;
    }
    default: break;
    }
    v.conversionError("Boolean");
}

qint64 Variant::toInt() const
{
    const Variant &v = deref();
    switch (v.type()) {
    case Type::Empty: return 0;
    // True is -1, the OLE boolean value.
    case Type::Boolean: return std::get<bool>(v.m_value) ? -1 : 0;
    case Type::Integer: return std::get<qint64>(v.m_value);
    case Type::Real: {
        const double d = std::get<double>(v.m_value);
        // 9.2e18 lies just under the qint64 maximum of about 9.22e18; larger amounts fall through
        // to the conversion error.
        if (std::abs(d) > 9.2e18)
            break;
        return qint64(std::nearbyint(d)); // banker's rounding, as Windows does
    }
    // The scaled amount 25000 is 2.5, which rounds to 2, and 35000 rounds to 4.
    case Type::Currency: return qint64(std::nearbyint(std::get<Currency>(v.m_value).scaled / 10000.0));
    case Type::Date: return qint64(std::nearbyint(toReal()));
    case Type::Text: {
        const QString t = std::get<QString>(v.m_value).trimmed();
        bool ok = false;
        // Whole text is tried first so that numbers beyond double's 53-bit precision keep every
        // digit; "2,5" fails here and rounds to 2 through parseNumber.
        const qint64 i = t.toLongLong(&ok);
        if (ok)
            return i;
        double d;
        if (parseNumber(t, &d) && std::abs(d) < 9.2e18)
            return qint64(std::nearbyint(d));
        break;
    }
    default: break;
    }
    v.conversionError("Integer");
}

double Variant::toReal() const
{
    const Variant &v = deref();
    switch (v.type()) {
    case Type::Empty: return 0.0;
    case Type::Boolean: return std::get<bool>(v.m_value) ? -1.0 : 0.0;
    case Type::Integer: return double(std::get<qint64>(v.m_value));
    case Type::Real: return std::get<double>(v.m_value);
    case Type::Currency: return std::get<Currency>(v.m_value).scaled / 10000.0;
    case Type::Date: {
        const QDateTime &dt = std::get<Date>(v.m_value).value;
        // Days and their fraction from the epoch: 1900-01-01 06:00 gives 2.25.
        return kOleEpoch.msecsTo(QDateTime(dt.date(), dt.time())) / 86400000.0;
    }
    case Type::Text: {
        double d;
        if (parseNumber(std::get<QString>(v.m_value), &d))
            return d;
        break;
    }
    default: break;
    }
    v.conversionError("Double");
}

QString Variant::toText() const
{
    const Variant &v = deref();
    switch (v.type()) {
    case Type::Empty: return QString();
    case Type::Boolean: return std::get<bool>(v.m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Integer: return QString::number(std::get<qint64>(v.m_value));
    case Type::Real: {
        QString t = QString::number(std::get<double>(v.m_value), 'g', 15);
        // Fifteen significant digits, then the regional decimal separator: 2.5 reads "2,5" where
        // the separator is a comma.
        return t.replace(QLatin1Char('.'), regional::current().decimalSeparator);
    }
    case Type::Currency: return regional::currencyText(std::get<Currency>(v.m_value).scaled / 10000.0);
    case Type::Date: return regional::formatDateTime(std::get<Date>(v.m_value).value);
    case Type::Text: return std::get<QString>(v.m_value);
    default: break;
    }
    v.conversionError("String");
}

QDateTime Variant::toDate() const
{
    const Variant &v = deref();
    switch (v.type()) {
    case Type::Date: return std::get<Date>(v.m_value).value;
    case Type::Integer:
    case Type::Real:
    case Type::Currency:
        // The inverse of toReal for a date, rounded to whole milliseconds: 2.5 gives 1900-01-01
        // 12:00. A Boolean falls to the conversion error.
        return kOleEpoch.addMSecs(qint64(std::llround(v.toReal() * 86400000.0)));
    case Type::Text: {
        const QString t = std::get<QString>(v.m_value).trimmed();
        const auto &r = regional::current();
        // The regional date and long time are tried first, then the date alone at midnight, then
        // ISO; the first valid result wins.
        QDateTime dt = QDateTime::fromString(t, r.shortDateFormat + QLatin1Char(' ') + r.longTimeFormat);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(t, r.shortDateFormat), QTime(0, 0));
        if (!dt.isValid())
            dt = QDateTime::fromString(t, Qt::ISODate);
        if (dt.isValid())
            return dt;
        break;
    }
    default: break;
    }
    v.conversionError("Date");
}

ObjectPtr Variant::toObject() const
{
    const Variant &v = deref();
    if (v.type() == Type::Object)
        return std::get<ObjectPtr>(v.m_value);
    v.conversionError("Dispatch");
}

Variant Variant::call(const QString &name, Args args) const
{
    const Variant &v = deref();
    // Because deref runs first, a ByRef that leads to an object can be called just like the
    // object.
    if (v.type() != Type::Object)
        throw OleError(QStringLiteral("Variant does not reference an automation object (%1)").arg(name));
    return std::get<ObjectPtr>(v.m_value)->invoke(InvokeKind::Method, name, args);
}

Variant Variant::get(const QString &name) const
{
    const Variant &v = deref();
    if (v.type() != Type::Object)
        throw OleError(QStringLiteral("Variant does not reference an automation object (%1)").arg(name));
    Args none;
    return std::get<ObjectPtr>(v.m_value)->invoke(InvokeKind::PropertyGet, name, none);
}

void Variant::set(const QString &name, const Variant &value) const
{
    const Variant &v = deref();
    if (v.type() != Type::Object)
        throw OleError(QStringLiteral("Variant does not reference an automation object (%1)").arg(name));
    Args args{value};
    std::get<ObjectPtr>(v.m_value)->invoke(InvokeKind::PropertyPut, name, args);
}

bool Variant::sameValue(const Variant &other) const
{
    const Variant &a = deref();
    const Variant &b = other.deref();
    // Objects are equal only when both sides are objects holding the same pointer; the type check
    // comes first, so std::get never reads the wrong alternative.
    if (a.type() == Type::Object || b.type() == Type::Object)
        return a.type() == b.type() && std::get<ObjectPtr>(a.m_value) == std::get<ObjectPtr>(b.m_value);
    if (a.type() == Type::Text && b.type() == Type::Text)
        return std::get<QString>(a.m_value) == std::get<QString>(b.m_value);
    // Null equals nothing, not even another Null.
    if (a.type() == Type::Null || b.type() == Type::Null)
        return false;
    // A Date against anything else compares through toDate, so text that does not parse as a date
    // throws here.
    if (a.type() == Type::Date || b.type() == Type::Date)
        return a.toDate() == b.toDate();
    if (a.type() == Type::Empty && b.type() == Type::Empty)
        return true;
    if (a.type() == Type::Empty && b.type() == Type::Text)
        return std::get<QString>(b.m_value).isEmpty();
    if (b.type() == Type::Empty && a.type() == Type::Text)
        return std::get<QString>(a.m_value).isEmpty();
    // Everything else compares as numbers: text "1,0" equals Integer 1, Empty equals 0, Boolean
    // true equals -1, and non-numeric text throws.
    return a.toReal() == b.toReal();
}

QString Variant::debugText() const
{
    QString text;
    appendDebugText(text);
    return text;
}

void Variant::appendDebugText(QString &out) const
{
    const Variant &v = deref();
    const auto appendWhole = [&out](qint64 n) {
        // 24 bytes hold any qint64, whose longest form is 20 characters with its sign.
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
        out += QLatin1StringView(buffer, end - buffer);
    };
    switch (v.type()) {
    case Type::Empty: out += QLatin1StringView("Empty"); return;
    case Type::Null: out += QLatin1StringView("Null"); return;
    case Type::Boolean: out += std::get<bool>(v.m_value) ? QLatin1StringView("True") : QLatin1StringView("False"); return;
    case Type::Integer: appendWhole(std::get<qint64>(v.m_value)); return;
    case Type::Real: {
        // A whole amount below 10^15 reads the same as the general form; the
        // shortcut saves the general conversion on most amounts of a trace.
        const double d = std::get<double>(v.m_value);
        // Minus zero is left to the general form so it keeps its sign; 42.0 prints "42", while
        // 1e15 takes the general form.
        if (d == std::trunc(d) && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d)))
            appendWhole(qint64(d));
        else
            out += QString::number(d, 'g', 15);
        return;
    }
    case Type::Currency:
        // A dot is passed in, so the trace text is the same whatever the regional separator,
        // unlike toText.
        out += regional::currencyText(std::get<Currency>(v.m_value).scaled / 10000.0, QLatin1Char('.'));
        return;
    case Type::Date: out += std::get<Date>(v.m_value).value.toString(Qt::ISODate); return;
    case Type::Text:
        out += QLatin1Char('"');
        // Text is quoted as it stands; quotes inside it are not escaped.
        out += std::get<QString>(v.m_value);
        out += QLatin1Char('"');
        return;
    case Type::Object: {
        const QString d = std::get<ObjectPtr>(v.m_value)->describe();
        // An object with an empty description prints as "<object>".
        if (d.isEmpty()) {
            out += QLatin1StringView("<object>");
        } else {
            out += QLatin1Char('<');
            out += d;
            out += QLatin1Char('>');
        }
        return;
    }
    case Type::ByRef: out += QLatin1StringView("ByRef"); return;
    }
}

} // namespace ole
