// The Details panel's first sections: Transform (location, rotation as angles in degrees,
// scale, parent), Static Mesh (the mesh picker, visibility, collision, triangles) and
// Materials. Their rows, unlike those of the later sections, follow the search box.

#include "editor/details.h"
#include "editor/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velko {

namespace {

// Shows and edits an actor's placement, mesh and material directly in its components, through
// references passed down from drawPlacementSections. drawDetails calls that method inside an id
// scope for the actor and afterwards compares the interface's edit count to see whether the level
// changed. Each section stops early when its header is closed, then opens its own id scope and
// asks detailsFilter about each row. Rotation is the one value not edited as stored: it goes from
// quaternion to degrees for the row, and back only when the row reports an edit.
constexpr double kPiD = 3.14159265358979323846;

}  // namespace

// Returns pitch in x, yaw in y and roll in z. Pitch comes from asin and stays within -90 to 90;
// yaw and roll come from atan2 and stay within -180 to 180, so a yaw entered as 200 reads back as
// -160.
Vec3 rotationDegrees(const Quat& q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // Written as a negated comparison so that a NaN length is caught along with zero; such a
    // quaternion shows as no rotation instead of dividing by it.
    if (!(length > 0.0) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
    x /= length;
    y /= length;
    z /= length;
    w /= length;
    // The branches of eulerFromQuat; only the precision differs.
    const double s = 2.0 * (y * z - x * w);
    // Rounding can leave s slightly outside -1 to 1, where asin would give NaN.
    const double pitch = std::asin(-std::clamp(s, -1.0, 1.0));
    double yaw = 0.0, roll = 0.0;
    // Past about 89.2 degrees of pitch, yaw and roll turn about nearly the same axis and can't be
    // told apart. Roll then stays 0 and yaw carries both: pitch 90, yaw 30, roll 10 reads back as
    // 90, 20, 0.
    if (std::fabs(s) < 0.9999) {
        yaw = std::atan2(2.0 * (x * z + y * w), 1.0 - 2.0 * (x * x + y * y));
        roll = std::atan2(2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z));
    } else {
        yaw = std::atan2(-2.0 * (x * z - y * w), 1.0 - 2.0 * (y * y + z * z));
    }
    const double k = 180.0 / kPiD;
    return {static_cast<float>(pitch * k), static_cast<float>(yaw * k), static_cast<float>(roll * k)};
}

