#include "engine/render/renderer_internal.h"

// Clustered lights and the deferred "Lighting" pass: the light data texture, the 16 x 9 x 24
// cluster grid with its light index list (binned on the job pool), the uniforms every lit
// program shares, and the full-screen lighting of the G-buffer.
//
// Sections: light-space matrices, spot cones, clustering, shared uniforms, lighting pass.

#include "engine/render/gl_resources.h"
#include "engine/render/pass_helpers.h"
#include "engine/world/texture.h"
#include "engine/core/jobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velko {

// --- Spot cones --------------------------------------------------------------------------

SpotCone spotCone(float angle, float blend) {
    SpotCone cone;
    if (!(angle > 0.0f)) return cone;  // a point light
    const float half = std::min(angle, 179.0f) * 0.5f * 0.017453292f;
    cone.outer = std::cos(half);
    float inner;
    if (blend > 1.0f) inner = 1.0f;
    else if (blend >= 0.0f) inner = std::cos((1.0f - blend) * half);
    else inner = cone.outer;  // below 0 (or NaN): the hardest edge
    cone.inner = std::max(inner, cone.outer + 0.0001f);
    return cone;
}

PackedLight packLight(const Light& l) {
    const SpotCone cone = spotCone(l.spotAngle, l.spotSoftness);
    return {toVec4(l.position, l.range), toVec4(linearColor(l.color) * l.intensity, cone.inner),
            toVec4(safeNormalize(l.direction), cone.outer)};
}

// --- Clustering --------------------------------------------------------------------------

namespace {

constexpr int kTilesX = 16, kTilesY = 9, kSlices = 24;
constexpr int kClusters = kTilesX * kTilesY * kSlices;  // 3456
constexpr int kIndexWidth = 4096;
constexpr int kEntriesPerRow = kIndexWidth / 4;  // four texels an entry
// The lit passes' copy splits each slice in four: a slice of log depth is deeper than the
// lights that light a surface in it.
constexpr int kEntrySplit = 4;
constexpr int kEntrySlices = kSlices * kEntrySplit;            // 96
constexpr int kEntryCells = kTilesX * kTilesY * kEntrySlices;  // 13824

// Whether a light (view-space position, range, spot axis and outer cosine: 8 floats) may
// reach a point of a cell that lies inside the box lo..hi (the box's bounding sphere:
// centre, radius) and behind the four planes through the eye with outward unit normals
// `sides`. Conservative: false only when its sphere misses the box or lies wholly outside
// one of the planes, or when the sphere around the box lies wholly outside a spot's outer
// cone (each with a margin for rounding).
bool lightMayReachCell(const float* light, Vec3 lo, Vec3 hi, Vec3 centre, double radius, const Vec3* sides) {
    const Vec3 p{light[0], light[1], light[2]};
    const double range = 1.001 * static_cast<double>(light[3]) + 1e-3;
    for (int i = 0; i < 4; ++i)
        if (static_cast<double>(dot(sides[i], p)) > range) return false;
    const Vec3 outside = max(max(lo - p, p - hi), Vec3{0.0f, 0.0f, 0.0f});
    double d2 = 0.0;
    for (const float o : {outside.x, outside.y, outside.z}) d2 += static_cast<double>(o) * static_cast<double>(o);
    if (d2 > range * range) return false;
    const double outer = light[7];
    if (outer <= -1.5 || outer <= 0.0) return true;  // a point light, or a cone as wide as a half-space
    // The distance from the box's sphere centre to the cone, by the angle between the
    // axis and the centre: |v| sin(angle - half angle), a lower bound past the apex.
    const double v[3] = {static_cast<double>(centre.x) - p.x, static_cast<double>(centre.y) - p.y,
                         static_cast<double>(centre.z) - p.z};
    const double along = v[0] * light[4] + v[1] * light[5] + v[2] * light[6];
    const double len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double across = std::sqrt(std::max(len2 - along * along, 0.0));
    const double sine = std::sqrt(std::max(1.0 - outer * outer, 0.0));
    const double distance = outer * across - along * sine;
    return distance <= radius + 1e-3 * std::sqrt(len2) + 1e-3;
}

}  // namespace

