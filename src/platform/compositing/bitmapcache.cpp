/*
 * Keeps bitmaps in a list ordered by use, with a hash index of list iterators for lookup by key. A
 * lookup or an insert moves its entry to the front, and eviction takes entries from the back until
 * the byte total fits the limit. List, index and total must change together, so each public method
 * holds the mutex throughout.
 */
#include "compositing/bitmapcache.h"

namespace compositing {

BitmapCache::BitmapCache(std::size_t byteLimit) : limit_(byteLimit) {}

BitmapCache& BitmapCache::shared() {
    static BitmapCache cache;
    return cache;
}

foundation::DmImage BitmapCache::object(const QByteArray& key) {
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end())
        return {};
    // Splicing relinks the node without copying it, so the iterator kept in the index stays valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->bitmap;
}

bool BitmapCache::insert(const QByteArray& key, const foundation::DmImage& bitmap) {
    if (bitmap.isNull())
        return false;
    // At least one byte is charged, so every entry weighs on the limit.
    const std::size_t bytes = std::size_t(std::max<qsizetype>(bitmap.bitmap().sizeInBytes(), 1));
    std::lock_guard lock(mutex_);
    // The old entry goes before the size check, so a bitmap that is too large leaves its key
    // empty, whereas a null one leaves the old entry in place.
    if (const auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->bytes;
        entries_.erase(it->second);
        index_.erase(it);
    }
    if (bytes > limit_)
        return false;
    entries_.push_front(Entry{key, bitmap, bytes});
    index_.emplace(key, entries_.begin());
    bytes_ += bytes;
    // The new entry fits on its own and sits at the front, so eviction stops before reaching it.
    evictLocked();
    return true;
}

void BitmapCache::remove(const QByteArray& key) {
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->bytes;
        entries_.erase(it->second);
        index_.erase(it);
    }
}

void BitmapCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

void BitmapCache::setByteLimit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    limit_ = bytes;
    evictLocked();
}

std::size_t BitmapCache::byteLimit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

std::size_t BitmapCache::byteCount() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t BitmapCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// The caller must hold the mutex, which is not recursive.
void BitmapCache::evictLocked() {
    while (bytes_ > limit_ && !entries_.empty()) {
        const Entry& last = entries_.back();
        bytes_ -= last.bytes;
        // The index entry goes first, because the key is read from the node that pop_back
        // destroys.
        index_.erase(last.key);
        entries_.pop_back();
    }
}

} // namespace compositing
