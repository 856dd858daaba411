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

// A binding to one member of the parent's value. Writing it reads the parent's current
// value, replaces that member and writes the whole value back once, so the other members
// keep what the parent holds at that moment.
template <typename T, typename M> Binding<M> memberBinding(Binding<T> parent, M T::*member) {
    return {[parent, member] { return parent.get().*member; },
            [parent, member](M value) {
                T whole = parent.get();
                whole.*member = std::move(value);
                parent.set(std::move(whole));
            }};
}

} // namespace kolvane
