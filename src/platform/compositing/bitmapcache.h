#pragma once

// A byte-bounded cache of bitmaps, safe to use from any thread. A hit returns the very
// bitmap object that was stored (compare with ==). When the bytes stored exceed the limit
// the least recently used entries are evicted, which is how the cache gives way under
// memory pressure; a caller that misses draws the bitmap again.

#include "foundation/image.h"

#include <QByteArray>

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>

namespace compositing {

class BitmapCache {
public:
    explicit BitmapCache(std::size_t byteLimit = kDefaultByteLimit);

    // The process-wide cache.
    static BitmapCache& shared();

    // The bitmap stored under the key, or a null handle.
    foundation::DmImage object(const QByteArray& key);
    // Stores the bitmap (replacing what the key held); a null bitmap or one larger than the
    // whole limit is not stored. Returns whether it was stored.
    bool insert(const QByteArray& key, const foundation::DmImage& bitmap);
    void remove(const QByteArray& key);
    void clear();

    void setByteLimit(std::size_t bytes);
    std::size_t byteLimit() const;
    std::size_t byteCount() const;
    std::size_t count() const;

    static constexpr std::size_t kDefaultByteLimit = 64 * 1024 * 1024;

private:
    struct Entry {
        QByteArray key;
        foundation::DmImage bitmap;
        std::size_t bytes;
    };
    void evictLocked();

    mutable std::mutex mutex_;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<QByteArray, std::list<Entry>::iterator> index_;
    std::size_t limit_;
    std::size_t bytes_ = 0;
};

} // namespace compositing
