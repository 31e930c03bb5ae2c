// The thumbnail cache: a thumbnail read from it is the picture the renderer makes, whatever
// the renderer drew before; its key changes with every input of the picture; a file that
// fails any check is never shown.

#include "editor/editor.h"
#include "engine/render/renderer_test_access.h"
#include "editor/thumbnail_cache.h"

#include "engine/core/files.h"
#include "engine/render/shader_library.h"
#include "engine/world/texture.h"

#include "engine/core/fields.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/material_fields.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velko;
namespace fs = std::filesystem;

// Runs the editor's thumbnail pass and the cache's file functions against a temporary directory,
// with the cache switched on and off through an environment variable. A first pass without the
// cache gives reference pixels, and later passes, with the directory full, partly emptied or
// damaged, must reproduce them. The renderer's frame counter tells a picture drawn from one read
// back, since equal pixels alone could not. The other tests call the key, store and read functions
// directly, changing one input or one stretch of bytes at a time from a known good base.
class ThumbnailCacheGl : public GlFixture {
protected:
    void SetUp() override { ASSERT_TRUE(ShaderLibrary::instance().shaderDirectory().empty()); }
    // The environment belongs to the whole process, so a variable left set would carry this test's
    // directory into the tests that run after it.
    void TearDown() override { unsetenv("VELKO_THUMBNAIL_CACHE"); }

    void useCache(bool on) {
        if (on) {
            setenv("VELKO_THUMBNAIL_CACHE", mDir.path().c_str(), 1);
        } else {
            unsetenv("VELKO_THUMBNAIL_CACHE");
        }
    }
    // An editor with the engine's basic shapes and a thumbnail renderer set up as at start-up
    // (initialised by the first picture it renders).
    static std::unique_ptr<Editor> makeEditor() {
        auto editor = std::make_unique<Editor>();
        editor->assets.addBuiltins();
        editor->thumbnailRenderer.present = false;
        editor->thumbnailRenderer.vignette = false;
        editor->thumbnailRenderer.bloomStrength = 0.0f;
        return editor;
    }
    // Keyed by thumbnail key, so comparing two results checks both that the same thumbnails exist
    // and that their bytes match exactly. Two thumbnails sharing a key would collapse into one
    // entry.
    static std::map<std::string, std::vector<uint8_t>> pictures(Editor& editor) {
        std::map<std::string, std::vector<uint8_t>> out;
        for (Thumbnail& t : editor.thumbnails) out[t.key] = t.target->readPixels();
        return out;
    }
    std::vector<std::string> files() const { return listDirectory(mDir.path(), {"vthumb"}); }

    // GoogleTest builds a new fixture for each test, so every test starts with its own directory
    // and sees no files stored by another.
    test::TempDir mDir;
};

TEST_F(ThumbnailCacheGl, ReadPicturesAreTheRenderedOnesWhateverWasDrawnBefore) {
    useCache(false);
    auto first = makeEditor();
    ASSERT_TRUE(first->renderThumbnails());
    const auto rendered = pictures(*first);
    // Guards the comparisons below: two empty maps would also be equal.
    ASSERT_GE(rendered.size(), 5u);
    EXPECT_TRUE(files().empty());

    // Rendered again and stored; then all from the cache: the renderer draws no frame.
    useCache(true);
    ASSERT_TRUE(first->renderThumbnails());
    EXPECT_EQ(pictures(*first), rendered);
    EXPECT_EQ(files().size(), rendered.size());
    // Taken after the storing pass, so an unchanged value after the next pass means that pass drew
    // nothing.
    const uint32_t frames = first->thumbnailRenderer.core().frameIndex;
    ASSERT_TRUE(first->renderThumbnails());
    EXPECT_EQ(pictures(*first), rendered);
    EXPECT_EQ(first->thumbnailRenderer.core().frameIndex, frames);
    // An editor whose pictures all come from the cache never initialises its renderer.
    auto cached = makeEditor();
    ASSERT_TRUE(cached->renderThumbnails());
    EXPECT_EQ(pictures(*cached), rendered);
    EXPECT_EQ(cached->thumbnailRenderer.finalImage(), 0u);

    // Every second picture missing, in a renderer that has drawn nothing yet: each one rendered
    // follows others that were not.
    std::vector<std::string> stored = files();
    // Removes indices 0, 2, 4 and so on, which is (n + 1) / 2 files: with five stored, three go
    // and two stay. The frame count expected below is the same number, one frame for each missing
    // picture.
    for (size_t i = 0; i < stored.size(); i += 2) fs::remove(stored[i]);
    auto second = makeEditor();
    ASSERT_TRUE(second->renderThumbnails());
    EXPECT_EQ(pictures(*second), rendered);
    EXPECT_EQ(second->thumbnailRenderer.core().frameIndex, static_cast<uint32_t>((stored.size() + 1) / 2));
    EXPECT_EQ(files().size(), rendered.size());

    // A damaged file is rendered again and replaced.
    stored = files();
    std::vector<uint8_t> bytes = *readFile(stored[0]);
    // XOR with a non-zero mask is sure to change the byte, whatever it held.
    bytes[bytes.size() / 2] ^= 0x40;
    ASSERT_TRUE(writeFile(stored[0], bytes.data(), bytes.size()));
    // This renderer has already drawn the missing pictures, so the one new frame is measured as a
    // difference from here.
    const uint32_t before = second->thumbnailRenderer.core().frameIndex;
    ASSERT_TRUE(second->renderThumbnails());
    EXPECT_EQ(pictures(*second), rendered);
    EXPECT_EQ(second->thumbnailRenderer.core().frameIndex, before + 1);
    EXPECT_NE(*readFile(stored[0]), bytes);
}

