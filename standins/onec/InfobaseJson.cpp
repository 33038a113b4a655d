// The records of an infobase as its tables hold them: one JSON text per
// element, document, balance record and SaveKL line.
#include "InfobaseJson.h"

#include "Error.h"
#include "Utf8.h"

#include <QJsonDocument>
#include <QStringEncoder>
#include <charconv>
#include <cmath>

namespace onec::detail {

namespace {

QJsonValue refToJson(const Ref &ref)
{
    // Both empty gives null, and refFromJson reads null back as the same empty Ref.
    if (ref.catalog.isEmpty() && ref.id == 0)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("ref"), ref.catalog}, {QStringLiteral("id"), ref.id}};
}

Ref refFromJson(const QJsonValue &v)
{
    const QJsonObject o = v.toObject();
    // Missing fields read as an empty catalogue and id 0.
    return Ref{o.value(QStringLiteral("ref")).toString(), o.value(QStringLiteral("id")).toInt()};
}

QJsonValue valueToJson(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    // Ref is a user type without a fixed id, so it is tested before the switch.
    if (value.metaType() == QMetaType::fromType<Ref>())
        return refToJson(value.value<Ref>());
    switch (value.metaType().id()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    // Dates are wrapped as {"date": ISO text} so that valueFromJson can tell them from plain
    // strings. A QDate is widened to midnight and therefore reads back as a QDateTime.
    case QMetaType::QDateTime:
        return QJsonObject{{QStringLiteral("date"), value.toDateTime().toString(Qt::ISODate)}};
    case QMetaType::QDate:
        return QJsonObject{
            {QStringLiteral("date"), QDateTime(value.toDate(), QTime(0, 0)).toString(Qt::ISODate)}};
    // Any other type is stored as its toString text.
    default: return value.toString();
    }
}
} // namespace


QVariant valueFromJson(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: {
        // A whole double comes back as an integer: 3.0 reads as qint64 3 and 2.5 stays a double. A
        // whole-valued double attribute therefore reads back as an integer.
        const double d = v.toDouble();
        const qint64 i = v.toInteger();
        if (double(i) == d)
            return QVariant(i);
        return d;
    }
    case QJsonValue::String: return v.toString();
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        // "ref" is tested first, so an object with both keys reads as a Ref.
        if (o.contains(QStringLiteral("ref")))
            return QVariant::fromValue(refFromJson(v));
        if (o.contains(QStringLiteral("date")))
            return QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
        // Objects with neither key, and arrays, read as an invalid QVariant.
        return {};
    }
    case QJsonValue::Array: return {};
    }
    return {};
}

namespace {

QJsonObject mapToJson(const QVariantMap &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), valueToJson(it.value()));
    return o;
}

QVariantMap mapFromJson(const QJsonObject &o)
{
    QVariantMap map;
    for (auto it = o.begin(); it != o.end(); ++it)
        map.insert(it.key(), valueFromJson(it.value()));
    return map;
}
} // namespace


QByteArray jsonText(const QJsonValue &v)
{
    // Anything other than an array is written as an object, so a scalar becomes {}.
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

QJsonValue parseJson(const QByteArray &text, const QString &file)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("Информационная база повреждена: %1 (%2)").arg(file, err.errorString()));
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

QByteArray elementRecord(const ElementRec &e)
{
    // The id is not part of the text; elementFrom takes it from the caller.
    return jsonText(QJsonObject{{QStringLiteral("catalog"), e.catalog},
                                {QStringLiteral("attributes"), mapToJson(e.attributes)},
                                {QStringLiteral("owner"), refToJson(e.owner)},
                                {QStringLiteral("parent"), refToJson(e.parent)},
                                {QStringLiteral("isGroup"), e.isGroup}});
}

ElementRec elementFrom(int id, const QJsonObject &o)
{
    ElementRec e;
    e.id = id;
    e.catalog = o.value(QStringLiteral("catalog")).toString();
    e.attributes = mapFromJson(o.value(QStringLiteral("attributes")).toObject());
    e.owner = refFromJson(o.value(QStringLiteral("owner")));
    e.parent = refFromJson(o.value(QStringLiteral("parent")));
    e.isGroup = o.value(QStringLiteral("isGroup")).toBool();
    return e;
}

namespace {

// Documents grow to hundreds of rows and are written at every Записать, so
// their records are written straight as text, in the form valueToJson gives
// and parseJson reads.
void convertJsonText(QByteArray &out, const QString &text)
{
    out += '"';
    // Converted straight into the record; names and codes need no escape.
    const qsizetype at = out.size();
    // The text is written straight into out and scanned there. Only when a byte needs escaping is
    // that part rewritten.
    appendUtf8(out, text);
    // The uchar cast matters: the UTF-8 bytes of Cyrillic are 0x80 and above and would count as
    // control characters if char were signed and compared directly.
    const auto needsEscape = [](char c) { return c == '"' || c == '\\' || uchar(c) < 0x20; };
    if (std::any_of(out.cbegin() + at, out.cend(), needsEscape)) {
        const QByteArray utf8 = out.mid(at);
        out.truncate(at);
        for (const char c : utf8) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (uchar(c) < 0x20)
                    out += "\\u00" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
                else
                    out += c;
            }
        }
    }
    out += '"';
}

