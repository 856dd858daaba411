/*
 * Builds the layers, stacks and containers the tests work on, and drives time for them. Pictures
 * are plain colour fills sized from the frame or canvas, so a stack needs no image files. The
 * clock functions share one pattern: flush the transaction first, then let the event loop deliver
 * what that posted.
 */
#include "stackfixtures.h"

#include <QPainter>

#include <cmath>

namespace stackfixtures {

using foundation::Rect;
using foundation::Size;

QImage solid(int width, int height, QColor color, QImage::Format format) {
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

foundation::Image image(int width, int height, QColor color) {
    return foundation::Image(solid(width, height, color));
}

std::shared_ptr<TestLayer> makeLayer(Rect frame, QColor color) {
    auto l = std::make_shared<TestLayer>();
    l->layerFrame = frame;
    // Fractions are cut off and the result is kept at 1 or more, so a frame 0.5 wide still gets a
    // picture 1 pixel wide.
    l->picture = image(std::max(1, int(frame.width())), std::max(1, int(frame.height())), color);
    return l;
}

std::shared_ptr<TestStack> makeStack(Size canvas, int layers) {
    static const QColor colors[] = {Qt::darkBlue,    Qt::darkGreen,  Qt::darkRed, Qt::darkCyan,
                                    Qt::darkMagenta, Qt::darkYellow, Qt::gray};
    auto s = std::make_shared<TestStack>();
    s->canvas = canvas;
    // The seven colours repeat, so the layer at index 7 is dark blue like the first.
    for (int i = 0; i < layers; ++i)
        s->stackLayers.push_back(
            makeLayer({0, 0, canvas.width, canvas.height}, colors[i % std::size(colors)]));
    // A canvas under one point on either side leaves the flat picture at its default value.
    if (canvas.width >= 1 && canvas.height >= 1)
        s->flat = foundation::DmImage(solid(int(canvas.width), int(canvas.height), Qt::black));
    return s;
}

std::shared_ptr<JrStackedImageContainerLayer>
makeContainer(Rect bounds, std::shared_ptr<JrStackedImageConfiguration> configuration) {
    auto c = JrStackedImageContainerLayer::create();
    compositing::Transaction::begin();
    // Without actions the set-up takes effect directly instead of starting implicit animations
    // that a test would then see.
    compositing::Transaction::setDisableActions(true);
    c->setBounds(bounds);
    c->setPosition(bounds.center());
    c->setConfiguration(configuration ? configuration
                                      : JrStackedImageConfiguration::newStandardConfiguration());
    compositing::Transaction::commit();
    return c;
}

ClockFixture::ClockFixture() : clock_(std::make_shared<compositing::FakeMediaClock>()) {
    compositing::setMediaClock(clock_);
}

ClockFixture::~ClockFixture() {
    // Pending work has to run while the fake clock is still installed.
    settle();
    compositing::setMediaClock(nullptr);
}

void ClockFixture::pump() {
    // Handling an event may post another, hence several passes; the fixed count ends even if
    // events keep posting new ones.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void ClockFixture::settle() {
    compositing::Transaction::flush();
    pump();
}

void ClockFixture::advance(double seconds) {
    // Commits pending changes at the old time, so animations they start begin before the step and
    // not after it.
    compositing::Transaction::flush();
    clock_->advance(seconds);
    pump();
}

bool nearlyEqual(double a, double b, double epsilon) {
    // The tolerance is absolute and inclusive. A NaN on either side gives false.
    return std::abs(a - b) <= epsilon;
}

bool nearlyEqual(const foundation::Transform3D& a, const foundation::Transform3D& b,
                 double epsilon) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!nearlyEqual(a.m[std::size_t(r)][std::size_t(c)],
                             b.m[std::size_t(r)][std::size_t(c)], epsilon))
                return false;
    return true;
}

} // namespace stackfixtures
