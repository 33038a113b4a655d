#pragma once

#include "InfobaseData.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

// The records of an infobase as its tables hold them. Values in JSON:
// numbers, texts and booleans as they are, dates and elements as small
// objects.
namespace onec::detail {

QVariant valueFromJson(const QJsonValue &v);
QByteArray jsonText(const QJsonValue &v);
// Raises Error naming the file when the text is no JSON.
QJsonValue parseJson(const QByteArray &text, const QString &file);

QByteArray elementRecord(const ElementRec &e);
ElementRec elementFrom(int id, const QJsonObject &o);
QByteArray documentRecord(const Infobase::Document &doc);
Infobase::Document documentFrom(int id, const QJsonObject &o);
QByteArray balanceRecord(const BalanceRec &b);
BalanceRec balanceFrom(const QJsonObject &o);
QByteArray lineRecord(const QVariantList &line);
QJsonArray usersJson(const QList<UserRec> &users);

} // namespace onec::detail