void RendererCore::buildClusters(const Mat4& viewMatrix) {
    const float nearPlane = std::max(camera.nearPlane, 0.05f);
    float farPlane = std::min(camera.farPlane, 2000.0f);
    if (farPlane < 2.0f * nearPlane) farPlane = 2.0f * nearPlane;
    const float logRange = std::log(farPlane / nearPlane);
    const float scale = static_cast<float>(kSlices) / logRange;
    const float bias = -static_cast<float>(kSlices) * std::log(nearPlane) / logRange;
    clusters.clusterDepth = Vec2{scale, bias};

    const size_t n = lights.size();
    mLightRow.assign(4 * 4 * std::max<size_t>(n, 1), 0.0f);
    mLightRanges.resize(6 * n);
    mLightView.resize(8 * n);
    mClusterCounts.assign(kClusters, 0u);

    // The job reads the frame's inputs through one reference, so that its closure (two
    // pointers) stays inside std::function's own storage and the frame does not allocate it.
    struct Inputs {
        const Mat4& viewMatrix;
        const Mat4& projection;
        float nearPlane, farPlane, scale, bias;
        int slice(float d) const {
            // Clamped before the conversion (an infinite range must not overflow it), which
            // then truncates towards zero.
            const float s = std::clamp(std::log(d) * scale + bias, -1.0f, static_cast<float>(kSlices));
            return std::clamp(static_cast<int>(s), 0, kSlices - 1);
        }
    };
    const Inputs in{viewMatrix, proj, nearPlane, farPlane, scale, bias};
    // Each batch writes only the texels and the range of its own lights.
    auto body = [this, &in](size_t begin, size_t end) {
        const Mat4& viewMatrix = in.viewMatrix;
        const Mat4& projection = in.projection;
        const float nearPlane = in.nearPlane, farPlane = in.farPlane;
        auto slice = [&in](float d) { return in.slice(d); };
        for (size_t i = begin; i < end; ++i) {
            const Light& l = lights[i];
            float* t = mLightRow.data() + 16 * i;
            const PackedLight packed = packLight(l);
            const Vec4 shadow = i < localShadows.localShadowList.size() ? localShadows.localShadowList[i] : Vec4{-1.0f, 0.0f, 0.0f, 0.0f};
            const Vec4 texels[4] = {packed.position, packed.color, packed.direction, shadow};
            std::memcpy(t, texels, sizeof(texels));

            int* range = mLightRanges.data() + 6 * i;
            const int empty[6] = {0, -1, 0, -1, 0, -1};
            std::copy(std::begin(empty), std::end(empty), range);

            Vec4 v = viewMatrix * toVec4(l.position, 1.0f);
            const Vec3 vp = xyz(v) / v.w;
            const Vec3 axis = safeNormalize(xyz(viewMatrix * toVec4(xyz(packed.direction), 0.0f)));
            const Vec4 view[2] = {toVec4(vp, l.range), toVec4(axis, packed.direction.w)};
            std::memcpy(mLightView.data() + 8 * i, view, sizeof(view));
            const float depth = -vp.z;
            const float r = l.range;
            if (depth + r < nearPlane || depth - r > farPlane) continue;
            const int z0 = slice(std::max(nearPlane, depth - r));
            const int z1 = slice(std::max(nearPlane, depth + r));
            int x0 = 0, x1 = kTilesX - 1, y0 = 0, y1 = kTilesY - 1;
            if (depth - r > nearPlane) {
                float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
                for (int c = 0; c < 8; ++c) {
                    const Vec3 corner{vp.x + ((c & 1) ? r : -r), vp.y + ((c & 2) ? r : -r), vp.z + ((c & 4) ? r : -r)};
                    const Vec4 clip = projection * toVec4(corner, 1.0f);
                    const float nx = clip.x / clip.w, ny = clip.y / clip.w;
                    minX = std::min(minX, nx);
                    maxX = std::max(maxX, nx);
                    minY = std::min(minY, ny);
                    maxY = std::max(maxY, ny);
                }
                if (maxX < -1.0f || minX > 1.0f || maxY < -1.0f || minY > 1.0f) continue;
                // Clamped to the screen before the conversion: a far-off corner must not
                // overflow the integer.
                auto tileOf = [](float ndc, int tiles) {
                    const float x = (std::clamp(ndc, -1.0f, 1.0f) * 0.5f + 0.5f) * static_cast<float>(tiles);
                    return std::clamp(static_cast<int>(x), 0, tiles - 1);
                };
                x0 = tileOf(minX, kTilesX);
                x1 = tileOf(maxX, kTilesX);
                y0 = tileOf(minY, kTilesY);
                y1 = tileOf(maxY, kTilesY);
            }
            range[0] = x0; range[1] = x1; range[2] = y0; range[3] = y1; range[4] = z0; range[5] = z1;
        }
    };
    static_assert(sizeof(body) <= 2 * sizeof(void*), "the clustering job would be allocated every frame");
    Jobs::instance().parallelFor(n, 64, body);

    // Count, prefix sums, then fill in ascending light order.
    auto forEachCluster = [this](size_t i, auto&& visit) {
        const int* r = mLightRanges.data() + 6 * i;
        for (int y = r[2]; y <= r[3]; ++y)
            for (int z = r[4]; z <= r[5]; ++z)
                for (int x = r[0]; x <= r[1]; ++x) visit(x + kTilesX * z + kTilesX * kSlices * y);
    };
    for (size_t i = 0; i < n; ++i) forEachCluster(i, [this](int c) { ++mClusterCounts[static_cast<size_t>(c)]; });
    mClusterGrid.resize(2 * kClusters);
    uint32_t total = 0;
    for (int c = 0; c < kClusters; ++c) {
        mClusterGrid[2 * static_cast<size_t>(c)] = total;
        mClusterGrid[2 * static_cast<size_t>(c) + 1] = mClusterCounts[static_cast<size_t>(c)];
        total += mClusterCounts[static_cast<size_t>(c)];
        mClusterCounts[static_cast<size_t>(c)] = 0;  // reused as the running fill
    }
    const int rows = std::max(1, static_cast<int>((total + kIndexWidth - 1) / kIndexWidth));
    mLightIndices.assign(static_cast<size_t>(rows) * kIndexWidth, 0u);
    for (size_t i = 0; i < n; ++i) {
        forEachCluster(i, [this, i](int c) {
            const size_t cs = static_cast<size_t>(c);
            mLightIndices[mClusterGrid[2 * cs] + mClusterCounts[cs]++] = static_cast<uint32_t>(i);
        });
    }
    if (rows > clusters.lightIndexRows) {
        glDeleteTextures(1, &clusters.lightIndexTexture);
        clusters.lightIndexRows = rows;
        clusters.lightIndexTexture = createDataTexture(kIndexWidth, rows, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
    }
    const uint32_t entries = buildLightEntries(proj);
    const int entryRows = std::max(1, static_cast<int>((static_cast<size_t>(entries) + kEntriesPerRow - 1) / kEntriesPerRow));
    // Only the entries' own texels are written and uploaded: the lit passes read no texel past
    // the last entry, so the rest of its row keeps whatever an earlier frame left there.
    mLightEntries.resize(16 * static_cast<size_t>(entries));
    for (uint32_t k = 0; k < entries; ++k) {
        const float* light = mLightRow.data() + 16 * static_cast<size_t>(mEntryLights[k]);
        float* entry = mLightEntries.data() + 16 * static_cast<size_t>(k);
        std::copy(light, light + 4, entry);            // position, range
        std::copy(light + 8, light + 12, entry + 4);   // spot axis, outer cosine
        std::copy(light + 4, light + 8, entry + 8);    // colour, inner cosine
        std::copy(light + 12, light + 16, entry + 12); // shadow
    }
    if (entryRows > clusters.lightEntryRows) {
        glDeleteTextures(1, &clusters.lightEntryTexture);
        clusters.lightEntryRows = entryRows;
        clusters.lightEntryTexture = createDataTexture(kIndexWidth, entryRows, GL_RGBA32F, GL_RGBA, GL_FLOAT, nullptr);
    }

    stats.lightCount = static_cast<int>(n);
    stats.lightIndexCount = static_cast<int>(total);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, clusters.lightDataTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4 * static_cast<int>(std::max<size_t>(n, 1)), 1, GL_RGBA, GL_FLOAT,
                    mLightRow.data());
    if (stats.localShadowCount > 0) {
        mTileMatrixRow.resize(16 * kLocalShadowTiles);
        for (int t = 0; t < kLocalShadowTiles; ++t)
            std::copy(localShadows.localTileMatrices[t].m, localShadows.localTileMatrices[t].m + 16, mTileMatrixRow.begin() + 16 * t);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 4 * kLocalShadowTiles, 1, GL_RGBA, GL_FLOAT, mTileMatrixRow.data());
    }
    glBindTexture(GL_TEXTURE_2D, clusters.clusterGridTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kTilesX * kSlices, kTilesY, GL_RG_INTEGER, GL_UNSIGNED_INT,
                    mClusterGrid.data());
    glBindTexture(GL_TEXTURE_2D, clusters.lightIndexTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kIndexWidth, rows, GL_RED_INTEGER, GL_UNSIGNED_INT, mLightIndices.data());
    glBindTexture(GL_TEXTURE_2D, clusters.lightEntryGridTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kTilesX * kEntrySlices, kTilesY, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                    mEntryGrid.data());
    glBindTexture(GL_TEXTURE_2D, clusters.lightEntryTexture);
    const size_t texels = 4 * static_cast<size_t>(entries);
    const int fullRows = static_cast<int>(texels / kIndexWidth);
    const int lastRow = static_cast<int>(texels % kIndexWidth);
    if (fullRows > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kIndexWidth, fullRows, GL_RGBA, GL_FLOAT, mLightEntries.data());
    if (lastRow > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, fullRows, lastRow, 1, GL_RGBA, GL_FLOAT,
                        mLightEntries.data() + 4 * static_cast<size_t>(fullRows) * kIndexWidth);
}

