/*
 * Keeps a stack of open transactions and turns what was gathered under them into one commit. Layer
 * changes, layout marks and new animations go into shared lists, opening an implicit frame when
 * the stack is empty. Closing a nested frame just keeps its completion for later; closing the last
 * one runs layout, stamps the commit time, publishes model values, starts end timers, seals
 * completions and calls observers, in that order. A completion group counts its animations:
 * release() lowers the count, and deliver() runs the callback once the group is sealed and the
 * count is zero.
 */
#include "compositing/transaction.h"

#include "compositing/compositinglog.h"
#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/transactionengine_p.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace compositing {

Q_LOGGING_CATEGORY(lcCompositing, "kolvane.compositing")

std::optional<double> ActiveAnimation::begin() const {
    // An explicit begin time wins; 0 stands for the commit time, read through the stamp shared
    // with the transaction.
    if (animation.beginTime != 0)
        return animation.beginTime;
    if (stamp && stamp->resolved)
        return stamp->time;
    return std::nullopt;
}

std::optional<double> ActiveAnimation::progress(double t) const {
    const auto start = begin();
    if (!start || t < *start)
        return animation.fillsBackwards ? std::optional<double>(0.0) : std::nullopt;
    const double d = duration();
    // Written as !(d > 0) so a NaN duration is rejected too. The end is exclusive: with start 10
    // and duration 0.25, t = 10.125 evaluates the curve at 0.5, while t = 10.25 gives none.
    if (!(d > 0) || t >= *start + d)
        return std::nullopt;
    const auto& timing = animation.timingFunction.value_or(TimingFunction::defaultEase());
    return timing.evaluate((t - *start) / d);
}

void ActiveAnimation::release() {
    // The list is emptied first: deliver() can run a callback right here, and a second release()
    // must find nothing left to count down.
    auto groups = std::move(this->groups);
    this->groups.clear();
    auto& engine = TransactionEngine::instance();
    for (auto& g : groups) {
        --g->pending;
        engine.deliver(g);
    }
}

TransactionEngine& TransactionEngine::instance() {
    // Never destroyed: layers released during static destruction still reach it.
    static TransactionEngine* engine = new TransactionEngine;
    return *engine;
}

TransactionEngine::TransactionEngine() = default;

void TransactionEngine::begin(bool implicit) {
    // Nested frames share the outermost stamp, so their begin-time-0 animations start at the same
    // instant.
    if (frames_.empty())
        stamp_ = std::make_shared<CommitStamp>();
    Frame f;
    f.implicit = implicit;
    frames_.push_back(std::move(f));
}

// The reference points into frames_, so don't hold it across a begin or a commit.
TransactionEngine::Frame& TransactionEngine::current() {
    if (frames_.empty()) {
        begin(true);
        scheduleImplicitCommit();
    }
    return frames_.back();
}

void TransactionEngine::scheduleImplicitCommit() {
    if (implicitScheduled_)
        return;
    if (!QCoreApplication::instance()) {
        qCWarning(lcCompositing) << "a layer changed without an application object; call "
                                    "Transaction::flush() to commit";
        return;
    }
    implicitScheduled_ = true;
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            // Cleared before committing, so a change made by a commit observer can schedule
            // another turn.
            implicitScheduled_ = false;
            if (frames_.size() == 1 && frames_.front().implicit)
                commit();
            else if (!frames_.empty())
                qCWarning(lcCompositing)
                    << "an explicit transaction is still open at the end of an event-loop turn";
        },
        Qt::QueuedConnection);
}

