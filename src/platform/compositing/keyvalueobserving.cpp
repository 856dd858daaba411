/*
 * Keeps observers in one list in registration order and delivers a change in two steps: notify()
 * first collects the ids registered for the key, then looks each one up and calls it, so observers
 * may change the list meanwhile.
 */
#include "compositing/keyvalueobserving.h"

#include <algorithm>

namespace compositing {

int KeyValueObservable::addObserver(const QString& key, Observer observer) {
    // Ids count up across all keys of the object, so notify() can look an observer up by id alone
    // and a removed id does not come to mean a later observer.
    const int id = nextId_++;
    observers_.push_back({key, id, std::move(observer)});
    return id;
}

void KeyValueObservable::removeObserver(const QString& key, int id) {
    std::erase_if(observers_, [&](const Registration& r) { return r.id == id && r.key == key; });
}

int KeyValueObservable::observerCount(const QString& key) const {
    return int(std::count_if(observers_.begin(), observers_.end(),
                             [&](const Registration& r) { return r.key == key; }));
}

void KeyValueObservable::notify(const QString& key, const QVariant& newValue) {
    std::vector<int> ids;
    for (const auto& r : observers_)
        if (r.key == key)
            ids.push_back(r.id);
    for (int id : ids) {
        // Looked up again each time: an observer may remove others (or itself).
        const auto it = std::find_if(observers_.begin(), observers_.end(),
                                     [&](const Registration& r) { return r.id == id; });
        if (it == observers_.end())
            continue;
        const Observer observer = it->observer; // the call may change the list
        observer(key, newValue);
    }
}

} // namespace compositing
