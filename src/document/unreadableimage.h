#pragma once

// An image that opening a file could not read: the document opens without it, and the
// window names each one to the user once. The package reader and the compiled reader both
// report their failures this way.

#include "foundation/hashing.h"

#include <QHash>
#include <QString>

#include <vector>

namespace kolvane {

struct UnreadableImage {
    enum class Reason {
        missing,     // the file names no entry, not even ignoring case
        ambiguous,   // no exact entry, and several that match ignoring case
        tooLarge,    // the entry is larger than an image may be
        damaged,     // the entry's data is damaged
        undecodable, // the bytes are no image this system can decode
    };

    QString layer; // the layer as the document names it
    QString file;  // the image's path inside the opened file
    Reason reason = Reason::missing;

    bool operator==(const UnreadableImage&) const = default;
};

using UnreadableImages = std::vector<UnreadableImage>;

} // namespace kolvane

template <> struct std::hash<kolvane::UnreadableImage> {
    std::size_t operator()(const kolvane::UnreadableImage& u) const noexcept {
        std::size_t seed = qHash(u.layer);
        foundation::hashCombine(seed, qHash(u.file));
        foundation::hashCombine(seed, std::size_t(u.reason));
        return seed;
    }
};