void TransactionEngine::commit() {
    if (frames_.empty())
        return;
    if (frames_.size() > 1) {
        // A nested completion waits in toSeal_, since animations of the nested frame get their
        // timers only at the outermost commit.
        if (auto& g = frames_.back().completion)
            toSeal_.push_back(g);
        frames_.pop_back();
        // The implicit transaction's turn may have ended while this one was open (a nested
        // event loop ran inside it); commit it at the next turn instead of never.
        if (frames_.size() == 1 && frames_.front().implicit)
            scheduleImplicitCommit();
        return;
    }
    // Layout runs while the transaction is still open, so what it changes commits with it.
    runLayouts();
    // Taken after layout, which may still set a completion on this frame.
    if (auto& g = frames_.back().completion)
        toSeal_.push_back(g);
    // Popped before the commit work, so changes made by observers open a fresh transaction.
    frames_.pop_back();
    commitOutermost();
}

void TransactionEngine::flush() {
    if (frames_.size() == 1 && frames_.front().implicit)
        commit();
}

void TransactionEngine::runLayouts() {
    // Layout may mark more layers; a tree that keeps marking itself is cut off.
    for (int pass = 0; pass < 64 && !layoutQueue_.empty(); ++pass) {
        std::vector<std::shared_ptr<Layer>> roots;
        for (Layer* l : layoutQueue_) {
            if (!l)
                continue;
            Layer* top = l;
            while (Layer* up = top->parentLink())
                top = up;
            if (auto strong = top->weak_from_this().lock();
                strong && std::find(roots.begin(), roots.end(), strong) == roots.end())
                roots.push_back(std::move(strong));
        }
        // Cleared before the calls, so marks made during layout land in the next pass.
        layoutQueue_.clear();
        for (auto& root : roots)
            root->layoutIfNeeded();
    }
    if (!layoutQueue_.empty()) {
        qCWarning(lcCompositing) << "layout keeps invalidating itself; giving up for this commit";
        layoutQueue_.clear();
    }
}

void TransactionEngine::commitOutermost() {
    auto& clock = mediaClock();
    // One clock reading serves the stamp, the timers and the observers, so they agree on the
    // commit time.
    const double now = clock.now();
    if (stamp_) {
        stamp_->resolved = true;
        stamp_->time = now;
        stamp_.reset();
    }
    auto dirty = std::move(dirty_);
    dirty_.clear();
    for (Layer* l : dirty) {
        if (!l)
            continue;
        l->committed_ = true;
        l->committedModel_ = l->model_;
        l->changes_ = 0;
        l->inDirtyList_ = false;
    }
    auto added = std::move(added_);
    added_.clear();
    auto clockHandle = mediaClockHandle();
    for (auto& a : added) {
        if (!a->layer || a->ended)
            continue;
        // With now = 100, begin time 0 and duration 0.25 the timer is due at 100.25.
        const double end = a->begin().value_or(now) + a->duration();
        // The timer must not keep a removed animation alive; the locked pointer holds it while the
        // layer finishes it.
        std::weak_ptr<ActiveAnimation> weak = a;
        a->clock = clockHandle;
        a->timer = clockHandle->schedule(end, [weak] {
            auto anim = weak.lock();
            if (!anim)
                return;
            anim->timer = 0;
            if (anim->layer)
                anim->layer->finishAnimation(anim.get());
        });
    }
    // Moved out first, because without an application object deliver() runs callbacks inline and
    // they may commit again.
    auto toSeal = std::move(toSeal_);
    toSeal_.clear();
    for (auto& g : toSeal) {
        g->sealed = true;
        deliver(g);
    }
    // A copy, so observers can add or remove observers during the loop.
    const auto observers = observers_;
    for (const auto& [id, fn] : observers)
        fn(now);
}

// The innermost frame with a value decides, so an explicit false overrides an outer true. Reading
// opens no transaction.
bool TransactionEngine::disableActions() const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
        if (it->disableActions)
            return *it->disableActions;
    return false;
}

double TransactionEngine::animationDuration() const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
        if (it->duration)
            return *it->duration;
    return kDefaultAnimationDuration;
}

std::optional<TimingFunction> TransactionEngine::timingFunction() const {
    // timingSet tells a frame set to none from one never set: none in an inner frame hides an
    // outer curve.
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
        if (it->timingSet)
            return it->timing;
    return std::nullopt;
}

