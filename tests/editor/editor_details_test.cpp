// The right-hand column without GL: the search test, rotation angles, the outliner's listing
// and expand memory, the ADD COMPONENT starting values, and the Details and World Settings
// panels driven through the editor's own interface context (an uninitialised draw list
// records and draws nothing): drawing never changes the level, edits clamp with an undo
// step, remove buttons and typed rotations.

#include "editor/details.h"
#include "editor/editor.h"

#include "engine/formats/gltf.h"
#include "engine/formats/level.h"
#include "engine/world/particles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

using namespace velko;

// --- Search ---

TEST(DetailsSearch, FindsRunsOfBytesWithAsciiLettersFolded) {
    const struct {
        const char* text;
        const char* pattern;
        bool found;
    } cases[] = {
        {"Point Light", "LIGHT", true},
        {"Point Light", "t l", true},  // the blank is a byte like any other
        {"Point Light", "", true},
        {"", "", true},
        {"", "a", false},
        {"Light", "Lights", false},
        {"sssa", "ssa", true},  // a failed candidate restarts one byte later
        {"abcab", "cabx", false},
        {"Mass (kg, 0 = auto)", "mass", true},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t", false},  // only ASCII folds: E acute is not e acute
        {"\xC3\x89t\xC3\xA9", "\xC3\x89T", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsNoCase(c.text, c.pattern), c.found) << '"' << c.text << "\" / \"" << c.pattern << '"';
    }
}

// --- Rotation angles ---

float quatDistance(const Quat& a, const Quat& b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w)});
}

TEST(DetailsRotation, AnglesBuildQuaternionsAboutYThenXThenZ) {
    const Quat identity{0, 0, 0, 1};
    const float h = 0.70710678f;
    EXPECT_LT(quatDistance(rotationFromDegrees({0, 90, 0}, identity), {0, h, 0, h}), 1e-6f);
    EXPECT_LT(quatDistance(rotationFromDegrees({90, 0, 0}, identity), {h, 0, 0, h}), 1e-6f);
    EXPECT_LT(quatDistance(rotationFromDegrees({0, 0, 90}, identity), {0, 0, h, h}), 1e-6f);
    // The sign follows the quaternion it replaces: -q is the same rotation.
    const Quat negative = rotationFromDegrees({0, 90, 0}, {0, 0, 0, -1});
    EXPECT_LT(quatDistance(negative, {0, -h, 0, -h}), 1e-6f);

    // The shown angles follow eulerFromQuat's conventions and branches.
    const Vec3 a = rotationDegrees(rotationFromDegrees({20, -35, 50}, identity));
    EXPECT_NEAR(a.x, 20.0f, 1e-4f);
    EXPECT_NEAR(a.y, -35.0f, 1e-4f);
    EXPECT_NEAR(a.z, 50.0f, 1e-4f);
    const Vec3 pole = rotationDegrees(rotationFromDegrees({90, 30, 40}, identity));
    EXPECT_EQ(pole.x, 90.0f);  // not 89.98: the single-precision asin of a float quaternion
    EXPECT_EQ(pole.z, 0.0f);   // at the pole the yaw carries yaw and roll together
}

TEST(DetailsRotation, CommittingTheShownAnglesKeepsTheQuaternion) {
    // A rotation typed as angles, shown, and committed again unchanged: the quaternion stays
    // within 1e-6, also at and near the poles and for angles beyond the shown ranges.
    const Vec3 typed[] = {{0, 0, 0},    {30, 45, 60},   {-20, 170, -120}, {90, 0, 0},   {90, 30, 0},
                          {90, 30, 40}, {-90, 10, 0},   {-90, -100, 75},  {89.995f, 20, 0}, {0, 200, 0},
                          {120, 0, 0},  {180, 180, 180}, {-45, -270, 15}};
    for (const Vec3& angles : typed) {
        SCOPED_TRACE(testing::Message() << angles.x << " " << angles.y << " " << angles.z);
        for (const Quat start : {Quat{0, 0, 0, 1}, Quat{0, 0, 0, -1}}) {
            const Quat q = rotationFromDegrees(angles, start);
            const Quat again = rotationFromDegrees(rotationDegrees(q), q);
            EXPECT_LT(quatDistance(again, q), 1e-6f);
            // And once more, as a second commit would.
            EXPECT_LT(quatDistance(rotationFromDegrees(rotationDegrees(again), again), q), 1e-6f);
        }
    }
}

// --- Sun angles ---

TEST(WorldSettingsSun, AnglesAndDirectionsAgree) {
    float e = 1, a = 1;
    sunAngles({0, 0, 0}, e, a);
    EXPECT_EQ(e, 0.0f);
    EXPECT_EQ(a, 0.0f);
    sunAngles({0, 1e-13f, 0}, e, a);  // too short to have a direction
    EXPECT_EQ(e, 0.0f);

    // Azimuth 0 at the horizon looks along -z; elevation 90 straight down whatever the azimuth.
    const Vec3 d0 = sunDirection(0, 0);
    EXPECT_EQ(d0.x, 0.0f);
    EXPECT_FALSE(std::signbit(d0.x));  // written as 0, not -0
    EXPECT_NEAR(d0.z, -1.0f, 1e-7f);
    const Vec3 down = sunDirection(90, 123);
    EXPECT_NEAR(down.x, 0.0f, 1e-6f);
    EXPECT_NEAR(down.y, -1.0f, 1e-7f);
    EXPECT_NEAR(down.z, 0.0f, 1e-6f);

    // A direction of any length reads back as its angles.
    sunAngles(sunDirection(35, -120) * 7.0f, e, a);
    EXPECT_NEAR(e, 35.0f, 1e-4f);
    EXPECT_NEAR(a, -120.0f, 1e-4f);
}

