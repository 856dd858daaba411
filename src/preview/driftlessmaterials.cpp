// How a renderer draws its layer: the edge-bevel material with its parameter block and
// flags, the platter mesh, the base-colour and edge-bevel textures made from the layer's
// bitmap, and the combined distance field of the shapes that its separated descendants
// cast onto it. Subscriptions 1 to 12 of the renderer keep them current; equal values are
// skipped, so a hover step rebuilds nothing but sets block values.

#include "preview/driftlessrenderer.h"

#include "preview/driftlesslayer.h"
#include "preview/previewlog.h"

#include "skandor/svdmimage.h"

#include <cmath>

namespace kolvane::driftless {

namespace {

template <typename T> T component(const ombrix::Entity& entity, SvComponentClass c) {
    return reinterpret_cast<T>(SvEntityGetOrAddComponentByClass(entity.coreEntity(), c));
}

SvFloat3 unit(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l, 0};
}

// Releases the handle held in the slot and puts the new one there.
template <typename H> void replace(H& slot, H handle) {
    SvRelease(std::exchange(slot, handle));
}

constexpr float kBackBevel = 0;
constexpr std::uint32_t kBevelSegmentCount = 4;
constexpr SvAffineTransform2D kIdentity{1, 0, 0, 1, 0, 0};

} // namespace

struct Renderer::PlatterGeometry {
    Rect bounds;
    double cornerRadius = 0;
    double frontBevel = 0;
    double flatDepth = 0;
    std::uint16_t segmentCount = 0;
    bool operator==(const PlatterGeometry&) const = default;
};

void Renderer::setUpMaterial(SvMaterialRef& material, SvMaterialParameterBlockRef& block) {
    material = SvAssetManagerLoadEdgeBevelMaterialSync(assetManager_);
    meshComponent_ = component<SvMeshComponentRef>(*contents_, SvComponentClassMesh);
    if (material)
        SvMeshComponentAddMaterial(meshComponent_, material);
    else
        qCWarning(lcPreview, "the engine gave no edge-bevel material");
    block = material
                ? SvRenderManagerMaterialParameterBlockCreateWithAsset(renderManager_, material)
                : nullptr;
    blockArray_ = component<SvMaterialParameterBlockArrayComponentRef>(
        *contents_, SvComponentClassMaterialParameterBlockArray);
    SvMaterialParameterBlockArrayComponentResize(blockArray_, 1);
    if (block) {
        SvMaterialParameterBlockArrayComponentSetBlockAtIndex(blockArray_, 0, block);
        SvMaterialParameterBlockSetEdgeBevelMainLightDirection(block, unit(1, -1, 0.5f));
        SvMaterialParameterBlockSetEdgeBevelFillLightDirection(block, unit(-1, 1, 0.5f));
    }
    block_ = block;
    functionConstants_ = component<SvEntityFunctionConstantsComponentRef>(
        *contents_, SvComponentClassEntityFunctionConstants);
}

