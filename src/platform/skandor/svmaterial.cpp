// The edge-bevel material, parameter blocks, mesh and material components, function
// constants, the image-based light component, and the mesh and texture factories.

#include "skandor/svobjects.h"

#include <QFloat16>

#include <cmath>
#include <cstring>
#include <limits>

using namespace skandor;
using namespace skandor::detail;

namespace {

// Resolves the handle as a Component first, then compares its class tag, so a live component of
// another class is reported and yields null. The cast is unchecked: the caller must pass the cls
// that belongs to T, or the pointer is used as the wrong type.
template <typename T> T* component(const void* handle, SvComponentClass cls, const char* function) {
    auto* c = lookupAs<Component>(handle, function);
    if (c && c->componentClass != cls) {
        report(SvErrorWrongKind, function, "component of another class");
        return nullptr;
    }
    // A failed lookup also arrives here, and casting null gives null, so callers test a single
    // result.
    return static_cast<T*>(c);
}

ParameterBlock* block(SvMaterialParameterBlockRef b, const char* function) {
    return lookupAs<ParameterBlock>(b, function);
}

// Accepts a float unless it is NaN or infinite, and reports the refusal under the caller's name.
// Callers with several values pass their sum: one NaN or infinity makes the sum non-finite, and
// opposite infinities add up to NaN, so one call covers them all.
bool finite(float v, const char* function) {
    if (std::isfinite(v))
        return true;
    report(SvErrorInvalidArgument, function, "not a finite number");
    return false;
}

// Stores a value that differs from the one held, and tells the engines that draw it.
template <typename Owner, typename T> void store(const Owner* owner, T& slot, T value) {
    // Setting the same value again sends no change notice. NaN equals nothing, itself included,
    // and would get past this test on each call, so float callers run finite() first. The owner is
    // what gets notified: the block for block values, the entity for component values.
    if (slot == value)
        return;
    slot = std::move(value);
    changed(owner);
}

// Sets a float of the block's values when the block is live and the value finite.
#define SET_BLOCK_VALUE(b, field, v)                                                               \
    do {                                                                                           \
        if (auto* pb = block(b, __func__); pb && finite(v, __func__))                              \
            store(pb, pb->values.field, v);                                                        \
    } while (0)

// Writes one length chosen by a member pointer, so the seven public setters share the lookup and
// the finiteness check. Sign is not judged here: a corner radius of -1 is stored, and
// SvAssetManagerCreatePlatterMesh refuses it later. No change notice is sent, since the descriptor
// is read when a mesh is created.
bool setPlatterLength(SvPlatterMeshDescriptorRef d, float PlatterMeshDescriptor::*field, float v,
                      const char* function) {
    auto* desc = lookupAs<PlatterMeshDescriptor>(d, function);
    if (!desc || !finite(v, function))
        return false;
    desc->*field = v;
    return true;
}

// Validates the inputs shared by the texture factories.
bool textureInputs(SvAssetManagerRef am, SvRenderManagerRef rm, const SvBitmap* bitmap,
                   uint32_t options, const char* function) {
    // The managers are only checked for being live; the factories build their texture data from
    // the bitmap alone.
    if (!lookupAs<AssetManager>(am, function) || !lookupAs<RenderManager>(rm, function))
        return false;
    if (options != 0) {
        report(SvErrorInvalidArgument, function, "options must be 0");
        return false;
    }
    return checkBitmap(bitmap, function);
}

} // namespace

