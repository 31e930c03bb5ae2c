#pragma once
// What the right-hand column's panels compute apart from drawing: the search test, the
// Outliner's list of rows, the rows that edit a level value without changing it by being
// drawn, rotation angles for the Transform section, the sun's angles for World Settings and
// the Details panel's ADD COMPONENT entries. The panels themselves are members of velko::Editor (outliner.cpp,
// details_panel.cpp, details_transform.cpp, details_components.cpp, world_settings.cpp).

#include "engine/core/math.h"
#include "engine/ui/ui_context.h"
#include "engine/world/entity.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velko {

class Assets;
struct World;

// True when `pattern` is empty or occurs in `text` as one run of bytes, ASCII letters
// compared without case; every other byte must match exactly.
bool containsNoCase(std::string_view text, std::string_view pattern);

// One row of the Outliner below the level's row: an actor, its depth in the tree and whether
// it shows an expander.
struct OutlinerRow {
    Entity entity = kNoEntity;
    int depth = 1;             // 1 for the roots, and for every row of a search
    bool hasChildren = false;  // some Transform names it as parent (never while searching)
};

// The Outliner's rows in the order it draws them. Without a search: the named actors as a tree
// by parent, in the Name pool's order under each parent, a row's children after it while it is
// expanded (`expanded`; absent is collapsed), to kMaxHierarchyDepth deep; an actor whose parent
// is gone is not reached. With a search: every named actor whose name contains it (any letter
// case), flat.
void listOutlinerRows(const World& world, const std::string& search, const std::unordered_map<Entity, bool>& expanded,
                      std::vector<OutlinerRow>& rows);

// The Outliner's rows between frames, listed again only when the level (its World's change
// stamp) or the search changed, or a row was expanded or collapsed (invalidate).
struct OutlinerState {
    std::vector<OutlinerRow> rows;
    bool valid = false;
    uint64_t changeStamp = 0;  // the World's when the rows were listed
    std::string search;        // the search they were listed for
    // The rows no longer follow the expanded rows (select opened a parent).
    void invalidate() { valid = false; }
};

// A section's rows under an id scope of their own, for as long as the scope lives, so that
// rows and buttons of one label in two sections (Intensity, Box Extent, the Remove buttons)
// never share an id. Keyed by the component, not the title: the light's title follows its
// cone angle.
class IdScope {
public:
    IdScope(UiContext& ui, std::string_view key) : mUi(ui) { mUi.pushId(key); }
    ~IdScope() { mUi.popId(); }
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;

private:
    UiContext& mUi;
};

// Property rows bound to level values. Drawing one never changes the value: a value outside
// the row's range (from a level file, a console command) shows as it is. Only an edit of the
// row stores, and then the edited value is kept inside the range (number rows) or its
// negative channels are raised to 0 (colour rows). True when the row was edited.
bool numberRow(UiContext& ui, std::string_view label, float& value, float speed, float min, float max,
               int decimals);
bool colorRow(UiContext& ui, std::string_view label, Vec3& color);
bool vectorRow(UiContext& ui, std::string_view label, Vec3& value, float speed, int decimals);
// A count shown as a number row on a float copy; an edit stores the edited value rounded as
// `round` does (floor(v + 0.5) or truncation toward zero).
bool countRow(UiContext& ui, std::string_view label, int& value, float speed, float min, float max, bool round);

// Rotation angles in degrees as the Transform section shows them: pitch about X, yaw about
// Y, roll about Z of q = qY(yaw) qX(pitch) qZ(roll), by the rules of eulerFromQuat (at and
// near the poles the yaw carries yaw and roll together and the roll shows 0). Evaluated in
// double precision on the normalised quaternion, so that a rotation typed as 90 degrees
// reads back as 90, not 89.98.
Vec3 rotationDegrees(const Quat& q);
// The unit quaternion qY(yaw) qX(pitch) qZ(roll) of angles in degrees, of the same sign as
// `near` (q and -q are one rotation; keeping the sign keeps a level's numbers when the
// rotation did not change).
Quat rotationFromDegrees(Vec3 degrees, const Quat& near);

// The sun's angles in degrees, seen from the ground: elevation = asin(n.y) and azimuth =
// atan2(n.x, n.z) with n = -direction normalised; both 0 for a direction of length 1e-12
// or less.
void sunAngles(Vec3 direction, float& elevationDegrees, float& azimuthDegrees);
// The unit direction sunlight travels for those angles: (-cos e sin a, -sin e, -cos e cos a).
Vec3 sunDirection(float elevationDegrees, float azimuthDegrees);

// The Details panel's ADD COMPONENT menu, in menu order.
enum class AddComponent : int {
    PointLight = 0,
    GlobalIlluminationVolume,
    BoxReflectionCapture,
    RotatingMovement,
    Buoyancy,
    StaticMesh,
    RigidBody,
    AudioSource,
    SmokeParticles,
    DustParticles,
    SparkParticles,
    PlayerStart,
};
inline constexpr int kAddComponentCount = 12;

struct AddComponentEntry {
    const char* label;  // the menu text
    int icon;           // vector icon kind
};
inline constexpr AddComponentEntry kAddComponentEntries[kAddComponentCount] = {
    {"Point Light", 9},
    {"Global Illumination Volume", 9},
    {"Box Reflection Capture", 7},
    {"Rotating Movement", 18},
    {"Buoyancy (Bob)", 26},
    {"Static Mesh", 6},
    {"Rigid Body (Physics)", 7},
    {"Audio Source", 28},
    {"Particles: Smoke", 28},
    {"Particles: Dust", 28},
    {"Particles: Sparks", 9},
    {"Player Start", 32},
};

// Whether the entity already has the entry's component (the three particle entries share
// one component); the menu enables an entry only while this is false.
bool hasAddedComponent(const World& world, Entity e, AddComponent entry);
// Gives the entity the entry's component with the menu's starting values (a mesh renderer
// takes the "Cube" mesh when the registry has one, an audio source the first sound).
void addComponent(World& world, const Assets& assets, Entity e, AddComponent entry);

// The Details panel's own state between frames (besides the editor's detailsSearch, nameEdit and
// nameEditEntity).
struct DetailsState {
    std::string worldSearch;        // the search box over World Settings (no row filter)
    UiId popup = 0;                 // the last popup the panel drew (its hash)
    Entity popupActor = kNoEntity;  // and the selection it was drawn for
};

}  // namespace velko