uint32_t RendererCore::buildLightEntries(const Mat4& projection) {
    // A cell in view space: the view rays through its tile's corners (widened by a few
    // pixels for the sub-pixel jitter) between its part of a slice's depths (widened by 1%;
    // the first from the eye, as it takes every pixel nearer than it). The pixels a cell
    // takes lie in it, so a light whose sphere, or whose outer cone, misses the cell's
    // bounds adds exactly nothing to any of them and is left out. The last part takes every
    // pixel beyond it and keeps every light of its cluster.
    mEntryGrid.assign(4 * static_cast<size_t>(kEntryCells), 0u);
    mEntryLights.clear();
    // A frame whose clusters hold no light (no local lights in view, every thumbnail): every
    // cell stays empty, and the walk over its 13824 cells would find nothing.
    const size_t lastCluster = 2 * static_cast<size_t>(kClusters - 1);
    if (mClusterGrid[lastCluster] + mClusterGrid[lastCluster + 1] == 0) {
        clusters.lightEntryCount = 0;
        return 0;
    }
    const Mat4 invProjection = inverse(projection);
    const float marginX = 4.0f * 2.0f / static_cast<float>(std::max(sceneView.width, 1));
    const float marginY = 4.0f * 2.0f / static_cast<float>(std::max(sceneView.height, 1));
    // The view ray through an NDC point, scaled to view depth 1.
    auto ray = [&invProjection](float nx, float ny) {
        const Vec4 p = invProjection * Vec4{nx, ny, 1.0f, 1.0f};
        const Vec3 v = xyz(p) / p.w;
        return v / -v.z;
    };
    Vec3 rays[kTilesX + 1][kTilesY + 1][2][2];  // [x edge][y edge][left/right widening][down/up]
    for (int x = 0; x <= kTilesX; ++x)
        for (int y = 0; y <= kTilesY; ++y)
            for (int sx = 0; sx < 2; ++sx)
                for (int sy = 0; sy < 2; ++sy) {
                    const float nx = -1.0f + 2.0f * static_cast<float>(x) / kTilesX + (sx == 0 ? -marginX : marginX);
                    const float ny = -1.0f + 2.0f * static_cast<float>(y) / kTilesY + (sy == 0 ? -marginY : marginY);
                    rays[x][y][sx][sy] = ray(nx, ny);
                }
    const float scale = clusters.clusterDepth.x, bias = clusters.clusterDepth.y;
    float sliceDepth[kEntrySlices + 1];
    for (int z = 0; z <= kEntrySlices; ++z)
        sliceDepth[z] = std::exp((static_cast<float>(z) / kEntrySplit - bias) / scale);

    for (int y = 0; y < kTilesY; ++y)
        for (int z = 0; z < kEntrySlices; ++z)
            for (int x = 0; x < kTilesX; ++x) {
                uint32_t* cell = mEntryGrid.data() + 4 * static_cast<size_t>(x + kTilesX * z + kTilesX * kEntrySlices * y);
                cell[0] = static_cast<uint32_t>(mEntryLights.size());
                // The lights of the cluster the part lies in; at its first and last part also
                // those of the neighbouring cluster, in case a pixel's depth rounds across.
                mEntryCandidates.clear();
                const int parent = z / kEntrySplit;
                for (int p = std::max(parent - 1, 0); p <= std::min(parent + 1, kSlices - 1); ++p) {
                    if (p < parent && z % kEntrySplit != 0) continue;
                    if (p > parent && z % kEntrySplit != kEntrySplit - 1) continue;
                    const size_t c = static_cast<size_t>(x + kTilesX * p + kTilesX * kSlices * y);
                    const uint32_t* list = mLightIndices.data() + mClusterGrid[2 * c];
                    mEntryCandidates.insert(mEntryCandidates.end(), list, list + mClusterGrid[2 * c + 1]);
                }
                if (mEntryCandidates.empty()) continue;
                std::sort(mEntryCandidates.begin(), mEntryCandidates.end());
                mEntryCandidates.erase(std::unique(mEntryCandidates.begin(), mEntryCandidates.end()), mEntryCandidates.end());
                const bool bounded = z < kEntrySlices - 1;
                Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
                Vec3 sides[4];
                if (bounded) {
                    const float depths[2] = {z == 0 ? 0.0f : 0.99f * sliceDepth[z], 1.01f * sliceDepth[z + 1]};
                    // The widened tile's corners: the left and bottom edges widened outwards,
                    // the right and top ones too.
                    const Vec3 corners[4] = {rays[x][y][0][0], rays[x + 1][y][1][0], rays[x][y + 1][0][1],
                                             rays[x + 1][y + 1][1][1]};
                    for (const Vec3& r : corners)
                        for (const float d : depths) {
                            lo = min(lo, r * d);
                            hi = max(hi, r * d);
                        }
                    // The planes through the eye and two neighbouring corner rays, their
                    // normals turned away from the tile's middle ray.
                    const Vec3 middle = corners[0] + corners[1] + corners[2] + corners[3];
                    const int edges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
                    for (int e = 0; e < 4; ++e) {
                        const Vec3 n = normalize(cross(corners[edges[e][0]], corners[edges[e][1]]));
                        sides[e] = dot(n, middle) > 0.0f ? -n : n;
                    }
                }
                const Vec3 centre = (lo + hi) * 0.5f;
                const double radius = 1.01 * 0.5 * static_cast<double>(length(hi - lo)) + 1e-3;
                // Shadowed lights first, then the others; each part keeps the list's order.
                for (int part = 0; part < 2; ++part) {
                    for (const uint32_t i : mEntryCandidates) {
                        const bool shadowed = mLightRow[16 * static_cast<size_t>(i) + 12] >= 0.0f;
                        if (shadowed != (part == 0)) continue;
                        if (bounded && !lightMayReachCell(mLightView.data() + 8 * static_cast<size_t>(i), lo, hi, centre, radius, sides))
                            continue;
                        mEntryLights.push_back(i);
                    }
                    if (part == 0) cell[1] = static_cast<uint32_t>(mEntryLights.size()) - cell[0];
                }
                cell[2] = static_cast<uint32_t>(mEntryLights.size()) - cell[0];
            }
    clusters.lightEntryCount = static_cast<int>(mEntryLights.size());
    return static_cast<uint32_t>(mEntryLights.size());
}