namespace skandor::detail {

// Gives back the manager's own reference to the cached material. Handles from
// SvAssetManagerLoadEdgeBevelMaterialSync carry a reference each, so a material still held by a
// caller outlives the manager.
AssetManager::~AssetManager() {
    if (edgeBevelMaterial)
        release(edgeBevelMaterial);
}

// Checks run from cheap to dependent: pointers, then size, then row length, then format. The first
// failure is reported and ends the test, so a bitmap with several faults gives one report.
bool checkBitmap(const SvBitmap* bitmap, const char* function) {
    if (!bitmap || !bitmap->pixels) {
        report(SvErrorInvalidArgument, function, "no bitmap");
        return false;
    }
    if (bitmap->width < 1 || bitmap->height < 1 || bitmap->width > SV_MAX_TEXTURE_SIZE ||
        bitmap->height > SV_MAX_TEXTURE_SIZE) {
        report(SvErrorImageTooLarge, function, "bitmap size outside 1 to SV_MAX_TEXTURE_SIZE");
        return false;
    }
    // The size test above has already bounded width, so the product stays small. A bitmap 100
    // pixels wide needs at least 400 bytes a row; longer, padded rows pass.
    if (bitmap->bytesPerRow < bitmap->width * 4) {
        report(SvErrorInvalidArgument, function, "rows shorter than four bytes a pixel");
        return false;
    }
    // Leaving out a default case lets an unlisted value fall through to the report below. A new
    // format must be added here before the factories accept it.
    switch (bitmap->format) { // a plain integer: callers may pass anything
    case SvPixelFormatRGBA8Premultiplied:
    case SvPixelFormatBGRA8Premultiplied:
    case SvPixelFormatRGBA8:
    case SvPixelFormatBGRA8:
        return true;
    }
    report(SvErrorInvalidArgument, function, "unknown pixel format");
    return false;
}

} // namespace skandor::detail