void TransactionEngine::setCompletion(std::function<void()> completion) {
    auto& frame = current();
    // Running animations may still hold the old group; the flag stops it from ever firing.
    if (frame.completion)
        frame.completion->abandoned = true;
    frame.completion = nullptr;
    if (!completion)
        return;
    frame.completion = std::make_shared<CompletionGroup>();
    frame.completion->callback = std::move(completion);
}

void TransactionEngine::noteDirty(Layer* layer) {
    current();
    if (layer->inDirtyList_)
        return;
    layer->inDirtyList_ = true;
    dirty_.push_back(layer);
}

void TransactionEngine::noteNeedsLayout(Layer* layer) {
    current();
    if (std::find(layoutQueue_.begin(), layoutQueue_.end(), layer) == layoutQueue_.end())
        layoutQueue_.push_back(layer);
}

void TransactionEngine::forget(Layer* layer) {
    std::replace(dirty_.begin(), dirty_.end(), layer, static_cast<Layer*>(nullptr));
    std::replace(layoutQueue_.begin(), layoutQueue_.end(), layer, static_cast<Layer*>(nullptr));
}

void TransactionEngine::animationAdded(const std::shared_ptr<ActiveAnimation>& animation) {
    current();
    if (animation->animation.beginTime == 0)
        animation->stamp = stamp_;
    // An animation holds back the completion of every open frame: inside two nested frames with
    // completions it raises both counts by one, and release() lowers each again.
    for (auto& f : frames_) {
        if (f.completion && !f.completion->abandoned) {
            ++f.completion->pending;
            animation->groups.push_back(f.completion);
        }
    }
    added_.push_back(animation);
}

void TransactionEngine::deliver(const std::shared_ptr<CompletionGroup>& group) {
    // Called at sealing and at each release, so whichever comes last passes this test.
    if (!group->sealed || group->pending > 0 || group->fired || group->abandoned)
        return;
    group->fired = true;
    auto callback = std::move(group->callback);
    group->callback = nullptr;
    if (!callback)
        return;
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(&context_, std::move(callback), Qt::QueuedConnection);
    else
        callback();
}

int TransactionEngine::addObserver(std::function<void(double)> observer) {
    // Ids count up and are not reused, so a stale id removes nothing.
    const int id = nextObserver_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void TransactionEngine::removeObserver(int id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void Transaction::begin() {
    TransactionEngine::instance().begin();
}
void Transaction::commit() {
    TransactionEngine::instance().commit();
}
void Transaction::flush() {
    TransactionEngine::instance().flush();
}
int Transaction::depth() {
    return TransactionEngine::instance().depth();
}
bool Transaction::disableActions() {
    return TransactionEngine::instance().disableActions();
}
void Transaction::setDisableActions(bool disable) {
    TransactionEngine::instance().current().disableActions = disable;
}
double Transaction::animationDuration() {
    return TransactionEngine::instance().animationDuration();
}
void Transaction::setAnimationDuration(double seconds) {
    // Infinite and NaN durations become 0, as do negative ones: -1 gives 0.
    TransactionEngine::instance().current().duration =
        std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
}
std::optional<TimingFunction> Transaction::timingFunction() {
    return TransactionEngine::instance().timingFunction();
}
void Transaction::setTimingFunction(std::optional<TimingFunction> function) {
    auto& f = TransactionEngine::instance().current();
    f.timingSet = true;
    f.timing = function;
}
void Transaction::setCompletionBlock(std::function<void()> completion) {
    TransactionEngine::instance().setCompletion(std::move(completion));
}
int Transaction::addCommitObserver(std::function<void(double)> observer) {
    return TransactionEngine::instance().addObserver(std::move(observer));
}
void Transaction::removeCommitObserver(int id) {
    TransactionEngine::instance().removeObserver(id);
}

} // namespace compositing
