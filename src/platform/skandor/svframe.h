#pragma once

// What a committed frame hands to a render layer: one pass per camera view, with
// everything needed to draw it. Passes share the immutable CPU data of meshes and textures,
// so a render layer can paint a frame after the handles that made it are gone.

#include "skandor/skandor_inspect.h"
#include "skandor/svmath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skandor {

struct MeshData {
    // Eight floats a vertex: position (metres), normal, texture coordinate.
    static constexpr int kFloatsPerVertex = 8;
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
    SvPlatterMeshInfo info{};
};

struct TextureData {
    SvTextureKind kind = SvTextureKindBaseColor;
    int width = 0;
    int height = 0;
    std::string label;
    std::uint32_t layerCount = 0;
    // Base colour: linear premultiplied RGBA as half floats (4 a texel).
    std::vector<std::uint16_t> rgbaHalf;
    // Distance fields: texels, positive inside.
    std::vector<float> distances;
};

struct EdgeBevelValues {
    math::Vec3 mainLightDirection{0, 0, 1};
    math::Vec3 fillLightDirection{0, 0, 1};
    float mainSpecularStrength = 0;
    float mainSpecularExponent = 1;
    float fillSpecularStrength = 0;
    float fillSpecularExponent = 1;
    float bevelSize = 0;
    float shadowRadius = 0;
    float shadowOpacity = 0;
    SvFloat2 contentsSizeInTexels{0, 0};
    SvFloat2 shadowOffsetInTexels{0, 0};
};

struct DrawItem {
    math::Mat4 model;
    std::shared_ptr<const MeshData> mesh;
    EdgeBevelValues values;
    std::shared_ptr<const TextureData> baseColor;
    std::shared_ptr<const TextureData> bevelDistanceField;
    std::shared_ptr<const TextureData> shadowDistanceField;
    bool textureBasedSpecular = false;
    bool meshBasedSpecular = false;
    bool distanceFieldShadow = false;
    float viewDepth = 0; // distance along the view axis, for back-to-front order
};

struct FramePass {
    std::uint32_t renderLayer = 0;
    SvFloat4 clearColor{0, 0, 0, 1};
    math::Mat4 view;           // world to camera
    math::Vec3 cameraPosition; // in world space
    float verticalFov = 0;
    float nearZ = 0;
    float farZ = 0;
    float lightIntensity = 0; // image-based light, 0 when the scene has none
    std::uint64_t frameNumber = 0;
    std::vector<DrawItem> items; // back to front
};

} // namespace skandor
