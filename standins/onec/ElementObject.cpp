// The element objects: one per element while any caller holds it.
#include "StandinObject.h"

namespace onec::detail {

namespace {

class ElementObject : public StandinObject {
public:
    ElementObject(const QString &folder, const Ref &ref)
        : StandinObject(folder), m_ref(ref), m_describe(ref.catalog + QLatin1Char(':') + QString::number(ref.id))
    {
        addElementMembers();
    }
    QString describe() const override { return m_describe; }
    bool holdsElements() const override { return true; }
    Ref currentRef() const override { return m_ref; }

protected:
    bool hasAttribute(const QString &name) const override { return catalogAttribute(m_ref.catalog, name); }

private:
    Ref m_ref;
    QString m_describe;
};

} // namespace

ObjectPtr elementObject(const QString &folder, const Ref &ref)
{
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<ole::Object>> objects;
    // The latest ones stay alive, one per slot of their id: an upload asks
    // for the same few elements over and over, and making an object costs
    // more than the call. A slot answers the folder and element as it was
    // asked for, without the key's fold of the catalogue.
    struct Recent {
        QString folder;
        Ref ref;
        std::shared_ptr<ole::Object> object;
    };
    static Recent recent[256];
    QMutexLocker lock(&mutex);
    Recent &slot = recent[uint(ref.id) % std::size(recent)];
    if (slot.object && slot.ref.id == ref.id && slot.ref.catalog == ref.catalog && slot.folder == folder)
        return slot.object;
    const QString key = folder + QLatin1Char('|') + fold(ref.catalog) + QLatin1Char('|') + QString::number(ref.id);
    auto obj = objects.value(key).lock();
    if (!obj) {
        if (objects.size() > 4096) {
            for (auto it = objects.begin(); it != objects.end();)
                it = it->expired() ? objects.erase(it) : std::next(it);
        }
        obj = std::make_shared<ElementObject>(folder, ref);
        objects.insert(key, obj);
    }
    slot = {folder, ref, obj};
    return obj;
}

} // namespace onec::detail