// --- Shared uniforms ---------------------------------------------------------------------

void RendererCore::setLightingUniforms(Shader& p) {
    setSkyUniforms(p);
    const Environment& e = environment;
    p.setVec3("uCamPos", camera.position);
    p.setVec3("uCamForward", safeNormalize(camera.target - camera.position));
    p.setFloat("uSunIntensity", sun.intensity);
    p.setMat4Array("uCascadeVP", shadows.cascadeRenderedViewProj, 4);
    p.setVec4("uCascadeSplit", Vec4{shadows.cascadeSplit[0], shadows.cascadeSplit[1], shadows.cascadeSplit[2], shadows.cascadeSplit[3]});
    p.setVec4("uCascadeBias", Vec4{shadows.cascadeBias[0], shadows.cascadeBias[1], shadows.cascadeBias[2], shadows.cascadeBias[3]});
    p.setInt("uCascades", shadows.cascadeCount);
    const float tile = static_cast<float>(std::max(shadows.shadowTileSize, 1));
    // The atlas's layout: one tile's extent and one texel in uv (powers of two apart for
    // every layout, so a tile's lookups land on the same texels in any of them).
    const float columns = static_cast<float>(std::max(shadows.atlasColumns, 1));
    const float rows = static_cast<float>(std::max(shadows.atlasRows, 1));
    p.setVec2("uShadowTileUV", Vec2{1.0f / columns, 1.0f / rows});
    p.setVec2("uShadowTexel", Vec2{1.0f / (columns * tile), 1.0f / (rows * tile)});
    p.setFloat("uShadowSoftness", settings.shadowSoftness);
    Vec4 texelWorld, depthRange, extent;
    float* tw = &texelWorld.x;
    float* dr = &depthRange.x;
    float* ex = &extent.x;
    for (int i = 0; i < 4; ++i) {
        // A tile not rendered yet reads as whole (the atlas was cleared to lit).
        const float used = shadows.cascadeRenderedTile[i] > 0 ? static_cast<float>(shadows.cascadeRenderedTile[i]) : tile;
        tw[i] = 2.0f * shadows.cascadeRadius[i] / used;
        dr[i] = 2.0f * shadows.cascadeRadius[i] + 300.0f - 0.1f;
        ex[i] = used / tile;
    }
    p.setVec4("uCascadeExtent", extent);
    p.setVec4("uCascadeTexelWorld", texelWorld);
    p.setVec4("uCascadeDepthRange", depthRange);
    float sunTan = std::tan(0.5f * sun.angle * 0.017453292f);
    if (sun.angle < 0.01f) sunTan = 8.726646e-5f;
    if (sun.angle > 20.0f) sunTan = 0.17632698f;
    p.setFloat("uSunTan", sunTan);
    p.setInt("uContactHardening", 0);
    p.setInt("uShadowDepth", unit::kBrdfLut);  // unread while contact hardening is off
    p.setInt("uLocalShadow", unit::kLocalShadow);
    p.setFloat("uLocalShadowGrid", 8.0f);
    p.setFloat("uLocalShadowTexel", 1.0f / static_cast<float>(std::max(8 * localShadows.localShadowTileSize, 1)));
    p.setFloat("uAmbient", e.ambient);
    p.setFloat("uShadowedSkyLight", e.hdri != nullptr || e.atmosphere ? 1.0f : 0.55f);
    p.setFloat("uSkySpecular", 1.0f);
    p.setFloat("uFogDensity", e.fogDensity);
    p.setFloat("uFogFalloff", e.fogFalloff);
    // The froxel fog covers the first metres while it runs; the analytic fog takes the rest.
    p.setFloat("uFogStart", volumetricFogEnabled() ? fogVolumeDepth(e.fogVolumeDistance) : 0.0f);
    p.setFloat("uPrefilterMips", 6.0f);
    p.setVec3("uClusterDims", Vec3{16.0f, 9.0f, 24.0f});
    p.setVec2("uClusterDepth", clusters.clusterDepth);
    p.setVec2("uScreenSize", Vec2{static_cast<float>(sceneView.width), static_cast<float>(sceneView.height)});
    const bool taaActive = settings.taa && !thumbnail;
    p.setFloat("uNoiseOffset", taaActive ? static_cast<float>(frameIndex % 64u) * 0.618034f : 0.0f);
    p.setInt("uUseAerial", physicalAtmosphereOn(e) ? 1 : 0);
    p.setFloat("uAerialMaxKm", 32.0f);
    p.setFloat("uAerialScale", e.aerial);

    p.setInt("uShadow", unit::kSunShadow);
    p.setInt("uIrradiance", unit::kIrradiance);
    p.setInt("uPrefilter", unit::kPrefilter);
    p.setInt("uBrdfLut", unit::kBrdfLut);
    p.setInt("uLightData", unit::kLightData);
    p.setInt("uClusterGrid", unit::kClusterGrid);
    p.setInt("uLightIndices", unit::kLightIndices);
    p.setInt("uLightEntries", unit::kLightEntries);
    p.setInt("uLightEntryGrid", unit::kLightEntryGrid);
    p.setInt("uAerial", unit::kAerial);
    bindTexture(unit::kSunShadow, GL_TEXTURE_2D, shadows.shadowMap);
    bindTexture(unit::kLocalShadow, GL_TEXTURE_2D, localShadows.localShadowAtlas);
    bindTexture(unit::kIrradiance, GL_TEXTURE_CUBE_MAP, sky.irradianceCube);
    bindTexture(unit::kPrefilter, GL_TEXTURE_CUBE_MAP, sky.prefilteredCube);
    bindTexture(unit::kBrdfLut, GL_TEXTURE_2D, sky.brdfLut);
    bindTexture(unit::kLightData, GL_TEXTURE_2D, clusters.lightDataTexture);
    bindTexture(unit::kClusterGrid, GL_TEXTURE_2D, clusters.clusterGridTexture);
    bindTexture(unit::kLightIndices, GL_TEXTURE_2D, clusters.lightIndexTexture);
    bindTexture(unit::kLightEntries, GL_TEXTURE_2D, clusters.lightEntryTexture);
    bindTexture(unit::kLightEntryGrid, GL_TEXTURE_2D, clusters.lightEntryGridTexture);
    bindSkyImages(p, unit::kSkyImage, unit::kSkyTables);
    bindTexture(unit::kAerial, GL_TEXTURE_3D, atmosphere.aerialVolume);
}