TEST_F(ThumbnailCacheGl, TheKeyChangesWithEveryInputOfThePicture) {
    auto editor = makeEditor();
    Renderer& renderer = editor->thumbnailRenderer;
    const Mesh* cube = editor->assets.meshEntry("Cube")->mesh.get();
    const Mesh* sphere = editor->assets.meshEntry("Sphere")->mesh.get();
    const std::vector<ThumbnailInput> base = {{cube, Mat4::identity(), Material()}};
    const Vec3 lo{-0.5f, -0.5f, -0.5f}, hi{0.5f, 0.5f, 0.5f};
    CacheDigest baseKey, again;
    ASSERT_TRUE(thumbnailCacheKey(renderer, 256, 256, base, lo, hi, baseKey));
    // The same inputs must give the same key; without this, a key that varied from call to call
    // would pass every inequality below.
    ASSERT_TRUE(thumbnailCacheKey(renderer, 256, 256, base, lo, hi, again));
    EXPECT_EQ(again, baseKey);

    struct Case {
        const char* what;
        std::function<void(std::vector<ThumbnailInput>&, Vec3&, RendererSettings&, Renderer&)> change;
    };
    // Each change must really differ from the base to prove anything: bloom, for example, goes
    // from the 0.0 set in makeEditor to 0.05, and the framing moves the upper y bound from 0.5 to
    // 0.75.
    const Case cases[] = {
        {"another mesh", [&](auto& d, auto&, auto&, auto&) { d[0].mesh = sphere; }},
        {"a second draw", [&](auto& d, auto&, auto&, auto&) { d.push_back(d[0]); }},
        {"moved", [](auto& d, auto&, auto&, auto&) { d[0].world = Mat4::translation({0.0f, 0.01f, 0.0f}); }},
        {"colour", [](auto& d, auto&, auto&, auto&) { d[0].material.baseColor.x = 0.5f; }},
        {"water", [](auto& d, auto&, auto&, auto&) { d[0].material.water = true; }},
        {"emissive", [](auto& d, auto&, auto&, auto&) { d[0].material.emissive = {6.0f, 4.0f, 2.0f}; }},
        {"framing", [](auto&, auto& b, auto&, auto&) { b.y = 0.75f; }},
        {"setting", [](auto&, auto&, auto& s, auto&) { s.shadowSoftness = 1.0f; }},
        {"view mode", [](auto&, auto&, auto&, auto& r) { r.viewMode = 4; }},
        {"bloom", [](auto&, auto&, auto&, auto& r) { r.bloomStrength = 0.05f; }},
    };
    for (const Case& c : cases) {
        std::vector<ThumbnailInput> draws = base;
        Vec3 bounds = hi;
        // The draws and bounds are fresh copies for each case, but the renderer is shared, so what
        // a case may alter in it is saved here and put back at the end. Otherwise a later key
        // could differ because of an earlier case. A new case that touches other renderer state
        // needs its own save and restore.
        const RendererSettings oldSettings = renderer.settings;
        const int oldMode = renderer.viewMode;
        const float oldBloom = renderer.bloomStrength;
        c.change(draws, bounds, renderer.core().settings, renderer);
        CacheDigest key;
        EXPECT_TRUE(thumbnailCacheKey(renderer, 256, 256, draws, lo, bounds, key)) << c.what;
        EXPECT_NE(key, baseKey) << c.what;
        renderer.core().settings = oldSettings;
        renderer.viewMode = oldMode;
        renderer.bloomStrength = oldBloom;
    }

    // Every field of the material, through its walk: each value changes the key; a map or a
    // glTF block (whose texture pixels the key does not hold) makes the picture one always
    // rendered.
    Texture texture;
    const MaterialExtensions block;
    const test::FieldChanger change{&texture, &block};
    // Seeded with the base key, so an insert fails both when a field leaves the key unchanged and
    // when two different fields lead to the same key.
    std::set<std::pair<uint64_t, uint64_t>> seen{{baseKey.lo, baseKey.hi}};
    int uncached = 0;
    for (size_t k = 0; k < fieldCount<Material>(); ++k) {
        std::vector<ThumbnailInput> draws = base;
        draws[0].material = test::withFieldChanged(draws[0].material, k, test::kMaterialWalk, change);
        CacheDigest key;
        // A false return means the picture has no key and cannot be cached. These fields are
        // counted, not failed, and the total checked after the loop keeps an ordinary field from
        // slipping through here unnoticed.
        if (!thumbnailCacheKey(renderer, 256, 256, draws, lo, hi, key)) {
            ++uncached;
            continue;
        }
        EXPECT_TRUE(seen.insert({key.lo, key.hi}).second) << "material field " << k;
    }
    EXPECT_EQ(uncached, 8);  // the seven maps and the block
}

