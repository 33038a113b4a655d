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
    QMutexLocker lock(&mutex);
    const QString key = folder + QLatin1Char('|') + fold(ref.catalog) + QLatin1Char('|') + QString::number(ref.id);
    // The latest ones stay alive: an upload asks for the same few elements
    // over and over, and making an object costs more than the call.
    static std::shared_ptr<ole::Object> recent[256];
    static int next = 0;
    if (auto existing = objects.value(key).lock())
        return existing;
    if (objects.size() > 4096) {
        for (auto it = objects.begin(); it != objects.end();)
            it = it->expired() ? objects.erase(it) : std::next(it);
    }
    auto obj = std::make_shared<ElementObject>(folder, ref);
    objects.insert(key, obj);
    recent[next] = obj;
    next = (next + 1) % 256;
    return obj;
}

} // namespace onec::detail