void Renderer::subscribeToMaterialValues(DriftlessLayer& layer) {
    const auto& options = *layer.separatedOptions();
    const auto& platter = *options.platter;
    const auto& receiver = *layer.shadowReceiver();
    SvMaterialParameterBlockRef block = block_;
    SvEntityFunctionConstantsComponentRef flags = functionConstants_;

    // 1: the platter mesh, once the layer has contents (the image itself is not used).
    addSubscription(
        combineLatest(layer.contents.publisher().compactMap([](const Image& i) {
            return i ? std::optional<bool>(true) : std::nullopt;
        }),
                      layer.bounds.publisher(), layer.cornerRadius.publisher(),
                      layer.effectiveFrontBevelAndFlatDepth().publisher(),
                      options.geometry->majorSegmentCount.publisher())
            .map([](const std::tuple<bool, Rect, double, BevelAndDepth, std::uint16_t>& t) {
                const auto& [hasContents, b, radius, depth, segments] = t;
                return PlatterGeometry{b, radius, depth.frontBevel, depth.flatDepth, segments};
            })
            .removeDuplicates()
            .sink([this](const PlatterGeometry& g) { rebuildPlatterMesh(g); }));

    // 2: the textures of a new bitmap.
    addSubscription(layer.contentsImage()
                        .publisher()
                        .compactMap([](const DmImage& b) {
                            return b ? std::optional<DmImage>(b) : std::nullopt;
                        })
                        .removeDuplicates()
                        .sink([renderer = weak_from_this(),
                               weakLayer = layer.weak_from_this()](const DmImage& bitmap) {
                            updateEdgeBevelTextures(renderer, weakLayer, bitmap);
                        }));

    // 3: the specular mode; the other flag is left as it is.
    addSubscription(layer.textureBasedSpecularEnabled.publisher().removeDuplicates().sink(
        [flags](bool textureBased) {
            if (textureBased)
                SvEntityFunctionConstantsComponentSetEdgeBevelTextureBasedSpecularEnabled(flags,
                                                                                          true);
            else
                SvEntityFunctionConstantsComponentSetEdgeBevelMeshBasedSpecularEnabled(flags, true);
        }));

    // 4 to 7: the specular values.
    using Setter = void (*)(SvMaterialParameterBlockRef, float);
    const std::pair<const Published<double>*, Setter> speculars[] = {
        {&platter.mainSpecularStrength, SvMaterialParameterBlockSetEdgeBevelMainSpecularStrength},
        {&platter.mainSpecularExponent, SvMaterialParameterBlockSetEdgeBevelMainSpecularExponent},
        {&platter.fillSpecularStrength, SvMaterialParameterBlockSetEdgeBevelFillSpecularStrength},
        {&platter.fillSpecularExponent, SvMaterialParameterBlockSetEdgeBevelFillSpecularExponent},
    };
    for (const auto& [value, setter] : speculars)
        addSubscription(value->publisher().removeDuplicates().sink([block, setter](double v) {
            if (block)
                setter(block, float(v));
        }));

    // 8: the bevel, in pixels of the icon canvas, scaled by the x texel scale alone.
    addSubscription(
        combineLatest(options.edgeBevel->bevelSize.publisher(), layer.texelsPerPixel().publisher())
            .removeDuplicates()
            .sink([block](const std::tuple<double, Float2>& t) {
                if (block)
                    SvMaterialParameterBlockSetEdgeBevelSizeInTextureSpace(
                        block, float(std::get<0>(t)) * std::get<1>(t).x);
            }));

    // 9 to 11: the shadow this layer receives.
    addSubscription(receiver.shadowEnabled.publisher().removeDuplicates().sink([flags](bool on) {
        SvEntityFunctionConstantsComponentSetEdgeBevelSDFTextureBasedShadowEnabled(flags, on);
    }));
    addSubscription(
        combineLatest(receiver.shadowRadius.publisher(), layer.texelsPerPixel().publisher())
            .removeDuplicates()
            .sink([block](const std::tuple<double, Float2>& t) {
                if (block)
                    SvMaterialParameterBlockSetEdgeBevelShadowRadiusInTextureSpace(
                        block, float(std::get<0>(t)) * std::get<1>(t).x);
            }));
    addSubscription(receiver.shadowOpacity.publisher().removeDuplicates().sink([block](double v) {
        if (block)
            SvMaterialParameterBlockSetEdgeBevelShadowOpacity(block, float(v));
    }));

    // 12: the shadow offsets, per axis, with the contents size.
    addSubscription(combineLatest(layer.shadowOffsetInTexels().publisher(),
                                  layer.contentsSizeInTexels().publisher())
                        .removeDuplicates()
                        .sink([block](const std::tuple<Float2, Float2>& t) {
                            const auto& [offset, size] = t;
                            if (block)
                                SvMaterialParameterBlockSetEdgeBevelShadowOffsetsInTextureSpace(
                                    block, {size.x, size.y}, {offset.x, offset.y});
                        }));
}

// A mesh the engine refuses (a platter without area) leaves the previous one in place.
void Renderer::rebuildPlatterMesh(const PlatterGeometry& g) {
    SvPlatterMeshDescriptorRef d = SvPlatterMeshDescriptorCreate();
    SvPlatterMeshDescriptorSetWidth(d, float(g.bounds.width()));
    SvPlatterMeshDescriptorSetHeight(d, float(g.bounds.height()));
    SvPlatterMeshDescriptorSetCornerRadius(d, float(g.cornerRadius));
    SvPlatterMeshDescriptorSetFrontBevel(d, float(g.frontBevel));
    SvPlatterMeshDescriptorSetFlatDepth(d, float(g.flatDepth));
    SvPlatterMeshDescriptorSetBackBevel(d, kBackBevel);
    SvPlatterMeshDescriptorSetMetersPerPoint(d, float(DriftlessMetrics::metersPerPoint()));
    SvPlatterMeshDescriptorSetCornerRadiusSegmentCount(d, g.segmentCount);
    SvPlatterMeshDescriptorSetBevelSegmentCount(d, kBevelSegmentCount);
    SvMeshRef mesh = SvAssetManagerCreatePlatterMesh(assetManager_, d);
    if (mesh)
        SvMeshComponentSetMesh(meshComponent_, mesh);
    else
        qCWarning(lcPreview, "no platter mesh for %g x %g points; the previous one stays",
                  g.bounds.width(), g.bounds.height());
    SvRelease(mesh);
    SvRelease(d);
}

