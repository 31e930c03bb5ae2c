/*
 * Checks that prepareMeshCached gives bit for bit what Mesh::prepare gives, whether its cache file
 * is absent, present, damaged, impossible to write or written by several threads at once. Most
 * tests compute the expected PreparedMesh without the cache, call prepareMeshCached on a temporary
 * folder, then compare the mesh, the reported MeshCacheOutcome and the files left behind. Outcomes
 * depend on what earlier calls left in the folder: Stored for a mesh made and written, Read for
 * one found, so the order of calls within a test matters. The remaining outcomes are Off, when no
 * caching is attempted, and NotStored, when the write fails.
 */
#include "engine/gpu/mesh_cache.h"

#include "engine/gpu/shapes.h"

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace velko;

namespace {

// A sphere of about 550 triangles: large enough to be cached and to get three levels.
MeshData cacheSphere() { return makeSphere(0.5f, 24, 12, {0.8f, 0.6f, 0.4f}); }

// The sphere skinned (no levels then), without tangents (prepare computes them) and with one
// triangle naming a missing vertex (prepare drops it).
MeshData cacheSkinnedSphere() {
    MeshData m = cacheSphere();
    m.skin.resize(m.vertices.size());
    for (std::size_t i = 0; i < m.vertices.size(); ++i) {
        m.vertices[i].tangent = Vec4{};
        // Periods 7 and 5 vary the joint pair from vertex to vertex (vertex 8 gets joints 1 and
        // 3), so skin entries that were shifted or reordered would show in the comparison. The two
        // weights add up to exactly 1.
        m.skin[i].joints[0] = static_cast<uint16_t>(i % 7);
        m.skin[i].joints[1] = static_cast<uint16_t>(i % 5);
        m.skin[i].weights[0] = 0.75f;
        m.skin[i].weights[1] = 0.25f;
    }
    // One past the last valid index: the added triangle has two good corners and one out of range,
    // and the index count stays a multiple of three.
    const uint32_t missing = static_cast<uint32_t>(m.vertices.size());
    m.indices.insert(m.indices.end(), {0, 1, missing});
    return m;
}

// ASSERT_EQ leaves only this helper, which keeps memcmp from reading past a shorter vector while
// the caller goes on to its next array. The empty test comes first because an empty vector's
// data() may be null, which memcmp must not be given. Comparing bytes also tells 0.0 from -0.0,
// which == on floats would not.
template <typename T>
void expectSameBytes(const std::vector<T>& a, const std::vector<T>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    EXPECT_TRUE(a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0) << what;
}

void expectSameMeshData(const MeshData& a, const MeshData& b, const std::string& what) {
    expectSameBytes(a.vertices, b.vertices, what + " vertices");
    expectSameBytes(a.indices, b.indices, what + " indices");
    expectSameBytes(a.skin, b.skin, what + " skin");
}

// Bit for bit: every array of the full mesh and of each level, and each level's error.
void expectSamePrepared(const PreparedMesh& got, const PreparedMesh& want) {
    expectSameMeshData(got.full, want.full, "full mesh");
    // Must stop here on a mismatch: the loop below indexes got.levels by the size of want.levels.
    ASSERT_EQ(got.levels.size(), want.levels.size());
    for (std::size_t i = 0; i < want.levels.size(); ++i) {
        // Numbered from 1 in the messages, so "level 1" is levels[0].
        const std::string level = "level " + std::to_string(i + 1);
        EXPECT_EQ(std::memcmp(&got.levels[i].error, &want.levels[i].error, sizeof(float)), 0) << level;
        expectSameMeshData(got.levels[i].data, want.levels[i].data, level);
    }
}

// The reference result, made without the cache. It prepares a temporary copy, so the caller can
// still pass m to the cached call afterwards.
PreparedMesh preparedCopy(const MeshData& m, bool buildLods) { return Mesh::prepare(MeshData(m), buildLods); }

// A file that cannot be opened gives nullopt, an empty one an empty vector, so comparisons can
// tell the two apart.
std::optional<std::vector<char>> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content, so a shorter write leaves no tail of the old file. The stream closes
// on return, and the next read sees every byte.
void putFileBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    // With the error code a missing folder gives an empty list instead of an exception. The order
    // of the names is unspecified, and subfolders are not entered.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(MeshCache, MissAndHitGiveExactlyWhatPrepareGives) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_FALSE(meshCacheFile(cacheSphere(), true, dir.path()).empty())
        << "the test program has no GNU build id (link with --build-id): nothing is cached";
    struct Case {
        const char* name;
        MeshData data;
        bool buildLods;
        bool hasLevels;
    };
    const Case cases[] = {
        {"sphere with levels", cacheSphere(), true, true},
        {"sphere without levels", cacheSphere(), false, false},
        {"skinned sphere", cacheSkinnedSphere(), true, false},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedMesh want = preparedCopy(c.data, c.buildLods);
        // Confirms the case itself before the cache is involved: without levels in the reference,
        // the first case would not test how levels are stored.
        ASSERT_EQ(!want.levels.empty(), c.hasLevels);
        const std::string file = meshCacheFile(c.data, c.buildLods, dir.path());
        // The same input twice on the same folder: the first pass must find nothing and write, the
        // second must find what the first wrote.
        for (const MeshCacheOutcome expected : {MeshCacheOutcome::Stored, MeshCacheOutcome::Read}) {
            // Starts at a value neither pass expects, so a call that never sets the outcome fails.
            MeshCacheOutcome outcome = MeshCacheOutcome::Off;
            MeshData input = c.data;
            const PreparedMesh got = prepareMeshCached(std::move(input), c.buildLods, dir.path(), &outcome);
            EXPECT_EQ(outcome, expected);
            expectSamePrepared(got, want);
            EXPECT_TRUE(std::filesystem::is_regular_file(file));
        }
        files.push_back(file);
    }
    // buildLods is part of the key: the same arrays with and without levels are two files.
    EXPECT_NE(files[0], files[1]);
    // Exactly one file per case, which also shows that the reads added nothing and no temporary
    // file stayed.
    EXPECT_EQ(folderEntries(dir.path()).size(), 3u);
}

