// The Details panel's sections for the other components: rigid body, audio source (with its
// preview), animation, a placed model's material variant, particle emitter, GI volume and reflection capture (with their
// recapture buttons), player start, light, rotating movement and buoyancy. Each edits its
// component in place and, where it has one, ends with its remove button.

#include "editor/details.h"
#include "editor/editor.h"

#include "engine/formats/gltf.h"

#include <algorithm>
#include <cstdio>

namespace velko {

namespace {

// Removes e's component of type T (nothing when the pool was never made).
template <class T>
void removeComponent(World& world, Entity e) {
    // The reference a section holds to its component may no longer be its own after this call, so
    // every section that can remove its component draws the remove button last and reads nothing
    // from the component afterwards.
    if (World::Pool<T>* pool = world.findPool<T>()) pool->remove(e);
}

}  // namespace

// Plays a sound once with the volume and pitch given. Looping and spatial placement are set off
// here rather than taken from the audio source, so a looping source still ends by itself when
// previewed.
void Editor::previewSound(const Sound& sound, float volume, float pitch) {
    // The earlier preview is stopped while previewVoice still holds its handle. Once play() has
    // overwritten the handle below, nothing here could stop that voice and the two would overlap.
    audio.stop(previewVoice);
    PlayParams params;
    params.volume = volume;
    params.pitch = pitch;
    params.loop = false;
    params.spatial = false;
    params.position = {0.0f, 0.0f, 0.0f};
    params.minDistance = 3.0f;
    params.maxDistance = 80.0f;
    params.startOffset = 0.0f;
    previewVoice = audio.play(sound, params);
}

// Draws a section for each component found on e, in a fixed order from top to bottom. Each
// component is looked up just before its own section, after the earlier ones have run, so no
// pointer is held across another section's remove button. Rows bind to the component itself, so an
// edit is in the level at once, without an apply step.
void Editor::drawComponentSections(Entity e) {
    World& w = scene.world;
    if (RigidBody* body = w.get<RigidBody>(e)) drawRigidBodySection(e, *body);
    if (AudioSource* source = w.get<AudioSource>(e)) drawAudioSection(e, *source);
    // The animation section dereferences the skin without a test of its own, so an animator
    // without one must be stopped here.
    if (Animator* animator = w.get<Animator>(e); animator != nullptr && animator->skin != nullptr) {
        drawAnimationSection(*animator);
    }
    // No component is tested for here: the section asks for the model's variants itself and draws
    // nothing when there are none.
    drawVariantSection(e);
    if (ParticleEmitter* emitter = w.get<ParticleEmitter>(e)) drawParticleSection(e, *emitter);
    if (GlobalIlluminationVolume* volume = w.get<GlobalIlluminationVolume>(e)) drawGiVolumeSection(e, *volume);
    if (ReflectionCapture* capture = w.get<ReflectionCapture>(e)) drawReflectionSection(e, *capture);
    if (PlayerStart* start = w.get<PlayerStart>(e)) {
        // The header is drawn before the id scope opens, so its own id lies outside the scope, and
        // while it returns false neither the rows nor the remove button are drawn.
        if (ui.header("Player Start", true)) {
            IdScope scope(ui, "player-start");
            if (detailsFilter("Play")) ui.valueRow("Play", "The player starts here (F5)");
            if (detailsFilter("Third Person")) ui.checkboxRow("Third Person", start->thirdPerson);
            if (removeButton("Remove   ")) removeComponent<PlayerStart>(w, e);
        }
    }
    if (Light* light = w.get<Light>(e)) drawLightSection(e, *light);
    if (Spin* spin = w.get<Spin>(e)) {
        if (ui.header("Rotating Movement", true)) {
            IdScope scope(ui, "spin");
            if (detailsFilter("Axis")) vectorRow(ui, "Axis", spin->axis, 0.01f, 2);
            // The filter is given "Speed" and not the row's label, so the unit is no part of the
            // text it is asked about.
            if (detailsFilter("Speed")) numberRow(ui, "Speed (rad/s)", spin->speed, 0.01f, -50.0f, 50.0f, 2);
            if (removeButton("Remove")) removeComponent<Spin>(w, e);
        }
    }
    if (Bob* bob = w.get<Bob>(e)) {
        if (ui.header("Buoyancy", true)) {
            IdScope scope(ui, "bob");
            if (detailsFilter("Amplitude")) numberRow(ui, "Amplitude", bob->amplitude, 0.005f, 0.0f, 10.0f, 2);
            if (detailsFilter("Speed")) numberRow(ui, "Speed", bob->speed, 0.01f, 0.0f, 20.0f, 2);
            if (detailsFilter("Roll")) numberRow(ui, "Roll", bob->roll, 0.002f, 0.0f, 1.0f, 3);
            if (removeButton("Remove ")) removeComponent<Bob>(w, e);
        }
    }
}

// Edits the body in place. The two choice rows work on int copies, and the body's type and shape
// are written only when a row reports a pick.
void Editor::drawRigidBodySection(Entity e, RigidBody& body) {
    if (!ui.header("Rigid Body (Physics)", true)) return;
    IdScope scope(ui, "rigid-body");
    static const std::vector<std::string> kTypes = {"Static", "Simulated", "Kinematic"};
    static const std::vector<std::string> kShapes = {"Box", "Sphere", "Capsule", "Convex Hull", "Mesh"};
    // The enum's number serves directly as the index into kTypes, and the shape does the same with
    // kShapes. The lists must therefore keep the order of the enums' values: inserting or moving
    // an entry in one alone would store a different type from the one picked.
    int type = static_cast<int>(body.type);
    if (detailsFilter("Mobility") && choiceRow("Mobility", &type, kTypes)) body.type = static_cast<RigidBody::Type>(type);
    int shape = static_cast<int>(body.shape);
    if (detailsFilter("Collision Shape") && choiceRow("Collision Shape", &shape, kShapes)) {
        body.shape = static_cast<RigidBody::Shape>(shape);
    }
    if (detailsFilter("Size")) vectorRow(ui, "Size (0 = fit)", body.size, 0.01f, 2);
    if (detailsFilter("Mass")) numberRow(ui, "Mass (kg, 0 = auto)", body.mass, 0.1f, 0.0f, 100000.0f, 1);
    if (detailsFilter("Friction")) ui.sliderRow("Friction", body.friction, 0.0f, 1.5f);
    if (detailsFilter("Bounciness")) ui.sliderRow("Bounciness", body.bounce, 0.0f, 1.0f);
    if (detailsFilter("Damping")) {
        if (detailsFilter("Linear Damping")) numberRow(ui, "Linear Damping", body.linearDamping, 0.005f, 0.0f, 10.0f, 2);
        if (detailsFilter("Angular Damping")) numberRow(ui, "Angular Damping", body.angularDamping, 0.005f, 0.0f, 10.0f, 2);
    }
    if (detailsFilter("Gravity")) ui.checkboxRow("Enable Gravity", body.gravity);
    if (removeButton("Remove  ")) removeComponent<RigidBody>(scene.world, e);
}

void Editor::drawAudioSection(Entity e, AudioSource& source) {
    if (!ui.header("Audio Source", true)) return;
    IdScope scope(ui, "audio-source");
    std::vector<std::string> names;
    // Stays -1 when no loaded sound has the source's name. The source then keeps that name until a
    // sound is picked, since only a pick writes it.
    int current = -1;
    for (const auto& sound : assets.sounds) {
        // The size is read before the name is appended, so it is the index this name is about to
        // get: a match on the third sound gives 2. If two sounds share the name, the later one is
        // shown.
        if (sound->name == source.sound) current = static_cast<int>(names.size());
        names.push_back(sound->name);
    }
    if (detailsFilter("Sound") && choiceRow("Sound", &current, names)) source.sound = names[static_cast<size_t>(current)];
    if (detailsFilter("Volume")) ui.sliderRow("Volume", source.volume, 0.0f, 2.0f);
    if (detailsFilter("Pitch")) numberRow(ui, "Pitch", source.pitch, 0.005f, 0.1f, 4.0f, 2);
    if (detailsFilter("Looping")) ui.checkboxRow("Looping", source.loop);
    if (detailsFilter("Auto Play")) ui.checkboxRow("Auto Play", source.playOnStart);
    if (detailsFilter("Spatialize")) ui.checkboxRow("Spatialize (3D)", source.spatial);
    // Reads the flag after the checkbox above may have changed it, so the two distance rows come
    // and go in the same frame. Hiding them leaves their values in the source.
    if (source.spatial) {
        if (detailsFilter("Inner Radius")) numberRow(ui, "Inner Radius", source.minDistance, 0.05f, 0.1f, 1000.0f, 1);
        if (detailsFilter("Falloff Distance")) numberRow(ui, "Falloff Distance", source.maxDistance, 0.1f, 1.0f, 5000.0f, 1);
    }
    // Play and Remove share this one row, so it is taken by hand and split: Play is 66 wide from
    // the end of the label column, and Remove starts at 72, leaving a gap of 6. Neither asks the
    // filter, so both stay while a search hides the rows.
    const UiRect row = ui.nextRow(24.0f);
    const float x = row.x + ui.theme.labelWidth;
    if (ui.button({x, row.y, 66.0f, row.h}, "Play", false, 1)) {
        // One preview at a time, once and unpositioned, in edit mode as in Play.
        if (const Sound* sound = assets.sound(source.sound)) previewSound(*sound, source.volume, source.pitch);
    }
    if (removeButtonAt({x + 72.0f, row.y, 120.0f, row.h}, "Remove    ")) removeComponent<AudioSource>(scene.world, e);
}

// Needs animator.skin to be set, which the caller has checked. It edits the running animator, so a
// new clip, rate or fade takes effect on the state being played.
void Editor::drawAnimationSection(Animator& animator) {
    if (!ui.header("Animation", true)) return;
    IdScope scope(ui, "animation");
    const Skin& skin = *animator.skin;
    // A skin without clips gets no Clip row, as there would be nothing to index, but the other
    // rows are still drawn.
    if (!skin.clips.empty()) {
        std::vector<std::string> names;
        // A clip name that matches none of the skin's clips shows as the first entry, and
        // animator.clip itself stays as it is until a pick.
        int current = 0;
        for (const AnimationClip& clip : skin.clips) {
            if (clip.name == animator.clip) current = static_cast<int>(names.size());
            names.push_back(clip.name);
        }
        // The second test ignores a pick of the clip already set, which would otherwise restart it
        // from time 0 and fade it in from itself.
        if (detailsFilter("Clip") && choiceRow("Clip", &current, names) &&
            names[static_cast<size_t>(current)] != animator.clip) {
            // A cross-fade from the clip playing now (its weight starts at 0).
            animator.previousClip = animator.clip;
            // The old clip and its time have to be saved before the lines below overwrite them, or
            // the fade would start from the new clip.
            animator.previousTime = animator.time;
            animator.blend = 0.0f;
            animator.clip = names[static_cast<size_t>(current)];
            animator.time = 0.0f;
        }
    }
    if (detailsFilter("Playing")) ui.checkboxRow("Playing", animator.playing);
    if (detailsFilter("Loop")) ui.checkboxRow("Loop", animator.loop);
    if (detailsFilter("Play Rate")) numberRow(ui, "Play Rate", animator.speed, 0.01f, -4.0f, 4.0f, 2);
    // The cross-fade's length.
    if (detailsFilter("Blend Time")) numberRow(ui, "Blend Time", animator.fade, 0.005f, 0.0f, 2.0f, 2);
    if (detailsFilter("Foot IK")) ui.checkboxRow("Foot IK", animator.ik);
    char text[64];
    // The text fits its buffer for any counts: two numbers of up to 20 digits, 14 other characters
    // and the terminator make 55 of the 64 bytes.
    std::snprintf(text, sizeof text, "%zu joints, %zu legs", skin.skeleton.joints.size(), animator.legs.size());
    if (detailsFilter("Skeleton")) ui.valueRow("Skeleton", text);
}

// Offers the variants of the model e belongs to. The current state arrives as a string: empty for
// the default, "*" when the meshes differ, otherwise a variant's name.
void Editor::drawVariantSection(Entity e) {
    const std::vector<std::string> variants = modelVariants(scene, e, assets);
    // The list is tested first, so an actor without variants does not even get a header.
    if (variants.empty() || !ui.header("Material Variant", true)) return;
    IdScope scope(ui, "variant");
    // The default takes index 0, which moves each variant up by one: with two variants the valid
    // picks are 0 to 2.
    std::vector<std::string> items{"(default)"};
    items.insert(items.end(), variants.begin(), variants.end());
    const std::string shown = modelVariant(scene, e, assets);
    int current = 0;
    if (shown == "*") {
        // Its meshes draw different variants: the row says so until one is picked.
        current = static_cast<int>(items.size());
        // This extra entry sits at variants.size() + 1, so 3 with two variants, just outside the
        // range accepted below.
        items.push_back("(several)");
    } else if (!shown.empty()) {
        // A name that is not in the list gives items.size(), one past the last entry, and so
        // selects none of them.
        current = static_cast<int>(std::find(items.begin(), items.end(), shown) - items.begin());
    }
    // The bound keeps "(several)" from being applied as if it were a variant's name. Index 0
    // passes an empty name, not the text "(default)".
    if (detailsFilter("Variant") && choiceRow("Variant", &current, items) &&
        static_cast<size_t>(current) <= variants.size())
        useModelVariant(scene, e, assets, current == 0 ? std::string() : items[static_cast<size_t>(current)]);
}

void Editor::drawParticleSection(Entity e, ParticleEmitter& p) {
    if (!ui.header("Particle Emitter", true)) return;
    IdScope scope(ui, "particle-emitter");
    static const std::vector<std::string> kShapes = {"Smoke", "Dust", "Sparks"};
    int shape = static_cast<int>(p.shape);
    if (detailsFilter("Shape") && choiceRow("Shape", &shape, kShapes)) p.shape = static_cast<ParticleEmitter::Shape>(shape);
    if (detailsFilter("Emitting")) ui.checkboxRow("Emitting", p.emitting);
    if (detailsFilter("Spawn Rate")) numberRow(ui, "Spawn Rate", p.rate, 0.1f, 0.0f, 2000.0f, 1);
    // The lower limit is above 0, as it is for both sizes below, so an edit cannot bring these
    // values to zero. A smaller value from a level file still shows unchanged until its row is
    // edited.
    if (detailsFilter("Lifetime")) numberRow(ui, "Lifetime", p.life, 0.01f, 0.05f, 60.0f, 2);
    if (detailsFilter("Warm-up Time")) numberRow(ui, "Warm-up Time", p.warmup, 0.05f, 0.0f, 60.0f, 1);
    if (detailsFilter("Velocity")) vectorRow(ui, "Velocity", p.velocity, 0.01f, 2);
    if (detailsFilter("Spread")) numberRow(ui, "Spread", p.spread, 0.01f, 0.0f, 20.0f, 2);
    if (detailsFilter("Spawn Radius")) numberRow(ui, "Spawn Radius", p.radius, 0.01f, 0.0f, 50.0f, 2);
    if (detailsFilter("Gravity")) numberRow(ui, "Gravity", p.gravity, 0.005f, -2.0f, 4.0f, 3);
    if (detailsFilter("Drag")) numberRow(ui, "Drag", p.drag, 0.01f, 0.0f, 20.0f, 2);
    if (detailsFilter("Wind")) vectorRow(ui, "Wind", p.wind, 0.01f, 2);
    if (detailsFilter("Start Size")) numberRow(ui, "Start Size", p.sizeStart, 0.002f, 0.001f, 20.0f, 3);
    if (detailsFilter("End Size")) numberRow(ui, "End Size", p.sizeEnd, 0.002f, 0.001f, 20.0f, 3);
    // Colour rows only raise negative channels to 0 and set no upper limit, so channels above 1
    // are kept.
    if (detailsFilter("Start Color")) colorRow(ui, "Start Color", p.colorStart);
    if (detailsFilter("End Color")) colorRow(ui, "End Color", p.colorEnd);
    if (detailsFilter("Start Opacity")) numberRow(ui, "Start Opacity", p.opacityStart, 0.005f, 0.0f, 1.0f, 2);
    if (detailsFilter("End Opacity")) numberRow(ui, "End Opacity", p.opacityEnd, 0.005f, 0.0f, 1.0f, 2);
    if (detailsFilter("Spin")) numberRow(ui, "Spin", p.spin, 0.01f, 0.0f, 20.0f, 2);
    if (detailsFilter("Lit")) ui.checkboxRow("Lit", p.lit);
    if (detailsFilter("Additive")) ui.checkboxRow("Additive", p.additive);
    if (detailsFilter("Emissive")) numberRow(ui, "Emissive", p.emissive, 0.1f, 0.0f, 200.0f, 1);
    if (detailsFilter("Soft Fade")) numberRow(ui, "Soft Fade", p.soft, 0.005f, 0.0f, 5.0f, 2);
    if (detailsFilter("Bounce on Ground")) ui.checkboxRow("Bounce on Ground", p.collide);
    // The last argument selects truncation instead of rounding: an edited 12.9 is stored as 12.
    if (detailsFilter("Max Particles")) countRow(ui, "Max Particles", p.maxParticles, 1.0f, 1.0f, 10000.0f, false);
    char text[48];
    std::snprintf(text, sizeof text, "%zu alive", p.particles.size());
    if (detailsFilter("Particles")) ui.valueRow("Particles", text);
    if (removeButton("Remove    ")) removeComponent<ParticleEmitter>(scene.world, e);
}

void Editor::drawGiVolumeSection(Entity e, GlobalIlluminationVolume& volume) {
    if (!ui.header("Global Illumination Volume", true)) return;
    IdScope scope(ui, "gi-volume");
    if (detailsFilter("Box Extent")) vectorRow(ui, "Box Extent", volume.extent, 0.05f, 1);
    if (detailsFilter("Probe Spacing")) numberRow(ui, "Probe Spacing", volume.spacing, 0.01f, 0.25f, 32.0f, 2);
    if (detailsFilter("Intensity")) numberRow(ui, "Intensity", volume.intensity, 0.01f, 0.0f, 8.0f, 2);
    // The flag belongs to the renderer and not to this volume, so every volume's section shows the
    // same state.
    if (detailsFilter("Probes")) ui.valueRow("Probes", renderer.giReady ? "Captured" : "Capturing...");
    if (buttonRow("Recapture", 18)) {
        // The request goes through renderer-wide state: a raised counter and an emptied
        // movingObjects. Neither names this volume, and the component itself is not changed.
        renderer.giGeneration += 1;
        renderer.movingObjects.clear();
    }
    if (removeButton("Remove    ")) removeComponent<GlobalIlluminationVolume>(scene.world, e);
}

void Editor::drawReflectionSection(Entity e, ReflectionCapture& capture) {
    if (!ui.header("Box Reflection Capture", true)) return;
    IdScope scope(ui, "reflection-capture");
    if (detailsFilter("Box Extent")) vectorRow(ui, "Box Extent", capture.extent, 0.05f, 1);
    if (detailsFilter("Blend Distance")) numberRow(ui, "Blend Distance", capture.blend, 0.01f, 0.01f, 20.0f, 2);
    // Works like the volume's button, through a counter of its own, so recapturing reflections
    // does not touch the GI generation.
    if (buttonRow("Recapture", 18)) renderer.reflectionGeneration += 1;
    if (removeButton("Remove    ")) removeComponent<ReflectionCapture>(scene.world, e);
}

// One component serves both kinds of light, and spotAngle alone decides: 0 is a point light,
// anything above it a spot light. Dragging the angle back to 0 hides the cone rows but keeps
// softness and direction for the next time it is raised.
void Editor::drawLightSection(Entity e, Light& light) {
    // The title is chosen before the rows: a new cone angle renames the section next frame.
    if (!ui.header(light.spotAngle > 0.0f ? "Spot Light" : "Point Light", true)) return;
    IdScope scope(ui, "light");
    if (detailsFilter("Light Color")) colorRow(ui, "Light Color", light.color);
    if (detailsFilter("Intensity")) numberRow(ui, "Intensity", light.intensity, 0.1f, 0.0f, 500.0f, 1);
    if (detailsFilter("Attenuation Radius")) numberRow(ui, "Attenuation Radius", light.range, 0.1f, 0.5f, 200.0f, 1);
    if (detailsFilter("Cone Angle")) numberRow(ui, "Cone Angle (0 = point)", light.spotAngle, 0.25f, 0.0f, 170.0f, 1);
    // Tests the angle after its row may have edited it, so going from 0 to 0.5 brings up the cone
    // rows in this same frame, one frame ahead of the title.
    if (light.spotAngle > 0.0f) {
        if (detailsFilter("Cone Softness")) ui.sliderRow("Cone Softness", light.spotSoftness, 0.0f, 1.0f);
        if (detailsFilter("Direction")) vectorRow(ui, "Direction", light.direction, 0.01f, 2);
    }
    if (detailsFilter("Cast Shadows")) ui.checkboxRow("Cast Shadows", light.castShadows);
    if (removeButton("Remove Light")) removeComponent<Light>(scene.world, e);
}

}  // namespace velko