TEST_F(ThumbnailCacheGl, AFileThatFailsAnyCheckIsNotRead) {
    // The two keys differ in a single bit of the first word, so a match on only part of the key
    // would show.
    const CacheDigest key{0x1234, 0x5678}, other{0x1235, 0x5678};
    std::vector<uint8_t> rgba(8 * 4 * 4);
    // Multiplying by 7 modulo 256 gives all 128 bytes different values (index 37 gives 259, stored
    // as 3), so shifted or swapped pixels would not compare equal.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(storeThumbnailFile(mDir.path(), key, 8, 4, rgba));
    const std::string path = thumbnailCacheFile(mDir.path(), key);
    std::vector<uint8_t> read;
    ASSERT_TRUE(readThumbnailFile(path, key, 8, 4, read));
    EXPECT_EQ(read, rgba);
    EXPECT_FALSE(readThumbnailFile(path, other, 8, 4, read));  // another key
    // 4 by 8 needs the same 128 bytes as 8 by 4, so the length cannot give the mismatch away; the
    // stored dimensions have to be compared.
    EXPECT_FALSE(readThumbnailFile(path, key, 4, 8, read));    // another size
    const std::vector<uint8_t> good = *readFile(path);

    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // The offsets follow the file's layout and must move with it: the key's two 64-bit words take
    // 16 bytes from offset 12, which puts the width at 28. The last three cases change the length
    // instead, down to a file with no bytes at all.
    const Damage damages[] = {
        {"magic", [](auto& f) { f[0] = 'X'; }},
        {"version", [](auto& f) { f[8] ^= 1; }},
        {"key", [](auto& f) { f[12] ^= 1; }},
        {"width", [](auto& f) { f[28] ^= 1; }},
        {"a pixel", [](auto& f) { f[40] ^= 1; }},
        {"checksum", [](auto& f) { f.back() ^= 1; }},
        {"cut short", [](auto& f) { f.pop_back(); }},
        {"grown", [](auto& f) { f.push_back(0); }},
        {"empty", [](auto& f) { f.clear(); }},
    };
    for (const Damage& d : damages) {
        // Starts from the intact bytes each time, so damage does not add up and each rejection
        // comes from one fault alone.
        std::vector<uint8_t> bytes = good;
        d.apply(bytes);
        ASSERT_TRUE(writeFile(path, bytes.data(), bytes.size()));
        EXPECT_FALSE(readThumbnailFile(path, key, 8, 4, read)) << d.what;
    }
    // A missing file is an ordinary miss: the read returns false.
    EXPECT_FALSE(readThumbnailFile(mDir.path() + "/missing.vthumb", key, 8, 4, read));
    // An 8 by 4 picture needs 8 * 4 * 4 = 128 bytes, so five are refused.
    EXPECT_FALSE(storeThumbnailFile(mDir.path(), key, 8, 4, std::vector<uint8_t>(5)));  // wrong byte count
}

}  // namespace
