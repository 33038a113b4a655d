// The balance register: dimensions Товар, Отдел, Партия; resource ОстатокТовара.
#include "StandinObject.h"

namespace onec::detail {

namespace {

// Serves one balance register to callers: filters are set first, ВыбратьИтоги builds the totals,
// then ПолучитьИтог steps through them while the resource and dimension methods read the current
// total.
class RegisterObject : public StandinObject {
public:
    RegisterObject(const QString &folder, const QString &reg) : StandinObject(folder), m_reg(reg)
    {
        method(QStringLiteral("УстановитьЗначениеФильтра"), 2, 3, [this](Args &a) {
            // The dimension name is checked and folded before the flag, so an unknown dimension
            // raises even when the flag is right.
            const QString dim = dimension(ole::arg(a, 0).toText());
            // Flag 1, the filter by the value given, is the one modelled.
            const Variant &flag = ole::arg(a, 2);
            if (!flag.isNumber() || flag.toReal() != 1.0)
                throw OleError(QStringLiteral("Неверный флаг фильтра (УстановитьЗначениеФильтра): %1").arg(flag.debugText()));
            Ref ref;
            if (!refOf(ole::arg(a, 1), &ref))
                throw OleError(QStringLiteral("Неверное значение фильтра (%1)").arg(ole::arg(a, 0).toText()));
            // One filter per dimension: setting the same dimension again replaces its element id.
            // Filters stay in force for every later ВыбратьИтоги.
            m_filters.insert(dim, ref.id);
            return Variant();
        });
        method(QStringLiteral("ВыбратьИтоги"), 0, 0, [this](Args &) {
            auto d = data();
            m_selection.clear();
            for (const auto &b : d->balances) {
                if (!sameName(b.reg, m_reg) || !passes(b))
                    continue;
                // Records are merged by the ids of the three dimensions. For example, (goods 5,
                // department 2, batch 0, 3) and (5, 2, 0, 4) become one total of 7.
                auto same = std::find_if(m_selection.begin(), m_selection.end(), [&](const BalanceRec &s) {
                    return s.goods.id == b.goods.id && s.department.id == b.department.id && s.batch.id == b.batch.id;
                });
                if (same != m_selection.end())
                    same->remaining += b.remaining;
                else
                    m_selection.append(b);
            }
            // Zero totals are dropped only after summing, so 3 and -3 for the same three
            // dimensions leave no record.
            m_selection.erase(std::remove_if(m_selection.begin(), m_selection.end(),
                                             [](const BalanceRec &b) { return b.remaining == 0; }),
                              m_selection.end());
            // This puts the position before the first total, so the first ПолучитьИтог lands on
            // index 0.
            m_pos = -1;
            return Variant(m_selection.isEmpty() ? 0 : 1);
        });
        method(QStringLiteral("ПолучитьИтог"), 0, 0, [this](Args &) {
            if (m_pos + 1 < m_selection.size()) {
                ++m_pos;
                return Variant(1);
            }
            // Past the end, the position is parked at size(). record() then yields null, and every
            // later ПолучитьИтог keeps returning 0.
            m_pos = m_selection.size();
            return Variant(0);
        });
        // With no current total, the remaining amount reads 0 and each dimension reads the empty
        // element of its catalogue.
        method(QStringLiteral("ОстатокТовара"), 0, 0, [this](Args &) { return Variant(record() ? record()->remaining : 0.0); });
        method(QStringLiteral("Товар"), 0, 0, [this](Args &) {
            return dimensionValue(record() ? record()->goods : Ref{}, QStringLiteral("Справочник.Товары"));
        });
        method(QStringLiteral("Отдел"), 0, 0, [this](Args &) {
            return dimensionValue(record() ? record()->department : Ref{}, QStringLiteral("Справочник.Отделы"));
        });
        method(QStringLiteral("Партия"), 0, 0, [this](Args &) {
            return dimensionValue(record() ? record()->batch : Ref{}, QStringLiteral("Справочник.Партии"));
        });
    }

    QString describe() const override { return m_reg; }

private:
    static QString dimension(const QString &name)
    {
        // The folded name is what m_filters is keyed by, and passes() compares its keys against
        // it.
        const QString n = fold(name);
        for (const char *dim : {"Товар", "Отдел", "Партия"})
            if (n == fold(QString::fromUtf8(dim)))
                return n;
        throw OleError(QStringLiteral("Измерение регистра не найдено (%1)").arg(name));
    }

    bool passes(const BalanceRec &b) const
    {
        for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
            // Any key other than Товар or Отдел means Партия, since dimension() admits no other
            // name.
            const Ref &r = it.key() == fold(QStringLiteral("Товар")) ? b.goods
                : it.key() == fold(QStringLiteral("Отдел"))        ? b.department
                                                                    : b.batch;
            if (r.id != it.value())
                return false;
        }
        return true;
    }

    const BalanceRec *record() const
    {
        return m_pos >= 0 && m_pos < m_selection.size() ? &m_selection.at(m_pos) : nullptr;
    }

    Variant dimensionValue(const Ref &ref, const QString &emptyCatalog) const
    {
        // An empty reference keeps its own catalogue when it has one. Otherwise it falls back to
        // the dimension's default catalogue.
        if (ref.id == 0)
            return Variant(elementObject(m_folder, Ref{ref.catalog.isEmpty() ? emptyCatalog : ref.catalog, 0}));
        const ElementRec *e = data()->element(ref.id);
        // The element's stored catalogue is preferred. If no element has that id, the reference is
        // used as it was recorded.
        return Variant(elementObject(m_folder, e ? Ref{e->catalog, e->id} : ref));
    }

    QString m_reg;
    QHash<QString, int> m_filters;
    QList<BalanceRec> m_selection;
    // -1 before the first ПолучитьИтог, size() after the last one.
    int m_pos = -1;
};

} // namespace

ObjectPtr registerObject(const QString &folder, const QString &reg)
{
    return std::make_shared<RegisterObject>(folder, reg);
}

} // namespace onec::detail