// The inverse of rotationDegrees: roll is applied first, then pitch, then yaw. The order must
// match the formulas there, or an edit to one angle would disturb the other two.
Quat rotationFromDegrees(Vec3 degrees, const Quat& near) {
    // Quaternions take half angles, hence the extra 0.5: 90 degrees becomes 45 degrees in radians,
    // about 0.785.
    const double k = kPiD / 180.0 * 0.5;
    const double hx = degrees.x * k, hy = degrees.y * k, hz = degrees.z * k;
    const double sx = std::sin(hx), cx = std::cos(hx);
    const double sy = std::sin(hy), cy = std::cos(hy);
    const double sz = std::sin(hz), cz = std::cos(hz);
    // qY * qX * qZ written out.
    double x = cy * sx * cz + sy * cx * sz;
    double y = sy * cx * cz - cy * sx * sz;
    double z = cy * cx * sz - sy * sx * cz;
    double w = cy * cx * cz + sy * sx * sz;
    // q and -q are the same rotation, so a negative dot product with the old value means the other
    // sign is the closer one. Yaw 350 gives w of about -0.996; with the identity as near, all four
    // parts flip and w becomes 0.996.
    if (x * near.x + y * near.y + z * near.z + w * near.w < 0.0) {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
}

// An actor without a Transform or MeshRenderer gets no section for it. The material lives inside
// the MeshRenderer, so both sections depend on that one lookup.
void Editor::drawPlacementSections(Entity e) {
    if (Transform* t = scene.world.get<Transform>(e)) drawTransformSection(*t);
    if (MeshRenderer* mr = scene.world.get<MeshRenderer>(e)) {
        drawStaticMeshSection(*mr);
        drawMaterialsSection(mr->material);
    }
}

void Editor::drawTransformSection(Transform& t) {
    if (!ui.header("Transform", true)) return;
    IdScope scope(ui, "transform");
    if (detailsFilter("Location")) vectorRow(ui, "Location", t.position, 0.05f, 2);
    if (detailsFilter("Rotation")) {
        // The angles are shown, the quaternion is kept: only an edit rebuilds it, of the
        // same sign, from the three angles.
        Vec3 angles = rotationDegrees(t.rotation);
        // The row edits a copy. Writing it back every frame would pass the stored quaternion
        // through rounding and the steep-pitch case even when nobody touched it.
        if (vectorRow(ui, "Rotation", angles, 0.5f, 1)) t.rotation = rotationFromDegrees(angles, t.rotation);
    }
    if (detailsFilter("Scale")) vectorRow(ui, "Scale", t.scale, 0.01f, 2);
    // The search matches this row by "Parent", although its label reads "Attached To". A parent
    // without a Name shows an empty value.
    if (t.parent != kNoEntity && detailsFilter("Parent")) {
        const Name* parent = scene.world.get<Name>(t.parent);
        ui.valueRow("Attached To", parent != nullptr ? parent->value : std::string());
    }
}

void Editor::drawStaticMeshSection(MeshRenderer& mr) {
    if (!ui.header("Static Mesh", true)) return;
    IdScope scope(ui, "static-mesh");
    // The search filters its rows as every section's: the mesh row by "Mesh".
    if (detailsFilter("Mesh")) drawMeshRow(mr);
    if (detailsFilter("Visible")) ui.checkboxRow("Visible", mr.visible);
    if (detailsFilter("Collision")) ui.checkboxRow("Collision", mr.collision);
    if (mr.mesh != nullptr && detailsFilter("Triangles")) {
        char text[32];
        // Three indices make one triangle, so 36 indices show as 12.
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(mr.mesh->indexCount / 3));
        ui.valueRow("Triangles", text);
    }
}

void Editor::drawMeshRow(MeshRenderer& mr) {
    const UiRect row = ui.nextRow(28.0f);
    const float labelWidth = ui.theme.labelWidth;
    uiRenderer.text(ui.regular, {row.x + 4.0f, row.y, labelWidth, row.h}, "Mesh", ui.theme.text, 0.0f);
    const UiRect field{row.x + labelWidth, row.y, row.w - labelWidth, row.h};
    std::string shown = assets.meshName(mr.mesh);
    if (shown.empty()) shown = "None";
    ui.pushId("mesh-pick");
    // The item gets an empty label and the field is painted after it, over the same rectangle; the
    // fill, outline, icons and mesh name must stay below this call to remain visible.
    ui.menuBarItem(field, "", "mesh-picker");
    ui.popId();
    uiRenderer.rect(field, ui.theme.field, 3.0f);
    uiRenderer.rectOutline(field, ui.theme.border, 1.0f, 3.0f);
    uiRenderer.icon(6, {field.x + 7.0f, field.y + 7.0f, 14.0f, 14.0f}, ui.theme.text);
    uiRenderer.text(ui.regular, {field.x + 28.0f, field.y, field.w - 40.0f, field.h}, shown, ui.theme.textBright, 0.0f);
    uiRenderer.icon(23, {field.x + field.w - 18.0f, field.y + 9.0f, 10.0f, 10.0f}, ui.theme.text);
    // At least 280 wide, so that mesh names and sources keep their room when the panel is narrow:
    // a 200 wide field still opens a 280 wide list.
    if (ui.beginPopup("mesh-picker", {field.x, field.y + field.h + 2.0f}, std::max(field.w, 280.0f), field.y)) {
        ui.menuHeading("STATIC MESHES");
        for (const auto& entry : assets.meshes) {
            if (ui.menuItem(entry->name, entry->source, true, 6)) {
                pushUndo();  // also for the mesh already set
                // A plain pointer: the asset entry keeps ownership, so the mesh must outlive each
                // component that points to it.
                mr.mesh = entry->mesh.get();
            }
        }
        ui.endPopup();
    }
}

