#include "engine/render/renderer_internal.h"

// The global-illumination probe volume: the probe grid over the volume's box, the capture
// atlases, the static-scene key and capture schedule, the per-probe capture of albedo,
// normal, distance and emissive, and the GI shadow map. Relighting is gi_relight.cpp.

#include "engine/render/gl_resources.h"
#include "engine/render/pass_helpers.h"
#include "engine/world/texture.h"
#include "engine/core/jobs.h"
#include "engine/core/log.h"
#include "engine/gpu/mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace velko {

namespace {

constexpr int kProbesPerRow = 85;
constexpr int kFace = 8;                  // texels per face edge
constexpr int kTileWidth = 6 * kFace;     // one probe's six faces side by side
constexpr int kMaxProbes = 4096;
constexpr int kShadowSize = 2048;
// Largest half size of a volume's box, metres.
constexpr float kMaxHalfSize = 1.0e8f;

// Draws the GI capture keeps: opaque, unskinned, at least 1 m across, never moved.
bool giEligible(const DrawRecord& d, const std::unordered_set<uint64_t>& moving) {
    if (d.mesh == nullptr || d.material.blend || ownVertices(d) || d.radius < 1.0f ||
        d.mesh->primitive != MeshPrimitive::Triangles)
        return false;
    if (d.objectId != 0 && moving.count(d.objectId) != 0) return false;
    return std::equal(d.model.m, d.model.m + 16, d.prevModel.m);
}

constexpr float kCaptureNear = 0.05f;
constexpr float kCaptureFar = 300.0f;
// The capture's triangles are tested against a face in groups of consecutive ones, and the
// groups in clusters of consecutive groups before that.
constexpr size_t kGroupTriangles = 16;
constexpr size_t kClusterGroups = 4;
static_assert(3 * kGroupTriangles <= 256, "a group's vertices are numbered in a byte");
static_assert(kFace <= kGIMaxFaceTexels, "a face's texel centres fit the depth record");

// How far a window position here may be from the rasteriser's, in texels, for a triangle
// to be left out. The rasteriser snaps vertices to a 256th of a texel and its viewport
// sums in the atlas round to a 2000th; the projection here is kept to a quarter of this.
constexpr float kTexelMargin = 1.0f / 64.0f;
// Rounding allowance of a clip coordinate: 16 units of float rounding of the sum of the
// sizes of its terms (each sum, here and in the rasteriser, rounds a few times at most).
constexpr float kEps = 16.0f * 1.2e-7f;

float magnitude(const Vec4& row, const Vec3& p) {
    return std::fabs(row.x * p.x) + std::fabs(row.y * p.y) + std::fabs(row.z * p.z) + std::fabs(row.w);
}

// The centres k + 0.5 (k = 0 .. texels - 1) within [lo, hi]: first and last k, first > last
// when there is none. A NaN bound gives the whole range (nothing is ruled out).
void centresWithin(float lo, float hi, int texels, int& first, int& last) {
    first = 0;
    last = texels - 1;
    if (lo > 0.5f) first = lo > static_cast<float>(texels) ? texels : static_cast<int>(std::ceil(lo - 0.5f));
    if (hi < static_cast<float>(texels) - 0.5f) last = hi < 0.0f ? -1 : static_cast<int>(std::floor(hi - 0.5f));
}

Vec3 giProbePosition(const GIGrid& g, int probe) {
    const int L = g.counts[0], M = g.counts[1];
    const Vec3 cell{static_cast<float>(probe % L), static_cast<float>((probe / L) % M),
                    static_cast<float>(probe / (L * M))};
    return g.origin + Vec3{cell.x * g.cell.x, cell.y * g.cell.y, cell.z * g.cell.z};
}

bool sphereTouchesBox(const Vec3& c, float r, const Vec3& lo, const Vec3& hi) {
    const Vec3 nearest = min(max(c, lo), hi);
    return !(lengthSquared(c - nearest) > r * r);  // a NaN keeps the draw
}

// A factor no length grows by more than under the linear part of `m`: the largest column
// length when the columns are orthogonal (rotations and axis scales), else the Frobenius norm.
float largestStretch(const Mat4& m) {
    const Vec3 c[3] = {xyz(m.column(0)), xyz(m.column(1)), xyz(m.column(2))};
    const float l[3] = {length(c[0]), length(c[1]), length(c[2])};
    const bool orthogonal = std::fabs(dot(c[0], c[1])) <= 1e-5f * l[0] * l[1] &&
                            std::fabs(dot(c[0], c[2])) <= 1e-5f * l[0] * l[2] &&
                            std::fabs(dot(c[1], c[2])) <= 1e-5f * l[1] * l[2];
    if (orthogonal) return std::max({l[0], l[1], l[2]});
    return std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
}

// The bounds of points [first, last): their box (two corners appended to `boxes`) and the
// sphere around the box's centre through the farthest point, a little widened.
Vec4 bounds(const Vec3* first, const Vec3* last, std::vector<Vec3>& boxes) {
    Vec3 lo = *first, hi = lo;
    for (const Vec3* p = first + 1; p < last; ++p) {
        lo = min(lo, *p);
        hi = max(hi, *p);
    }
    boxes.push_back(lo);
    boxes.push_back(hi);
    const Vec3 c = (lo + hi) * 0.5f;
    float r2 = 0.0f;
    for (const Vec3* p = first; p < last; ++p) r2 = std::max(r2, lengthSquared(*p - c));
    return Vec4{c.x, c.y, c.z, std::sqrt(r2) * 1.0001f};
}

// A mesh's full-detail triangles in groups, with the groups' vertex copies and spheres and
// the clusters' spheres; none when the CPU copy is missing or does not match the upload.
void buildTriangleGroups(const Mesh& mesh, GICaptureScratch::MeshGroups& out) {
    out = GICaptureScratch::MeshGroups{};
    out.generation = mesh.generation;
    const std::vector<uint32_t>& indices = mesh.indices;
    const std::vector<Vec3>& positions = mesh.positions;
    if (indices.empty() || indices.size() % 3 != 0 || indices.size() != static_cast<size_t>(mesh.indexCount)) return;
    for (uint32_t i : indices)
        if (i >= positions.size()) return;
    const size_t triangles = indices.size() / 3;
    std::vector<int> local(positions.size(), -1);  // a mesh vertex's number in the current group
    out.corners.reserve(indices.size());
    for (size_t t0 = 0; t0 < triangles; t0 += kGroupTriangles) {
        const size_t i0 = 3 * t0, i1 = 3 * std::min(triangles, t0 + kGroupTriangles);
        const size_t base = out.positions.size();
        out.firstVertex.push_back(static_cast<uint32_t>(base));
        for (size_t i = i0; i < i1; ++i) {
            int& n = local[indices[i]];
            if (n < 0) {
                n = static_cast<int>(out.positions.size() - base);
                out.positions.push_back(positions[indices[i]]);
            }
            out.corners.push_back(static_cast<uint8_t>(n));
        }
        for (size_t i = i0; i < i1; ++i) local[indices[i]] = -1;
        out.spheres.push_back(bounds(out.positions.data() + base, out.positions.data() + out.positions.size(), out.boxes));
    }
    out.firstVertex.push_back(static_cast<uint32_t>(out.positions.size()));
    for (size_t g0 = 0; g0 < out.spheres.size(); g0 += kClusterGroups) {
        const size_t g1 = std::min(out.spheres.size(), g0 + kClusterGroups);
        out.clusterSpheres.push_back(bounds(out.positions.data() + out.firstVertex[g0],
                                            out.positions.data() + out.firstVertex[g1], out.clusterBoxes));
    }
}

// True when fragments of the material always reach the atlases: no alpha test can discard
// them (the capture discards below the cutoff, and alpha is the base map's times the opacity).
bool surelyOpaque(const Material& m) { return !(m.alphaCutoff > 0.0f) && !(m.opacity < 0.0f); }

static_assert(sizeof(GICaptureScratch::FaceInput) == 8 + 8 + 64 + 4 + 4, "face inputs compare byte for byte");

// Everything of a material the capture's uniforms and maps take, exactly.
void hashMaterial(CacheKey& key, const Material& m) {
    for (float v : {m.baseColor.x, m.baseColor.y, m.baseColor.z, m.metallic, m.roughness, m.emissive.x, m.emissive.y,
                    m.emissive.z, m.opacity, m.alphaCutoff, m.normalScale, m.occlusionStrength, m.clearCoat, m.subsurface,
                    m.heightScale, m.detailScale, m.detailStrength})
        key.bits(v);
    key.u32((m.blend ? 1u : 0u) | (m.twoSided ? 2u : 0u) | (m.water ? 4u : 0u) | (m.castShadows ? 8u : 0u));
    for (const Texture* t : {m.baseColorMap, m.normalMap, m.metallicRoughnessMap, m.occlusionMap, m.emissiveMap, m.heightMap,
                             m.detailNormalMap}) {
        key.ptr(t);
        key.u32(t != nullptr ? t->id : 0u);
    }
    for (const UvTransform* uv : {&m.baseUV, &m.normalUV, &m.metallicRoughnessUV, &m.occlusionUV, &m.emissiveUV})
        for (float v : {uv->offset.x, uv->offset.y, uv->scale.x, uv->scale.y, uv->rotation}) key.bits(v);
}

bool sameInputs(const std::vector<GICaptureScratch::FaceInput>& a, const std::vector<GICaptureScratch::FaceInput>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// One probe's faces: the draws each face keeps, at their levels, and for a full-detail draw
// the triangles that can reach one of its texel centres and are not surely hidden there.
// A face whose inputs are those of its last selection takes that again. Runs on a worker
// (probe `index` of the step, `probe` of the layout): no GL.
void selectGIProbe(GICaptureScratch& s, int index, int probe, const Vec3& position, const Mat4& projection) {
    GICaptureScratch::Probe& pr = s.probes[static_cast<size_t>(index)];
    pr.position = position;
    pr.entries.clear();
    pr.indices.clear();
    for (int face = 0; face < 6; ++face) {
        const CubeFace& f = kCubeFaces[face];
        const Mat4 vp = projection * lookAtMatrix(position, position + f.forward, f.up);
        pr.faceViewProj[face] = vp;
        const Frustum frustum = Frustum::fromMatrix(vp);
        GICaptureScratch::FaceSelection& last = s.faces[static_cast<size_t>(6 * probe + face)];

        // The draws whose spheres the face reaches, and at what level.
        pr.faceDraws.clear();
        pr.inputs.clear();
        CacheKey appearance;
        appearance.u64(s.appearanceSeed);
        for (size_t j = 0; j < s.draws.size(); ++j) {
            const GICaptureScratch::Draw& draw = s.draws[j];
            const DrawRecord& d = *draw.record;
            if (!frustum.intersectsSphere(d.center, d.radius)) continue;
            const float dist = distance(d.center, position) - d.radius;
            GICaptureScratch::FaceDraw fd;
            fd.draw = static_cast<int>(j);
            fd.level = shadowLevelFor(d, dist < 0.5f ? 0.125f : 0.25f * dist);
            fd.culled = fd.level == 0 && draw.groups != nullptr;
            pr.faceDraws.push_back(fd);
            GICaptureScratch::FaceInput in;
            in.mesh = d.mesh;
            in.generation = d.mesh->generation;
            std::memcpy(in.model, d.model.m, sizeof(in.model));
            in.level = fd.level;
            in.opaque = surelyOpaque(d.material) ? 1 : 0;
            pr.inputs.push_back(in);
            hashMaterial(appearance, d.material);
        }
        const bool sameSelection = last.valid && std::memcmp(&last.position, &position, sizeof(Vec3)) == 0 &&
                                   sameInputs(last.inputs, pr.inputs);
        pr.redraw[face] = !(sameSelection && last.drawn && last.appearance == appearance.h);
        if (!pr.redraw[face]) continue;  // its texels stand
        last.drawn = true;
        last.appearance = appearance.h;
        auto entry = [&](int input, int level, size_t count) {
            GICaptureScratch::Entry e;
            e.draw = pr.faceDraws[static_cast<size_t>(input)].draw;
            e.probe = index;
            e.face = face;
            e.level = level;
            e.offset = pr.indices.size() - count;
            e.count = count;
            pr.entries.push_back(e);
        };
        if (sameSelection) {
            for (const GICaptureScratch::FaceSelection::Item& item : last.items) {
                pr.indices.insert(pr.indices.end(), last.indices.begin() + item.first,
                                  last.indices.begin() + item.first + item.count);
                entry(item.input, item.level, item.count);
            }
            continue;
        }

        // First every culled draw's candidates, which also record what surely lies in front
        // at each texel centre; then what is not hidden, draw by draw in list order.
        GIFaceDepth depth;
        pr.candidates.clear();
        for (GICaptureScratch::FaceDraw& fd : pr.faceDraws) {
            fd.first = pr.candidates.size();
            if (fd.culled) {
                const GICaptureScratch::Draw& draw = s.draws[static_cast<size_t>(fd.draw)];
                const DrawRecord& d = *draw.record;
                const Mat4 clip = vp * d.model;
                const GIClipRows rows{clip.row(0), clip.row(1), clip.row(3)};
                const GICaptureScratch::MeshGroups& groups = *draw.groups;
                const std::vector<uint32_t>& indices = d.mesh->indices;
                const size_t triangles = indices.size() / 3;
                const Vec4* spheres = s.worldSpheres.data() + draw.firstSphere;
                const Vec4* clusters = s.worldSpheres.data() + draw.firstCluster;
                const bool opaque = surelyOpaque(d.material);
                // The world positions and the probe's, which the rasteriser's two products
                // (model, then view-projection) pass through.
                auto slack = [&](const Vec4& sphere) {
                    return 2.0f * kEps * (length(xyz(sphere)) + sphere.w + length(position));
                };
                // A cluster or group is passed over when its sphere is outside the face or
                // its box reaches no texel centre.
                auto seen = [&](const Vec4& sphere, const Vec3* box) {
                    return frustum.intersectsSphere(xyz(sphere), sphere.w) &&
                           giBoxReachesTexel(rows, kCaptureNear, kCaptureFar, kFace, box[0], box[1], slack(sphere));
                };
                for (size_t c = 0; c < groups.clusterSpheres.size(); ++c) {
                    if (!seen(clusters[c], &groups.clusterBoxes[2 * c])) continue;
                    const size_t lastGroup = std::min(groups.spheres.size(), (c + 1) * kClusterGroups);
                    for (size_t k = c * kClusterGroups; k < lastGroup; ++k) {
                        if (!seen(spheres[k], &groups.boxes[2 * k])) continue;
                        GITriangleRun run;
                        run.positions = groups.positions.data() + groups.firstVertex[k];
                        run.vertexCount = groups.firstVertex[k + 1] - groups.firstVertex[k];
                        const size_t t0 = k * kGroupTriangles;
                        run.triangleCount = std::min(triangles, t0 + kGroupTriangles) - t0;
                        run.corners = groups.corners.data() + 3 * t0;
                        run.indices = indices.data() + 3 * t0;
                        run.slack = slack(spheres[k]);
                        giFaceCandidates(rows, kCaptureNear, kCaptureFar, kFace, run, opaque, depth, pr.candidates);
                    }
                }
            }
            fd.last = pr.candidates.size();
        }
        last.valid = true;
        last.position = position;
        last.inputs = pr.inputs;
        last.items.clear();
        last.indices.clear();
        for (size_t i = 0; i < pr.faceDraws.size(); ++i) {
            const GICaptureScratch::FaceDraw& fd = pr.faceDraws[i];
            const size_t before = pr.indices.size();
            if (fd.culled) {
                giKeepUnhidden(pr.candidates.data() + fd.first, pr.candidates.data() + fd.last, kCaptureNear, kCaptureFar,
                               kFace, depth, pr.indices);
                if (pr.indices.size() == before) continue;  // nothing of it reaches a texel centre unhidden
            }
            const size_t count = pr.indices.size() - before;
            last.items.push_back({static_cast<int>(i), fd.level, static_cast<uint32_t>(last.indices.size()),
                                  static_cast<uint32_t>(count)});
            last.indices.insert(last.indices.end(), pr.indices.begin() + static_cast<std::ptrdiff_t>(before),
                                pr.indices.end());
            entry(static_cast<int>(i), fd.level, count);
        }
    }
}

}  // namespace

// --- What a face can see -------------------------------------------------------------------

void giFaceCandidates(const GIClipRows& rows, float nearW, float farW, int texels, const GITriangleRun& run,
                      bool opaque, GIFaceDepth& depth, std::vector<GICandidate>& out) {
    constexpr size_t kMaxVertices = 3 * 256;
    constexpr uint8_t kNear = 1, kFar = 2, kLeft = 4, kRight = 8, kBottom = 16, kTop = 32, kUnprojected = 64;
    const float half = 0.5f * static_cast<float>(texels);
    const float minW = nearW * 1e-3f;
    const size_t n = std::min(run.vertexCount, kMaxVertices);
    // Bounds on how far the clip sums here (and the rasteriser's own, made in another order)
    // can be off: a generous multiple of the rounding of the largest terms any vertex of the
    // run can have.
    Vec3 extent;
    for (size_t i = 0; i < n; ++i) {
        extent.x = std::max(extent.x, std::fabs(run.positions[i].x));
        extent.y = std::max(extent.y, std::fabs(run.positions[i].y));
        extent.z = std::max(extent.z, std::fabs(run.positions[i].z));
    }
    const float ax = kEps * magnitude(rows.x, extent) + run.slack, ay = kEps * magnitude(rows.y, extent) + run.slack;
    const float aw = kEps * magnitude(rows.w, extent) + run.slack;
    const float axy = std::max(ax, ay);
    const float nearBeyond = nearW * (1.0f - 1e-4f) - aw, farBeyond = farW * (1.0f + 1e-4f) + aw;
    const float accurate = 0.25f * kTexelMargin / half;  // the projection's error bound, clip units
    // Fragments surely written lie strictly between the planes (1/w is q).
    const float qFar = 1.001f / farW, qNear = 0.999f / nearW;

    float u[kMaxVertices], v[kMaxVertices], q[kMaxVertices], qErr[kMaxVertices];
    uint8_t code[kMaxVertices];
    for (size_t i = 0; i < n; ++i) {
        const Vec3& p = run.positions[i];
        const float x = rows.x.x * p.x + rows.x.y * p.y + rows.x.z * p.z + rows.x.w;
        const float y = rows.y.x * p.x + rows.y.y * p.y + rows.y.z * p.z + rows.y.w;
        const float w = rows.w.x * p.x + rows.w.y * p.y + rows.w.z * p.z + rows.w.w;
        // Beyond a plane of the clip volume, in clip space, so that it holds for vertices
        // behind the eye too.
        uint8_t c = 0;
        if (w < nearBeyond) c |= kNear;
        if (w > farBeyond) c |= kFar;
        if (-x - w > ax + aw) c |= kLeft;
        if (x - w > ax + aw) c |= kRight;
        if (-y - w > ay + aw) c |= kBottom;
        if (y - w > ay + aw) c |= kTop;
        // Projected only where the window position is known to a quarter of the margin: the
        // error of x / w, (ax + |x| aw / w) / w, below `accurate`.
        if (w > minW && std::isfinite(x + y + w) && axy * w + std::max(std::fabs(x), std::fabs(y)) * aw < accurate * w * w) {
            const float inv = 1.0f / w;
            u[i] = x * inv * half + half;
            v[i] = y * inv * half + half;
            q[i] = inv;
            qErr[i] = inv * inv * aw + inv * 1e-6f;
        } else {
            c |= kUnprojected;
        }
        code[i] = c;
    }

    const uint64_t everywhere = texels >= 8 ? ~uint64_t{0} : (uint64_t{1} << (texels * texels)) - 1;
    auto always = [&](const uint32_t* tri) {
        GICandidate cand;
        cand.indices = tri;
        cand.centres = everywhere;
        cand.err = std::numeric_limits<float>::infinity();
        out.push_back(cand);
    };
    for (size_t t = 0; t < run.triangleCount; ++t) {
        const uint8_t* k = run.corners + 3 * t;
        const uint32_t* tri = run.indices + 3 * t;
        if (k[0] >= n || k[1] >= n || k[2] >= n) {  // more vertices than this pass holds
            always(tri);
            continue;
        }
        const uint8_t c0 = code[k[0]], c1 = code[k[1]], c2 = code[k[2]];
        if ((c0 & c1 & c2 & ~kUnprojected) != 0) continue;  // clipped away whole
        if (((c0 | c1 | c2) & kUnprojected) != 0) {         // reaches behind the eye, or unsure
            always(tri);
            continue;
        }
        // In front of the eye: whatever survives clipping lies within the projected triangle.
        const float eu[3] = {u[k[0]], u[k[1]], u[k[2]]}, ev[3] = {v[k[0]], v[k[1]], v[k[2]]};
        int kx0, kx1, ky0, ky1;
        centresWithin(std::min({eu[0], eu[1], eu[2]}) - kTexelMargin, std::max({eu[0], eu[1], eu[2]}) + kTexelMargin,
                      texels, kx0, kx1);
        centresWithin(std::min({ev[0], ev[1], ev[2]}) - kTexelMargin, std::max({ev[0], ev[1], ev[2]}) + kTexelMargin,
                      texels, ky0, ky1);
        if (kx0 > kx1 || ky0 > ky1) continue;  // no texel centre near it
        const float area = (eu[1] - eu[0]) * (ev[2] - ev[0]) - (eu[2] - eu[0]) * (ev[1] - ev[0]);
        if (!(std::fabs(area) > 1e-6f)) {
            // Too thin to orient: the centres within the margin of one of its sides, or of
            // a point of it (a side then holds the rest of it within its thickness).
            float longest = 0.0f;
            for (int e = 0; e < 3; ++e) {
                const int g = (e + 1) % 3;
                longest = std::max(longest, (eu[g] - eu[e]) * (eu[g] - eu[e]) + (ev[g] - ev[e]) * (ev[g] - ev[e]));
            }
            const float thickness = longest > 0.0f ? std::fabs(area) / std::sqrt(longest) : 0.0f;
            const float room = kTexelMargin + thickness;
            uint64_t centres = 0;
            for (int ky = ky0; ky <= ky1; ++ky) {
                for (int kx = kx0; kx <= kx1; ++kx) {
                    const float cx = static_cast<float>(kx) + 0.5f, cy = static_cast<float>(ky) + 0.5f;
                    bool near = false;
                    for (int e = 0; e < 3 && !near; ++e) {
                        const int g = (e + 1) % 3;
                        const float du = eu[g] - eu[e], dv = ev[g] - ev[e];
                        const float len2 = du * du + dv * dv;
                        const float along = (cx - eu[e]) * du + (cy - ev[e]) * dv;
                        const float t = len2 > 0.0f ? std::clamp(along / len2, 0.0f, 1.0f) : 0.0f;
                        const float pu = eu[e] + t * du - cx, pv = ev[e] + t * dv - cy;
                        near = !(pu * pu + pv * pv > room * room);  // a NaN counts as near
                    }
                    if (near) centres |= uint64_t{1} << (ky * texels + kx);
                }
            }
            if (centres != 0) {
                GICandidate cand;
                cand.indices = tri;
                cand.centres = centres;
                cand.err = std::numeric_limits<float>::infinity();  // no depth to compare
                out.push_back(cand);
            }
            continue;
        }
        // 1/w is linear over the window: q0 + a (u - u0) + b (v - v0). Where the rasteriser
        // may place the triangle differently by up to the margin, its 1/w moves by at most the
        // gradient's share of that; each corner's own 1/w may be off by its qErr.
        const float q0 = q[k[0]], q1 = q[k[1]], q2 = q[k[2]];
        const float a = ((q1 - q0) * (ev[2] - ev[0]) - (q2 - q0) * (ev[1] - ev[0])) / area;
        const float b = ((q2 - q0) * (eu[1] - eu[0]) - (q1 - q0) * (eu[2] - eu[0])) / area;
        const float err = (std::fabs(a) + std::fabs(b)) * kTexelMargin + std::max({qErr[k[0]], qErr[k[1]], qErr[k[2]]});
        const float s = area > 0.0f ? 1.0f : -1.0f;
        float reach[3];
        for (int e = 0; e < 3; ++e) {
            const int g = (e + 1) % 3;
            reach[e] = kTexelMargin * std::sqrt((eu[g] - eu[e]) * (eu[g] - eu[e]) + (ev[g] - ev[e]) * (ev[g] - ev[e]));
        }
        uint64_t centres = 0;
        for (int ky = ky0; ky <= ky1; ++ky) {
            for (int kx = kx0; kx <= kx1; ++kx) {
                const float cx = static_cast<float>(kx) + 0.5f, cy = static_cast<float>(ky) + 0.5f;
                // Each edge's signed distance (times its length) of the centre, inside positive.
                bool near = true, inside = true;
                for (int e = 0; e < 3; ++e) {
                    const int g = (e + 1) % 3;
                    const float side = s * ((eu[g] - eu[e]) * (cy - ev[e]) - (ev[g] - ev[e]) * (cx - eu[e]));
                    near = near && !(side < -reach[e]);
                    inside = inside && side > reach[e];
                }
                if (!near) continue;
                const int bit = ky * texels + kx;
                centres |= uint64_t{1} << bit;
                if (opaque && inside) {
                    // Surely covered: its fragment there is surely written, at a 1/w of at least lo.
                    const float qc = q0 + a * (cx - eu[0]) + b * (cy - ev[0]);
                    const float lo = qc - err;
                    if (lo > qFar && qc + err < qNear) depth.nearest[bit] = std::max(depth.nearest[bit], lo);
                }
            }
        }
        if (centres == 0) continue;
        GICandidate cand;
        cand.indices = tri;
        cand.centres = centres;
        cand.u0 = eu[0];
        cand.v0 = ev[0];
        cand.q0 = q0;
        cand.a = a;
        cand.b = b;
        cand.err = err;
        out.push_back(cand);
    }
}

void giKeepUnhidden(const GICandidate* first, const GICandidate* last, float nearW, float farW, int texels,
                    const GIFaceDepth& depth, std::vector<uint32_t>& out) {
    // Window depth is A - B / w with B = far near / (far - near); two fragments whose 1/w
    // differ by more than this are 64 steps of a 24-bit depth buffer apart, beyond any
    // rounding of the rasteriser's depth, so the farther fails the depth test in any order.
    const float apart = 64.0f / 16777216.0f * (farW - nearW) / (farW * nearW);
    for (const GICandidate* c = first; c < last; ++c) {
        bool keep = false;
        for (uint64_t m = c->centres; m != 0 && !keep; m &= m - 1) {
            const int bit = std::countr_zero(m);
            const float cx = static_cast<float>(bit % texels) + 0.5f, cy = static_cast<float>(bit / texels) + 0.5f;
            const float nearest = c->q0 + c->a * (cx - c->u0) + c->b * (cy - c->v0) + c->err;
            keep = !(nearest < depth.nearest[bit] - apart);  // a NaN keeps it
        }
        if (keep) out.insert(out.end(), c->indices, c->indices + 3);
    }
}

bool giBoxReachesTexel(const GIClipRows& rows, float nearW, float farW, int texels, const Vec3& lo, const Vec3& hi,
                       float slack) {
    const float half = 0.5f * static_cast<float>(texels);
    const Vec3 extent = max(Vec3{std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z)},
                            Vec3{std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z)});
    const float ax = kEps * magnitude(rows.x, extent) + slack, ay = kEps * magnitude(rows.y, extent) + slack;
    const float aw = kEps * magnitude(rows.w, extent) + slack;
    const float axy = std::max(ax, ay);
    const float accurate = 0.25f * kTexelMargin / half;
    // The box is the hull of its corners: beyond a plane when they all are, and in front of
    // the eye inside the window rectangle of their projections.
    uint8_t all = 0xFF;
    bool projected = true;
    float u0 = std::numeric_limits<float>::infinity(), u1 = -u0, v0 = u0, v1 = -u0;
    for (int i = 0; i < 8; ++i) {
        const Vec3 p{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
        const float x = rows.x.x * p.x + rows.x.y * p.y + rows.x.z * p.z + rows.x.w;
        const float y = rows.y.x * p.x + rows.y.y * p.y + rows.y.z * p.z + rows.y.w;
        const float w = rows.w.x * p.x + rows.w.y * p.y + rows.w.z * p.z + rows.w.w;
        uint8_t c = 0;
        if (w < nearW * (1.0f - 1e-4f) - aw) c |= 1;
        if (w > farW * (1.0f + 1e-4f) + aw) c |= 2;
        if (-x - w > ax + aw) c |= 4;
        if (x - w > ax + aw) c |= 8;
        if (-y - w > ay + aw) c |= 16;
        if (y - w > ay + aw) c |= 32;
        all &= c;
        if (w > nearW * 1e-3f && std::isfinite(x + y + w) &&
            axy * w + std::max(std::fabs(x), std::fabs(y)) * aw < accurate * w * w) {
            const float inv = half / w;
            u0 = std::min(u0, x * inv + half);
            u1 = std::max(u1, x * inv + half);
            v0 = std::min(v0, y * inv + half);
            v1 = std::max(v1, y * inv + half);
        } else {
            projected = false;
        }
    }
    if (all != 0) return false;
    if (!projected) return true;
    int kx0, kx1, ky0, ky1;
    centresWithin(u0 - kTexelMargin, u1 + kTexelMargin, texels, kx0, kx1);
    centresWithin(v0 - kTexelMargin, v1 + kTexelMargin, texels, ky0, ky1);
    return kx0 <= kx1 && ky0 <= ky1;
}