// --- ADD COMPONENT ---

TEST(DetailsAddComponent, EntriesAddTheirStartingValues) {
    Scene scene;
    Assets assets;  // no meshes: "Static Mesh" gets none
    const Entity e = scene.create("Actor");
    World& w = scene.world;
    for (int i = 0; i < kAddComponentCount; ++i) {
        const auto entry = static_cast<AddComponent>(i);
        if (entry == AddComponent::DustParticles || entry == AddComponent::SparkParticles) continue;
        EXPECT_FALSE(hasAddedComponent(w, e, entry)) << kAddComponentEntries[i].label;
        addComponent(w, assets, e, entry);
        EXPECT_TRUE(hasAddedComponent(w, e, entry)) << kAddComponentEntries[i].label;
    }
    // One emitter disables all three particle entries.
    EXPECT_TRUE(hasAddedComponent(w, e, AddComponent::DustParticles));
    EXPECT_TRUE(hasAddedComponent(w, e, AddComponent::SparkParticles));

    const Light& light = *w.get<Light>(e);
    EXPECT_EQ(light.position, (Vec3{0, 1, 0}));
    EXPECT_EQ(light.color, (Vec3{1, 0.85f, 0.6f}));
    EXPECT_EQ(light.intensity, 15.0f);
    EXPECT_EQ(light.range, 12.0f);
    EXPECT_EQ(light.direction, (Vec3{0, -1, 0}));
    EXPECT_EQ(light.spotAngle, 0.0f);
    EXPECT_EQ(light.spotSoftness, 0.25f);
    EXPECT_FALSE(light.castShadows);

    const GlobalIlluminationVolume& gi = *w.get<GlobalIlluminationVolume>(e);
    EXPECT_EQ(gi.extent, (Vec3{20, 6, 20}));
    EXPECT_EQ(gi.spacing, 4.0f);
    EXPECT_EQ(gi.intensity, 1.0f);
    const ReflectionCapture& capture = *w.get<ReflectionCapture>(e);
    EXPECT_EQ(capture.extent, (Vec3{8, 4, 8}));
    EXPECT_EQ(capture.blend, 1.0f);
    EXPECT_EQ(w.get<Spin>(e)->axis, (Vec3{0, 1, 0}));
    EXPECT_EQ(w.get<Spin>(e)->speed, 1.0f);
    const Bob& bob = *w.get<Bob>(e);
    EXPECT_EQ(bob.amplitude, 0.15f);
    EXPECT_EQ(bob.speed, 1.3f);
    EXPECT_EQ(bob.roll, 0.05f);

    const MeshRenderer& mr = *w.get<MeshRenderer>(e);
    EXPECT_EQ(mr.mesh, nullptr);
    EXPECT_TRUE(mr.visible);
    EXPECT_TRUE(mr.collision);
    const Material& m = mr.material;
    EXPECT_EQ(m.baseColor, (Vec3{1, 1, 1}));
    EXPECT_EQ(m.metallic, 0.0f);
    EXPECT_EQ(m.roughness, 0.75f);
    EXPECT_EQ(m.emissive, (Vec3{0, 0, 0}));
    EXPECT_EQ(m.opacity, 1.0f);
    EXPECT_EQ(m.alphaCutoff, 0.0f);
    EXPECT_EQ(m.normalScale, 1.0f);
    EXPECT_EQ(m.occlusionStrength, 1.0f);
    EXPECT_FALSE(m.blend || m.twoSided || m.water);
    EXPECT_TRUE(m.castShadows);
    EXPECT_EQ(m.clearCoat, 0.0f);
    EXPECT_EQ(m.subsurface, 0.0f);
    EXPECT_EQ(m.heightScale, 0.04f);
    EXPECT_EQ(m.detailScale, 8.0f);
    EXPECT_EQ(m.detailStrength, 1.0f);
    for (const Texture* map : {m.baseColorMap, m.normalMap, m.metallicRoughnessMap, m.occlusionMap, m.emissiveMap,
                               m.heightMap, m.detailNormalMap}) {
        EXPECT_EQ(map, nullptr);
    }
    for (const UvTransform* uv : {&m.baseUV, &m.normalUV, &m.metallicRoughnessUV, &m.occlusionUV, &m.emissiveUV}) {
        EXPECT_TRUE(isIdentity(*uv));
    }

    const RigidBody& body = *w.get<RigidBody>(e);
    EXPECT_EQ(body.type, RigidBody::Type::Dynamic);
    EXPECT_EQ(body.shape, RigidBody::Shape::Box);
    EXPECT_EQ(body.size, (Vec3{0, 0, 0}));
    EXPECT_EQ(body.mass, 0.0f);
    EXPECT_EQ(body.friction, 0.6f);
    EXPECT_EQ(body.bounce, 0.15f);
    EXPECT_EQ(body.linearDamping, 0.05f);
    EXPECT_EQ(body.angularDamping, 0.1f);
    EXPECT_TRUE(body.gravity);

    const AudioSource& source = *w.get<AudioSource>(e);
    EXPECT_EQ(source.sound, "");  // no sounds registered
    EXPECT_EQ(source.volume, 1.0f);
    EXPECT_EQ(source.pitch, 1.0f);
    EXPECT_TRUE(source.loop && source.spatial && source.playOnStart);
    EXPECT_EQ(source.minDistance, 4.0f);
    EXPECT_EQ(source.maxDistance, 120.0f);

    EXPECT_EQ(w.get<ParticleEmitter>(e)->shape, ParticleEmitter::smoke().shape);
    EXPECT_TRUE(w.get<PlayerStart>(e)->thirdPerson);

    // The other presets and the first registered sound.
    const Entity other = scene.create("Other");
    assets.addSound("Wind", Sound{}, "Test");
    assets.addSound("Birds", Sound{}, "Test");
    addComponent(w, assets, other, AddComponent::AudioSource);
    EXPECT_EQ(w.get<AudioSource>(other)->sound, "Wind");
    addComponent(w, assets, other, AddComponent::SparkParticles);
    EXPECT_EQ(w.get<ParticleEmitter>(other)->shape, ParticleEmitter::Shape::Sparks);
    EXPECT_EQ(w.get<ParticleEmitter>(other)->rate, ParticleEmitter::sparks().rate);
}

