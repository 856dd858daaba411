#pragma once

// Key-value observation for configuration objects: an object derives from
// KeyValueObservable and calls notify() in each setter; observers register per key and
// are called synchronously, on the setter's thread, with the new value.

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace compositing {

class KeyValueObservable {
public:
    using Observer = std::function<void(const QString& key, const QVariant& newValue)>;

    KeyValueObservable() = default;
    // Observers belong to an object, not to its value: a copy starts without any.
    KeyValueObservable(const KeyValueObservable&) {}
    KeyValueObservable& operator=(const KeyValueObservable&) { return *this; }
    virtual ~KeyValueObservable() = default;

    // Returns an id (never 0) for removeObserver.
    int addObserver(const QString& key, Observer observer);
    // Removes the observer with the id from the key; unknown pairs are ignored.
    void removeObserver(const QString& key, int id);
    int observerCount(const QString& key) const;

protected:
    // Calls every observer of the key registered when the notification starts and not
    // removed before its turn, in registration order.
    void notify(const QString& key, const QVariant& newValue);

private:
    struct Registration {
        QString key;
        int id;
        Observer observer;
    };
    std::vector<Registration> observers_;
    int nextId_ = 1;
};

} // namespace compositing
