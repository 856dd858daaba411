#pragma once

// A two-way binding: how a control reads the value it shows and writes the value the user
// picks. Controls hold bindings instead of pointers into the state objects, so one control
// serves any property.

#include <functional>

namespace kolvane {

template <typename T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

} // namespace kolvane