// A document's rows repeat the same attribute names, catalogues and units;
// one memo per thread, as records are written from any.
void appendJsonText(QByteArray &out, const QString &text)
{
    thread_local TextMemo<convertJsonText> memo;
    memo.append(out, text);
}

void appendJsonValue(QByteArray &out, const QVariant &value)
{
    // The same forms as valueToJson, written as text without building a QJsonObject.
    if (!value.isValid() || value.isNull()) {
        out += "null";
        return;
    }
    if (value.metaType() == QMetaType::fromType<Ref>()) {
        const Ref ref = value.value<Ref>();
        if (ref.catalog.isEmpty() && ref.id == 0) {
            out += "null";
            return;
        }
        out += "{\"ref\":";
        appendJsonText(out, ref.catalog);
        out += ",\"id\":";
        appendWhole(out, ref.id);
        out += '}';
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool: out += value.toBool() ? "true" : "false"; return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: appendWhole(out, value.toLongLong()); return;
    case QMetaType::Double:
    case QMetaType::Float: {
        // The shortest text that reads back as the same number.
        const double d = value.toDouble();
        // JSON has no NaN or infinity, so such a number is stored as null.
        if (!std::isfinite(d)) {
            out += "null";
            return;
        }
        char buf[32];
        // Shortest round-trip text: 0.1 gives "0.1". Thirty-two characters cover any double.
        const auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
        out.append(buf, end - buf);
        return;
    }
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        // A QDate is widened to midnight, as in valueToJson.
        const QDateTime when = value.metaType().id() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0))
                                                                        : value.toDateTime();
        out += "{\"date\":";
        appendJsonText(out, when.toString(Qt::ISODate));
        out += '}';
        return;
    }
    default: appendJsonText(out, value.toString()); return;
    }
}

void appendJsonMap(QByteArray &out, const QVariantMap &map)
{
    out += '{';
    // Keys come in the QVariantMap's sorted order, with a comma before every pair but the first.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it != map.begin())
            out += ',';
        appendJsonText(out, it.key());
        out += ':';
        appendJsonValue(out, it.value());
    }
    out += '}';
}
} // namespace


QByteArray documentRecord(const Infobase::Document &doc)
{
    QByteArray out;
    // Only a capacity hint: ten rows reserve 256 + 1280 = 1536 bytes.
    out.reserve(256 + 128 * doc.rows.size());
    out += "{\"kind\":";
    appendJsonText(out, doc.kind);
    out += ",\"date\":";
    // The document date is a plain string, not the {"date":…} form, and documentFrom reads it as a
    // string.
    appendJsonText(out, doc.date.toString(Qt::ISODate));
    out += ",\"header\":";
    appendJsonMap(out, doc.header);
    out += ",\"rows\":[";
    for (qsizetype i = 0; i < doc.rows.size(); ++i) {
        if (i)
            out += ',';
        appendJsonMap(out, doc.rows.at(i));
    }
    // Like elementRecord, the id is not written; documentFrom receives it from the caller.
    out += "],\"markedForDeletion\":";
    out += doc.markedForDeletion ? "true" : "false";
    out += ",\"posted\":";
    out += doc.posted ? "true" : "false";
    out += '}';
    return out;
}

Infobase::Document documentFrom(int id, const QJsonObject &o)
{
    Infobase::Document doc;
    doc.id = id;
    doc.kind = o.value(QStringLiteral("kind")).toString();
    // A missing or malformed date gives an invalid QDateTime rather than an error.
    doc.date = QDateTime::fromString(o.value(QStringLiteral("date")).toString(), Qt::ISODate);
    doc.header = mapFromJson(o.value(QStringLiteral("header")).toObject());
    // A missing "rows" gives a document with no rows.
    for (const auto &r : o.value(QStringLiteral("rows")).toArray())
        doc.rows.append(mapFromJson(r.toObject()));
    doc.markedForDeletion = o.value(QStringLiteral("markedForDeletion")).toBool();
    doc.posted = o.value(QStringLiteral("posted")).toBool();
    return doc;
}

QByteArray balanceRecord(const BalanceRec &b)
{
    return jsonText(QJsonObject{{QStringLiteral("register"), b.reg},
                                {QStringLiteral("goods"), refToJson(b.goods)},
                                {QStringLiteral("department"), refToJson(b.department)},
                                {QStringLiteral("batch"), refToJson(b.batch)},
                                {QStringLiteral("remaining"), b.remaining}});
}

BalanceRec balanceFrom(const QJsonObject &o)
{
    // Missing fields give empty references and a remaining of 0.
    return {o.value(QStringLiteral("register")).toString(), refFromJson(o.value(QStringLiteral("goods"))),
            refFromJson(o.value(QStringLiteral("department"))), refFromJson(o.value(QStringLiteral("batch"))),
            o.value(QStringLiteral("remaining")).toDouble()};
}

QByteArray lineRecord(const QVariantList &line)
{
    QJsonArray a;
    for (const auto &v : line)
        a.append(valueToJson(v));
    // An array, so jsonText takes its array branch.
    return jsonText(a);
}

QJsonArray usersJson(const QList<UserRec> &users)
{
    QJsonArray a;
    for (const auto &u : users)
        a.append(QJsonObject{{QStringLiteral("name"), u.name}, {QStringLiteral("passwordSha256"), u.passwordHash}});
    return a;
}

} // namespace onec::detail
