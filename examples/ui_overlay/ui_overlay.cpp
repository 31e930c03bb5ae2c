// ui_overlay: the engine's immediate-mode interface over the 3D view. A few shapes turn on a
// floor; a panel over the picture shows the frame rate and steers the scene: a checkbox stops
// the turning, a slider sets the sun, a button puts everything back. The interface is drawn
// in the shell's after-frame hook, once the frame's picture is finished: the picture first,
// the panel over it, into an offscreen target that the window then shows.
//
//     ui_overlay [--headless] [--frames N] [--size WxH] [--screenshot out.png] [--help] [--version]
//
// The shell's --screenshot writes the last frame as the window shows it, with its panel. Exit
// status 0, 1 when start-up fails or the picture cannot be written, 2 for a refused option
// value.

#include "apps/shell/app.h"
#include "engine/core/log.h"
#include "engine/gpu/shapes.h"
#include "engine/platform/window.h"
#include "engine/ui/ui.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr velko::UiRect kPanel{16.0f, 16.0f, 250.0f, 170.0f};
constexpr float kTurnSpeed = 0.8f;  // radians per second

constexpr velko::ProgramInfo kProgram{
    .name = "ui_overlay",
    .summary = "an immediate-mode interface panel over the 3D view",
    .usage = "[OPTION]...",
    .options = {},
    .version = "1.0",
};

class UiOverlay : public velko::App {
public:
    ~UiOverlay() override { mScreen.destroy(); }

    bool init() override {
        renderer.applySettings(velko::RendererSettings::forQuality(static_cast<int>(velko::Quality::Medium)));
        if (!mUi.init() || !mContext.buildFonts()) {
            velko::log(velko::LogLevel::Error, "ui_overlay: the interface renderer could not start");
            return false;
        }
        velko::Material grey;
        grey.baseColor = {0.5f, 0.52f, 0.55f};
        addShape("Floor", assets.addMeshWithMaterial("Overlay Floor", velko::makePlane(20, 20, 1, 1, {1, 1, 1}), grey, "Overlay"),
                 {0.0f, 0.0f, 0.0f}, false);
        const velko::Vec3 colours[3] = {{0.9f, 0.25f, 0.1f}, {0.2f, 0.7f, 0.3f}, {0.2f, 0.4f, 0.9f}};
        for (int i = 0; i < 3; ++i) {
            velko::Material look;
            look.baseColor = colours[i];
            look.roughness = 0.35f;
            velko::MeshData data = i == 1 ? velko::makeSphere(0.7f, 32, 16, {1, 1, 1})
                                          : velko::makeBox({1.2f, 1.2f, 1.2f}, {1, 1, 1});
            const std::string name = "Shape " + std::to_string(i + 1);
            addShape(name, assets.addMeshWithMaterial("Overlay " + name, std::move(data), look, "Overlay"),
                     {-2.2f + 2.2f * static_cast<float>(i), 1.0f, 0.0f}, true);
        }
        camera.position = {0.0f, 3.0f, -6.5f};
        camera.target = {0.0f, 0.8f, 0.0f};
        mSun = sun.intensity;
        return true;
    }

    void update(float dt) override {
        mFrameTime = dt;
        if (window->input.pressed[static_cast<int>(velko::Key::Escape)]) config.frames = renderedFrames() + 1;
        scene.world.each<velko::Spin>([&](velko::Entity, velko::Spin& spin) { spin.speed = mTurning ? kTurnSpeed : 0.0f; });
        sun.intensity = mSun;
    }

    // The frame is finished: its picture, then the panel over it, shown in the window when the
    // window shows the frame (every frame of a visible window, and the screenshot's).
    void afterFrame(velko::Renderer& r) override {
        const int w = window->width(), h = window->height();
        mScreen.create(w, h);
        mScreen.bind();
        mUi.begin(w, h);
        mContext.beginFrame(mUi, window->input, mFrameTime);
        mUi.image({0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)}, r.finalImage(), {1, 1, 1, 1}, true);
        drawPanel();
        mContext.endFrame();
        mUi.end();
        if (r.present) mScreen.blitToWindow();
    }

private:
    void addShape(const std::string& name, velko::MeshAsset* mesh, velko::Vec3 at, bool turning) {
        velko::Transform place;
        place.position = at;
        const velko::Entity e = scene.create(name, place);
        velko::MeshRenderer mr;
        mr.mesh = mesh->mesh.get();
        mr.material = mesh->material;
        scene.world.pool<velko::MeshRenderer>().add(e, mr);
        if (turning) scene.world.pool<velko::Spin>().add(e, velko::Spin{{0.0f, 1.0f, 0.0f}, kTurnSpeed});
    }

    void drawPanel() {
        const velko::UiTheme& theme = mContext.theme;
        mUi.rect(kPanel, {theme.tabActive.x, theme.tabActive.y, theme.tabActive.z, 0.92f}, 6.0f);
        mContext.beginPanel(kPanel, 10.0f, mContext.id("overlay"));
        char fps[32];
        std::snprintf(fps, sizeof fps, "%.0f fps", mFrameTime > 0.0f ? 1.0 / mFrameTime : 0.0);
        mContext.drawText(mContext.nextRow(26), "Velko Engine", &mContext.title, theme.textBright, 0.0f);
        mContext.valueRow("Frame rate", fps);
        mContext.checkboxRow("Turning", mTurning);
        mContext.sliderRow("Sun", mSun, 0.0f, 8.0f);
        if (mContext.button(mContext.nextRow(28), "Reset", true, 0)) {
            mTurning = true;
            mSun = 3.0f;
        }
        mContext.endPanel();
    }

    velko::UiRenderer mUi;
    velko::UiContext mContext;
    velko::FrameTarget mScreen;
    bool mTurning = true;
    float mSun = 3.0f;
    float mFrameTime = 0.0f;
};

}  // namespace

int main(int argc, char** argv) {
    velko::AppConfig config;
    config.title = "UI Overlay";
    config.physics = false;
    if (const std::optional<int> status = velko::parseAppArgs(config, kProgram, argc, argv)) return *status;

    auto game = std::make_unique<UiOverlay>();
    return game->run(config);
}