TEST(MeshCache, ARecipeFoundInTheCacheIsNeverMade) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Counts how often the recipe runs; the expected values below are running totals, not counts
    // per call.
    int made = 0;
    const auto sphere = [&made] {
        ++made;
        return cacheSphere();
    };
    const PreparedMesh want = preparedCopy(cacheSphere(), true);
    struct Step {
        const char* what;
        MeshCacheOutcome outcome;
        int madeAfter;
    };
    const Step steps[] = {{"first run: made and stored", MeshCacheOutcome::Stored, 1},
                          {"second run: read, not made", MeshCacheOutcome::Read, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        MeshCacheOutcome outcome = MeshCacheOutcome::Off;
        expectSamePrepared(prepareMeshCached("sphere", sphere, true, dir.path(), &outcome), want);
        EXPECT_EQ(outcome, step.outcome);
        EXPECT_EQ(made, step.madeAfter);
    }
    // Its file is not the arrays' file, and another recipe or buildLods is another file.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / folderEntries(dir.path()).at(0)));
    // The recipe yields these very arrays, yet its entry is keyed by the recipe's name: a lookup
    // by the arrays must not find it.
    EXPECT_FALSE(std::filesystem::exists(meshCacheFile(cacheSphere(), true, dir.path())));
    MeshCacheOutcome outcome = MeshCacheOutcome::Off;
    expectSamePrepared(prepareMeshCached("sphere", sphere, false, dir.path(), &outcome), preparedCopy(cacheSphere(), false));
    EXPECT_EQ(outcome, MeshCacheOutcome::Stored);
    // The same lambda under another name. It runs again, the third time after "sphere" with and
    // without levels, because the name and not the function identifies the recipe.
    prepareMeshCached("ball", sphere, true, dir.path(), &outcome);
    EXPECT_EQ(outcome, MeshCacheOutcome::Stored);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(folderEntries(dir.path()).size(), 3u);

    // A damaged file is made again and rewritten; a small mesh is made every time, no file;
    // without a folder nothing is stored.
    for (const std::string& name : folderEntries(dir.path())) putFileBytes(dir / name, {'x'});
    // All three files are now damaged, but only this one is asked for, so the count rises by one,
    // from 3 to 4.
    expectSamePrepared(prepareMeshCached("sphere", sphere, true, dir.path(), &outcome), want);
    EXPECT_EQ(outcome, MeshCacheOutcome::Stored);
    EXPECT_EQ(made, 4);
    const MeshData box = makeBox({1, 1, 1}, {1, 1, 1});
    // Two runs, because a file stored by the first would only show as Read in the second.
    for (int run = 0; run < 2; ++run) {
        expectSamePrepared(prepareMeshCached("box", [&] { return box; }, true, dir / "small", &outcome),
                           preparedCopy(box, true));
        EXPECT_EQ(outcome, MeshCacheOutcome::Off);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "small"));
    expectSamePrepared(prepareMeshCached("sphere", sphere, true, "", &outcome), want);
    EXPECT_EQ(outcome, MeshCacheOutcome::Off);
    EXPECT_EQ(made, 5);
}

