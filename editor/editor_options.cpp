// The editor's command-line parser.

#include "editor/editor_options.h"

#include "engine/render/settings.h"
#include "engine/core/parse.h"

#include <cstdlib>

namespace velko {

namespace {

// "%dx%d": what matches changes, what does not keeps its value.
void scanSize(const std::string& value, long long& width, long long& height) {
    // The scan relies on p being moved past the digits it read: for "1280x720" width becomes 1280,
    // p stands on the 'x', and height becomes 720. A lone "1280" stops at the missing 'x' with the
    // new width and the old height.
    const char* p = value.c_str();
    if (!scanInt(p, width)) return;
    if (*p != 'x') return;
    ++p;
    (void)scanInt(p, height);  // a height that does not read keeps its value
}

}  // namespace

// One pass from left to right that writes into options as it goes, so a false return leaves the
// options read before the refused one already set. Width and height are the exception: they are
// stored only once the final size has passed. error may be null where the message is built here.
bool parseEditorArgs(EditorOptions& options, int argc, const char* const* argv, std::string* error) {
    // Held wider than int so that the range is checked before anything is narrowed. Starting from
    // the record's own values lets partial sizes add up: "--size 800x600 --size 1024" ends as
    // 1024x600.
    long long width = options.width, height = options.height;
    std::string lastSize;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool hasValue = i + 1 < argc;
        // Only a look ahead: i stays put, so after a flag such as "--play" the next word is still
        // read as an option of its own.
        const std::string value = hasValue ? std::string(argv[i + 1]) : std::string();
        if (word == "--headless") {
            options.headless = true;
        } else if (word == "--play") {
            options.play = true;
        } else if (word == "--about") {
            options.about = true;
        } else if (word == "--full-redraw") {
            options.fullRedraw = true;
        } else if (word == "--restore") {
            options.restore = true;
        } else if (word == "--save") {
            options.save = true;
        } else if (word == "--camera") {
            // x, y and z always (a missing word reads as 0), the angles only when present.
            for (int k = 0; k < 5; ++k) {
                const bool present = i + 1 < argc;
                const double v = present ? std::atof(argv[i + 1]) : 0.0;
                // Moving i here makes the next round read the following word. With "--camera 1 2
                // 3" at the end of the line, rounds four and five find nothing and both angles
                // stay unset.
                if (present) ++i;
                if (k < 3) {
                    options.camera.push_back(static_cast<float>(v));
                } else if (present) {
                    (k == 3 ? options.cameraYaw : options.cameraPitch) = static_cast<float>(v);
                }
            }
        } else {
            // Plain text options only choose their destination here; the store and the step past
            // the value are shared below.
            std::string* text = nullptr;
            if (word == "--size") {
                scanSize(value, width, height);
                lastSize = value;
            } else if (word == "--frames") {
                // Digits only (a leading '+' allowed), a missing value refused too.
                long long frames = 0;
                if (!hasValue || !parseCount(value, kEditorMaxFrames, &frames)) {
                    if (error != nullptr)
                        *error = (hasValue ? "--frames " + value : std::string("--frames")) +
                                 ": must be a whole number of frames from 0 (no limit) to " +
                                 std::to_string(kEditorMaxFrames);
                    return false;
                }
                // An accepted count is at most kEditorMaxFrames, so it fits an int.
                options.frames = static_cast<int>(frames);
            } else if (word == "--scale") {
                if (!parseRenderScaleOption(value, &options.renderScale, error)) return false;
            } else if (word == "--target-ms") {
                if (!parseFrameTargetOption(value, &options.frameTargetMs, error)) return false;
            } else if (word == "--quality") {
                options.quality = qualityOptionFromWord(value);
                // -1 is also the record's "not given" value, so a refused word has to end the
                // parse here or it would pass for an absent option.
                if (options.quality == -1) {
                    if (error != nullptr) *error = "--quality " + quotedWord(value) + ": takes " + qualityOptionWordList();
                    return false;
                }
            } else if (word == "--screenshot") {
                text = &options.screenshot;
            } else if (word == "--select") {
                text = &options.select;
            } else if (word == "--drawer") {
                text = &options.drawer;
            } else if (word == "--menu") {
                text = &options.menu;
            } else if (word == "--level") {
                text = &options.level;
            } else if (word == "--script") {
                text = &options.script;
            } else if (word == "--viewmode") {
                text = &options.viewmode;
            } else if (word == "--viewport-screenshot") {
                text = &options.viewportScreenshot;
            } else if (word == "--package") {
                text = &options.package;
            } else if (word == "--save-as") {
                text = &options.saveAs;
            } else {
                // Skips the shared tail too, so the word after an unknown one is still examined by
                // itself.
                continue;  // not an option: skipped
            }
            // A missing value stores the empty string, replacing one given earlier.
            if (text != nullptr) *text = value;
            if (hasValue) ++i;
        }
    }
    // Judged after the loop, so only the final size counts: "--size 10x10 --size 800x600" is
    // accepted.
    const bool sidesOk = width >= 1 && width <= kEditorMaxSide && height >= 1 && height <= kEditorMaxSide;
    if (!sidesOk || width < kEditorMinWidth || height < kEditorMinHeight) {
        if (error != nullptr) {
            *error = "--size " + lastSize + ": the window must be at least " + std::to_string(kEditorMinWidth) + "x" +
                     std::to_string(kEditorMinHeight) + " and at most " + std::to_string(kEditorMaxSide) +
                     " pixels per side";
        }
        return false;
    }
    options.width = static_cast<int>(width);
    options.height = static_cast<int>(height);
    return true;
}

}  // namespace velko
