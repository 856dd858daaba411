#pragma once

// Building trees in the renderer's tests: a fixture with a fake clock and actions off, and
// transform stages and filled layers. (Reading render lists: renderlistreading.h.)

#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/transaction.h"

#include <QCoreApplication>

#include <memory>

namespace compositing::testing {

// A fake media clock, and a transaction with actions disabled so that trees are built
// without animations unless a test commits it and asks for some. end() commits whatever
// is still open and restores the system clock.
class TreeFixture {
public:
    void begin() {
        clock_ = std::make_shared<FakeMediaClock>();
        setMediaClock(clock_);
        Transaction::begin();
        Transaction::setDisableActions(true);
    }
    void end() {
        while (Transaction::depth() > 0)
            Transaction::commit();
        QCoreApplication::processEvents();
        setMediaClock(nullptr);
        clock_.reset();
    }
    FakeMediaClock& clock() const { return *clock_; }

private:
    std::shared_ptr<FakeMediaClock> clock_;
};

inline std::shared_ptr<TransformLayer> stage(const foundation::Rect& frame) {
    auto l = TransformLayer::create();
    l->setFrame(frame);
    return l;
}

// A plain layer filled with the colour.
inline std::shared_ptr<Layer> solid(const foundation::Rect& frame, const Color& color) {
    auto l = Layer::create();
    l->setFrame(frame);
    l->setBackgroundColor(color);
    return l;
}

} // namespace compositing::testing