// --- Outliner listing ---

class OutlinerList : public ::testing::Test {
protected:
    Entity add(const std::string& name, Entity parent = kNoEntity) {
        Transform t;
        t.parent = parent;
        return editor.scene.create(name, t);
    }
    Editor editor;
};

TEST_F(OutlinerList, ChildrenComeInNamePoolOrderAndASearchTakesEveryNamedEntity) {
    const Entity a = add("A");
    const Entity b = add("B");
    const Entity a1 = add("A1", a);
    const Entity c = add("C");
    const Entity a2 = add("A2", a);
    // An entity without a transform counts as a root; one without a name is never listed.
    const Entity bare = editor.scene.world.createSlot();
    editor.scene.world.pool<Name>().add(bare, Name{"Bare"});
    const Entity nameless = editor.scene.world.createSlot();
    editor.scene.world.pool<Transform>().add(nameless, Transform{});

    EXPECT_EQ(editor.collectChildren(kNoEntity, ""), (std::vector<Entity>{a, b, c, bare}));
    EXPECT_EQ(editor.collectChildren(a, ""), (std::vector<Entity>{a1, a2}));
    EXPECT_TRUE(editor.collectChildren(b, "").empty());
    EXPECT_EQ(editor.collectChildren(a, "x"), (std::vector<Entity>{a, b, a1, c, a2, bare}));

    // Removing a name moves the pool's last entry into its place.
    editor.scene.world.findPool<Name>()->remove(b);
    EXPECT_EQ(editor.collectChildren(kNoEntity, ""), (std::vector<Entity>{a, bare, c}));
}

TEST_F(OutlinerList, RowsComeInTreeOrderToTheDepthCapAndASearchIsFlat) {
    const Entity a = add("A");
    const Entity b = add("B");
    const Entity a1 = add("A1", a);
    const Entity a1x = add("A1x", a1);
    const Entity a2 = add("A2", a);
    const Entity orphan = add("Orphan", 0x00ABCDEFu);  // its parent never existed
    std::unordered_map<Entity, bool> expanded;
    std::vector<OutlinerRow> rows;
    const auto list = [&](const std::string& search) {
        listOutlinerRows(editor.scene.world, search, expanded, rows);
        std::vector<std::tuple<Entity, int, bool>> out;
        for (const OutlinerRow& r : rows) out.emplace_back(r.entity, r.depth, r.hasChildren);
        return out;
    };
    using Rows = std::vector<std::tuple<Entity, int, bool>>;
    EXPECT_EQ(list(""), (Rows{{a, 1, true}, {b, 1, false}}));
    expanded[a] = true;
    expanded[a1x] = true;  // no children: nothing below it
    EXPECT_EQ(list(""), (Rows{{a, 1, true}, {a1, 2, true}, {a2, 2, false}, {b, 1, false}}));
    expanded[a1] = true;
    EXPECT_EQ(list(""), (Rows{{a, 1, true}, {a1, 2, true}, {a1x, 3, false}, {a2, 2, false}, {b, 1, false}}));
    expanded[a] = false;  // a collapsed row hides its open subtree
    EXPECT_EQ(list(""), (Rows{{a, 1, true}, {b, 1, false}}));
    // A search lists every named actor that matches, flat, without expanders (the orphan too).
    EXPECT_EQ(list("a1"), (Rows{{a1, 1, false}, {a1x, 1, false}}));
    EXPECT_EQ(list("R"), (Rows{{orphan, 1, false}}));

    // A chain deeper than the scene's limit, all open: rows down to kMaxHierarchyDepth.
    Entity parent = b;
    for (int i = 0; i < kMaxHierarchyDepth + 5; ++i) {
        expanded[parent] = true;
        parent = add("Link", parent);
    }
    const Rows chain = list("");
    EXPECT_EQ(std::get<1>(chain.back()), kMaxHierarchyDepth);
    EXPECT_TRUE(std::get<2>(chain.back())) << "the deepest row shown still has a child";
    EXPECT_EQ(chain.size(), 2u + static_cast<size_t>(kMaxHierarchyDepth - 1));
}

