#pragma once

// The process-wide service locator. Its shared engine follows the engine's own shared
// engine (SvEngineSetShared): after SvEngineSetShared(E) it reports E, and none once that
// is cleared or E is gone. The services yield the raw handles of the shared engine.

#include "skandor/skandor.h"

#include <memory>

namespace ombrix {

// A view of an engine; it neither owns nor retains the engine.
class Engine {
public:
    explicit Engine(SvEngineRef core) : core_(core) {}
    SvEngineRef coreEngine() const { return core_; }

private:
    SvEngineRef core_;
};

class AssetService {
public:
    explicit AssetService(SvAssetManagerRef raw) : raw_(raw) {}
    SvAssetManagerRef rawHandle() const { return raw_; } // NULL without a shared engine

private:
    SvAssetManagerRef raw_;
};

class RenderManager {
public:
    explicit RenderManager(SvRenderManagerRef raw) : raw_(raw) {}
    SvRenderManagerRef rawHandle() const { return raw_; } // NULL without a shared engine

private:
    SvRenderManagerRef raw_;
};

class RenderService {
public:
    explicit RenderService(SvRenderManagerRef raw) : manager_(raw) {}
    RenderManager renderManager() const { return manager_; }

private:
    RenderManager manager_;
};

class ServiceLocator {
public:
    static ServiceLocator& shared();

    // The shared engine, or none.
    std::shared_ptr<Engine> sharedEngine();
    // Makes the engine (none: no engine) the shared one, at engine level too.
    void setSharedEngine(std::shared_ptr<Engine> engine);

    AssetService assetService();
    RenderService renderService();

private:
    ServiceLocator() = default;
    std::shared_ptr<Engine> engine_;
};

} // namespace ombrix
