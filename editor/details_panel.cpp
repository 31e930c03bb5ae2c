// The Details panel: the selected actor's icon and name, the Add button with its ADD
// COMPONENT menu, the search box and one section per component (details_transform.cpp,
// details_components.cpp); World Settings (world_settings.cpp) when nothing is selected.

#include "editor/details.h"
#include "editor/editor.h"

#include "engine/world/particles.h"

#include <algorithm>

namespace velko {

bool hasAddedComponent(const World& world, Entity e, AddComponent entry) {
    switch (entry) {
        case AddComponent::PointLight: return world.get<Light>(e) != nullptr;
        case AddComponent::GlobalIlluminationVolume: return world.get<GlobalIlluminationVolume>(e) != nullptr;
        case AddComponent::BoxReflectionCapture: return world.get<ReflectionCapture>(e) != nullptr;
        case AddComponent::RotatingMovement: return world.get<Spin>(e) != nullptr;
        case AddComponent::Buoyancy: return world.get<Bob>(e) != nullptr;
        case AddComponent::StaticMesh: return world.get<MeshRenderer>(e) != nullptr;
        case AddComponent::RigidBody: return world.get<RigidBody>(e) != nullptr;
        case AddComponent::AudioSource: return world.get<AudioSource>(e) != nullptr;
        case AddComponent::SmokeParticles:
        case AddComponent::DustParticles:
        case AddComponent::SparkParticles: return world.get<ParticleEmitter>(e) != nullptr;
        case AddComponent::PlayerStart: return world.get<PlayerStart>(e) != nullptr;
    }
    return false;
}

void addComponent(World& world, const Assets& assets, Entity e, AddComponent entry) {
    switch (entry) {
        case AddComponent::PointLight:
            world.pool<Light>().add(e, Light{.position = {0.0f, 1.0f, 0.0f},
                                             .color = {1.0f, 0.85f, 0.6f},
                                             .intensity = 15.0f,
                                             .range = 12.0f,
                                             .direction = {0.0f, -1.0f, 0.0f},
                                             .spotAngle = 0.0f,  // a point light
                                             .spotSoftness = 0.25f,
                                             .castShadows = false});
            break;
        case AddComponent::GlobalIlluminationVolume:
            world.pool<GlobalIlluminationVolume>().add(e, GlobalIlluminationVolume{{20.0f, 6.0f, 20.0f}, 4.0f, 1.0f});
            break;
        case AddComponent::BoxReflectionCapture:
            world.pool<ReflectionCapture>().add(e, ReflectionCapture{{8.0f, 4.0f, 8.0f}, 1.0f});
            break;
        case AddComponent::RotatingMovement:
            world.pool<Spin>().add(e, Spin{{0.0f, 1.0f, 0.0f}, 1.0f});
            break;
        case AddComponent::Buoyancy:
            world.pool<Bob>().add(e, Bob{0.15f, 1.3f, 0.05f});
            break;
        case AddComponent::StaticMesh:
            // The engine's material defaults are the panel's.
            world.pool<MeshRenderer>().add(e, MeshRenderer{.mesh = assets.mesh("Cube"),  // null without the shapes
                                                           .material = Material{},
                                                           .visible = true,
                                                           .collision = true});
            break;
        case AddComponent::RigidBody:
            world.pool<RigidBody>().add(e, RigidBody{.type = RigidBody::Type::Dynamic,
                                                     .shape = RigidBody::Shape::Box,
                                                     .size = {0.0f, 0.0f, 0.0f},  // fit to the mesh
                                                     .mass = 0.0f,                // from the shape
                                                     .friction = 0.6f,
                                                     .bounce = 0.15f,
                                                     .linearDamping = 0.05f,
                                                     .angularDamping = 0.1f,
                                                     .gravity = true});
            break;
        case AddComponent::AudioSource:
            world.pool<AudioSource>().add(e, newAudioSource(assets.sounds.empty() ? std::string() : assets.sounds.front()->name));
            break;
        case AddComponent::SmokeParticles: world.pool<ParticleEmitter>().add(e, ParticleEmitter::smoke()); break;
        case AddComponent::DustParticles: world.pool<ParticleEmitter>().add(e, ParticleEmitter::dust()); break;
        case AddComponent::SparkParticles: world.pool<ParticleEmitter>().add(e, ParticleEmitter::sparks()); break;
        case AddComponent::PlayerStart: world.pool<PlayerStart>().add(e, PlayerStart{true}); break;
    }
}

void Editor::drawDetails(const UiRect& rect) {
    const UiRect& r = rect;
    uiRenderer.rect(r, ui.theme.tabActive, 0.0f);
    if (selected != kNoEntity && !scene.world.alive(selected)) selected = kNoEntity;  // deleted elsewhere
    // A menu of this panel (ADD COMPONENT, the mesh list, a choice row) belongs to the actor
    // it was opened for: once the selection changed, it is closed, not shown for the next.
    if (details.popup != 0 && details.popupActor != selected && ui.openPopups.size() == 1 &&
        ui.openPopups.front() == details.popup) {
        ui.closePopups();
    }
    const size_t popupsBefore = ui.popupRects.size();
    sectionHeader(uiRenderer, ui, {r.x, r.y, r.w, 30.0f}, selected == kNoEntity ? "World Settings" : "Details", 14);
    ui.theme.labelWidth = std::min(0.36f * r.w, 140.0f);

    // The panel's widgets edit the level in place, bound to its values: when one changed a
    // value (the search field aside), the level's change stamp moves.
    const uint64_t editsBefore = ui.edits;
    float y = r.y + 34.0f;
    if (selected != kNoEntity) {
        drawActorHeader(r, y);
        y += 34.0f;
    }
    // Details and World Settings each keep their own search: what was typed over one never
    // narrows the other.
    const bool actorShown = selected != kNoEntity;
    const uint64_t editsBeforeSearch = ui.edits;
    ui.textField({r.x + 6.0f, y, r.w - 12.0f, 26.0f}, actorShown ? "details-search" : "world-search",
                 actorShown ? detailsSearch : details.worldSearch, "Search Details", 15);
    const uint64_t searchEdits = ui.edits - editsBeforeSearch;
    y += 32.0f;

    const bool actor = selected != kNoEntity;
    ui.beginPanel({r.x, y, r.w, r.y + r.h - y}, 0.0f, ui.id(actor ? "details-scroll" : "world-scroll"));
    if (!actor) {
        drawWorldSettings();
    } else {
        // Per actor: the sections' open states and the rows' ids.
        const Entity e = selected;
        ui.pushId(static_cast<int>(e));
        drawPlacementSections(e);
        drawComponentSections(e);
        ui.popId();
    }
    ui.endPanel();
    if (ui.edits - editsBefore > searchEdits) scene.world.touch();
    if (ui.popupRects.size() > popupsBefore && !ui.openPopups.empty()) {
        details.popup = ui.openPopups.front();
        details.popupActor = selected;
    }
}

void Editor::drawActorHeader(const UiRect& r, float y) {
    if (nameEditEntity != selected) {
        nameEditEntity = selected;
        const Name* name = scene.world.get<Name>(selected);
        nameEdit = name != nullptr ? name->value : std::string();
    }
    uiRenderer.icon(actorIcon(selected), {r.x + 10.0f, y + 6.0f, 16.0f, 16.0f}, ui.theme.text);
    if (ui.textField({r.x + 32.0f, y, r.w - 124.0f, 28.0f}, "actor-name", nameEdit, "", 0) && !nameEdit.empty()) {
        // The name follows every keystroke; an emptied field leaves the last name.
        if (Name* name = scene.world.get<Name>(selected)) {
            name->value = nameEdit;
            document.actorRenamed();
        }
    }

    const UiRect add{r.x + r.w - 86.0f, y, 80.0f, 28.0f};
    if (ui.button(add, "Add", true, 13)) ui.openPopup("add-component");
    // Its rows are known: the box stands where it stays from its first frame.
    if (ui.popupOpen("add-component")) ui.setPopupHeight("add-component", 22.0f + 26.0f * kAddComponentCount);
    if (ui.beginPopup("add-component", {add.x - 150.0f, add.y + add.h + 2.0f}, 230.0f, add.y)) {
        ui.menuHeading("ADD COMPONENT");
        for (int i = 0; i < kAddComponentCount; ++i) {
            const auto entry = static_cast<AddComponent>(i);
            const bool enabled = !hasAddedComponent(scene.world, selected, entry);
            if (ui.menuItem(kAddComponentEntries[i].label, "", enabled, kAddComponentEntries[i].icon)) {
                pushUndo();
                addComponent(scene.world, assets, selected, entry);
            }
        }
        ui.endPopup();
    }
}

bool Editor::buttonRow(const char* label, int icon) {
    const UiRect row = ui.nextRow(24.0f);
    return ui.button({row.x + ui.theme.labelWidth, row.y, 140.0f, row.h}, label, false, icon);
}

// Each section draws its rows under its own id scope, so buttons of one label in different
// sections stay apart.
bool Editor::removeButton(const char* label) {
    // A search hides a section's remove button as it hides its rows ("light" leaves no
    // Rigid Body "Remove" above the light's section; "Remove Light" stays).
    if (!detailsFilter(label)) return false;
    if (!buttonRow(label, 34)) return false;
    pushUndo();
    return true;
}

bool Editor::removeButtonAt(const UiRect& rect, const char* label) {
    if (!detailsFilter(label)) return false;
    if (!ui.button(rect, label, false, 34)) return false;
    pushUndo();
    return true;
}

}  // namespace velko