TEST(MeshCache, DamagedOrForeignFilesAreRebuiltAndRewritten) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const MeshData sphere = cacheSphere();
    const PreparedMesh want = preparedCopy(sphere, true);
    const std::string file = meshCacheFile(sphere, true, dir.path());
    ASSERT_FALSE(file.empty());
    prepareMeshCached(MeshData(sphere), true, dir.path());
    const std::optional<std::vector<char>> good = fileBytes(file);
    // More than 1000 bytes keeps the ranges below apart: the 64 bytes at the front, the 32 at the
    // end and every cut length lie inside the file.
    ASSERT_TRUE(good && good->size() > 1000);

    // Another input's file under this one's name (its key differs).
    const MeshData other = cacheSkinnedSphere();
    // Stored under its own name in the same folder; its bytes are put under the sphere's name
    // below.
    prepareMeshCached(MeshData(other), true, dir.path());
    const std::optional<std::vector<char>> foreign = fileBytes(meshCacheFile(other, true, dir.path()));
    ASSERT_TRUE(foreign);

    std::vector<std::pair<std::string, std::vector<char>>> damaged;
    damaged.emplace_back("foreign key", *foreign);
    // One flipped byte anywhere: densely over the header (magic, version, key), the first
    // count and record and the trailing checksum, sparsely through the rest.
    const std::size_t size = good->size();
    std::vector<std::size_t> flips;
    for (std::size_t at = 0; at < 64; at += 4) flips.push_back(at);
    // The step is odd, so the flips fall on different positions within a four-byte value: 64, 4157
    // and 8250 leave remainders 0, 1 and 2.
    for (std::size_t at = 64; at < size - 32; at += 4093) flips.push_back(at);
    for (std::size_t at = size - 32; at < size; at += 4) flips.push_back(at);
    for (const std::size_t at : flips) {
        std::vector<char> bytes = *good;
        // XOR with one bit changes the byte whatever its value, which writing a fixed byte would
        // not guarantee.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
        damaged.emplace_back("byte " + std::to_string(at) + " flipped", std::move(bytes));
    }
    // From an empty file, through cuts within the first 64 bytes, to a file lacking only its last
    // byte.
    const std::size_t cuts[] = {0, 7, 28, 60, size / 2, size - 1};
    for (const std::size_t keep : cuts) {
        damaged.emplace_back("cut to " + std::to_string(keep) + " bytes",
                             std::vector<char>(good->begin(), good->begin() + static_cast<std::ptrdiff_t>(keep)));
    }
    // Every original byte is intact here, so only the extra length gives the file away.
    std::vector<char> longer = *good;
    longer.push_back(0);
    damaged.emplace_back("one byte appended", std::move(longer));

    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        putFileBytes(file, bytes);
        MeshCacheOutcome outcome = MeshCacheOutcome::Off;
        const PreparedMesh got = prepareMeshCached(MeshData(sphere), true, dir.path(), &outcome);
        // Stored rather than Read shows the damaged file was rejected. The rewritten file must
        // equal the first one byte for byte, so the same input has to give the same file each
        // time; that also restores a good entry before the next case.
        EXPECT_EQ(outcome, MeshCacheOutcome::Stored);
        expectSamePrepared(got, want);
        EXPECT_TRUE(fileBytes(file) == good) << "the file was not written again";
    }
}

TEST(MeshCache, StoringCreatesTheFolderOrFailsSilently) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const MeshData sphere = cacheSphere();
    const PreparedMesh want = preparedCopy(sphere, true);

    // Missing parents are created.
    const std::string nested = dir / "a/b/cache";
    MeshCacheOutcome outcome = MeshCacheOutcome::Off;
    expectSamePrepared(prepareMeshCached(MeshData(sphere), true, nested, &outcome), want);
    EXPECT_EQ(outcome, MeshCacheOutcome::Stored);
    EXPECT_EQ(folderEntries(nested).size(), 1u);

    // A folder that cannot exist (a file is in the way): the mesh is still exact.
    const std::string blocked = dir / "file";
    // A regular file blocks the path in two ways: first as the parent of the cache folder, then as
    // the folder itself.
    putFileBytes(blocked, {'x'});
    expectSamePrepared(prepareMeshCached(MeshData(sphere), true, blocked + "/cache", &outcome), want);
    EXPECT_EQ(outcome, MeshCacheOutcome::NotStored);
    expectSamePrepared(prepareMeshCached(MeshData(sphere), true, blocked, &outcome), want);
    EXPECT_EQ(outcome, MeshCacheOutcome::NotStored);
}