// Changes apply to this actor's own Material value, which drawPlacementSections passes by
// reference.
void Editor::drawMaterialsSection(Material& m) {
    if (!ui.header("Materials", true)) return;
    IdScope scope(ui, "materials");
    const auto filtered = [this](const char* label) { return detailsFilter(label); };
    if (filtered("Base Color")) colorRow(ui, "Base Color", m.baseColor);
    if (filtered("Metallic")) ui.sliderRow("Metallic", m.metallic, 0.0f, 1.0f);
    if (filtered("Roughness")) ui.sliderRow("Roughness", m.roughness, 0.04f, 1.0f);
    if (filtered("Emissive")) colorRow(ui, "Emissive", m.emissive);
    if (filtered("Opacity")) ui.sliderRow("Opacity", m.opacity, 0.0f, 1.0f);
    if (filtered("Translucent")) ui.checkboxRow("Translucent", m.blend);
    if (filtered("Alpha Cutoff")) ui.sliderRow("Alpha Cutoff", m.alphaCutoff, 0.0f, 1.0f);
    if (filtered("Two Sided")) ui.checkboxRow("Two Sided", m.twoSided);
    if (filtered("Water")) ui.checkboxRow("Water", m.water);
    if (filtered("Cast Shadows")) ui.checkboxRow("Cast Shadows", m.castShadows);
    if (filtered("Clear Coat")) ui.sliderRow("Clear Coat", m.clearCoat, 0.0f, 1.0f);
    if (filtered("Subsurface")) ui.sliderRow("Subsurface", m.subsurface, 0.0f, 1.0f);
    // The depth, tiling and strength rows appear only while the map they act on is set; without it
    // the stored number is left as it is.
    if (m.heightMap != nullptr && filtered("Parallax Depth")) {
        numberRow(ui, "Parallax Depth", m.heightScale, 0.001f, 0.0f, 0.5f, 3);
    }
    if (m.detailNormalMap != nullptr && filtered("Detail Tiling")) {
        numberRow(ui, "Detail Tiling", m.detailScale, 0.05f, 0.1f, 128.0f, 1);
    }
    if (m.detailNormalMap != nullptr && filtered("Detail Strength")) {
        numberRow(ui, "Detail Strength", m.detailStrength, 0.01f, 0.0f, 4.0f, 2);
    }
    // The maps are listed for reading only. Another texture slot needs just one more label and
    // pointer here, and the loop skips it while it is null.
    const struct {
        const char* label;
        const Texture* map;
    } maps[] = {{"Base Color Map", m.baseColorMap},         {"Normal Map", m.normalMap},
                {"Metal/Rough Map", m.metallicRoughnessMap}, {"Occlusion Map", m.occlusionMap},
                {"Emissive Map", m.emissiveMap},            {"Height Map", m.heightMap},
                {"Detail Normal Map", m.detailNormalMap}};
    for (const auto& map : maps) {
        if (map.map == nullptr || !filtered(map.label)) continue;
        // The last part of the registry name: "Models/Crate/Textures/Wood" shows "Wood".
        const std::string name = assets.textureName(map.map);
        const size_t slash = name.rfind('/');
        ui.valueRow(map.label, slash == std::string::npos ? name : name.substr(slash + 1));
    }
    if (m.normalMap != nullptr && filtered("Normal Strength")) {
        numberRow(ui, "Normal Strength", m.normalScale, 0.01f, 0.0f, 4.0f, 2);
    }
}

}  // namespace velko
