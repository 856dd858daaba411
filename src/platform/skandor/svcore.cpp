// The handle table, reference counts, error reports and the generic handle calls.

#include "skandor/svobjects.h"

#include <cstdint>
#include <vector>

namespace skandor::detail {

Q_LOGGING_CATEGORY(lcSkandor, "kolvane.skandor")

namespace {

// A handle value: kind in the top 8 bits, the slot's generation in the next 32, the slot
// index in the low 24. A slot whose generation would wrap is retired, so a stale handle
// can never name a later object.
constexpr int kSlotBits = 24;
// The mask is 0xFFFFFF, so slot indexes run from 0 to 16777215.
constexpr std::uint64_t kSlotMask = (std::uint64_t(1) << kSlotBits) - 1;
constexpr std::uint32_t kLastGeneration = 0xFFFFFFFFu;

struct Slot {
    Object* object = nullptr;
    // Generations start at 1 and are retired before they wrap to 0, so even an object in slot 0
    // gets an id that differs from a null handle.
    std::uint32_t generation = 1;
};

struct Table {
    std::vector<Slot> entries;
    // Slots ready for reuse, taken from the back. A retired slot is never put here.
    std::vector<std::uint32_t> freeSlots;
    // Live objects per kind, indexed by the kind's number. Registering and unregistering keep it
    // in step with the entries.
    std::array<std::size_t, SvHandleKindCount> live{};
    SvError lastError = SvErrorNone;
    std::uint64_t errorCount = 0;
};

Table& table() {
    static Table t;
    return t;
}

struct Decoded {
    std::uint32_t kind; // not a Kind: a foreign value may hold any number there
    std::uint32_t generation;
    std::uint32_t slot;
};

// Splits an id without checking it. The cast to 32 bits cuts the kind off the generation:
// 0x0300000002000005 gives kind 3, generation 2, slot 5.
Decoded decode(const void* handle) {
    const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    return {std::uint32_t(id >> 56), std::uint32_t(id >> kSlotBits), std::uint32_t(id & kSlotMask)};
}

// The list macro expands to one case per error. SvErrorCount and numbers outside the enumeration
// both end at the fallback text, so the result is never null.
const char* errorText(SvError e) {
    switch (e) {
#define SV_ERROR_TEXT(name, text)                                                                  \
    case SvError##name:                                                                            \
        return text;
        SV_ERROR_LIST(SV_ERROR_TEXT)
#undef SV_ERROR_TEXT
    case SvErrorCount:
        break;
    }
    return "unknown error";
}

// The object of a handle whatever its kind, or NULL (with a report) when there is none.
Object* find(const void* handle, const char* function) {
    if (!handle) {
        report(SvErrorNullHandle, function);
        return nullptr;
    }
    const Decoded d = decode(handle);
    Table& t = table();
    // The order matters: the index is checked before the entry is read, and the object pointer
    // before its kind. Comparing the kind as well rejects a value whose top bits do not match the
    // object in the slot.
    if (d.slot >= t.entries.size() || !t.entries[d.slot].object ||
        t.entries[d.slot].generation != d.generation ||
        std::uint32_t(t.entries[d.slot].object->kind) != d.kind) {
        report(SvErrorStaleHandle, function);
        return nullptr;
    }
    return t.entries[d.slot].object;
}

} // namespace

// Records the error and logs it. Successful calls do not reset the last error, so a caller that
// wants to know whether one call failed compares the error count before and after it.
void report(SvError error, const char* function, const char* detail) {
    Table& t = table();
    t.lastError = error;
    ++t.errorCount;
    qCWarning(lcSkandor, "%s: %s%s%s", function, errorText(error), detail ? ": " : "",
              detail ? detail : "");
}

// Gives the object a slot and builds its id. A reused slot keeps the generation that
// unregisterObject raised: if slot 5 was freed at generation 1, its next object gets generation 2,
// and the old handle no longer matches.
void registerObject(Object* object) {
    Table& t = table();
    std::uint32_t slot;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        slot = std::uint32_t(t.entries.size());
        Q_ASSERT(slot <= kSlotMask);
        t.entries.push_back({});
    }
    t.entries[slot].object = object;
    object->id = (std::uint64_t(object->kind) << 56) |
                 (std::uint64_t(t.entries[slot].generation) << kSlotBits) | slot;
    ++t.live[object->kind];
}