// --- Panels driven through the editor's interface ---

// The editor's interface without GL: its own context and draw list, an input record the test
// writes, and one interface frame per call drawing the right-hand column as the editor frame
// does, with the frame's undo capture around it.
class RightColumn : public ::testing::Test {
protected:
    static constexpr int kWidth = 400, kHeight = 3000;
    // Tall enough that no section scrolls.
    static constexpr UiRect kDetails{0, 0, 380, 2990};
    static constexpr UiRect kOutliner{0, 0, 380, 600};

    RightColumn() { EXPECT_TRUE(editor.ui.buildFonts()); }

    void frame(bool outliner = false) {
        editor.uiRenderer.begin(kWidth, kHeight);
        editor.ui.beginFrame(editor.uiRenderer, input, 1.0f / 60.0f);
        editor.history.beginFrame();
        if (outliner) {
            editor.drawOutliner(kOutliner);
        } else {
            editor.drawDetails(kDetails);
        }
        editor.history.endFrame();
        editor.ui.endFrame();
        editor.uiRenderer.end();
        input.beginFrame();
    }
    void moveTo(float x, float y) {
        input.mouseDelta = {x - input.mouse.x, y - input.mouse.y};
        input.mouse = {x, y};
    }
    void click(Vec2 at, bool outliner = false) {
        moveTo(at.x, at.y);
        input.mouseDown[0] = input.mousePressed[0] = true;
        frame(outliner);
        input.mouseDown[0] = false;
        frame(outliner);
    }
    void typeAndEnter(const std::string& text) {
        input.text = text;
        frame();
        input.pressed[static_cast<int>(Key::Enter)] = true;
        frame();
    }
    // The id of a widget under the selected actor's scope (or the root when none is
    // selected): labels of the nested scopes, then the widget's own.
    UiId widgetId(std::initializer_list<std::string_view> path) const {
        UiId id = kUiRootId;
        if (editor.selected != kNoEntity) {
            char scope[16];
            std::snprintf(scope, sizeof scope, "#%d", static_cast<int>(editor.selected));
            id = hashLabel(scope, id);
        }
        for (std::string_view label : path) id = hashLabel(label, id);
        return id;
    }
    // How far down the column widgets can be: a row below the lowest text the frame drew (every
    // row has a label or a value). The column itself is far taller than what it holds; the
    // mouse need not go further.
    float lowestRow() {
        frame();
        float bottom = 0.0f;
        for (const UiVertex& v : editor.uiRenderer.recorded)
            if (v.extra.z == static_cast<float>(UiShape::Text)) bottom = std::max(bottom, v.pos.y);
        return std::min(bottom + 40.0f, kDetails.h);
    }
    // Where the widget of that id is: the mouse goes down the column at x until the widget
    // is hot. A point in its middle row; a failure when it is not drawn.
    Vec2 find(UiId id, float x) {
        float first = -1, last = -1;
        for (float y = 0, end = lowestRow(); y < end; y += 3) {
            moveTo(x, y);
            frame();
            if (editor.ui.hot == id) {
                if (first < 0) first = y;
                last = y;
            } else if (first >= 0) {
                break;
            }
        }
        EXPECT_GE(first, 0.0f) << "widget not found";
        return {x, (first + last) * 0.5f};
    }
    // Whether a widget of that id is drawn anywhere down the column at x.
    bool drawn(UiId id, float x) {
        for (float y = 0, end = lowestRow(); y < end; y += 3) {
            moveTo(x, y);
            frame();
            if (editor.ui.hot == id) return true;
        }
        return false;
    }
    // Opens the choice row of that section and label and clicks its entry `item`.
    void pickChoice(const char* section, const std::string& label, int item) {
        const UiId field = widgetId({section, "choice-" + label, ""}) ^ 0x3e7u;  // its menu-title id
        const Vec2 at = find(field, controlX());
        click(at);
        // The list opens 2 pixels below the 24-pixel field; 5 pixels of padding, rows of 26.
        click({at.x, at.y + 12.0f + 2.0f + 5.0f + 13.0f + 26.0f * static_cast<float>(item)});
    }
    float controlX() const { return editor.ui.theme.labelWidth + 20.0f; }
    std::string level() { return serializeLevel(editor.scene, editor.assets, editor.sun, editor.environment); }

    Editor editor;
    Input input;
};

