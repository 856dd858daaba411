#pragma once

// Transactions group layer changes. Explicit ones nest (begin/commit); when a layer
// changes while none is open, an implicit transaction opens and commits when control
// returns to the Qt event loop. Only the outermost commit takes effect: it lays out the
// marked layers, starts the animations added since the outermost begin (begin time 0
// becomes the commit time), marks the changed layers committed and tells the commit
// observers (hosts redraw then).
//
// Settings belong to the innermost transaction that set them and are inherited by the ones
// nested in it: disable-actions (default false), animation duration (default 0.25 s; 0 makes
// changes instant) and timing function (default none: actions use the default ease). A
// change reads them when the property is set, so save-set-restore around a setter works.
//
// Each transaction has at most one completion (setting another replaces it). It runs on the
// main thread, from the event loop, once every animation added after it was set, in that
// transaction or one nested in it, has ended or been removed, and after the outermost
// commit; when there are none, right after that commit. Animation ends are timers in media
// time, so completions run whether or not anything is drawn.

#include "compositing/timingfunction.h"

#include <functional>
#include <optional>

namespace compositing {

class Transaction {
public:
    static void begin();
    // Commits the innermost open transaction. Without an open transaction it does nothing.
    static void commit();
    // Commits the implicit transaction now, if it is the only one open (hosts call it before
    // they draw; tests call it instead of waiting for the event loop).
    static void flush();
    // Open transactions, the implicit one included.
    static int depth();

    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static std::optional<TimingFunction> timingFunction();
    static void setTimingFunction(std::optional<TimingFunction> function);
    static void setCompletionBlock(std::function<void()> completion);

    // Called after every outermost commit with its media time. Returns an id for removal.
    static int addCommitObserver(std::function<void(double commitTime)> observer);
    static void removeCommitObserver(int id);
};

inline constexpr double kDefaultAnimationDuration = 0.25;

} // namespace compositing
