#include "engine/render/draw_list.h"

#include "engine/world/texture.h"
#include "engine/gpu/mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velko {

namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

struct Fnv {
    uint64_t h = kFnvOffset;
    void byte(uint8_t b) { h = (h ^ b) * kFnvPrime; }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void f(float v) { u32(static_cast<uint32_t>(quantizeKey(v))); }
    void v3(const Vec3& v) { f(v.x); f(v.y); f(v.z); }
    void uv(const UvTransform& t) {
        f(t.offset.x); f(t.offset.y); f(t.rotation); f(t.scale.x); f(t.scale.y);
    }
};

// The sort keys of a mesh and a map: the mesh's upload generation and the map's GL name,
// handed out in the order the program makes them, never an address.
uint64_t meshOrder(const Mesh* m) { return m != nullptr ? m->generation : 0; }
uint32_t textureName(const Texture* t) { return t != nullptr ? t->id : 0u; }

// -1, 0, 1 for a < b, equal, a > b under a total order of floats: numbers as usual
// (-0 equals +0), every NaN after every number and all NaNs equal.
int compareTotal(float a, float b) {
    bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

}  // namespace

int32_t quantizeKey(float value) {
    if (std::isnan(value)) return std::numeric_limits<int32_t>::min();
    double d = static_cast<double>(value) * 1000.0;
    constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
    constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min()) + 1.0;
    if (d >= kMax) return std::numeric_limits<int32_t>::max();
    if (d <= kMin) return std::numeric_limits<int32_t>::min() + 1;
    return static_cast<int32_t>(std::llround(d));  // halves away from zero
}

namespace {

// One field of a material as words of the key: numbers quantised (noise below a thousandth
// keys alike), maps by their GL names, the glTF block by its values.
void keyField(Fnv& h, bool b) { h.u32(b ? 1u : 0u); }
void keyField(Fnv& h, uint16_t bits) { h.u32(bits); }
void keyField(Fnv& h, float f) { h.f(f); }
void keyField(Fnv& h, const Vec3& v) { h.v3(v); }
void keyField(Fnv& h, const UvTransform& t) { h.uv(t); }
void keyField(Fnv& h, const Texture* t) { h.u32(textureName(t)); }
void keyField(Fnv& h, const MaterialExtensions* e) {
    if (e == nullptr) return;  // most materials: nothing
    h.u32(0x65787400u);
    forEachMaterialExtension(*e, [&h](const auto& field) { keyField(h, field); });
}

}  // namespace

uint64_t materialKey(const Material& m) {
    Fnv h;
    forEachMaterialField(m, [&h](const auto& field) { keyField(h, field); });
    return h.h;
}

// Every order ends on the draw's place in memory: the records lie in one array in submission
// order, so that is the stable order, reached without the temporary buffer of a stable sort
// (the sorts run every frame). Two draws of different meshes with equal generations cannot
// meet: a generation is never handed out twice.
void sortGBufferEntries(std::vector<GBufferEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const GBufferEntry& a, const GBufferEntry& b) {
        const uint64_t ma = meshOrder(a.draw->mesh), mb = meshOrder(b.draw->mesh);
        if (ma != mb) return ma < mb;
        if (a.draw->lod != b.draw->lod) return a.draw->lod < b.draw->lod;
        if (a.draw->mirrored != b.draw->mirrored) return b.draw->mirrored;
        const bool sa = a.draw->skin != nullptr, sb = b.draw->skin != nullptr;
        if (sa != sb) return sb;
        if (a.key != b.key) return a.key < b.key;
        return a.draw < b.draw;
    });
}

bool sameGBufferRun(const GBufferEntry& a, const GBufferEntry& b) {
    return a.draw->mesh == b.draw->mesh && a.draw->lod == b.draw->lod && a.draw->mirrored == b.draw->mirrored &&
           a.key == b.key && !ownVertices(*a.draw) && !ownVertices(*b.draw);
}

void drawMeshOf(const DrawRecord& d, int level, MeshVertices vertices) {
    if (d.morphArray != 0)
        d.mesh->drawArray(d.morphArray);
    else
        d.mesh->draw(level, vertices);
}

void sortShadowCasters(std::vector<ShadowCasterEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const ShadowCasterEntry& a, const ShadowCasterEntry& b) {
        const uint64_t ma = meshOrder(a.draw->mesh), mb = meshOrder(b.draw->mesh);
        if (ma != mb) return ma < mb;
        if (a.level != b.level) return a.level < b.level;
        const uint32_t ta = textureName(a.alphaTexture), tb = textureName(b.alphaTexture);
        if (ta != tb) return ta < tb;
        int c = compareTotal(a.draw->material.alphaCutoff, b.draw->material.alphaCutoff);
        if (c != 0) return c < 0;
        if (a.draw->material.twoSided != b.draw->material.twoSided) return b.draw->material.twoSided;
        if (a.draw->mirrored != b.draw->mirrored) return b.draw->mirrored;
        return a.draw < b.draw;
    });
}

bool sameShadowRun(const ShadowCasterEntry& a, const ShadowCasterEntry& b) {
    return a.draw->mesh == b.draw->mesh && a.level == b.level && a.alphaTexture == b.alphaTexture &&
           compareTotal(a.draw->material.alphaCutoff, b.draw->material.alphaCutoff) == 0 &&
           a.draw->material.twoSided == b.draw->material.twoSided && a.draw->mirrored == b.draw->mirrored;
}

void sortForward(std::vector<const DrawRecord*>& draws) {
    std::sort(draws.begin(), draws.end(), [](const DrawRecord* a, const DrawRecord* b) {
        if (drawsBefore(a->viewDepth, b->viewDepth)) return true;
        if (drawsBefore(b->viewDepth, a->viewDepth)) return false;
        return a < b;
    });
}

}  // namespace velko
