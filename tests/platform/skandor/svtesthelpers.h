#pragma once

// Helpers shared by the engine's tests and benchmark: bitmaps of known shapes, a drawable
// that keeps what it is given, and checks on handle counts and errors.

#include "skandor/skandor_inspect.h"
#include "skandor/svframe.h"
#include "skandor/svrenderlayer.h"

#include <QImage>

#include <memory>
#include <vector>

namespace svtest {

// A transparent square bitmap with an opaque disc of the colour (straight RGBA8).
QImage discImage(int size, double centreX, double centreY, double radius, QColor color = Qt::white);
SvBitmap bitmapOf(const QImage& rgba8888);

// Keeps every pass presented to it.
struct CapturingLayer : SvDrawableLayer {
    void presentFrame(std::shared_ptr<const skandor::FramePass> pass) override {
        passes.push_back(std::move(pass));
    }
    std::vector<std::shared_ptr<const skandor::FramePass>> passes;
};

// Keeps the GL drivers loaded so far mapped until the process ends. The X connection
// unloads them when it closes, and the leak checker could then no longer name (and so
// not suppress) what they leave behind.
void keepGlDriversLoaded();

// Counts errors reported from its creation on.
class ErrorWatch {
public:
    ErrorWatch() : start_(SvInspectErrorCount()) {}
    std::uint64_t count() const { return SvInspectErrorCount() - start_; }

private:
    std::uint64_t start_;
};

} // namespace svtest