void unregisterObject(Object* object) {
    Table& t = table();
    const std::uint32_t slot = std::uint32_t(object->id & kSlotMask);
    Q_ASSERT(slot < t.entries.size() && t.entries[slot].object == object);
    t.entries[slot].object = nullptr;
    --t.live[object->kind];
    // The slot stays empty and off the free list, so lookups of its old handles fail on the null
    // object.
    if (t.entries[slot].generation == kLastGeneration)
        return; // retired for good
    ++t.entries[slot].generation;
    t.freeSlots.push_back(slot);
}

// Adds the expected kind to the checks of find. A dead or foreign handle is reported as stale, a
// live one of another kind as wrong kind, so each failure makes one report.
Object* lookup(const void* handle, Kind kind, const char* function) {
    Object* o = find(handle, function);
    if (o && o->kind != kind) {
        report(SvErrorWrongKind, function);
        return nullptr;
    }
    return o;
}

void retain(Object* o) {
    Q_ASSERT(o->counted);
    ++o->refs;
}

// Drops one reference and destroys the object with the last one. The pointer must not be used
// afterwards unless the caller holds another reference.
void release(Object* o) {
    Q_ASSERT(o->counted && o->refs > 0);
    if (--o->refs > 0)
        return;
    // Stale first, so that whatever the destructor releases cannot reach this object.
    unregisterObject(o);
    delete o;
}

// Destroys an object that has a single owner, whatever its count says; the engine ends its four
// services this way.
void destroyOwned(Object* o) {
    if (!o)
        return;
    unregisterObject(o);
    delete o;
}

} // namespace skandor::detail

using namespace skandor::detail;

extern "C" {

void SvRelease(const void* handle) {
    if (!handle)
        return;
    Object* o = find(handle, __func__);
    if (!o)
        return;
    // Objects that are not counted live as long as their owner, so a caller can neither retain nor
    // release them.
    if (!o->counted) {
        report(SvErrorNotBorrowable, __func__);
        return;
    }
    release(o);
}

// Hands back the same handle, so the call can stand inside an expression; NULL means that no
// reference was taken.
const void* SvRetain(const void* handle) {
    if (!handle)
        return nullptr;
    Object* o = find(handle, __func__);
    if (!o)
        return nullptr;
    if (!o->counted) {
        report(SvErrorNotBorrowable, __func__);
        return nullptr;
    }
    retain(o);
    return handle;
}

SvError SvInspectLastError(void) {
    return table().lastError;
}
uint64_t SvInspectErrorCount(void) {
    return table().errorCount;
}
const char* SvInspectErrorText(SvError error) {
    return errorText(error);
}

size_t SvInspectLiveHandleCount(SvHandleKind kind) {
    const Table& t = table();
    // Kind 0 stands for all kinds together.
    if (kind == 0) {
        std::size_t n = 0;
        for (std::size_t c : t.live)
            n += c;
        return n;
    }
    if (kind < 0 || kind >= SvHandleKindCount)
        return 0;
    return t.live[kind];
}

// Repeats the checks of find but reports nothing, so a handle can be probed without changing the
// last error or the count.
uint32_t SvInspectRetainCount(const void* handle) {
    if (!handle)
        return 0;
    const Decoded d = decode(handle);
    const Table& t = table();
    if (d.slot >= t.entries.size() || !t.entries[d.slot].object ||
        t.entries[d.slot].generation != d.generation ||
        std::uint32_t(t.entries[d.slot].object->kind) != d.kind)
        return 0;
    return t.entries[d.slot].object->refs;
}

bool SvInspectHandleIsAlive(const void* handle) {
    return SvInspectRetainCount(handle) > 0;
}

} // extern "C"
