#pragma once
// The editor's content model: the items the content browser lists (built from the asset
// registry and the two content folders on disk, again when the registry changes), their
// keys, and the thumbnails rendered for meshes and models.

#include "engine/core/math.h"
#include "engine/world/view.h"
#include "engine/ui/frame_target.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velko {

class Assets;
struct MeshAsset;

enum class ContentKind : int { StaticMesh = 0, Model = 1, Texture = 2, ModelFile = 3, HdrSky = 4, SoundWave = 5 };

inline constexpr int kContentKindCount = 6;
// Labels and tile strip colours, indexed by the kind.
inline constexpr const char* kContentKindLabels[kContentKindCount] = {"Static Mesh", "Model",   "Texture",
                                                                      "Model File",  "HDR Sky", "Sound Wave"};
inline constexpr Vec4 kContentKindColors[kContentKindCount] = {
    {0 / 255.0f, 168 / 255.0f, 232 / 255.0f, 1.0f},   {242 / 255.0f, 153 / 255.0f, 74 / 255.0f, 1.0f},
    {217 / 255.0f, 72 / 255.0f, 72 / 255.0f, 1.0f},   {155 / 255.0f, 155 / 255.0f, 155 / 255.0f, 1.0f},
    {242 / 255.0f, 201 / 255.0f, 76 / 255.0f, 1.0f},  {111 / 255.0f, 207 / 255.0f, 151 / 255.0f, 1.0f}};

// One entry of the content list.
struct ContentItem {
    ContentKind kind = ContentKind::StaticMesh;
    std::string name;    // shown under the tile; what the search matches
    std::string folder;  // "/"-separated folder of the browser's tree
    std::string key;     // what placeAsset takes; also the thumbnail and preview key
};

// A frame target owned alone: destroying the pointer deletes its GL objects.
struct FrameTargetDeleter {
    void operator()(FrameTarget* target) const {
        target->destroy();
        delete target;
    }
};
using OwnedFrameTarget = std::unique_ptr<FrameTarget, FrameTargetDeleter>;

// A rendered 128 x 128 picture of a mesh or model, by content key.
struct Thumbnail {
    std::string key;
    OwnedFrameTarget target;
};

// One draw of a thumbnail: a mesh asset under a world matrix.
struct ThumbnailDraw {
    const MeshAsset* asset = nullptr;
    Mat4 world = Mat4::identity();
};

// Most draws one thumbnail renders, and the grid (cells a side) of the boxes that stand in
// for the rest.
inline constexpr size_t kThumbnailDrawBudget = 1024;
inline constexpr int kThumbnailStandInGrid = 12;

// The draws of a thumbnail within `budget`: the largest (by the reach of their world
// bounds; the first of equal ones) in their order, then for the rest one `box` per occupied
// cell of a grid over their bounds, spanning the bounds of the draws whose centres fall in
// it. Without a box, only the kept draws. The draws as they are when within the budget.
std::vector<ThumbnailDraw> boundThumbnailDraws(const std::vector<ThumbnailDraw>& draws, const MeshAsset* box,
                                               size_t budget);

// The view a thumbnail is rendered with: framed on the box (boundsMin, boundsMax), a fixed
// studio sun and a plain grey sky.
struct ThumbnailView {
    Camera camera;
    Sun sun;
    Environment environment;
};
ThumbnailView thumbnailView(Vec3 boundsMin, Vec3 boundsMax);

// Why a file named on the console or in the browser cannot be read as content: it does not
// exist, or it is a folder, a pipe or a device (reading those would hang or never end).
// Empty when it is a regular file.
std::string contentFileProblem(const std::string& path);

// Where the content browser's model and sky folders were looked for, when either is found
// nowhere (contentLookupNote); empty when both are there.
std::string missingContentFolders();

// A digest of what the content list takes from the registry: every mesh, model, texture and
// sound, with its name and group (the same registry gives the same digest).
uint64_t contentRegistryDigest(const Assets& assets);

// The content browser's own state between frames, and the thumbnails it waits for.
struct ContentBrowserState {
    // The content list (buildContentItems) and its folders, listed again when the registry
    // changes (its digest), and at most once a second for the folders on disk; and the tiles
    // the folder and search show (indices into items), filtered again when either changes.
    std::vector<ContentItem> items;
    std::vector<std::string> folders;
    std::vector<size_t> visible;
    uint64_t registryDigest = 0;
    double listedAt = -1.0;         // engine clock of the listing; below 0: none yet
    uint64_t listVersion = 0;       // counts listings
    uint64_t visibleVersion = ~0ull;  // the listing `visible` was filtered from
    std::string visibleFolder, visibleSearch;
    std::string pressKey;  // tile the held left button went down on; empty when it went down
                           // anywhere else
    int drawnFrame = -1;   // interface frame the browser last drew
    // By key: thumbnails not rendered yet (rendered as the browser shows their tiles, a few a
    // frame).
    std::unordered_map<std::string, const MeshAsset*> pendingThumbnails;
    int pendingFrame = -1;    // the interface frame of the count below
    int pendingRendered = 0;  // waiting thumbnails rendered in that frame
    bool thumbnailRendererFailed = false;  // the thumbnail renderer's init failed: no picture
                                           // is rendered
    float importScale = 1.0f;  // the Import popup's "Import scale"
    // A model from outside the project whose copy would replace another file of its name in
    // content/models: the question (Replace / Cancel) waits with it.
    std::string replacing;       // the file asked about, as the import was given it
    float replacingScale = 1.0f;
};

}  // namespace velko