TEST_F(RightColumn, DrawingNeverChangesTheLevelAndAnEditClampsWithOneUndoStep) {
    // Every component, with values outside their rows' ranges, as a hand-edited level holds.
    Scene& scene = editor.scene;
    World& w = scene.world;
    Texture* height = editor.assets.addTexture("Rock/Height", Texture{}, "Test");
    Texture* normal = editor.assets.addTexture("Rock/Normal", Texture{}, "Test");
    editor.assets.addSound("Wind", Sound{}, "Test");
    Skin* skin = editor.assets.skins.emplace_back(std::make_unique<Skin>()).get();
    skin->clips.resize(2);
    skin->clips[0].name = "Idle";
    skin->clips[1].name = "Walk";
    const Entity parent = scene.create("Parent");
    Transform placed;
    placed.parent = parent;
    placed.rotation = {0, 0, 0, -1};
    const Entity e = scene.create("Everything", placed);
    for (int i = 0; i < kAddComponentCount; ++i) addComponent(w, editor.assets, e, static_cast<AddComponent>(i));
    Material& m = w.get<MeshRenderer>(e)->material;
    m.heightMap = height;
    m.heightScale = 0.8f;
    m.detailNormalMap = normal;
    m.detailScale = 500.0f;
    m.detailStrength = -1.0f;
    m.normalMap = normal;
    m.normalScale = 9.0f;
    m.roughness = 0.01f;
    m.baseColor = {-0.5f, 1.0f, 2.0f};
    Light& light = *w.get<Light>(e);
    light.intensity = 900.0f;
    light.range = 0.1f;
    light.spotAngle = 200.0f;
    light.color = {-1.0f, 0.5f, 0.5f};
    w.get<RigidBody>(e)->mass = -5.0f;
    w.get<RigidBody>(e)->linearDamping = 20.0f;
    AudioSource& source = *w.get<AudioSource>(e);
    source.pitch = 9.0f;
    source.maxDistance = 9000.0f;
    source.sound = "Missing";
    ParticleEmitter& p = *w.get<ParticleEmitter>(e);
    p.maxParticles = 0;
    p.rate = 5000.0f;
    p.gravity = -5.0f;
    p.colorEnd = {-0.25f, 0.0f, 0.0f};
    w.get<GlobalIlluminationVolume>(e)->spacing = 0.1f;
    w.get<ReflectionCapture>(e)->blend = 0.0f;
    w.get<Spin>(e)->speed = 80.0f;
    w.get<Bob>(e)->roll = 3.0f;
    Animator animator;
    animator.skin = skin;
    animator.clip = "Nope";
    animator.speed = 9.0f;
    animator.fade = 5.0f;
    w.pool<Animator>().add(e, animator);
    editor.sun.direction = {0.0f, 0.5f, -1.0f};  // 27 degrees below the horizon
    editor.sun.cascades = 6;
    editor.sun.shadowDistance = 5.0f;
    editor.environment.exposure = 12.0f;
    editor.environment.fogDensity = 0.5f;
    editor.environment.ambient = 9.0f;
    editor.environment.autoExposure = true;
    editor.environment.exposureMin = 0.001f;
    editor.environment.volumetricFog = true;
    editor.environment.fogAnisotropy = -1.0f;
    editor.environment.dof = true;
    editor.environment.aperture = 0.1f;
    editor.environment.whiteTemperature = 100.0f;
    editor.environment.zenith = {-0.2f, 0.3f, 0.9f};
    const std::string before = level();

    editor.select(e);
    for (int i = 0; i < 3; ++i) frame();
    editor.select(kNoEntity);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(level(), before);
    EXPECT_TRUE(editor.undoStack.empty());
    EXPECT_FALSE(editor.unsaved);

    // The rows were drawn: the exposure row's field is there, under its auto-exposure label.
    const Vec2 exposure = find(widgetId({"post", "Exposure Comp."}), controlX());
    EXPECT_EQ(level(), before);
    // Typing into it stores the value clamped to its range, as one undo step.
    click(exposure);
    typeAndEnter("9");
    EXPECT_EQ(editor.environment.exposure, 8.0f);
    ASSERT_EQ(editor.undoStack.size(), 1u);
    EXPECT_EQ(editor.undoStack.back(), before);
    EXPECT_TRUE(editor.unsaved);

    // The same for a row of a component section.
    editor.select(e);
    click(find(widgetId({"light", "Intensity"}), controlX()));
    typeAndEnter("1000");
    EXPECT_EQ(light.intensity, 500.0f);
    EXPECT_EQ(editor.undoStack.size(), 2u);
}

TEST_F(RightColumn, EachRemoveButtonRemovesOnlyItsOwnComponent) {
    const Entity e = editor.scene.create("Probe");
    for (AddComponent entry : {AddComponent::AudioSource, AddComponent::SmokeParticles,
                               AddComponent::GlobalIlluminationVolume, AddComponent::BoxReflectionCapture}) {
        addComponent(editor.scene.world, editor.assets, e, entry);
    }
    editor.select(e);
    frame();
    // The four buttons share their label; the later ones are pressed first, where a shared
    // id would let an earlier button take the release.
    const UiId reflection = widgetId({"reflection-capture", "Remove    "});
    const UiId gi = widgetId({"gi-volume", "Remove    "});
    const UiId particles = widgetId({"particle-emitter", "Remove    "});
    const UiId audio = widgetId({"audio-source", "Remove    "});
    EXPECT_NE(reflection, gi);
    EXPECT_NE(particles, audio);

    World& w = editor.scene.world;
    click(find(reflection, controlX()));
    EXPECT_EQ(w.get<ReflectionCapture>(e), nullptr);
    EXPECT_NE(w.get<GlobalIlluminationVolume>(e), nullptr);
    EXPECT_EQ(editor.undoStack.size(), 1u);  // the button's own snapshot, nothing more

    // Pressed and held, only that button is held.
    moveTo(find(particles, controlX()).x, find(particles, controlX()).y);
    input.mouseDown[0] = input.mousePressed[0] = true;
    frame();
    EXPECT_EQ(editor.ui.active, particles);
    input.mouseDown[0] = false;
    frame();
    EXPECT_EQ(w.get<ParticleEmitter>(e), nullptr);
    EXPECT_NE(w.get<AudioSource>(e), nullptr);

    click(find(gi, controlX()));
    EXPECT_EQ(w.get<GlobalIlluminationVolume>(e), nullptr);
    // The audio section's button stands beside "Play".
    click(find(audio, controlX() + 72.0f));
    EXPECT_EQ(w.get<AudioSource>(e), nullptr);
    EXPECT_EQ(editor.undoStack.size(), 4u);
    // Undo brings the last one back.
    editor.undo();
    EXPECT_NE(w.get<AudioSource>(editor.scene.find("Probe")), nullptr);
}

