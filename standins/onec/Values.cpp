// The values between the infobase and the automation side.
#include "StandinObject.h"

namespace onec::detail {

Variant toOle(const QString &folder, const QVariant &value, const QString &emptyCatalog)
{
    // An unset or null value reads as Empty. For a reference attribute it reads as the empty
    // element (id 0) of emptyCatalog instead.
    if (!value.isValid() || value.isNull())
        return emptyCatalog.isEmpty() ? Variant() : Variant(elementObject(folder, Ref{emptyCatalog, 0}));
    // Ref is checked before the switch because its type id has no case below.
    if (value.metaType() == QMetaType::fromType<Ref>())
        return Variant(elementObject(folder, value.value<Ref>()));
    switch (value.metaType().id()) {
    case QMetaType::Bool: return Variant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    // Every integer kind is handed out as a 64-bit integer.
    case QMetaType::ULongLong: return Variant(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return Variant(value.toDouble());
    case QMetaType::QDateTime: return Variant::date(value.toDateTime());
    case QMetaType::QDate: return Variant::date(value.toDate());
    // Any type not listed, a text included, goes out as its string form.
    default: return Variant(value.toString());
    }
}

bool refOf(const Variant &value, Ref *ref)
{
    if (!value.isObject())
        return false;
    auto *obj = dynamic_cast<StandinObject *>(value.toObject().get());
    // Only our own objects that stand on an element count. A foreign object, or one whose
    // holdsElements is false, gives false and leaves *ref unchanged.
    if (!obj || !obj->holdsElements())
        return false;
    *ref = obj->currentRef();
    return true;
}

QVariant fromOle(const Variant &value)
{
    switch (value.valueType()) {
    case Variant::Type::Empty:
    case Variant::Type::Null: return {};
    case Variant::Type::Boolean: return value.toBool();
    case Variant::Type::Integer: return QVariant(value.toInt());
    case Variant::Type::Real:
    case Variant::Type::Currency: return value.toReal();
    case Variant::Type::Date: return value.toDate();
    case Variant::Type::Text: return value.toText();
    case Variant::Type::Object: {
        Ref ref;
        if (refOf(value, &ref))
            return QVariant::fromValue(ref);
        // An object that stands on no element cannot be stored, so it raises a type mismatch.
        throw OleError(QStringLiteral("Несоответствие типов: объект не может быть значением реквизита"));
    }
    // ByRef falls through to an unset QVariant, the same as Empty.
    case Variant::Type::ByRef: break;
    }
    return {};
}

bool sameValue(const QVariant &stored, const Variant &x)
{
    // Only LongLong, Int and Double count as stored numbers. A Float or UInt stored value is
    // compared as text unless x is a number.
    const bool storedNumber = stored.metaType().id() == QMetaType::LongLong || stored.metaType().id() == QMetaType::Int
        || stored.metaType().id() == QMetaType::Double;
    // For example, stored text "10" against x = 10.0: the text parses to 10, so the two are equal.
    // Stored 5 against x = "abc": "abc" does not parse, so they differ.
    if (storedNumber || x.isNumber()) {
        double a = 0, b = 0;
        const bool okA = storedNumber ? (a = stored.toDouble(), true) : ole::parseNumber(stored.toString(), &a);
        bool okB = true;
        if (x.isNumber())
            b = x.toReal();
        else if (x.isText())
            okB = ole::parseNumber(x.toText(), &b);
        else
            okB = false;
        return okA && okB && a == b;
    }
    // With neither side a number, only a text or Empty x is compared, as trimmed text against the
    // stored value's trimmed string.
    if (!x.isText() && !x.isEmpty())
        return false;
    return stored.toString().trimmed() == x.toText().trimmed();
}

} // namespace onec::detail
