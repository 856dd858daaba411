#pragma once

// User-visible texts, looked up by key in the localization table (resources/l10n/en.json,
// compiled in). A key carries the number of arguments its text takes, so a call with the
// wrong number of arguments does not compile; a test checks every declared key against
// the table. Texts use Qt's %1..%n placeholders.

#include <QString>
#include <QStringList>

#include <concepts>

namespace foundation {

template <int N> struct L10nKey {
    const char* name;
    constexpr explicit L10nKey(const char* n) : name(n) {}
};

namespace l10n {

// The text stored under the key; the key itself (and one warning) when it is missing.
QString lookup(const char* key);

// Replaces %1..%n in one pass, so an argument that itself contains "%2" stays as it is.
QString substitute(const QString& pattern, const QStringList& args);

inline QString toArgument(const QString& s) {
    return s;
}
inline QString toArgument(const char* s) {
    return QString::fromUtf8(s);
}
template <std::integral T> QString toArgument(T n) {
    return QString::number(n);
}

} // namespace l10n

inline QString text(L10nKey<0> key) {
    return l10n::lookup(key.name);
}

template <int N, typename... Args> QString format(L10nKey<N> key, const Args&... args) {
    static_assert(sizeof...(Args) == N, "wrong number of arguments for this text");
    return l10n::substitute(l10n::lookup(key.name), QStringList{l10n::toArgument(args)...});
}

} // namespace foundation