TEST_F(RightColumn, TypedRotationsCommittedAgainKeepTheQuaternion) {
    const Entity e = editor.scene.create("Turned");
    editor.select(e);
    frame();
    // Three fields side by side in the control column (its width less the scroll bar).
    const float step = (kDetails.w - 6.0f - editor.ui.theme.labelWidth - 8.0f) / 3.0f + 4.0f;
    const Vec2 x = find(widgetId({"transform", "Rotation", "x"}), controlX());
    const Vec2 y = find(widgetId({"transform", "Rotation", "y"}), controlX() + step);
    const Vec2 z = find(widgetId({"transform", "Rotation", "z"}), controlX() + 2.0f * step);
    const Transform& t = *editor.scene.world.get<Transform>(e);

    click(x);
    typeAndEnter("90");
    click(y);
    typeAndEnter("30");
    click(z);
    typeAndEnter("40");
    const Quat typed = t.rotation;
    EXPECT_LT(quatDistance(typed, rotationFromDegrees({90, 30, 40}, {0, 0, 0, 1})), 1e-6f);

    // Each field committed again with the text it shows.
    const Vec3 shown = rotationDegrees(typed);
    const float angles[3] = {shown.x, shown.y, shown.z};
    const Vec2 fields[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        click(fields[i]);
        typeAndEnter(UiContext::formatNumber(angles[i], 1));
        EXPECT_LT(quatDistance(t.rotation, typed), 1e-6f) << "field " << i;
    }
}