extern "C" {

/* ---- Material and blocks ---- */

SvMaterialRef SvAssetManagerLoadEdgeBevelMaterialSync(SvAssetManagerRef am) {
    // Creates the material on the first call and hands out the same one afterwards, so the blocks
    // and mesh components of one asset manager can share it.
    auto* m = lookupAs<AssetManager>(am, __func__);
    if (!m)
        return nullptr;
    if (!m->edgeBevelMaterial)
        m->edgeBevelMaterial = adopt(new Material);
    // The reference from adopt stays with the manager, and this one goes to the caller. Without
    // it, the caller's release would use up the cached reference and leave the manager pointing at
    // a dead material.
    retain(m->edgeBevelMaterial);
    return handleOf<SvMaterialRef>(m->edgeBevelMaterial);
}

// Appends without looking for duplicates: adding one material twice gives two entries, and the
// inspected count becomes 2. Both handles are looked up before the test, and the list changes only
// when both are good.
void SvMeshComponentAddMaterial(SvMeshComponentRef c, SvMaterialRef material) {
    auto* mc = component<MeshComponent>(c, SvComponentClassMesh, __func__);
    auto* m = lookupAs<Material>(material, __func__);
    if (mc && m) {
        mc->materials.emplace_back(m);
        changed(mc->entity);
    }
}

SvMaterialParameterBlockRef
SvRenderManagerMaterialParameterBlockCreateWithAsset(SvRenderManagerRef rm,
                                                     SvMaterialRef material) {
    auto* r = lookupAs<RenderManager>(rm, __func__);
    auto* m = lookupAs<Material>(material, __func__);
    if (!r || !m)
        return nullptr;
    // The block is made with the id of the render manager's engine and takes its own reference to
    // the material, so the caller may release its material handle right after this call. The
    // block's creation reference passes to the caller.
    auto* b = adopt(new ParameterBlock(r->engine->id));
    b->material = Retained<Material>(m);
    return handleOf<SvMaterialParameterBlockRef>(b);
}

// Growing adds empty slots at the end, and shrinking drops the references held by the removed
// ones. Going from 2 to 5 keeps slots 0 and 1 and leaves 2 to 4 without a block. A count of 0 is
// allowed and clears the array.
void SvMaterialParameterBlockArrayComponentResize(SvMaterialParameterBlockArrayComponentRef c,
                                                  size_t count) {
    auto* a =
        component<BlockArrayComponent>(c, SvComponentClassMaterialParameterBlockArray, __func__);
    if (!a)
        return;
    if (count > 1024) {
        report(SvErrorInvalidArgument, __func__, "more than 1024 blocks");
        return;
    }
    if (count == a->blocks.size())
        return;
    a->blocks.resize(count);
    changed(a->entity);
}

// The index must be below the size set by the resize call, as storing does not grow the array.
// With a size of 3, index 2 works and index 3 is reported.
void SvMaterialParameterBlockArrayComponentSetBlockAtIndex(
    SvMaterialParameterBlockArrayComponentRef c, size_t index, SvMaterialParameterBlockRef b) {
    auto* a =
        component<BlockArrayComponent>(c, SvComponentClassMaterialParameterBlockArray, __func__);
    bool ok = false;
    // Here a null pointer alone says too little: with ok true it means that no block is wanted and
    // the slot is emptied, while with ok false the handle was bad and the slot must keep its
    // block.
    auto* pb = lookupOptional<ParameterBlock>(b, __func__, &ok);
    if (!a || !ok)
        return;
    if (index >= a->blocks.size()) {
        report(SvErrorInvalidArgument, __func__, "index not below the count");
        return;
    }
    // Compares identity, not content. Changes to a block's values are announced by the block's own
    // setters, so putting the same block back needs no notice.
    if (a->blocks[index].get() == pb)
        return;
    a->blocks[index] = Retained<ParameterBlock>(pb);
    changed(a->entity);
}

// Returns null for an empty slot as well as for a bad handle or index; the bad index is also
// reported. No reference is added for the caller, so the array's own reference is what keeps the
// block alive, and replacing or removing the slot may end it.
SvMaterialParameterBlockRef
SvMaterialParameterBlockArrayComponentGetBlockAtIndex(SvMaterialParameterBlockArrayComponentRef c,
                                                      size_t index) {
    auto* a =
        component<BlockArrayComponent>(c, SvComponentClassMaterialParameterBlockArray, __func__);
    if (!a)
        return nullptr;
    if (index >= a->blocks.size()) {
        report(SvErrorInvalidArgument, __func__, "index not below the count");
        return nullptr;
    }
    return handleOf<SvMaterialParameterBlockRef>(a->blocks[index].get());
}

// A failed lookup gives 0 too, so 0 alone does not prove that the array exists and is empty.
size_t SvMaterialParameterBlockArrayComponentGetCount(SvMaterialParameterBlockArrayComponentRef c) {
    auto* a =
        component<BlockArrayComponent>(c, SvComponentClassMaterialParameterBlockArray, __func__);
    return a ? a->blocks.size() : 0;
}

// Stores the direction at unit length, so (0, 0, 5) is held as (0, 0, 1) and inspection returns
// that, not the input. The comparison in store also works on the normalized vector: (0, 0, 2)
// after (0, 0, 5) counts as no change.
void SvMaterialParameterBlockSetEdgeBevelMainLightDirection(SvMaterialParameterBlockRef b,
                                                            SvFloat3 d) {
    auto* pb = block(b, __func__);
    if (pb && finite(d.x + d.y + d.z, __func__))
        store(pb, pb->values.mainLightDirection, math::normalized(math::fromSv(d)));
}

// Same steps as for the main light: the sum tests all three components at once, and the scaled
// vector is what gets stored and compared.
void SvMaterialParameterBlockSetEdgeBevelFillLightDirection(SvMaterialParameterBlockRef b,
                                                            SvFloat3 d) {
    auto* pb = block(b, __func__);
    if (pb && finite(d.x + d.y + d.z, __func__))
        store(pb, pb->values.fillLightDirection, math::normalized(math::fromSv(d)));
}

// The macro expands inside this function, so __func__ in a report names the public setter. It
// looks up the block first and tests the number only when the block is live, giving the same order
// in the six setters that follow. Finiteness is the one test on the number; its range is not
// limited here.
void SvMaterialParameterBlockSetEdgeBevelMainSpecularStrength(SvMaterialParameterBlockRef b,
                                                              float v) {
    SET_BLOCK_VALUE(b, mainSpecularStrength, v);
}
void SvMaterialParameterBlockSetEdgeBevelMainSpecularExponent(SvMaterialParameterBlockRef b,
                                                              float v) {
    SET_BLOCK_VALUE(b, mainSpecularExponent, v);
}
void SvMaterialParameterBlockSetEdgeBevelFillSpecularStrength(SvMaterialParameterBlockRef b,
                                                              float v) {
    SET_BLOCK_VALUE(b, fillSpecularStrength, v);
}
void SvMaterialParameterBlockSetEdgeBevelFillSpecularExponent(SvMaterialParameterBlockRef b,
                                                              float v) {
    SET_BLOCK_VALUE(b, fillSpecularExponent, v);
}
void SvMaterialParameterBlockSetEdgeBevelSizeInTextureSpace(SvMaterialParameterBlockRef b,
                                                            float v) {
    SET_BLOCK_VALUE(b, bevelSize, v);
}
void SvMaterialParameterBlockSetEdgeBevelShadowRadiusInTextureSpace(SvMaterialParameterBlockRef b,
                                                                    float v) {
    SET_BLOCK_VALUE(b, shadowRadius, v);
}
void SvMaterialParameterBlockSetEdgeBevelShadowOpacity(SvMaterialParameterBlockRef b, float v) {
    SET_BLOCK_VALUE(b, shadowOpacity, v);
}

// Both pairs are accepted or refused together: one non-finite component among the four leaves the
// old size and offset in place. They are compared field by field and written before a single
// notice, so no engine is told of a new size with the old offset.
void SvMaterialParameterBlockSetEdgeBevelShadowOffsetsInTextureSpace(SvMaterialParameterBlockRef b,
                                                                     SvFloat2 contentsSize,
                                                                     SvFloat2 offset) {
    auto* pb = block(b, __func__);
    if (pb && finite(contentsSize.x + contentsSize.y + offset.x + offset.y, __func__)) {
        SvFloat2& size = pb->values.contentsSizeInTexels;
        SvFloat2& shift = pb->values.shadowOffsetInTexels;
        if (size.x == contentsSize.x && size.y == contentsSize.y && shift.x == offset.x &&
            shift.y == offset.y)
            return;
        size = contentsSize;
        shift = offset;
        changed(pb);
    }
}

// Takes a base-colour texture, or null to remove the current one. The kind is tested before the
// block is used, so a wrong texture is reported even when the block handle is bad as well.
void SvMaterialParameterBlockSetEdgeBevelBaseColorTexture(SvMaterialParameterBlockRef b,
                                                          SvTextureRef texture) {
    auto* pb = block(b, __func__);
    bool ok = false;
    auto* t = lookupOptional<Texture>(texture, __func__, &ok);
    if (t && t->data->kind != SvTextureKindBaseColor) {
        report(SvErrorWrongKind, __func__, "not a base-colour texture");
        return;
    }
    // Assigning the new Retained drops the reference to the former texture and keeps the new one
    // alive for as long as the block holds it. A bad texture handle leaves ok false and the former
    // texture stays.
    if (pb && ok && pb->baseColor.get() != t) {
        pb->baseColor = Retained<Texture>(t);
        changed(pb);
    }
}

// Holds the whole set, not the distance field inside it; a null set with ok true removes the
// current one. The shadow's distance field is a separate slot and is not touched.
void SvMaterialParameterBlockSetEdgeBevelTextures(SvMaterialParameterBlockRef b,
                                                  SvEdgeBevelTexturesRef textures) {
    auto* pb = block(b, __func__);
    bool ok = false;
    auto* t = lookupOptional<EdgeBevelTextures>(textures, __func__, &ok);
    if (pb && ok && pb->edgeBevel.get() != t) {
        pb->edgeBevel = Retained<EdgeBevelTextures>(t);
        changed(pb);
    }
}

// The mirror of the base-colour setter: it refuses that one kind and takes the others, so a field
// made from one bitmap and a combined field both fit.
void SvMaterialParameterBlockSetEdgeBevelShadowSDFTexture(SvMaterialParameterBlockRef b,
                                                          SvTextureRef texture) {
    auto* pb = block(b, __func__);
    bool ok = false;
    auto* t = lookupOptional<Texture>(texture, __func__, &ok);
    if (t && t->data->kind == SvTextureKindBaseColor) {
        report(SvErrorWrongKind, __func__, "not a distance field");
        return;
    }
    if (pb && ok && pb->shadowDistanceField.get() != t) {
        pb->shadowDistanceField = Retained<Texture>(t);
        changed(pb);
    }
}

// The flag lives in the component, but the notice goes to its entity. Setting the value it already
// has sends none.
void SvEntityFunctionConstantsComponentSetEdgeBevelTextureBasedSpecularEnabled(
    SvEntityFunctionConstantsComponentRef c, bool enabled) {
    if (auto* f = component<FunctionConstantsComponent>(c, SvComponentClassEntityFunctionConstants,
                                                        __func__))
        store(f->entity, f->flags.textureBasedSpecular, enabled);
}

void SvEntityFunctionConstantsComponentSetEdgeBevelMeshBasedSpecularEnabled(
    SvEntityFunctionConstantsComponentRef c, bool enabled) {
    if (auto* f = component<FunctionConstantsComponent>(c, SvComponentClassEntityFunctionConstants,
                                                        __func__))
        store(f->entity, f->flags.meshBasedSpecular, enabled);
}

void SvEntityFunctionConstantsComponentSetEdgeBevelSDFTextureBasedShadowEnabled(
    SvEntityFunctionConstantsComponentRef c, bool enabled) {
    if (auto* f = component<FunctionConstantsComponent>(c, SvComponentClassEntityFunctionConstants,
                                                        __func__))
        store(f->entity, f->flags.sdfTextureBasedShadow, enabled);
}

/* ---- Image-based light ---- */

void SvImageBasedLightComponentSetAsset(SvImageBasedLightComponentRef c, SvAssetHandleRef asset) {
    // A null asset with ok true removes the light's asset. The type test needs a live asset, so it
    // is skipped for null, and on a mismatch the light keeps what it had.
    auto* l = component<ImageBasedLightComponent>(c, SvComponentClassImageBasedLight, __func__);
    bool ok = false;
    auto* a = lookupOptional<Asset>(asset, __func__, &ok);
    if (!l || !ok)
        return;
    if (a && a->type != Asset::Type::ImageBasedLight) {
        report(SvErrorWrongKind, __func__, "not an image-based light");
        return;
    }
    if (l->asset.get() == a)
        return;
    l->asset = Retained<Asset>(a);
    changed(l->entity);
}

// Accepts negative exponents and zero, as only finiteness is tested.
void SvImageBasedLightComponentSetIntensityExponent(SvImageBasedLightComponentRef c,
                                                    float exponent) {
    auto* l = component<ImageBasedLightComponent>(c, SvComponentClassImageBasedLight, __func__);
    if (l && finite(exponent, __func__))
        store(l->entity, l->intensityExponent, exponent);
}

/* ---- Meshes ---- */

SvPlatterMeshDescriptorRef SvPlatterMeshDescriptorCreate(void) {
    // Hands the creation reference to the caller. The setters below may run in any order; the
    // lengths are judged together only when a mesh is created.
    return handleOf<SvPlatterMeshDescriptorRef>(adopt(new PlatterMeshDescriptor));
}

void SvPlatterMeshDescriptorSetWidth(SvPlatterMeshDescriptorRef d, float v) {
    setPlatterLength(d, &PlatterMeshDescriptor::width, v, __func__);
}
void SvPlatterMeshDescriptorSetHeight(SvPlatterMeshDescriptorRef d, float v) {
    setPlatterLength(d, &PlatterMeshDescriptor::height, v, __func__);
}
void SvPlatterMeshDescriptorSetCornerRadius(SvPlatterMeshDescriptorRef d, float v) {
    setPlatterLength(d, &PlatterMeshDescriptor::cornerRadius, v, __func__);
}
void SvPlatterMeshDescriptorSetFrontBevel(SvPlatterMeshDescriptorRef d, float v) {
    setPlatterLength(d, &PlatterMeshDescriptor::frontBevel, v, __func__);
}
void SvPlatterMeshDescriptorSetFlatDepth(SvPlatterMeshDescriptorRef d, float v) {
    setPlatterLength(d, &PlatterMeshDescriptor::flatDepth, v, __func__);
}
void SvPlatterMeshDescriptorSetBackBevel(SvPlatterMeshDescriptorRef d, float v) {
    setPlatterLength(d, &PlatterMeshDescriptor::backBevel, v, __func__);
}
void SvPlatterMeshDescriptorSetMetersPerPoint(SvPlatterMeshDescriptorRef d, float v) {
    setPlatterLength(d, &PlatterMeshDescriptor::metersPerPoint, v, __func__);
}

// A count outside 1 to 1024 is refused, not clamped, so the earlier count stays. Zero would leave
// a corner with no segment.
void SvPlatterMeshDescriptorSetCornerRadiusSegmentCount(SvPlatterMeshDescriptorRef d,
                                                        uint32_t count) {
    auto* desc = lookupAs<PlatterMeshDescriptor>(d, __func__);
    if (!desc)
        return;
    if (count < 1 || count > 1024) {
        report(SvErrorInvalidArgument, __func__, "segment count outside 1 to 1024");
        return;
    }
    desc->cornerSegments = count;
}

// Follows the same range rule as the corner count, but sets a separate field, so bevels and
// corners can differ in fineness.
void SvPlatterMeshDescriptorSetBevelSegmentCount(SvPlatterMeshDescriptorRef d, uint32_t count) {
    auto* desc = lookupAs<PlatterMeshDescriptor>(d, __func__);
    if (!desc)
        return;
    if (count < 1 || count > 1024) {
        report(SvErrorInvalidArgument, __func__, "segment count outside 1 to 1024");
        return;
    }
    desc->bevelSegments = count;
}

// Builds the mesh from the descriptor's values at the time of the call. The descriptor can then be
// changed and used again for another mesh, or released.
SvMeshRef SvAssetManagerCreatePlatterMesh(SvAssetManagerRef am, SvPlatterMeshDescriptorRef d) {
    auto* m = lookupAs<AssetManager>(am, __func__);
    auto* desc = lookupAs<PlatterMeshDescriptor>(d, __func__);
    if (!m || !desc)
        return nullptr;
    // Width, height and scale must be above zero, while the radius, the bevels and the flat depth
    // may be zero. Written as !(x > 0), the test would also refuse NaN, which x <= 0 would let
    // through. A size of 200 by 100 with a radius of 0 passes; a height of 0 does not.
    if (!(desc->width > 0) || !(desc->height > 0) || desc->cornerRadius < 0 ||
        desc->frontBevel < 0 || desc->flatDepth < 0 || desc->backBevel < 0 ||
        !(desc->metersPerPoint > 0)) {
        report(SvErrorInvalidArgument, __func__,
               "a platter needs a positive size and scale and no negative length");
        return nullptr;
    }
    return handleOf<SvMeshRef>(adopt(new Mesh(buildPlatterMesh(*desc))));
}

// Swaps the mesh and leaves the component's material list alone. Null with ok true takes the mesh
// away; a bad handle changes nothing.
void SvMeshComponentSetMesh(SvMeshComponentRef c, SvMeshRef mesh) {
    auto* mc = component<MeshComponent>(c, SvComponentClassMesh, __func__);
    bool ok = false;
    auto* m = lookupOptional<Mesh>(mesh, __func__, &ok);
    if (mc && ok && mc->mesh.get() != m) {
        mc->mesh = Retained<Mesh>(m);
        changed(mc->entity);
    }
}

// Adds no reference, so a caller that keeps the mesh beyond the next SvMeshComponentSetMesh must
// retain it.
SvMeshRef SvMeshComponentGetMesh(SvMeshComponentRef c) {
    auto* mc = component<MeshComponent>(c, SvComponentClassMesh, __func__);
    return mc ? handleOf<SvMeshRef>(mc->mesh.get()) : nullptr;
}

/* ---- Textures ---- */

SvTextureRef SvEdgeBevelCreateBaseColorTextureFromDmImage(SvAssetManagerRef am,
                                                          SvRenderManagerRef rm,
                                                          const SvBitmap* bitmap, const char* label,
                                                          uint32_t options) {
    if (!textureInputs(am, rm, bitmap, options, __func__))
        return nullptr;
    // The label is optional; null becomes an empty string before it reaches the texture data.
    auto data = makeBaseColor(*bitmap, label ? label : "");
    return handleOf<SvTextureRef>(adopt(new Texture(std::move(data))));
}

SvEdgeBevelTexturesRef SvEdgeBevelCreateEdgeBevelTexturesFromDmImage(SvAssetManagerRef am,
                                                                     SvRenderManagerRef rm,
                                                                     const SvBitmap* bitmap,
                                                                     uint32_t options) {
    if (!textureInputs(am, rm, bitmap, options, __func__))
        return nullptr;
    // Ownership passes in steps: adopt gives the field a creation reference, Retained adds the
    // set's own, and release drops the first. The set is then the field's only holder, and without
    // the release the field would outlive it.
    auto* set = adopt(new EdgeBevelTextures);
    auto* field = adopt(new Texture(makeDistanceField(*bitmap)));
    set->distanceField = Retained<Texture>(field);
    release(field); // the set holds it
    return handleOf<SvEdgeBevelTexturesRef>(set);
}

// The returned texture is held by the set, with no reference added for the caller. Retain it, or
// store it in a block or descriptor, before the set is released.
SvTextureRef SvEdgeBevelTexturesGetSDFTexture(SvEdgeBevelTexturesRef textures) {
    auto* set = lookupAs<EdgeBevelTextures>(textures, __func__);
    return set ? handleOf<SvTextureRef>(set->distanceField.get()) : nullptr;
}

SvEdgeBevelCombinedSDFTextureDescriptorRef SvEdgeBevelCombinedSDFTextureDescriptorCreate(void) {
    return handleOf<SvEdgeBevelCombinedSDFTextureDescriptorRef>(adopt(new CombinedDescriptor));
}

// Writes both numbers or neither, so after a successful call width and height are each at least 1.
// The creation step relies on this pairing when it tests width alone.
void SvEdgeBevelCombinedSDFTextureDescriptorSetSize(SvEdgeBevelCombinedSDFTextureDescriptorRef d,
                                                    int32_t width, int32_t height) {
    auto* desc = lookupAs<CombinedDescriptor>(d, __func__);
    if (!desc)
        return;
    if (width < 1 || height < 1 || width > SV_MAX_TEXTURE_SIZE || height > SV_MAX_TEXTURE_SIZE) {
        report(SvErrorImageTooLarge, __func__, "size outside 1 to SV_MAX_TEXTURE_SIZE");
        return;
    }
    desc->width = width;
    desc->height = height;
}

// Appends a layer with its own reference to the texture, so the caller may release the texture
// before the combined one is made. Order is kept, and the same texture may be added again with
// another transform.
void SvEdgeBevelCombinedSDFTextureDescriptorAddSDFLayer(
    SvEdgeBevelCombinedSDFTextureDescriptorRef d, SvTextureRef sdfTexture,
    SvAffineTransform2D transform) {
    auto* desc = lookupAs<CombinedDescriptor>(d, __func__);
    auto* t = lookupAs<Texture>(sdfTexture, __func__);
    if (!desc || !t)
        return;
    if (t->data->kind == SvTextureKindBaseColor) {
        report(SvErrorWrongKind, __func__, "not a distance field");
        return;
    }
    // Any NaN or infinity among the six numbers carries through to the sum, so one test and one
    // report cover the whole transform.
    const float sum =
        transform.a + transform.b + transform.c + transform.d + transform.tx + transform.ty;
    if (!finite(sum, __func__))
        return;
    desc->layers.push_back({Retained<Texture>(t), transform});
}

// Combines the layers as they stand at this call; layers added later affect only textures created
// after them. The layer count is not tested here, so a descriptor with a size and no layers still
// reaches combineDistanceFields.
SvTextureRef SvAssetManagerCreateCombinedSDFTexture(SvAssetManagerRef am,
                                                    SvEdgeBevelCombinedSDFTextureDescriptorRef d,
                                                    SvRenderManagerRef rm, uint32_t options) {
    auto* desc = lookupAs<CombinedDescriptor>(d, __func__);
    if (!lookupAs<AssetManager>(am, __func__) || !desc || !lookupAs<RenderManager>(rm, __func__))
        return nullptr;
    if (options != 0) {
        report(SvErrorInvalidArgument, __func__, "options must be 0");
        return nullptr;
    }
    // A missing size is reported as an invalid state, not an invalid argument: the handle is good,
    // but SvEdgeBevelCombinedSDFTextureDescriptorSetSize has to come first.
    if (desc->width < 1) {
        report(SvErrorInvalidState, __func__, "the descriptor has no size");
        return nullptr;
    }
    return handleOf<SvTextureRef>(adopt(new Texture(combineDistanceFields(*desc))));
}

/* ---- Inspection ---- */

bool SvInspectParameterBlock(SvMaterialParameterBlockRef b, SvEdgeBevelParameters* out) {
    // Copies the values in one go. The three handles at the end carry no added reference, and each
    // is null when its slot is empty. The list is positional, so a field added to or moved in
    // SvEdgeBevelParameters needs the same change here.
    auto* pb = block(b, __func__);
    if (!pb || !out)
        return false;
    const EdgeBevelValues& v = pb->values;
    *out = {math::toSv3(v.mainLightDirection),
            math::toSv3(v.fillLightDirection),
            v.mainSpecularStrength,
            v.mainSpecularExponent,
            v.fillSpecularStrength,
            v.fillSpecularExponent,
            v.bevelSize,
            v.shadowRadius,
            v.shadowOpacity,
            v.contentsSizeInTexels,
            v.shadowOffsetInTexels,
            handleOf<SvTextureRef>(pb->baseColor.get()),
            handleOf<SvEdgeBevelTexturesRef>(pb->edgeBevel.get()),
            handleOf<SvTextureRef>(pb->shadowDistanceField.get())};
    return true;
}

SvMaterialRef SvInspectParameterBlockMaterial(SvMaterialParameterBlockRef b) {
    auto* pb = block(b, __func__);
    return pb ? handleOf<SvMaterialRef>(pb->material.get()) : nullptr;
}

bool SvInspectFunctionConstants(SvEntityFunctionConstantsComponentRef c, SvFunctionConstants* out) {
    auto* f =
        component<FunctionConstantsComponent>(c, SvComponentClassEntityFunctionConstants, __func__);
    // A null out gives false without a report from this function, and on failure the caller's
    // struct is not written.
    if (!f || !out)
        return false;
    *out = f->flags;
    return true;
}

size_t SvInspectMeshComponentMaterialCount(SvMeshComponentRef c) {
    auto* mc = component<MeshComponent>(c, SvComponentClassMesh, __func__);
    return mc ? mc->materials.size() : 0;
}

// An index past the end gives null with no report, unlike the block array's getter, so a caller
// can walk the list until null comes back.
SvMaterialRef SvInspectMeshComponentMaterialAtIndex(SvMeshComponentRef c, size_t index) {
    auto* mc = component<MeshComponent>(c, SvComponentClassMesh, __func__);
    if (!mc || index >= mc->materials.size())
        return nullptr;
    return handleOf<SvMaterialRef>(mc->materials[index].get());
}

bool SvInspectMesh(SvMeshRef mesh, SvPlatterMeshInfo* out) {
    auto* m = lookupAs<Mesh>(mesh, __func__);
    if (!m || !out)
        return false;
    *out = m->data->info;
    return true;
}

// The label in the result points into the texture's own data and is not a copy. It must not be
// used once that data is gone.
bool SvInspectTexture(SvTextureRef texture, SvTextureInfo* out) {
    auto* t = lookupAs<Texture>(texture, __func__);
    if (!t || !out)
        return false;
    *out = {t->data->kind, t->data->width, t->data->height, t->data->label.c_str(),
            t->data->layerCount};
    return true;
}

// Reads one texel from the CPU copy, with no graphics context involved. A position outside the
// texture gives false, with no report from this function, and leaves out as it was.
bool SvInspectTextureTexel(SvTextureRef texture, int32_t x, int32_t y, SvFloat4* out) {
    auto* t = lookupAs<Texture>(texture, __func__);
    if (!t || !out)
        return false;
    const TextureData& d = *t->data;
    if (x < 0 || y < 0 || x >= d.width || y >= d.height)
        return false;
    // Texels lie row by row without padding. In a texture 10 wide, x = 3 and y = 2 give index 23,
    // and a base-colour texel then starts at half-float 92. Widening y first makes the
    // multiplication run in size_t.
    const std::size_t i = std::size_t(y) * d.width + x;
    if (d.kind == SvTextureKindBaseColor) {
        float c[4];
        for (int k = 0; k < 4; ++k) {
            qfloat16 h;
            // The stored 16-bit pattern is copied into a qfloat16 bit for bit and then widened to
            // float. A plain assignment from an integer would convert its numeric value instead of
            // reading it as a half-float.
            std::memcpy(static_cast<void*>(&h), &d.rgbaHalf[i * 4 + k], sizeof h);
            c[k] = float(h);
        }
        *out = {c[0], c[1], c[2], c[3]};
    } else {
        *out = {d.distances[i], 0, 0, 0};
    }
    return true;
}

// NaN marks a failed lookup. The setter refuses NaN, so it cannot be mistaken for an exponent set
// by a caller, as 0 could.
float SvInspectImageBasedLightIntensityExponent(SvImageBasedLightComponentRef c) {
    auto* l = component<ImageBasedLightComponent>(c, SvComponentClassImageBasedLight, __func__);
    return l ? l->intensityExponent : std::numeric_limits<float>::quiet_NaN();
}

// Null stands for both a bad handle and a light without an asset. The component keeps the
// reference; none is added for the caller.
SvAssetHandleRef SvInspectImageBasedLightAsset(SvImageBasedLightComponentRef c) {
    auto* l = component<ImageBasedLightComponent>(c, SvComponentClassImageBasedLight, __func__);
    return l ? handleOf<SvAssetHandleRef>(l->asset.get()) : nullptr;
}

} // extern "C"