bool giBoxInsideClip(const GIClipRows& rows, const Vec4& rowZ, const Vec3& lo, const Vec3& hi) {
    const Vec3 extent = max(Vec3{std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z)},
                            Vec3{std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z)});
    const float ax = kEps * magnitude(rows.x, extent), ay = kEps * magnitude(rows.y, extent);
    const float az = kEps * magnitude(rowZ, extent), aw = kEps * magnitude(rows.w, extent);
    uint8_t all = 0x3F;
    for (int i = 0; i < 8 && all != 0; ++i) {
        const Vec3 p{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
        const float x = rows.x.x * p.x + rows.x.y * p.y + rows.x.z * p.z + rows.x.w;
        const float y = rows.y.x * p.x + rows.y.y * p.y + rows.y.z * p.z + rows.y.w;
        const float z = rowZ.x * p.x + rowZ.y * p.y + rowZ.z * p.z + rowZ.w;
        const float w = rows.w.x * p.x + rows.w.y * p.y + rows.w.z * p.z + rows.w.w;
        uint8_t c = 0;
        if (-x - w > ax + aw) c |= 1;
        if (x - w > ax + aw) c |= 2;
        if (-y - w > ay + aw) c |= 4;
        if (y - w > ay + aw) c |= 8;
        if (-z - w > az + aw) c |= 16;
        if (z - w > az + aw) c |= 32;
        all &= c;
    }
    return all == 0;
}