TEST(MeshCache, TheVariableNamesTheFolderAndNoVariableMeansNoFiles) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const MeshData sphere = cacheSphere();
    const PreparedMesh want = preparedCopy(sphere, true);
    {
        // Scoped to this block, so the working folder is restored before the temporary folder is
        // removed.
        const test::WorkingDir inside(dir.path());  // a relative or empty folder would land here
        for (const char* value : {static_cast<const char*>(nullptr), ""}) {
            SCOPED_TRACE(value == nullptr ? "unset" : "empty");
            const test::ScopedEnvironment environment("VELKO_MESH_CACHE", value);
            EXPECT_EQ(meshCacheFolder(), "");
            expectSamePrepared(prepareMeshCached(MeshData(sphere), true), want);
            EXPECT_TRUE(folderEntries(dir.path()).empty());
        }
        // A relative name resolves against the working folder, so the entry must appear in
        // dir/cache. The loop's own settings of the variable have ended by now.
        const test::ScopedEnvironment environment("VELKO_MESH_CACHE", "cache");
        expectSamePrepared(prepareMeshCached(MeshData(sphere), true), want);
        EXPECT_EQ(folderEntries(dir / "cache").size(), 1u);
    }

    // A small mesh is prepared faster than a file is read: it gets none.
    MeshCacheOutcome outcome = MeshCacheOutcome::Read;
    const MeshData box = makeBox({1, 1, 1}, {1, 1, 1});
    expectSamePrepared(prepareMeshCached(MeshData(box), true, dir / "small", &outcome), preparedCopy(box, true));
    EXPECT_EQ(outcome, MeshCacheOutcome::Off);
    EXPECT_FALSE(std::filesystem::exists(dir / "small"));
}

TEST(MeshCache, ParallelWritersLeaveOneWholeFile) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const MeshData sphere = cacheSphere();
    const PreparedMesh want = preparedCopy(sphere, true);
    // Sized before the threads start: each one writes through a reference to its own element, so
    // the vector must not grow until all are joined.
    std::vector<PreparedMesh> got(4);
    std::vector<std::thread> threads;
    for (PreparedMesh& slot : got)
        threads.emplace_back([&] { slot = prepareMeshCached(MeshData(sphere), true, dir.path()); });
    for (std::thread& t : threads) t.join();
    for (const PreparedMesh& p : got) expectSamePrepared(p, want);
    // No temporary file is left beside the one entry, and that entry reads back.
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);
    MeshCacheOutcome outcome = MeshCacheOutcome::Off;
    expectSamePrepared(prepareMeshCached(MeshData(sphere), true, dir.path(), &outcome), want);
    EXPECT_EQ(outcome, MeshCacheOutcome::Read);
}

TEST(MeshCache, AFolderOverItsLimitLosesItsOldestFilesFirst) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Five 100-byte cache files written a second apart, oldest first, and one file of another
    // kind that the cache never removes.
    const auto stamp = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i < 5; ++i) {
        const std::string name = dir / ("f" + std::to_string(i) + ".vmesh");
        putFileBytes(name, std::vector<char>(100, static_cast<char>(i)));
        std::filesystem::last_write_time(name, stamp - std::chrono::seconds(10 - i));
    }
    putFileBytes(dir / "notes.txt", std::vector<char>(1000, 'n'));

    // The five cache files total exactly 500, so the limit is inclusive. The 1000 bytes of
    // notes.txt must not count, or files would go here.
    pruneMeshCacheFolder(dir.path(), 500);  // within the limit: nothing goes
    EXPECT_EQ(folderEntries(dir.path()).size(), 6u);

    // Removing f0, f1 and f2 takes the total from 500 to 400, 300 and then 200, the first value
    // within 250, so f3 and f4 stay.
    pruneMeshCacheFolder(dir.path(), 250);  // the three oldest go, the newest two stay
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::filesystem::exists(dir / ("f" + std::to_string(i) + ".vmesh")), i >= 3) << i;
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.txt"));

    pruneMeshCacheFolder(dir.path() + "/missing", 0);  // a missing folder is no error
}
