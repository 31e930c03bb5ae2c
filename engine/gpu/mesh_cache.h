#pragma once
// An on-disk cache of prepared meshes: short-lived processes that prepare the same meshes
// again and again (every editor start builds the starter island's levels of detail) read
// Mesh::prepare's result from a file instead of simplifying the mesh once more.
//
//     const std::string folder = meshCacheFolder();            // on the main thread
//     PreparedMesh p = prepareMeshCached(std::move(data), true, folder);  // any thread
//
// Opt-in: the folder is the environment variable VELKO_MESH_CACHE; unset or empty means no
// cache at all. A file is named by a 128-bit hash of the input arrays (or a generated mesh's
// recipe name), buildLods and the running program's GNU build id, so a rebuilt program never
// reads what another build made (a program without a build id caches nothing). What comes back is always exactly, bit for
// bit, what Mesh::prepare(std::move(data), buildLods) returns: a file that fails any check
// (magic, version, key, counts, checksum, length) is ignored and written again. Storing is
// best effort and silent: the caller never sees a failure to create the folder or a file.

#include "engine/gpu/mesh.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velko {

// How prepareMeshCached came by its result.
enum class MeshCacheOutcome {
    Off,        // no folder, no build id, or a mesh too small to be worth a file
    Read,       // read from the cache
    Stored,     // prepared, and the file written
    NotStored,  // prepared; the file could not be written (folder not creatable, disk full, ...)
};

// The value of VELKO_MESH_CACHE, empty when unset. Read it on the main thread: another
// thread's setenv would race with the read.
std::string meshCacheFolder();

// Mesh::prepare(std::move(data), buildLods) through the cache in `folder` (empty: no cache).
// Safe on any thread and from parallel processes sharing the folder; *outcome says what
// happened when given.
PreparedMesh prepareMeshCached(MeshData&& data, bool buildLods, const std::string& folder,
                               MeshCacheOutcome* outcome = nullptr);
// The same with the folder of meshCacheFolder().
PreparedMesh prepareMeshCached(MeshData&& data, bool buildLods);

// Mesh::prepare(make(), buildLods) through the cache in `folder`, for a mesh the program
// generates the same way on every run: the file is named by `recipe` and the build id instead
// of the arrays, so a run that finds it never calls make (generating the mesh to hash it can
// cost more than preparing it). Every recipe must name one mesh, the same in every run of a
// build. A mesh too small for a file is made and prepared each time.
PreparedMesh prepareMeshCached(std::string_view recipe, const std::function<MeshData()>& make, bool buildLods,
                               const std::string& folder, MeshCacheOutcome* outcome = nullptr);

// Removes the folder's cache files (*.vmesh), those written longest ago first, until the
// rest take at most limitBytes. prepareMeshCached calls it after each file it stores, with a
// limit of 512 MiB, so the folder stays bounded as old builds' files pile up.
void pruneMeshCacheFolder(const std::string& folder, uint64_t limitBytes);

// The file prepareMeshCached would use for this input under folder; empty when it would not
// cache it (empty folder, no build id, a small mesh).
std::string meshCacheFile(const MeshData& data, bool buildLods, const std::string& folder);

}  // namespace velko