// --- Grid and keys (no GL) ---------------------------------------------------------------------

GIGrid giGridFor(const GIVolume& v) {
    // Half sizes of at least 0.5 m; a NaN takes the smallest box, and sizes beyond any
    // world (an infinite one included) stop at kMaxHalfSize, so every count below stays
    // finite and the spacing growth ends.
    auto halfSize = [](float e) { return e > 0.5f ? std::min(e, kMaxHalfSize) : 0.5f; };
    const float hx = halfSize(v.extents.x);
    const float hy = halfSize(v.extents.y);
    const float hz = halfSize(v.extents.z);
    float sp = v.spacing > 0.25f ? std::min(v.spacing, kMaxHalfSize) : 0.25f;
    // Each count is capped at kMaxProbes before it becomes an integer: a product of three
    // such counts fits 64 bits, so the limit below is never skipped by an overflow.
    auto count = [&sp](float h) {
        return std::max<int64_t>(2, std::lround(std::min(2.0f * h / sp, static_cast<float>(kMaxProbes))));
    };
    int64_t l = count(hx), m = count(hy), n = count(hz);
    while (l * m * n > kMaxProbes) {
        sp *= 1.15f;
        l = count(hx);
        m = count(hy);
        n = count(hz);
    }
    GIGrid g;
    g.counts[0] = static_cast<int>(l);
    g.counts[1] = static_cast<int>(m);
    g.counts[2] = static_cast<int>(n);
    g.total = g.counts[0] * g.counts[1] * g.counts[2];
    g.cell = Vec3{2.0f * hx / static_cast<float>(l), 2.0f * hy / static_cast<float>(m), 2.0f * hz / static_cast<float>(n)};
    g.origin = v.center - Vec3{hx, hy, hz} + g.cell * 0.5f;
    return g;
}