// --- Lighting pass -----------------------------------------------------------------------

void RendererCore::renderLighting() {
    glBindFramebuffer(GL_FRAMEBUFFER, targets.sceneFbo);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    glViewport(0, 0, sceneView.width, sceneView.height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    // The reflections pass adds the glossy sky light. With the GI volume it also trades the
    // sky's diffuse light for the volume's where the volume covers a pixel; the diffuse sky
    // light stays here, dimmed in sun shadow as a stylised sky has it, and its share per
    // pixel goes to the sky-share target so the trade is exact (outside the volume the
    // image is the same as without it).
    const bool reflections = reflectionsEnabled();
    if (reflections && giEnabled() && viewMode != static_cast<int>(ViewMode::Reflections)) {
        const GLenum withShare[3] = {GL_COLOR_ATTACHMENT0, GL_NONE, GL_COLOR_ATTACHMENT2};
        glDrawBuffers(3, withShare);
    }

    // The program specialised for this frame's switches: a pixel runs only the code they
    // leave on (the same images as the uniform-driven build).
    const bool contactHardening = settings.contactHardening && !thumbnail;
    mDefines.clear();
    appendDefine(mDefines, "uViewMode", viewMode);
    appendDefine(mDefines, "uSkyMode", skyMode());
    appendDefine(mDefines, "uUseAerial", physicalAtmosphereOn(environment) ? 1 : 0);
    appendDefine(mDefines, "uContactHardening", contactHardening ? 1 : 0);
    appendDefine(mDefines, "uCascades", shadows.cascadeCount);
    mDefines += reflections ? "#define uSkySpecular 0.0\n" : "#define uSkySpecular 1.0\n";
    appendDefine(mDefines, "LOCAL_LIGHTS", lights.empty() ? 0 : 1);
    appendDefine(mDefines, "LOCAL_SHADOWS", stats.localShadowCount > 0 ? 1 : 0);
    const GBufferModels models = gbufferModels(draws);
    appendDefine(mDefines, "SHADING_CLEAR_COAT", models.clearCoat ? 1 : 0);
    appendDefine(mDefines, "SHADING_SUBSURFACE", models.subsurface ? 1 : 0);

    bindTexture(unit::kShadowDepth, GL_TEXTURE_2D, shadows.shadowMap);
    glBindSampler(unit::kShadowDepth, plainDepthSampler);
    glBindVertexArray(fullscreenVao);

    // The sky and the surfaces are two draws, each with a program built for its pixels only,
    // kept apart by the depth test (the triangle lies on the far plane; nothing is written):
    // the sky's draw gets the pixels the G-buffer left at the far plane, the surfaces' the
    // others, and a block of pixels that fails the test runs no program. A block holding
    // both no longer runs both codes, and each program is smaller (on the island's opening
    // view one program for both took a third longer). The surfaces' program draws last and
    // stays the member.
    const size_t shared = mDefines.size();
    const Mat4 invViewProj = inverse(viewProj);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    for (const int part : {1, 2}) {
        mDefines.resize(shared);
        appendDefine(mDefines, "LIGHTING_PART", part);
        (void)useVariant(lightingProgram, mLightingVariants, mDefines);  // a failed build is logged; the last one stays
        glDepthFunc(part == 1 ? GL_LEQUAL : GL_GREATER);
        Shader& p = lightingProgram;
        p.use();
        setLightingUniforms(p);
        p.setMat4("uInvViewProj", invViewProj);
        p.setInt("uViewMode", viewMode);
        p.setFloat("uSkySpecular", reflections ? 0.0f : 1.0f);
        bindSceneTarget(p, "uAlbedo", unit::kGAlbedo, targets.albedo);
        bindSceneTarget(p, "uNormals", unit::kGNormals, targets.normals);
        bindSceneTarget(p, "uEmissiveTex", unit::kGEmissive, targets.emissive);
        bindSceneTarget(p, "uDepth", unit::kGDepth, targets.depth);
        p.setInt("uContactHardening", contactHardening ? 1 : 0);
        p.setInt("uShadowDepth", contactHardening ? unit::kShadowDepth : unit::kBrdfLut);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        stats.drawCalls += 1;
    }
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glBindSampler(unit::kShadowDepth, 0);
    glActiveTexture(GL_TEXTURE0);
    glDrawBuffers(1, &drawBuffer);
}

}  // namespace velko
