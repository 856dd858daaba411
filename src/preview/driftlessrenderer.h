#pragma once

// The binding of one DriftlessLayer to the engine. A renderer owns three entities for its
// layer (an anchor at the layer's position and depth, the contents with the platter mesh
// and the edge-bevel material, and the coordinate system of the sublayers), the layer's
// textures in the engine, and the subscriptions that carry every change of the layer's
// published values into the engine within the assignment. Binding a tree
// (DriftlessLayer::bindToEntityUsing) makes the renderers from the leaves up; unbinding
// drops them the same way. Main thread only.
//
// Entities of a bound tree: root entity -> root layer's anchor -> its contents -> its
// coordinate system -> each sublayer's anchor, in order -> and so on. Lengths are metres:
// points times DriftlessMetrics::metersPerPoint(); no axis is flipped.

#include "preview/published.h"

#include "foundation/image.h"
#include "ombrix/entity.h"
#include "skandor/skandor.h"

#include <memory>
#include <vector>

namespace kolvane {

class DriftlessLayer;
struct Float2;

namespace driftless {

class Renderer : public std::enable_shared_from_this<Renderer> {
public:
    // Made from the layer and its sublayers' renderers (in sublayer order), with the shared
    // engine's managers as Ombrix reports them now. Every subscription runs once before
    // this returns, except the mesh and texture ones while the layer has no contents.
    static std::shared_ptr<Renderer>
    create(DriftlessLayer& layer, const std::vector<std::shared_ptr<Renderer>>& sublayers);
    // Releases the textures, then cancels the subscriptions, then lets the entities go.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    const std::shared_ptr<ombrix::Entity>& anchorPoint() const { return anchorPoint_; }
    const std::shared_ptr<ombrix::ModelEntity>& contents() const { return contents_; }
    const std::shared_ptr<ombrix::Entity>& coordinateSystem() const { return coordinateSystem_; }
    // Owned by the renderer; none until the layer has a bitmap.
    SvTextureRef baseColorTexture() const { return baseColorTexture_; }
    SvEdgeBevelTexturesRef edgeBevelTextures() const { return edgeBevelTextures_; }
    // The combined distance field of the layer's separated descendants.
    SvTextureRef shadowSDFTexture() const { return shadowSDFTexture_; }

    // Kept until the renderer goes.
    void addSubscription(Subscription subscription);

private:
    Renderer() = default;
    void setUpMaterial(SvMaterialRef& material, SvMaterialParameterBlockRef& block);
    void subscribe(DriftlessLayer& layer);

    // The material work of the subscriptions (driftlessmaterials.cpp).
    struct PlatterGeometry;
    void rebuildPlatterMesh(const PlatterGeometry& geometry);
    static void updateEdgeBevelTextures(const std::weak_ptr<Renderer>& renderer,
                                        const std::weak_ptr<DriftlessLayer>& layer,
                                        const foundation::DmImage& bitmap);
    static void updateShadowSDF(const DriftlessLayer& layer, Renderer& renderer, int width,
                                int height);
    static void addSDFLayers(const DriftlessLayer& layer,
                             SvEdgeBevelCombinedSDFTextureDescriptorRef descriptor);
    void subscribeToMaterialValues(DriftlessLayer& layer);

    std::vector<Subscription> subscriptions_;
    std::shared_ptr<ombrix::Entity> anchorPoint_;
    std::shared_ptr<ombrix::ModelEntity> contents_;
    std::shared_ptr<ombrix::Entity> coordinateSystem_;
    SvTextureRef baseColorTexture_ = nullptr;
    SvEdgeBevelTexturesRef edgeBevelTextures_ = nullptr;
    SvTextureRef shadowSDFTexture_ = nullptr;

    // Read at creation; borrowed.
    SvAssetManagerRef assetManager_ = nullptr;
    SvRenderManagerRef renderManager_ = nullptr;
    SvMeshComponentRef meshComponent_ = nullptr;
    SvMaterialParameterBlockArrayComponentRef blockArray_ = nullptr;
    SvEntityFunctionConstantsComponentRef functionConstants_ = nullptr;
    SvMaterialParameterBlockRef block_ = nullptr; // kept by the block array
};

} // namespace driftless
} // namespace kolvane