uint64_t giLayoutKey(const GIGrid& g) {
    CacheKey key;
    key.v3(g.origin);
    key.v3(g.cell);
    for (int c : g.counts) key.i32(c * 1000);
    return key.h;
}

// --- The pass ----------------------------------------------------------------------------------

void RendererCore::renderGlobalIllumination() {
    gi.capturedLastFrame = 0;
    gi.capturedDraws = 0;
    gi.capturedTriangles = 0;
    if (!giVolumeSet || thumbnail || !settings.gi) return;

    const GIGrid grid = giGridFor(giVolume);
    const uint64_t layout = giLayoutKey(grid);
    if (layout != gi.layoutKey) {
        destroyGIVolume();
        gi.layoutKey = layout;
        gi.grid = grid;
        gi.probesPerRow = kProbesPerRow;
        const int T = grid.total;
        gi.atlasWidth = std::min(T, kProbesPerRow) * kTileWidth;
        gi.atlasHeight = (T + kProbesPerRow - 1) / kProbesPerRow * kFace;
        const int aw = gi.atlasWidth, ah = gi.atlasHeight;
        gi.albedoAtlas = createTexture(aw, ah, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, nullptr);
        gi.geometryAtlas = createTexture(aw, ah, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_NEAREST, nullptr);
        gi.emissiveAtlas = createTexture(aw, ah, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_NEAREST, nullptr);
        gi.radianceAtlas = createTexture(aw, ah, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_NEAREST, nullptr);
        const int shWidth = 4 * grid.counts[0], shHeight = grid.counts[1] * grid.counts[2];
        for (int i = 0; i < 2; ++i) {
            gi.sh[i] = createTexture(shWidth, shHeight, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_NEAREST, nullptr);
            gi.shFbo[i] = createFramebuffer(gi.sh[i], 0);
        }
        // Each of the integration's texels sums a probe's whole cube, and a target of one
        // tile keeps all of that on one of the software rasteriser's threads: its rows are
        // drawn in up to 8 bands that start a tile (64 texels) apart, as many as the widest
        // texture holds (a long, flat volume's rows are thousands of texels wide).
        GLint maxTexture = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
        gi.bandStride = (shWidth + 63) / 64 * 64;
        gi.bandCount = std::clamp(std::min(8, shHeight), 1, std::max(1, maxTexture / gi.bandStride));
        gi.bandRows = (shHeight + gi.bandCount - 1) / gi.bandCount;
        gi.bandCount = (shHeight + gi.bandRows - 1) / gi.bandRows;
        gi.shBands = createTexture(gi.bandCount * gi.bandStride, gi.bandRows, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT,
                                   GL_NEAREST, nullptr);
        gi.shBandsFbo = createFramebuffer(gi.shBands, 0);
        gi.radianceFbo = createFramebuffer(gi.radianceAtlas, 0);
        glGenRenderbuffers(1, &gi.depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, gi.depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, aw, ah);
        glGenFramebuffers(1, &gi.captureFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, gi.captureFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gi.albedoAtlas, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, gi.geometryAtlas, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, gi.emissiveAtlas, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gi.depthBuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            log(LogLevel::Error, "GI capture framebuffer incomplete");

        gi.shadowMap = createShadowTexture(kShadowSize, GL_DEPTH_COMPONENT24);
        gi.shadowFbo = createDepthFramebuffer(gi.shadowMap);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        gi.capturePending = true;
        gi.cursor = 0;
        const float smallest = std::min({grid.cell.x, grid.cell.y, grid.cell.z});
        log(LogLevel::Info, "GI volume: %dx%dx%d probes, %.1f m apart", grid.counts[0], grid.counts[1],
            grid.counts[2], static_cast<double>(smallest));
    }
    gi.intensity = giVolume.intensity;

    if (gi.warmUp < 2) {
        ++gi.warmUp;
        return;
    }

    CacheKey scene;
    scene.u64(giGeneration);
    for (const DrawRecord& d : draws) {
        if (!giEligible(d, movingObjects)) continue;
        scene.mesh(d.mesh);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r) scene.f(d.model.at(r, c) * 0.01f);
        scene.v3(d.material.baseColor);
        scene.v3(d.material.emissive);
    }
    if (scene.h != gi.staticKey) {
        gi.staticKey = scene.h;
        gi.capturePending = true;
        gi.cursor = 0;
    }
    if (gi.capturePending) {
        const int budget = giReady ? std::max(1, settings.giProbesPerFrame) : gi.grid.total;
        const int last = std::min(gi.grid.total, gi.cursor + budget);
        captureGIProbes(last);
    }

    CacheKey shadow;
    shadow.v3(sun.direction);
    shadow.u64(gi.staticKey);
    shadow.u64(gi.layoutKey);
    if (shadow.h != gi.shadowKey) {
        gi.shadowKey = shadow.h;
        renderGIShadow();
    }

    // Below full size the volume is relit every other frame (SceneView::relightsGI): the frame's
    // fixed costs are what keeps a smaller scene from costing less, and with two frames'
    // hysteresis the light converges as fast as at scale 1.
    const bool skip = giReady && !sceneView.relightsGI;
    if ((!gi.capturePending || giReady) && !skip) relightGIVolume();
}