// Textures the engine cannot make (a bitmap beyond its size limit) leave the previous ones
// in place; nothing missing is handed on.
void Renderer::updateEdgeBevelTextures(const std::weak_ptr<Renderer>& weakRenderer,
                                       const std::weak_ptr<DriftlessLayer>& weakLayer,
                                       const DmImage& bitmap) {
    const auto renderer = weakRenderer.lock();
    const auto layer = weakLayer.lock();
    if (!renderer || !layer)
        return;
    Renderer& r = *renderer;
    const QByteArray label = layer->name.value_or(QString()).toUtf8();
    SvTextureRef base = SvEdgeBevelCreateBaseColorTextureFromDmImage(
        r.assetManager_, r.renderManager_, bitmap, label.constData(), 0);
    SvEdgeBevelTexturesRef set =
        SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(r.assetManager_, r.renderManager_, bitmap, 0);
    if (!base || !set) {
        qCWarning(lcPreview, "no textures for a %d x %d bitmap; the previous ones stay",
                  bitmap.width(), bitmap.height());
        SvRelease(base);
        SvRelease(set);
        return;
    }
    replace(r.baseColorTexture_, base);
    replace(r.edgeBevelTextures_, set);
    if (r.block_) {
        SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(r.block_, base);
        SvMaterialParameterBlockSetEdgeBevelTextures(r.block_, set);
    }
    updateShadowSDF(*layer, r, bitmap.width(), bitmap.height());
    // Every ancestor's shadow includes this layer's shape.
    for (auto a = layer->superlayer(); a; a = a->superlayer()) {
        const DmImage& own = a->contentsImage().get();
        if (a->currentRenderer() && own)
            updateShadowSDF(*a, *a->currentRenderer(), own.width(), own.height());
    }
}

void Renderer::updateShadowSDF(const DriftlessLayer& layer, Renderer& renderer, int width,
                               int height) {
    SvEdgeBevelCombinedSDFTextureDescriptorRef d = SvEdgeBevelCombinedSDFTextureDescriptorCreate();
    SvEdgeBevelCombinedSDFTextureDescriptorSetSize(d, width, height);
    addSDFLayers(layer, d);
    SvTextureRef combined = SvAssetManagerCreateCombinedSDFTexture(renderer.assetManager_, d,
                                                                   renderer.renderManager_, 0);
    if (combined) {
        replace(renderer.shadowSDFTexture_, combined);
        if (SvMaterialParameterBlockRef block =
                SvMaterialParameterBlockArrayComponentGetBlockAtIndex(renderer.blockArray_, 0))
            SvMaterialParameterBlockSetEdgeBevelShadowSDFTexture(block, combined);
    } else {
        qCWarning(lcPreview, "no combined distance field of %d x %d; the previous one stays", width,
                  height);
    }
    SvRelease(d);
}

// Depth first, in tree order, all at the same place and scale: where the shadow falls is
// set by the shadow offsets, not by the sublayers' positions. A sublayer without textures
// is skipped with everything below it.
void Renderer::addSDFLayers(const DriftlessLayer& layer,
                            SvEdgeBevelCombinedSDFTextureDescriptorRef descriptor) {
    for (const auto& sub : layer.sublayers()) {
        const auto& r = sub->currentRenderer();
        if (!r || !r->edgeBevelTextures_)
            continue;
        if (SvTextureRef field = SvEdgeBevelTexturesGetSDFTexture(r->edgeBevelTextures_))
            SvEdgeBevelCombinedSDFTextureDescriptorAddSDFLayer(descriptor, field, kIdentity);
        addSDFLayers(*sub, descriptor);
    }
}

} // namespace kolvane::driftless
