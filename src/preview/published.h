#pragma once

// Published values for the 3D layer objects: a property that announces every assignment to
// its subscribers, synchronously and before the stored value changes (also when the value
// equals the old one), and hands a new subscriber the current value at once. Subscribers
// work with the value handed to them; reading the property back during an announcement
// gives the old value. Streams of values can be mapped, filtered of empty results,
// de-duplicated, combined with other streams and bound to another property. Main thread
// only; nothing is locked.
//
//   Published<double> depth{0};
//   Subscription s = depth.publisher().removeDuplicates().sink([](double d) { ... });
//   other.bind(depth.publisher().map([](double d) { return d * 2; }));
//
// A Subscription cancels when it is destroyed; a binding lives as long as its target
// property. Neither keeps its source alive: a subscription to a property that is gone
// receives nothing more.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kolvane {

// A cancellable subscription; move-only. Cancelling (or destroying) it stops its deliveries
// at once, also in the middle of an announcement.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { cancel(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel() {
        if (auto c = std::exchange(cancel_, {}))
            c();
    }
    bool isActive() const { return bool(cancel_); }

    // One subscription that cancels all of them.
    static Subscription all(std::vector<Subscription> parts) {
        auto held = std::make_shared<std::vector<Subscription>>(std::move(parts));
        return Subscription([held] { held->clear(); });
    }

private:
    std::function<void()> cancel_;
};

template <typename T> using Sink = std::function<void(const T&)>;

template <typename T> class Publisher;

namespace detail {
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
} // namespace detail

// A stream of values: whoever sinks it receives its values until the subscription goes.
template <typename T> class Publisher {
public:
    using Value = T;
    using SubscribeFunction = std::function<Subscription(Sink<T>)>;

    explicit Publisher(SubscribeFunction subscribe) : subscribe_(std::move(subscribe)) {}

    [[nodiscard]] Subscription sink(Sink<T> receive) const {
        return subscribe_(std::move(receive));
    }

    // Each value transformed.
    template <typename F> auto map(F transform) const {
        using U = std::decay_t<std::invoke_result_t<F, const T&>>;
        return Publisher<U>([source = *this, transform](Sink<U> down) {
            return source.sink([transform, down](const T& v) { down(transform(v)); });
        });
    }

    // Each value transformed into an optional; empty results are dropped.
    template <typename F> auto compactMap(F transform) const {
        using O = std::decay_t<std::invoke_result_t<F, const T&>>;
        static_assert(detail::IsOptional<O>::value, "compactMap needs an optional result");
        using U = typename O::value_type;
        return Publisher<U>([source = *this, transform](Sink<U> down) {
            return source.sink([transform, down](const T& v) {
                if (auto u = transform(v))
                    down(*u);
            });
        });
    }

    // Drops a value that the predicate finds equal to the previous one delivered to the
    // same subscriber.
    template <typename Equal = std::equal_to<T>>
    Publisher<T> removeDuplicates(Equal equal = Equal()) const {
        return Publisher<T>([source = *this, equal](Sink<T> down) {
            auto last = std::make_shared<std::optional<T>>();
            return source.sink([last, equal, down](const T& v) {
                if (*last && equal(**last, v))
                    return;
                *last = v;
                down(v);
            });
        });
    }

private:
    SubscribeFunction subscribe_;
};

// The latest value of every stream, as a tuple, whenever any of them announces, once each
// of them has announced at least once.
template <typename... Ts> Publisher<std::tuple<Ts...>> combineLatest(Publisher<Ts>... sources) {
    using Tuple = std::tuple<Ts...>;
    return Publisher<Tuple>([sources...](Sink<Tuple> down) {
        struct State {
            std::tuple<std::optional<Ts>...> latest;
        };
        auto state = std::make_shared<State>();
        auto complete = [state] {
            return std::apply([](const auto&... slot) { return (slot.has_value() && ...); },
                              state->latest);
        };
        auto deliver = [state, down] {
            down(std::apply([](const auto&... slot) { return Tuple(*slot...); }, state->latest));
        };
        std::vector<Subscription> parts;
        parts.reserve(sizeof...(Ts));
        auto subscribeAll = [&]<std::size_t... I>(std::index_sequence<I...>) {
            (parts.push_back(
                 std::get<I>(std::tie(sources...)).sink([state, complete, deliver](const auto& v) {
                     std::get<I>(state->latest) = v;
                     if (complete())
                         deliver();
                 })),
             ...);
        };
        subscribeAll(std::index_sequence_for<Ts...>{});
        return Subscription::all(std::move(parts));
    });
}

// A published property. Not copyable: it belongs to its owner object.
template <typename T> class Published {
public:
    Published() : state_(std::make_shared<State>()) {}
    explicit Published(T initial) : state_(std::make_shared<State>()) {
        state_->value = std::move(initial);
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return state_->value; }
    // Announces the value to every subscriber, then stores it.
    void set(T value) { State::assign(state_, std::move(value)); }

    // The property's announcements; a subscriber receives the current value at once.
    Publisher<T> publisher() const {
        return Publisher<T>([weak = std::weak_ptr<State>(state_)](Sink<T> receive) {
            const auto state = weak.lock();
            if (!state)
                return Subscription();
            auto entry = std::make_shared<Entry>(Entry{std::move(receive), true});
            const std::uint64_t id = state->nextId++;
            state->sinks.emplace_back(id, entry);
            Subscription subscription([weak, id, entry] {
                entry->active = false;
                if (const auto s = weak.lock())
                    std::erase_if(s->sinks, [id](const auto& e) { return e.first == id; });
            });
            // The entry may be cancelled by its own first delivery; the subscription is
            // then inactive on return.
            const T current = state->value;
            entry->receive(current);
            return subscription;
        });
    }

    // Assigns every value of the stream through set(), for as long as this property lives.
    void bind(const Publisher<T>& source) {
        state_->bindings.push_back(source.sink([weak = std::weak_ptr<State>(state_)](const T& v) {
            if (const auto s = weak.lock())
                State::assign(s, v);
        }));
    }

    std::size_t subscriberCount() const { return state_->sinks.size(); }

private:
    struct Entry {
        Sink<T> receive;
        bool active;
    };
    struct State {
        T value{};
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Entry>>> sinks;
        std::uint64_t nextId = 0;
        // Bindings into this property: cancelled with it. Declared last so that they go
        // first, while the rest of the state is still whole.
        std::vector<Subscription> bindings;

        static void assign(const std::shared_ptr<State>& self, T value) {
            // A subscriber may subscribe or cancel while it is called: walk a copy, and
            // skip entries cancelled meanwhile.
            const auto sinks = self->sinks;
            for (const auto& [id, entry] : sinks)
                if (entry->active)
                    entry->receive(value);
            self->value = std::move(value);
        }
    };
    std::shared_ptr<State> state_;
};

} // namespace kolvane
