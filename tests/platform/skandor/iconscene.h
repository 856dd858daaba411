#pragma once

// The spatial icon scene, set up through the engine's interfaces the way the preview host
// and the layer renderer do: a bevelled 96-point background platter and up to two flat,
// textured foreground discs with edge bevel and distance-field shadow, seen by a camera at
// the default view and lit by the studio light. Shared by the GL tests and the benchmark.

#include "skandor/skandor.h"

#include "ombrix/entity.h"

#include <QImage>

#include <memory>
#include <vector>

namespace svtest {

struct IconSceneOptions {
    int textureSize = 1024;
    int foregroundCount = 2;
    double hover = 1.0; // drives depth, bevel and shadow as the icon renderer does
    bool backgroundBevel = true;
    bool transparentClear = true;
};

class IconScene {
public:
    IconScene(SvDrawableLayer* layer, const IconSceneOptions& options = {});
    ~IconScene();
    IconScene(const IconScene&) = delete;
    IconScene& operator=(const IconScene&) = delete;

    // One frame as the host's render callback makes it: settings, workload, execute, commit.
    void renderFrame();
    // Tilt of the icon (degrees about y, then x), as the host sets it.
    void setTiltDegrees(float aboutY, float aboutX);
    void setShadowOpacity(float opacity);
    void setMainLightDirection(SvFloat3 direction);
    void setFillSpecular(float strength);
    void setMainSpecular(float strength);

    SvEngineRef engine() const { return engine_; }
    SvMaterialParameterBlockRef backgroundBlock() const { return blocks_[0]; }

    // Pictures of the layers, straight RGBA8.
    static QImage backgroundImage(int size);
    static QImage foregroundImage(int index, int size);

private:
    void addLayer(int index, const QImage& picture, bool textureSpecular);
    SvEngineRef engine_ = nullptr;
    SvRenderManagerRef rm_ = nullptr;
    SvAssetManagerRef am_ = nullptr;
    SvECSManagerRef ecs_ = nullptr;
    uint32_t layer_ = 0;
    SvSceneRef scene_ = nullptr;
    SvAssetHandleRef emitter_ = nullptr;
    SvEntityRef transformEntity_ = nullptr;
    std::shared_ptr<ombrix::Entity> root_;
    std::vector<std::shared_ptr<ombrix::ModelEntity>> layers_;
    std::vector<SvMaterialParameterBlockRef> blocks_;   // borrowed from the components
    std::vector<SvTextureRef> textures_;                // owned
    std::vector<SvEdgeBevelTexturesRef> bevelTextures_; // owned
    IconSceneOptions options_;
};

} // namespace svtest
