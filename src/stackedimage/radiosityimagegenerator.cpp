/*
 * Turns a flattened picture into a glow bitmap plus its size relative to the source. Each request
 * takes the service in force from a mutex-guarded slot, either an installed replacement or the
 * catalog library's operation, and wraps the caller's completion to add the scale. Requests that
 * cannot be served return silently, so callers must not wait for the completion.
 */
#include "stackedimage/radiosityimagegenerator.h"

#include "glintra/catalog.h"

#include <mutex>

namespace quillary {
namespace {

struct ServiceSlot {
    std::mutex mutex;
    // Kept apart from the service so that an installed empty function means "unavailable" instead
    // of falling back to the library.
    bool overridden = false;
    RadiosityService service;
};

ServiceSlot& slot() {
    static ServiceSlot s;
    return s;
}

// The service in force, or an empty function when none can make glow images.
RadiosityService currentService() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    if (s.overridden)
        return s.service;
    // Whether the library offers the operation is asked once per process.
    static const bool available = glintra::GlxNamedLayerStack::respondsToRadiosityImage();
    if (!available)
        return {};
    return [](const foundation::DmImage& image, int displayScale,
              std::function<void(foundation::DmImage)> completion) {
        glintra::GlxNamedLayerStack::radiosityImageWithImage(image, displayScale,
                                                             std::move(completion));
    };
}

} // namespace

void installRadiosityService(RadiosityService service) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.overridden = true;
    s.service = std::move(service);
}

void restoreDefaultRadiosityService() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.overridden = false;
    s.service = nullptr;
}

} // namespace quillary

JrRadiosityImageGenerator& JrRadiosityImageGenerator::sharedInstance() {
    static JrRadiosityImageGenerator generator;
    return generator;
}

void JrRadiosityImageGenerator::imageWithImage(const foundation::DmImage& image,
                                               Completion completion) {
    if (!completion || image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    // This is a copy, called after the lock is released, so a completion may itself install or
    // restore a service without deadlock.
    const auto service = quillary::currentService();
    if (!service)
        return;
    const double sourceWidth = image.width(), sourceHeight = image.height();
    service(
        image, 1,
        [completion = std::move(completion), sourceWidth, sourceHeight](foundation::DmImage glow) {
            // Computed before the glow is moved away; a 50x25 glow of a 200x100 source gives
            // (0.25, 0.25).
            const foundation::Size scale =
                glow.isNull()
                    ? foundation::Size{0, 0}
                    : foundation::Size{glow.width() / sourceWidth, glow.height() / sourceHeight};
            completion(std::move(glow), scale);
        });
}
