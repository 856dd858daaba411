#pragma once

// Save-set-restore of transaction settings for the scope of a block: the setting is
// changed on the current transaction and put back as it was read, so changes made in
// between take the temporary value.

#include "compositing/transaction.h"

#include <optional>

namespace quillary {

class ScopedActions {
public:
    explicit ScopedActions(bool disable) : previous_(compositing::Transaction::disableActions()) {
        compositing::Transaction::setDisableActions(disable);
    }
    ~ScopedActions() { compositing::Transaction::setDisableActions(previous_); }
    ScopedActions(const ScopedActions&) = delete;
    ScopedActions& operator=(const ScopedActions&) = delete;

private:
    bool previous_;
};

// Changes made in the scope do not animate.
class ActionsDisabled : public ScopedActions {
public:
    ActionsDisabled() : ScopedActions(true) {}
};

class ScopedAnimationDuration {
public:
    explicit ScopedAnimationDuration(double seconds)
        : previous_(compositing::Transaction::animationDuration()) {
        compositing::Transaction::setAnimationDuration(seconds);
    }
    ~ScopedAnimationDuration() { compositing::Transaction::setAnimationDuration(previous_); }
    ScopedAnimationDuration(const ScopedAnimationDuration&) = delete;
    ScopedAnimationDuration& operator=(const ScopedAnimationDuration&) = delete;

private:
    double previous_;
};

} // namespace quillary
