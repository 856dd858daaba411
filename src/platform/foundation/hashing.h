#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace foundation {

// Mixes one value into a running hash (the boost recipe with a 64-bit constant).
inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Hash of a double that agrees with ==: 0.0 and -0.0 compare equal, so they hash alike.
inline std::size_t hashDouble(double v) {
    if (v == 0.0)
        v = 0.0;
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(v));
}

template <typename... Ts> std::size_t hashDoubles(Ts... values) {
    std::size_t seed = 0;
    (hashCombine(seed, hashDouble(values)), ...);
    return seed;
}

} // namespace foundation
