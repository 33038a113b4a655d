#pragma once

#include "Error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <variant>

// Late-bound automation: the value type that travels through every call made
// by name on an automation object (1C:Enterprise and its module objects).
namespace ole {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

// What a failed automation call or a failed conversion raises.
class OleError : public Error {
public:
    using Error::Error;
};

class Variant;
using Args = QList<Variant>;

class Variant {
public:
    enum class Type { Empty, Null, Boolean, Integer, Real, Currency, Date, Text, Object, ByRef };

    Variant() = default; // Empty
    Variant(bool value);
    Variant(int value);
    Variant(qint64 value);
    Variant(double value);
    Variant(const QString &value);
    Variant(const char *utf8);
    Variant(ObjectPtr object);

    static Variant null();
    static Variant currency(double value); // kept in ten-thousandths
    static Variant date(const QDateTime &value);
    static Variant date(const QDate &value);
    // A reference to another variable, as a by-reference argument passes it.
    static Variant byRef(std::shared_ptr<Variant> target);

    Type type() const;            // ByRef for a reference
    const Variant &deref() const; // follows references to the value
    Type valueType() const { return deref().type(); }

    bool isEmpty() const { return valueType() == Type::Empty; }
    bool isNull() const { return valueType() == Type::Null; }
    bool isObject() const { return valueType() == Type::Object; }
    bool isText() const { return valueType() == Type::Text; }
    bool isNumber() const;

    // The conversions of a Windows variant; each raises OleError when the
    // value cannot be converted. Texts are read with the system's decimal
    // separator (and "." also), booleans read as -1 and 0.
    bool toBool() const;
    qint64 toInt() const;
    double toReal() const;
    QString toText() const;
    QDateTime toDate() const;
    ObjectPtr toObject() const;

    // Late-bound calls on the object held; raise OleError otherwise.
    Variant call(const QString &name, Args args = {}) const;
    Variant get(const QString &name) const;
    void set(const QString &name, const Variant &value) const;

    // Comparison as the programs' "=" does it: numbers by value, texts
    // exactly, objects by identity. Mixed text and number compare by value
    // and raise when the text is no number.
    bool sameValue(const Variant &other) const;

    // A short readable form for call logs: "text" quoted, numbers plain,
    // dates as ISO, <object>, Empty, Null.
    QString debugText() const;
    void appendDebugText(QString &out) const; // the same text, appended

    static QString typeName(Type type);

private:
    struct Ref {
        std::shared_ptr<Variant> target;
    };
    struct Currency {
        qint64 scaled;
    };
    struct Date {
        QDateTime value;
    };
    struct NullValue {};
    std::variant<std::monostate, NullValue, bool, qint64, double, Currency, Date, QString, ObjectPtr, Ref> m_value;

    [[noreturn]] void conversionError(const char *target) const;
};

// Parses a number written with "," or "." as decimal separator; false when
// the text is no number.
bool parseNumber(const QString &text, double *value);

} // namespace ole