Shader& RendererCore::beginGICaptureDraws() {
    const GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    glDrawBuffers(3, buffers);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    Shader& p = giCaptureProgram;
    p.use();
    setMaterialUnits(p);
    p.setInt("uInstanced", 0);
    return p;
}

void RendererCore::captureGIProbes(int last) {
    GICaptureScratch& s = mGICapture;
    const GIGrid& g = gi.grid;
    const int first = gi.cursor;
    const int count = last - first;

    // The eligible draws the step's probes can reach: the six faces of a probe see the cube
    // of the far distance around it, so a draw wholly outside the probes' bounds widened by
    // that distance is in no face.
    Vec3 lo = giProbePosition(g, first), hi = lo;
    for (int p = first + 1; p < last; ++p) {
        lo = min(lo, giProbePosition(g, p));
        hi = max(hi, giProbePosition(g, p));
    }
    const Vec3 reach{kCaptureFar, kCaptureFar, kCaptureFar};
    lo = lo - reach;
    hi = hi + reach;
    for (auto& entry : s.groups) entry.second.used = false;
    s.draws.clear();
    s.worldSpheres.clear();
    for (const DrawRecord& d : draws) {
        if (!giEligible(d, movingObjects) || !sphereTouchesBox(d.center, d.radius, lo, hi)) continue;
        GICaptureScratch::Draw entry;
        entry.record = &d;
        GICaptureScratch::MeshGroups& groups = s.groups[d.mesh];
        if (!groups.used && groups.generation != d.mesh->generation) buildTriangleGroups(*d.mesh, groups);
        groups.used = true;
        if (!groups.spheres.empty()) {
            entry.groups = &groups;
            const float stretch = largestStretch(d.model);
            auto toWorld = [&](const Vec4& sphere) {
                const Vec3 c = transformPoint(d.model, xyz(sphere));
                // Widened by more than the rounding of the transform and of the plane tests.
                const float r =
                    sphere.w * stretch * 1.0001f + 1e-5f * (std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z)) + 1e-4f;
                s.worldSpheres.push_back(Vec4{c.x, c.y, c.z, r});
            };
            entry.firstSphere = s.worldSpheres.size();
            for (const Vec4& sphere : groups.spheres) toWorld(sphere);
            entry.firstCluster = s.worldSpheres.size();
            for (const Vec4& sphere : groups.clusterSpheres) toWorld(sphere);
        }
        s.draws.push_back(entry);
    }
    // Meshes no draw of this step used may be gone: their groups go too.
    for (auto it = s.groups.begin(); it != s.groups.end();) it = it->second.used ? std::next(it) : s.groups.erase(it);

    // Every probe's faces, draws and triangles, on the job pool.
    if (s.probes.size() < static_cast<size_t>(count)) s.probes.resize(static_cast<size_t>(count));
    if (s.faces.size() != static_cast<size_t>(6 * g.total)) s.faces.assign(static_cast<size_t>(6 * g.total), {});
    {
        CacheKey seed;
        seed.u64(giGeneration);
        seed.u32(giCaptureProgram.program);
        s.appearanceSeed = seed.h;
    }
    struct Step {
        GICaptureScratch* scratch;
        const GIGrid* grid;
        int first;
        Mat4 projection;
    };
    const Step step{&s, &g, first, perspectiveFromTan(1.0f, 1.0f, kCaptureNear, kCaptureFar)};
    const Step* job = &step;
    auto body = [job](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const int index = static_cast<int>(i), probe = job->first + index;
            selectGIProbe(*job->scratch, index, probe, giProbePosition(*job->grid, probe), job->projection);
        }
    };
    // One pointer fits std::function's own storage: the step allocates nothing once warm.
    static_assert(sizeof(body) <= 2 * sizeof(void*), "the selection job would be allocated every step");
    Jobs::instance().parallelFor(static_cast<size_t>(count), 1, body);

    // One index buffer for the step, and the entries grouped by draw, each draw's in probe
    // and face order.
    s.probeOffsets.assign(static_cast<size_t>(count) + 1, 0);
    s.drawStarts.assign(s.draws.size() + 1, 0);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const GICaptureScratch::Probe& pr = s.probes[i];
        s.probeOffsets[i + 1] = s.probeOffsets[i] + pr.indices.size();
        for (const GICaptureScratch::Entry& e : pr.entries) ++s.drawStarts[static_cast<size_t>(e.draw) + 1];
    }
    for (size_t j = 0; j < s.draws.size(); ++j) s.drawStarts[j + 1] += s.drawStarts[j];
    s.byDraw.resize(s.drawStarts.back());
    s.fill.assign(s.drawStarts.begin(), s.drawStarts.end() - 1);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        for (GICaptureScratch::Entry e : s.probes[i].entries) {
            e.offset += s.probeOffsets[i];
            s.byDraw[s.fill[static_cast<size_t>(e.draw)]++] = e;
        }
    }
    const size_t totalIndices = s.probeOffsets.back();
    if (totalIndices > 0) {
        if (s.indexBuffer == 0) glGenBuffers(1, &s.indexBuffer);
        glBindBuffer(GL_COPY_WRITE_BUFFER, s.indexBuffer);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(totalIndices * sizeof(uint32_t)), nullptr,
                     GL_STREAM_DRAW);
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            const std::vector<uint32_t>& idx = s.probes[i].indices;
            if (idx.empty()) continue;
            glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(s.probeOffsets[i] * sizeof(uint32_t)),
                            static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data());
        }
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, gi.captureFbo);
    Shader& p = beginGICaptureDraws();
    const GLint viewProj = p.location("uViewProj");
    const GLint viewProjFlat = p.location("uViewProjFlat");
    const GLint prevViewProj = p.location("uPrevViewProj");
    const GLint probePos = p.location("uProbePos");

    // The faces drawn this step are cleared first, as runs of neighbouring faces along each
    // row of tiles (one rectangle a row when every face of the step is drawn).
    {
        int runRow = -1, runStart = 0, runEnd = 0;  // texel columns [runStart, runEnd)
        auto flush = [&] {
            if (runRow < 0 || runEnd <= runStart) return;
            glScissor(runStart, kFace * runRow, runEnd - runStart, kFace);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        };
        for (int i = 0; i < count; ++i) {
            const int probe = first + i, row = probe / kProbesPerRow;
            for (int face = 0; face < 6; ++face) {
                if (!s.probes[static_cast<size_t>(i)].redraw[face]) continue;
                const int x = kTileWidth * (probe % kProbesPerRow) + kFace * face;
                if (row == runRow && x == runEnd) {
                    runEnd += kFace;
                    continue;
                }
                flush();
                runRow = row;
                runStart = x;
                runEnd = x + kFace;
            }
        }
        flush();
    }

    // Draw by draw, each into every face that keeps some of it: its model and material are
    // set once, each face then sets its viewport and matrix. Within a face the draws still
    // come in list order (and a draw's triangles in mesh order), and faces never share a
    // texel, so every texel meets its fragments in the same order as when drawing face by
    // face: the same depth test winners, the same atlases. No scissor: clipping keeps a
    // face's fragments inside its viewport, and on the software rasteriser every change of
    // the scissor rectangle costs several times what drawing into a face does.
    glDisable(GL_SCISSOR_TEST);
    for (size_t j = 0; j < s.draws.size(); ++j) {
        const size_t begin = s.drawStarts[j], end = s.drawStarts[j + 1];
        if (begin == end) continue;
        const DrawRecord& d = *s.draws[j].record;
        setModelUniforms(p, d);
        setMaterialUniforms(p, d.material, false);
        glDisable(GL_CULL_FACE);  // a probe inside a solid must see its back faces
        setFrontFace(d);          // which side is the back decides the normal
        bool swapped = false;     // the full vertex array reads the step's index buffer
        GLuint boundArray = 0;
        int lastProbe = -1;
        for (size_t k = begin; k < end; ++k) {
            const GICaptureScratch::Entry& e = s.byDraw[k];
            const GICaptureScratch::Probe& pr = s.probes[static_cast<size_t>(e.probe)];
            if (e.probe != lastProbe) {
                glUniform3f(probePos, pr.position.x, pr.position.y, pr.position.z);
                lastProbe = e.probe;
            }
            const int probe = first + e.probe;
            const int x0 = kTileWidth * (probe % kProbesPerRow) + kFace * e.face, y0 = kFace * (probe / kProbesPerRow);
            glViewport(x0, y0, kFace, kFace);
            const Mat4& vp = pr.faceViewProj[e.face];
            glUniformMatrix4fv(viewProj, 1, GL_FALSE, vp.m);
            if (viewProjFlat >= 0) glUniformMatrix4fv(viewProjFlat, 1, GL_FALSE, vp.m);
            if (prevViewProj >= 0) glUniformMatrix4fv(prevViewProj, 1, GL_FALSE, vp.m);
            if (e.count > 0) {
                if (boundArray != d.mesh->vao) {
                    glBindVertexArray(d.mesh->vao);
                    boundArray = d.mesh->vao;
                }
                if (!swapped) {
                    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
                    swapped = true;
                }
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(e.count), GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(e.offset * sizeof(uint32_t)));
                gi.capturedTriangles += static_cast<int64_t>(e.count / 3);
            } else {
                d.mesh->draw(e.level);
                boundArray = 0;  // whichever level's array it bound
                const bool coarse = e.level > 0 && !d.mesh->lods.empty();
                const size_t lod = static_cast<size_t>(std::min(e.level, static_cast<int>(d.mesh->lods.size())));
                gi.capturedTriangles += (coarse ? d.mesh->lods[lod - 1].count : d.mesh->indexCount) / 3;
            }
            stats.drawCalls += 1;
            gi.capturedDraws += 1;
        }
        if (swapped) {  // the mesh's own indices again
            glBindVertexArray(d.mesh->vao);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.mesh->ibo);
        }
    }
    gi.capturedLastFrame += count;
    gi.cursor = last;
    if (last >= g.total) gi.capturePending = false;
    endMapSamplers();
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    gi.shadowKey = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RendererCore::renderGIShadow() {
    const Vec3 center = giVolume.center;
    const GIGrid& g = gi.grid;
    const Vec3 half{g.cell.x * static_cast<float>(g.counts[0]), g.cell.y * static_cast<float>(g.counts[1]),
                    g.cell.z * static_cast<float>(g.counts[2])};
    const float R = length(half * 0.5f) + 10.0f;
    const Vec3 d = safeNormalize(sun.direction);
    const Vec3 eye = center - d * (R + 200.0f);
    const Vec3 up = std::fabs(d.y) > 0.99f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const Mat4 lightView = lookAtMatrix(eye, center, up);
    gi.shadowViewProj = orthoMatrix(-R, R, -R, R, 0.1f, 200.0f + 2.0f * R) * lightView;
    const float texel = 2.0f * R / static_cast<float>(kShadowSize);
    gi.shadowBias = texel * 1.5f;
    const Vec3 side{lightView.at(0, 0), lightView.at(0, 1), lightView.at(0, 2)};
    const Vec3 lightUp{lightView.at(1, 0), lightView.at(1, 1), lightView.at(1, 2)};

    // The map's matrix and program, and each caster as hashShadowCaster sees it at its level.
    GICaptureScratch& s = mGICapture;
    CacheKey header;
    for (float v : gi.shadowViewProj.m) header.bits(v);
    header.u32(depthProgram.program);
    mOtherCasters.clear();
    s.shadowKeys.clear();
    for (const DrawRecord& dr : draws) {
        if (!castsShadow(dr)) continue;
        const Vec3 rel = dr.center - eye;
        if (std::fabs(dot(side, rel)) > dr.radius + R || std::fabs(dot(lightUp, rel)) > dr.radius + R) continue;
        const int level = shadowLevelFor(dr, texel);
        mOtherCasters.push_back(shadowCaster(dr, level));
        CacheKey caster;
        hashShadowCaster(caster, dr);
        caster.i32(level);
        s.shadowKeys.push_back(caster.h);
    }
    s.shadowSorted = s.shadowKeys;
    std::sort(s.shadowSorted.begin(), s.shadowSorted.end());
    const bool sameView = s.shadowHeld && header.h == s.shadowHeader;
    // The same casters seen the same way draw the same map: the one the map holds.
    if (sameView && s.shadowSorted == s.shadowCasters) return;
    // Casters only added, each drawn on its own (none would share an instanced run with
    // another): the map is the depth minimum of its casters' fragments, so drawing the new
    // ones over it gives what drawing all of them again would.
    bool adding = sameView && std::includes(s.shadowSorted.begin(), s.shadowSorted.end(), s.shadowCasters.begin(),
                                            s.shadowCasters.end());
    if (adding) {
        s.shadowAdded.clear();
        std::set_difference(s.shadowSorted.begin(), s.shadowSorted.end(), s.shadowCasters.begin(), s.shadowCasters.end(),
                            std::back_inserter(s.shadowAdded));
        mCasters.clear();
        for (size_t i = 0; i < mOtherCasters.size() && adding; ++i) {
            const auto it = std::lower_bound(s.shadowAdded.begin(), s.shadowAdded.end(), s.shadowKeys[i]);
            if (it == s.shadowAdded.end() || *it != s.shadowKeys[i]) continue;
            s.shadowAdded.erase(it);
            for (size_t k = 0; k < mOtherCasters.size() && adding; ++k)
                adding = k == i || !sameShadowRun(mOtherCasters[i], mOtherCasters[k]);
            mCasters.push_back(mOtherCasters[i]);
        }
    }
    s.shadowHeld = true;
    s.shadowHeader = header.h;
    s.shadowCasters.swap(s.shadowSorted);
    if (adding) {
        glViewport(0, 0, kShadowSize, kShadowSize);
        beginShadowDepth(gi.shadowFbo, 1.5f, 3.0f);
        drawShadowCasters(gi.shadowViewProj, mCasters);
        endShadowDepth();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }

    // A full-detail caster drawn on its own (the only one of its mesh) whose triangle groups
    // the capture keeps is drawn here with only the groups the map can see: the map covers a
    // small part of a terrain around the volume. Depth-only drawing under a less-than test
    // leaves the same depths in any order, and the program and uniforms are those the caster
    // loop gives a lone caster, so the map is the same.
    s.shadowDraws.clear();
    s.shadowIndices.clear();
    for (size_t i = 0; i < mOtherCasters.size();) {
        const DrawRecord& dr = *mOtherCasters[i].draw;
        const auto groups = s.groups.find(dr.mesh);
        bool alone = mOtherCasters[i].level == 0 && dr.skin == nullptr && groups != s.groups.end() &&
                     groups->second.generation == dr.mesh->generation && !groups->second.spheres.empty();
        for (size_t k = 0; k < mOtherCasters.size() && alone; ++k) alone = k == i || mOtherCasters[k].draw->mesh != dr.mesh;
        if (!alone) {
            ++i;
            continue;
        }
        const Mat4 clip = gi.shadowViewProj * dr.model;
        const GIClipRows rows{clip.row(0), clip.row(1), clip.row(3)};
        const GICaptureScratch::MeshGroups& g = groups->second;
        const size_t first = s.shadowIndices.size();
        const size_t triangles = dr.mesh->indices.size() / 3;
        for (size_t k = 0; k < g.spheres.size(); ++k) {
            if (!giBoxInsideClip(rows, clip.row(2), g.boxes[2 * k], g.boxes[2 * k + 1])) continue;
            const size_t t0 = k * kGroupTriangles, t1 = std::min(triangles, t0 + kGroupTriangles);
            s.shadowIndices.insert(s.shadowIndices.end(), dr.mesh->indices.begin() + static_cast<std::ptrdiff_t>(3 * t0),
                                   dr.mesh->indices.begin() + static_cast<std::ptrdiff_t>(3 * t1));
        }
        s.shadowDraws.push_back({mOtherCasters[i], first, s.shadowIndices.size() - first});
        mOtherCasters.erase(mOtherCasters.begin() + static_cast<std::ptrdiff_t>(i));
    }

    glViewport(0, 0, kShadowSize, kShadowSize);
    beginShadowDepth(gi.shadowFbo, 1.5f, 3.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    if (!s.shadowIndices.empty()) {
        if (s.shadowIndexBuffer == 0) glGenBuffers(1, &s.shadowIndexBuffer);
        glBindBuffer(GL_COPY_WRITE_BUFFER, s.shadowIndexBuffer);
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(s.shadowIndices.size() * sizeof(uint32_t)),
                     s.shadowIndices.data(), GL_STREAM_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    for (const GICaptureScratch::ShadowDraw& sd : s.shadowDraws) {
        if (sd.count == 0) continue;
        const DrawRecord& d = *sd.caster.draw;
        const Material& m = d.material;
        Shader& p = depthVariant(false, false, m.alphaCutoff > 0.0f);
        useDepthVariant(p, gi.shadowViewProj);
        setCasterCutOut(p, sd.caster);
        if (m.twoSided)
            glDisable(GL_CULL_FACE);
        else
            glEnable(GL_CULL_FACE);
        setFrontFace(d);
        p.setMat4("uMVP", gi.shadowViewProj * d.model);
        glBindVertexArray(d.mesh->vao);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.shadowIndexBuffer);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sd.count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(sd.first * sizeof(uint32_t)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.mesh->ibo);
        stats.drawCalls += 1;
    }
    glEnable(GL_CULL_FACE);  // as the caster loop expects it
    drawShadowCasters(gi.shadowViewProj, mOtherCasters);
    endShadowDepth();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RendererCore::destroyGIVolume() {
    deleteTexture(gi.albedoAtlas);
    deleteTexture(gi.geometryAtlas);
    deleteTexture(gi.emissiveAtlas);
    deleteTexture(gi.radianceAtlas);
    deleteTexture(gi.sh[0]);
    deleteTexture(gi.sh[1]);
    deleteTexture(gi.shBands);
    deleteTexture(gi.shadowMap);
    deleteFramebuffer(gi.captureFbo);
    deleteFramebuffer(gi.radianceFbo);
    deleteFramebuffer(gi.shFbo[0]);
    deleteFramebuffer(gi.shFbo[1]);
    deleteFramebuffer(gi.shBandsFbo);
    deleteFramebuffer(gi.shadowFbo);
    if (gi.depthBuffer != 0) glDeleteRenderbuffers(1, &gi.depthBuffer);
    // The capture's triangle groups stay (keyed by each mesh's generation); its buffer and
    // the faces' last selections go.
    if (mGICapture.indexBuffer != 0) glDeleteBuffers(1, &mGICapture.indexBuffer);
    mGICapture.indexBuffer = 0;
    if (mGICapture.shadowIndexBuffer != 0) glDeleteBuffers(1, &mGICapture.shadowIndexBuffer);
    mGICapture.shadowIndexBuffer = 0;
    mGICapture.faces.clear();
    mGICapture.shadowHeld = false;
    mGICapture.shadowCasters.clear();
    gi = GIState{};
    gi.grid = GIGrid{};
    gi.shadowViewProj = Mat4{};
    gi.intensity = 1.0f;
    giReady = false;
}

}  // namespace velko
