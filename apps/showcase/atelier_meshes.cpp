// The Atelier's room and prop meshes.
#include "apps/showcase/atelier_meshes.h"

#include "apps/showcase/atelier_textures.h"
#include "engine/gpu/shapes.h"
#include "engine/world/assets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

namespace velko {

namespace {

const Vec3 kWhite{1.0f, 1.0f, 1.0f};
const Vec3 kAxisX{1.0f, 0.0f, 0.0f}, kAxisY{0.0f, 1.0f, 0.0f}, kAxisZ{0.0f, 0.0f, 1.0f};

Mat4 rotate(const Vec3& axis, float angle) { return Mat4::rotation(Quat::fromAxisAngle(axis, angle)); }

// Boxes from (min, max) corner pairs.
struct Box {
    Vec3 min, max;
};

MeshData boxes(std::initializer_list<Box> list) {
    MeshData m;
    for (const Box& b : list) addBox(m, b.min, b.max);
    return m;
}

// Box faces by outward normal, for leaving out the faces that another part takes over.
enum BoxFaces : unsigned {
    kLeaveNone = 0u,
    kPlusX = 1u << 0, kMinusX = 1u << 1, kPlusY = 1u << 2, kMinusY = 1u << 3, kPlusZ = 1u << 4, kMinusZ = 1u << 5,
};

unsigned faceOf(const Vec3& normal) {
    if (normal.x > 0.5f) return kPlusX;
    if (normal.x < -0.5f) return kMinusX;
    if (normal.y > 0.5f) return kPlusY;
    if (normal.y < -0.5f) return kMinusY;
    return normal.z > 0.5f ? kPlusZ : kMinusZ;
}

// addBox without the faces in `leaveOut`: where two parts' faces would lie in one plane,
// facing the same way, one of them goes, so that no pixel shows whichever happened to be
// drawn first.
void addBoxWithout(MeshData& mesh, const Vec3& minCorner, const Vec3& maxCorner, unsigned leaveOut) {
    MeshData box = makeBox(maxCorner - minCorner, kWhite);
    std::vector<uint8_t> keep(box.vertices.size());
    for (size_t i = 0; i < keep.size(); ++i) keep[i] = (faceOf(box.vertices[i].normal) & leaveOut) == 0 ? 1 : 0;
    std::vector<uint32_t> kept;
    for (size_t t = 0; t + 2 < box.indices.size(); t += 3)
        if (keep[box.indices[t]] != 0) kept.insert(kept.end(), box.indices.begin() + static_cast<std::ptrdiff_t>(t),
                                                   box.indices.begin() + static_cast<std::ptrdiff_t>(t + 3));
    box.indices = std::move(kept);
    box.keepVertices(keep);
    mesh.append(box, Mat4::translation((minCorner + maxCorner) * 0.5f));
}

MeshData floorMesh() { return boxes({{{-5.0f, -0.1f, -6.0f}, {5.0f, 0.0f, 6.0f}}}); }

MeshData wallsMesh() {
    MeshData m = boxes({
        {{-5.3f, 0.0f, 6.0f}, {5.3f, 4.5f, 6.3f}},     // wall at z = 6
        {{-5.3f, 0.0f, -6.3f}, {5.3f, 4.5f, -6.0f}},   // wall at z = -6
        {{5.0f, 0.0f, -6.0f}, {5.3f, 4.5f, 6.0f}},     // wall at x = 5
    });
    // The window wall below and above the windows leaves the openings' sill and head faces
    // to the woodwork (whose sills and heads cover them exactly, the piers the rest).
    addBoxWithout(m, {-5.3f, 0.0f, -6.0f}, {-5.0f, 0.9f, 6.0f}, kPlusY);
    addBoxWithout(m, {-5.3f, 3.7f, -6.0f}, {-5.0f, 4.5f, 6.0f}, kMinusY);
    addBox(m, {-5.3f, 0.9f, -6.0f}, {-5.0f, 3.7f, -3.6f});  // the three piers
    addBox(m, {-5.3f, 0.9f, -1.6f}, {-5.0f, 3.7f, 0.4f});
    addBox(m, {-5.3f, 0.9f, 2.4f}, {-5.0f, 3.7f, 6.0f});
    addBox(m, {-5.3f, 4.5f, -6.3f}, {5.3f, 4.7f, 6.3f});    // ceiling slab
    return m;
}

MeshData woodworkMesh() {
    MeshData m;
    for (const float z0 : {-3.6f, 0.4f}) {
        const float z1 = z0 + 2.0f, zm = (z0 + z1) / 2.0f;
        // The sill's and the head's outer faces lie in the wall's outer face: the wall keeps it.
        addBoxWithout(m, {-5.3f, 0.84f, z0 - 0.06f}, {-4.84f, 0.9f, z1 + 0.06f}, kMinusX);  // sill
        addBoxWithout(m, {-5.3f, 3.7f, z0}, {-4.92f, 3.78f, z1}, kMinusX);                  // head
        addBox(m, {-5.3f, 0.9f, z0}, {-4.92f, 3.7f, z0 + 0.08f});                           // jambs
        addBox(m, {-5.3f, 0.9f, z1 - 0.08f}, {-4.92f, 3.7f, z1});
        addBox(m, {-5.2f, 0.9f, zm - 0.035f}, {-5.13f, 3.7f, zm + 0.035f});  // mullion
        // The transom in two halves from inside the jambs to the mullion's sides: one piece
        // through the mullion (as thick as the transom) shared its faces at the crossing.
        addBox(m, {-5.2f, 2.75f, z0 + 0.04f}, {-5.13f, 2.82f, zm - 0.035f});
        addBox(m, {-5.2f, 2.75f, zm + 0.035f}, {-5.13f, 2.82f, z1 - 0.04f});
    }
    for (const float zc : {-5.0f, -3.0f, -1.0f, 1.0f, 3.0f, 5.0f})  // ceiling beams
        addBox(m, {-5.0f, 4.18f, zc - 0.13f}, {5.0f, 4.5f, zc + 0.13f});
    // Skirting on the three solid walls (none on the window wall); the board along x = 5 runs
    // between the other two, whose ends cover the corners.
    addBox(m, {-4.98f, 0.0f, -5.98f}, {4.98f, 0.14f, -5.96f});
    addBox(m, {-4.98f, 0.0f, 5.96f}, {4.98f, 0.14f, 5.98f});
    addBox(m, {4.96f, 0.0f, -5.96f}, {4.98f, 0.14f, 5.96f});
    return m;
}

MeshData hearthMesh() {
    return boxes({
        {{-1.2f, 0.0f, -6.0f}, {-0.6f, 1.0f, -5.4f}},    // left jamb
        {{0.6f, 0.0f, -6.0f}, {1.2f, 1.0f, -5.4f}},      // right jamb
        {{-1.2f, 1.0f, -6.0f}, {1.2f, 1.6f, -5.4f}},     // lintel
        {{-1.0f, 1.7f, -6.0f}, {1.0f, 4.5f, -5.5f}},     // chimney breast
        {{-0.6f, 0.0f, -6.0f}, {0.6f, 1.0f, -5.95f}},    // back panel
        {{-1.4f, 0.0f, -5.4f}, {1.4f, 0.06f, -4.8f}},    // hearth slab in front
        {{-0.6f, 0.0f, -5.95f}, {0.6f, 0.08f, -5.4f}},   // firebox floor
    });
}

MeshData mantelMesh() { return boxes({{{-1.45f, 1.6f, -6.0f}, {1.45f, 1.7f, -5.22f}}}); }

MeshData logsMesh() {
    MeshData m;
    m.append(makeCylinder(0.07f, 0.065f, 0.8f, 10, kWhite),
             Mat4::translation({-0.05f, 0.14f, -5.7f}) * rotate(kAxisY, 0.15f) * rotate(kAxisZ, kPi / 2.0f));
    m.append(makeCylinder(0.06f, 0.055f, 0.7f, 10, kWhite),
             Mat4::translation({0.08f, 0.26f, -5.62f}) * rotate(kAxisY, 0.5f) * rotate(kAxisZ, 1.3207964f));
    return m;
}

MeshData embersMesh() {
    MeshData m;
    for (int32_t i = 0; i < 26; ++i) {
        // Scattered over an ellipse of 0.72 m by 0.324 m in the firebox.
        const float angle = 2.0f * kPi * latticeRandom(i, 1, 51);
        const float radius = 0.36f * std::sqrt(latticeRandom(i, 2, 51));
        const Vec3 at{radius * std::cos(angle), 0.1f, -5.68f + 0.45f * radius * std::sin(angle)};
        const MeshData lump = makeIcosphere(0.035f + 0.03f * latticeRandom(i, 3, 51), 1, kWhite);
        m.append(lump, Mat4::translation(at) * rotate(kAxisY, 3.0f * latticeRandom(i, 5, 51)) *
                           rotate(kAxisX, 3.0f * latticeRandom(i, 4, 51)) * Mat4::scaling({1.3f, 0.7f, 1.0f}));
    }
    return m;
}

MeshData tableMesh() {
    MeshData m;
    addBox(m, {-1.0f, 0.74f, -0.55f}, {1.0f, 0.81f, 0.55f});  // top
    for (const Vec2 leg : {Vec2{-0.9f, -0.47f}, Vec2{-0.9f, 0.39f}, Vec2{0.82f, -0.47f}, Vec2{0.82f, 0.39f}})
        addBox(m, {leg.x, 0.0f, leg.y}, {leg.x + 0.08f, 0.74f, leg.y + 0.08f});
    // Stretchers, their ends inside the legs (ends flush with the legs' outer faces shared
    // their planes).
    addBox(m, {-0.86f, 0.62f, -0.44f}, {0.86f, 0.7f, -0.4f});
    addBox(m, {-0.86f, 0.62f, 0.4f}, {0.86f, 0.7f, 0.44f});
    return m;
}

MeshData shelvesMesh() {
    MeshData m;
    for (const float yb : {1.15f, 1.75f}) {
        addBox(m, {4.62f, yb, -2.0f}, {5.0f, yb + 0.04f, 1.0f});
        for (const float zb : {-1.8f, 0.8f}) addBox(m, {4.9f, yb - 0.2f, zb}, {5.0f, yb, zb + 0.04f});
    }
    return m;
}

MeshData plinthMesh() {
    return boxes({
        {{-0.25f, 0.0f, -0.25f}, {0.25f, 0.95f, 0.25f}},  // shaft
        {{-0.3f, 0.95f, -0.3f}, {0.3f, 1.0f, 0.3f}},      // cap
        {{-0.3f, 0.0f, -0.3f}, {0.3f, 0.06f, 0.3f}},      // base
    });
}

MeshData courtyardMesh() { return boxes({{{-60.0f, -0.2f, -60.0f}, {-5.3f, -0.02f, 60.0f}}}); }

// For each vertex, the lowest index of the vertices at its place (within `tolerance` on every
// axis): vertices that parts appended edge to edge each brought along for one point.
std::vector<uint32_t> samePlace(const MeshData& m, float tolerance) {
    const size_t n = m.vertices.size();
    std::vector<uint32_t> group(n), order(n);
    std::iota(group.begin(), group.end(), 0u);
    std::iota(order.begin(), order.end(), 0u);
    const auto find = [&](uint32_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    const auto& v = m.vertices;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return v[a].position.x < v[b].position.x; });
    for (size_t a = 0; a < n; ++a) {
        const Vec3& pa = v[order[a]].position;
        for (size_t b = a + 1; b < n && v[order[b]].position.x - pa.x <= tolerance; ++b) {
            const Vec3& pb = v[order[b]].position;
            if (std::fabs(pb.y - pa.y) > tolerance || std::fabs(pb.z - pa.z) > tolerance) continue;
            const uint32_t ra = find(order[a]), rb = find(order[b]);
            group[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    for (uint32_t i = 0; i < n; ++i) group[i] = find(i);
    return group;
}

// Smooth normals over parts appended edge to edge, as though their coincident vertices were
// welded into one: first the pairs of back-to-back triangles over the same three places (the
// caps where two parts meet, inside the whole) are removed; then each vertex sums the face
// normals of every vertex at its place whose own normal lies within `crease` (radians) of
// its own. The parts' sides thus shade as one surface, while an edge sharper than the crease
// (a rim and its cap) stays sharp; vertices keep their own uvs. Vertices no triangle uses
// any more are dropped.
void weldedNormals(MeshData& m, float tolerance, float crease) {
    const std::vector<uint32_t> place = samePlace(m, tolerance);
    const auto faceOf = [&](size_t t) {
        const Vec3& a = m.vertices[m.indices[t]].position;
        return cross(m.vertices[m.indices[t + 1]].position - a, m.vertices[m.indices[t + 2]].position - a);
    };
    std::map<std::array<uint32_t, 3>, std::vector<size_t>> byPlaces;
    std::vector<bool> hidden(m.indices.size() / 3, false);
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        std::array<uint32_t, 3> key{place[m.indices[t]], place[m.indices[t + 1]], place[m.indices[t + 2]]};
        std::sort(key.begin(), key.end());
        std::vector<size_t>& same = byPlaces[key];
        for (size_t& other : same)
            if (other != SIZE_MAX && dot(faceOf(other), faceOf(t)) < 0.0f) {
                hidden[other / 3] = hidden[t / 3] = true;
                other = SIZE_MAX;
                break;
            }
        if (!hidden[t / 3]) same.push_back(t);
    }
    std::vector<uint32_t> kept;
    kept.reserve(m.indices.size());
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
        if (!hidden[t / 3]) kept.insert(kept.end(), m.indices.begin() + static_cast<std::ptrdiff_t>(t),
                                        m.indices.begin() + static_cast<std::ptrdiff_t>(t + 3));
    m.indices = std::move(kept);

    const size_t n = m.vertices.size();
    std::vector<Vec3> faces(n, Vec3{});
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 f = faceOf(t);
        for (size_t k = 0; k < 3; ++k) faces[m.indices[t + k]] += f;
    }
    std::map<uint32_t, std::vector<uint32_t>> members;
    for (uint32_t i = 0; i < n; ++i) members[place[i]].push_back(i);
    const float minCos = std::cos(crease);
    std::vector<Vec3> normals(n);
    for (uint32_t i = 0; i < n; ++i) {
        Vec3 sum{};
        for (uint32_t j : members[place[i]])
            if (dot(m.vertices[i].normal, m.vertices[j].normal) >= minCos) sum += faces[j];
        normals[i] = length(sum) > 0.0f ? normalize(sum) : m.vertices[i].normal;
    }
    for (uint32_t i = 0; i < n; ++i) m.vertices[i].normal = normals[i];

    // The removed caps' vertices are left over: drop them.
    std::vector<uint8_t> used(n, 0);
    for (uint32_t index : m.indices) used[index] = 1;
    m.keepVertices(used);
}

MeshData vaseMesh() {
    // A lathe profile of (height, radius) points; each pair becomes one stacked frustum.
    const Vec2 profile[] = {{0.0f, 0.05f}, {0.03f, 0.09f}, {0.12f, 0.11f}, {0.24f, 0.07f}, {0.30f, 0.045f}, {0.36f, 0.055f}};
    MeshData m;
    for (size_t k = 0; k + 1 < std::size(profile); ++k) {
        const Vec2 lo = profile[k], hi = profile[k + 1];
        m.append(makeCylinder(lo.y, hi.y, hi.x - lo.x, 24, kWhite), Mat4::translation({0.0f, lo.x, 0.0f}));
    }
    // Smooth across the joins (the profile bends by at most about 41 degrees there, at the
    // foot); the lip's rim and the mouth's cap meet at about 100 degrees and stay sharp. The
    // foot's underside meets its flared side at 37 degrees and is rounded into it, unseen on
    // a shelf.
    weldedNormals(m, 1e-5f, 1.05f);
    return m;
}

MeshData treeMesh() {
    MeshData m;
    m.append(makeCylinder(0.22f, 0.14f, 3.2f, 8, Vec3{0.36f, 0.25f, 0.16f}), Mat4::identity());
    for (int k = 0; k < 4; ++k) {
        const float fk = static_cast<float>(k);
        const Vec3 at{0.4f * std::sin(2.1f * fk), 3.4f + 0.7f * fk, 0.4f * std::cos(2.1f * fk)};
        m.append(makeIcosphere(1.5f - 0.2f * fk, 1, Vec3{0.24f, 0.42f, 0.16f}), Mat4::translation(at));
    }
    m.flatten();
    return m;
}

// Box-built meshes get uvs in metres.
MeshData projected(MeshData m, float tileSize) {
    boxProjectUVs(m, tileSize);
    return m;
}

}  // namespace

void addBox(MeshData& mesh, const Vec3& minCorner, const Vec3& maxCorner) {
    mesh.append(makeBox(maxCorner - minCorner, kWhite), Mat4::translation((minCorner + maxCorner) * 0.5f));
}

std::vector<AtelierMesh> makeAtelierMeshes() {
    const char* const room = "Atelier/Room";
    const char* const props = "Atelier/Props";
    std::vector<AtelierMesh> list;
    list.reserve(17);
    list.push_back({"Atelier Floor", room, projected(floorMesh(), 2.0f)});
    list.push_back({"Atelier Walls", room, projected(wallsMesh(), 2.0f)});
    list.push_back({"Atelier Woodwork", room, projected(woodworkMesh(), 2.0f)});
    list.push_back({"Hearth", room, projected(hearthMesh(), 1.0f)});
    list.push_back({"Mantel", room, projected(mantelMesh(), 2.0f)});
    list.push_back({"Logs", props, projected(logsMesh(), 0.5f)});
    list.push_back({"Embers", props, projected(embersMesh(), 0.3f)});
    list.push_back({"Table", props, projected(tableMesh(), 2.0f)});
    list.push_back({"Shelves", props, projected(shelvesMesh(), 2.0f)});
    list.push_back({"Plinth", props, projected(plinthMesh(), 1.0f)});
    list.push_back({"Courtyard", room, projected(courtyardMesh(), 4.0f)});
    list.push_back({"Rug", props, makePlane(3.0f, 2.0f, 1, 1, kWhite)});
    list.push_back({"Candle", props, makeCylinder(0.035f, 0.033f, 0.22f, 16, Vec3{0.95f, 0.9f, 0.8f})});
    list.push_back({"Flame", props, makeIcosphere(0.012f, 2, kWhite)});
    list.push_back({"Ball", props, makeSphere(0.22f, 48, 24, kWhite)});
    list.push_back({"Vase", props, vaseMesh()});
    list.push_back({"Courtyard Tree", props, treeMesh()});
    return list;
}

void buildAtelierMeshes(Assets& assets) {
    for (const AtelierMesh& m : makeAtelierMeshes()) assets.addMesh(m.name, m.data, m.group);
}

}  // namespace velko
