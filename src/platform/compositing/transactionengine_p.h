#pragma once

// The transaction engine behind Transaction and the layers' animations (internal).

#include "compositing/animation.h"
#include "compositing/layerproperties.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace compositing {

class Layer;
class MediaClock;

struct CompletionGroup {
    std::function<void()> callback;
    int pending = 0;
    bool sealed = false;    // its outermost transaction has committed
    bool abandoned = false; // replaced by a later completion of the same transaction
    bool fired = false;
};

// The media time at which one outermost transaction committed.
struct CommitStamp {
    bool resolved = false;
    double time = 0;
};

// An animation attached to a layer.
struct ActiveAnimation {
    QString key;
    BasicAnimation animation; // duration and timing function resolved
    LayerKey layerKey = LayerKey::count;
    std::shared_ptr<CommitStamp> stamp; // for begin time 0
    Layer* layer = nullptr;             // null once detached
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    std::weak_ptr<MediaClock> clock;
    std::uint64_t timer = 0;
    bool ended = false;

    // None while its transaction has not committed.
    std::optional<double> begin() const;
    double duration() const { return animation.duration.value_or(0); }
    // The eased progress at time t, or none when the animation shows nothing then.
    std::optional<double> progress(double t) const;
    // Tells the completion groups that it is over (once).
    void release();
};

class TransactionEngine {
public:
    static TransactionEngine& instance();

    struct Frame {
        bool implicit = false;
        std::optional<bool> disableActions;
        std::optional<double> duration;
        bool timingSet = false;
        std::optional<TimingFunction> timing;
        std::shared_ptr<CompletionGroup> completion;
    };

    void begin(bool implicit = false);
    void commit();
    void flush();
    int depth() const { return int(frames_.size()); }
    // The innermost frame, opening the implicit transaction when none is open.
    Frame& current();

    bool disableActions() const;
    double animationDuration() const;
    std::optional<TimingFunction> timingFunction() const;
    void setCompletion(std::function<void()> completion);

    void noteDirty(Layer* layer);
    void noteNeedsLayout(Layer* layer);
    void forget(Layer* layer);
    void animationAdded(const std::shared_ptr<ActiveAnimation>& animation);
    void deliver(const std::shared_ptr<CompletionGroup>& group);

    int addObserver(std::function<void(double)> observer);
    void removeObserver(int id);

private:
    TransactionEngine();
    void commitOutermost();
    void runLayouts();
    void scheduleImplicitCommit();

    std::vector<Frame> frames_;
    std::shared_ptr<CommitStamp> stamp_;
    std::vector<Layer*> dirty_;
    std::vector<Layer*> layoutQueue_;
    std::vector<std::shared_ptr<ActiveAnimation>> added_;
    std::vector<std::shared_ptr<CompletionGroup>> toSeal_;
    std::vector<std::pair<int, std::function<void(double)>>> observers_;
    int nextObserver_ = 1;
    bool implicitScheduled_ = false;
    QObject context_;
};

} // namespace compositing