TEST_F(RightColumn, TheSearchNarrowsEverySectionAlike) {
    const Entity e = editor.scene.create("Crate");
    MeshRenderer mesh;
    mesh.mesh = editor.assets.mesh("Cube");
    editor.scene.world.pool<MeshRenderer>().add(e, mesh);
    addComponent(editor.scene.world, editor.assets, e, AddComponent::RigidBody);
    addComponent(editor.scene.world, editor.assets, e, AddComponent::Buoyancy);
    editor.select(e);
    const float x = controlX();
    const UiId mass = widgetId({"rigid-body", "Mass (kg, 0 = auto)"});
    const UiId friction = widgetId({"rigid-body", "Friction"}) ^ 0x51a5u;  // a slider's id
    const UiId location = widgetId({"transform", "Location", "x"});
    const UiId mobility = widgetId({"rigid-body", "choice-Mobility", ""}) ^ 0x3e7u;  // a choice's menu title
    const UiId amplitude = widgetId({"bob", "Amplitude"});
    const UiId meshRow = widgetId({"static-mesh", "mesh-pick", ""}) ^ 0x3e7u;
    const UiId visible = widgetId({"static-mesh", "Visible"});
    const UiId removeBody = widgetId({"rigid-body", "Remove  "});
    // Per search, whether each row shows: a plain row, a slider, the transform, a choice, a
    // later section's row, the Static Mesh section's rows and a section's remove button, all
    // by their labels.
    const struct {
        const char* search;
        bool shown[8];  // mass, friction, location, mobility, amplitude, mesh, visible, remove
    } cases[] = {{"mASS", {true, false, false, false, false, false, false, false}},
                 {"mobil", {false, false, false, true, false, false, false, false}},
                 {"AMPL", {false, false, false, false, true, false, false, false}},
                 {"mesh", {false, false, false, false, false, true, false, false}},
                 {"visib", {false, false, false, false, false, false, true, false}},
                 {"remov", {false, false, false, false, false, false, false, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        editor.detailsSearch = c.search;
        const UiId ids[] = {mass, friction, location, mobility, amplitude, meshRow, visible, removeBody};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(drawn(ids[i], x), c.shown[i]) << "row " << i;
    }
    editor.detailsSearch.clear();
    EXPECT_TRUE(drawn(location, x));

    // The World Settings search keeps a text of its own: typed there, it narrows nothing of
    // the Details once an actor is selected, and the other way round.
    editor.select(kNoEntity);
    frame();
    click({100.0f, 34.0f + 13.0f});
    typeAndEnter("zzz");
    EXPECT_EQ(editor.details.worldSearch, "zzz");
    editor.select(e);
    EXPECT_TRUE(drawn(widgetId({"transform", "Location", "x"}), x));
    EXPECT_TRUE(editor.detailsSearch.empty());
    click({100.0f, 34.0f + 34.0f + 13.0f});  // below the actor header
    typeAndEnter("mass");
    EXPECT_EQ(editor.detailsSearch, "mass");
    EXPECT_EQ(editor.details.worldSearch, "zzz");
}

TEST_F(RightColumn, TheNameFieldNeverLeavesAnEmptyNameAndADeletedActorLeavesTheSelection) {
    const Entity e = editor.scene.create("Rock");
    editor.select(e);
    EXPECT_EQ(editor.uniqueName("Stone"), "Stone");
    frame();
    click({40.0f, 34.0f + 14.0f});  // the name field right of the icon
    input.text = "Stone";
    frame();
    EXPECT_EQ(editor.scene.world.get<Name>(e)->value, "Stone");  // every keystroke
    EXPECT_EQ(editor.uniqueName("Stone"), "Stone2");  // a new actor's name sees the rename
    EXPECT_EQ(editor.uniqueName("Rock"), "Rock");
    for (int i = 0; i < 5; ++i) {
        input.pressed[static_cast<int>(Key::Backspace)] = true;
        frame();
    }
    EXPECT_EQ(editor.nameEdit, "");
    EXPECT_EQ(editor.scene.world.get<Name>(e)->value, "S");
    input.pressed[static_cast<int>(Key::Enter)] = true;
    frame();

    editor.scene.destroy(e);  // by other means than the panel
    frame();
    EXPECT_EQ(editor.selected, kNoEntity);
}

TEST_F(RightColumn, ChoicesPushUndoEvenUnchangedAndButtonsActOnTheRenderer) {
    World& w = editor.scene.world;
    const Entity e = editor.scene.create("Probe");
    for (AddComponent entry : {AddComponent::RigidBody, AddComponent::GlobalIlluminationVolume,
                               AddComponent::BoxReflectionCapture}) {
        addComponent(w, editor.assets, e, entry);
    }
    Skin* skin = editor.assets.skins.emplace_back(std::make_unique<Skin>()).get();
    skin->clips.resize(2);
    skin->clips[0].name = "Idle";
    skin->clips[1].name = "Walk";
    Animator animator;
    animator.skin = skin;
    animator.clip = "Run";  // no such clip: the row shows the first
    animator.time = 1.5f;
    w.pool<Animator>().add(e, animator);
    editor.select(e);
    frame();

    pickChoice("rigid-body", "Mobility", 1);  // "Simulated", already chosen
    EXPECT_EQ(w.get<RigidBody>(e)->type, RigidBody::Type::Dynamic);
    EXPECT_EQ(editor.undoStack.size(), 1u);
    pickChoice("rigid-body", "Mobility", 2);
    EXPECT_EQ(w.get<RigidBody>(e)->type, RigidBody::Type::Kinematic);
    EXPECT_EQ(editor.undoStack.size(), 2u);

    // Picking the clip shown first starts a cross-fade from the one playing: the engine's
    // `blend` is the new clip's weight, `fade` the cross-fade's length, which stays.
    pickChoice("animation", "Clip", 0);
    const Animator& a = *w.get<Animator>(e);
    EXPECT_EQ(a.clip, "Idle");
    EXPECT_EQ(a.time, 0.0f);
    EXPECT_EQ(a.previousClip, "Run");
    EXPECT_EQ(a.previousTime, 1.5f);
    EXPECT_EQ(a.blend, 0.0f);
    EXPECT_EQ(a.fade, Animator{}.fade);
    pickChoice("animation", "Clip", 0);  // the current clip again: no new fade
    EXPECT_EQ(a.previousClip, "Run");
    EXPECT_EQ(editor.undoStack.size(), 4u);

    // Recapture asks the renderer again and changes nothing in the level.
    editor.renderer.movingObjects.insert(7);
    const uint64_t gi = editor.renderer.giGeneration, reflections = editor.renderer.reflectionGeneration;
    click(find(widgetId({"gi-volume", "Recapture"}), controlX()));
    EXPECT_EQ(editor.renderer.giGeneration, gi + 1);
    EXPECT_TRUE(editor.renderer.movingObjects.empty());
    click(find(widgetId({"reflection-capture", "Recapture"}), controlX()));
    EXPECT_EQ(editor.renderer.reflectionGeneration, reflections + 1);
    EXPECT_EQ(editor.undoStack.size(), 4u);
}

// A placed model with material variants: the actor's Details lists them; picking one gives
// every mesh under it the variant's material in one undo step, and the level keeps it.
TEST_F(RightColumn, AModelsMaterialVariantIsPickedFromItsList) {
    World& w = editor.scene.world;
    const std::vector<std::string> names = {"midnight", "beach"};
    auto& shoe = editor.assets.meshes.emplace_back(std::make_unique<MeshAsset>());
    shoe->name = "Shoe/Sole";
    shoe->mesh = std::make_unique<Mesh>();
    shoe->material.baseColor = {0.1f, 0.1f, 0.3f};
    shoe->hasMaterial = true;
    shoe->variantNames = &names;
    Material sand;
    sand.baseColor = {0.9f, 0.8f, 0.5f};
    shoe->variantMaterials = {{1, sand}};
    const Entity root = editor.scene.create("Shoe");
    Transform under;
    under.parent = root;
    const Entity sole = editor.scene.create("Sole", under);
    MeshRenderer mr;
    mr.mesh = shoe->mesh.get();
    mr.material = shoe->material;
    w.pool<MeshRenderer>().add(sole, mr);
    editor.select(root);
    frame();

    pickChoice("variant", "Variant", 2);
    EXPECT_EQ(w.get<MeshRenderer>(sole)->variant, 1);
    EXPECT_EQ(w.get<MeshRenderer>(sole)->material.baseColor, sand.baseColor);
    EXPECT_NE(level().find(" variant \"beach\""), std::string::npos) << level();
    EXPECT_EQ(editor.undoStack.size(), 1u);
    pickChoice("variant", "Variant", 0);  // the default again
    EXPECT_EQ(w.get<MeshRenderer>(sole)->variant, -1);
    EXPECT_EQ(w.get<MeshRenderer>(sole)->material.baseColor, shoe->material.baseColor);
    editor.undo();
    EXPECT_EQ(modelVariant(editor.scene, editor.scene.find("Shoe"), editor.assets), "beach");
}

TEST_F(RightColumn, PickersCountsAndThePreviewStoreWhatTheUserChose) {
    World& w = editor.scene.world;
    Assets& assets = editor.assets;
    // Two meshes (no GL needed: nothing is uploaded), an HDR sky and a short sound.
    for (const char* name : {"Crate", "Barrel"}) {
        auto& entry = assets.meshes.emplace_back(std::make_unique<MeshAsset>());
        entry->name = name;
        entry->source = "Test";
        entry->mesh = std::make_unique<Mesh>();
    }
    Texture sky;
    sky.hdr = true;
    Texture* dusk = assets.addTexture("Sky/Dusk", std::move(sky), "Sky", "skies/dusk.hdr");
    Sound beep;
    beep.samples.assign(4800, 0.25f);
    assets.addSound("Beep", std::move(beep), "Test");
    ASSERT_TRUE(editor.audio.init(false));

    const Entity e = editor.scene.create("Prop");
    for (AddComponent entry : {AddComponent::StaticMesh, AddComponent::SmokeParticles, AddComponent::AudioSource}) {
        addComponent(w, assets, e, entry);
    }
    MeshRenderer& mr = *w.get<MeshRenderer>(e);
    mr.material.baseColor = {0.2f, 0.4f, 0.6f};
    editor.select(e);
    frame();

    // The mesh picker: below its 28-pixel field, the heading (22) over rows of 26.
    const Vec2 field = find(widgetId({"static-mesh", "mesh-pick", ""}) ^ 0x3e7u, controlX());
    click(field);
    click({field.x, field.y + 14.0f + 2.0f + 5.0f + 22.0f + 13.0f + 26.0f});  // "Barrel"
    EXPECT_EQ(mr.mesh, assets.meshes[1]->mesh.get());
    EXPECT_EQ(mr.material.baseColor.z, 0.6f);  // the material stays
    EXPECT_EQ(editor.undoStack.size(), 1u);

    // Max Particles stores the typed count truncated; the level's 0 was shown as 1 untouched.
    ParticleEmitter& p = *w.get<ParticleEmitter>(e);
    click(find(widgetId({"particle-emitter", "Max Particles"}), controlX()));
    typeAndEnter("2.7");
    EXPECT_EQ(p.maxParticles, 2);

    // Play previews once; a second Play stops the first preview; a sound the registry lacks
    // plays nothing.
    const Vec2 play = find(widgetId({"audio-source", "Play"}), controlX() + 10.0f);
    const size_t steps = editor.undoStack.size();
    click(play);
    const int first = editor.previewVoice;
    EXPECT_NE(first, 0);
    EXPECT_TRUE(editor.audio.isPlaying(first));
    click(play);
    EXPECT_NE(editor.previewVoice, first);
    EXPECT_FALSE(editor.audio.isPlaying(first));
    w.get<AudioSource>(e)->sound = "Missing";
    const int second = editor.previewVoice;
    click(play);
    EXPECT_EQ(editor.previewVoice, second);
    EXPECT_EQ(editor.audio.voiceCount(), 1u);
    EXPECT_EQ(editor.undoStack.size(), steps);  // Play changes nothing in the level

    // World Settings: cascades round half up; the sky list is the two built-ins, then the
    // HDR skies by file stem.
    editor.select(kNoEntity);
    const struct {
        const char* typed;
        int stored;
    } cascades[] = {{"2.49", 2}, {"2.5", 3}, {"9", 4}};
    for (const auto& c : cascades) {
        click(find(widgetId({"sun", "Shadow Cascades"}), controlX()));
        typeAndEnter(c.typed);
        EXPECT_EQ(editor.sun.cascades, c.stored) << c.typed;
    }
    editor.environment.atmosphere = true;
    pickChoice("sky", "Sky", 2);
    EXPECT_EQ(editor.environment.hdri, dusk);
    EXPECT_FALSE(editor.environment.atmosphere);
    pickChoice("sky", "Sky", 1);
    EXPECT_EQ(editor.environment.hdri, nullptr);
    EXPECT_TRUE(editor.environment.atmosphere);
    pickChoice("sky", "Sky", 0);
    EXPECT_EQ(editor.environment.hdri, nullptr);
    EXPECT_FALSE(editor.environment.atmosphere);
}

TEST_F(RightColumn, OutlinerForgetsRowsOfActorsThatAreGone) {
    Transform child;
    const Entity house = editor.scene.create("House");
    child.parent = house;
    const Entity door = editor.scene.create("Door", child);
    const Entity other = editor.scene.create("Other");
    editor.select(door);  // opens the house's row
    frame(true);
    EXPECT_TRUE(editor.outlinerExpanded.at(house));
    EXPECT_EQ(editor.outlinerExpanded.count(other), 1u);  // every drawn row writes its flag

    editor.scene.destroy(house);  // and the door with it
    frame(true);
    EXPECT_EQ(editor.outlinerExpanded.count(house), 0u);
    EXPECT_EQ(editor.outlinerExpanded.count(door), 0u);
    EXPECT_EQ(editor.outlinerExpanded.size(), 1u);
}

}  // namespace
