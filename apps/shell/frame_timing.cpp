/*
 * Turns clock readings, passed in as arguments, into frame steps, fixed-update counts and title
 * text. State between calls lives in the caller's accumulator and in TitleStats. The cap in
 * appFrameStep bounds the loop in takeFixedSteps when its result is fed there.
 */
#include "apps/shell/frame_timing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace velko {

double appFrameStep(bool headless, double fixedStep, double elapsed) {
    const double raw = headless ? fixedStep : std::max(elapsed, 0.0);
    return std::min(raw, kMaxFrameStep);
}

int takeFixedSteps(double& accumulator, double step, double fixedStep) {
    accumulator += step;
    // A zero step would never drain the accumulator and would loop forever; the negated test also
    // stops NaN.
    if (!(fixedStep > 0.0)) return 0;
    int count = 0;
    // With 0.25 held and a fixedStep of 0.1, two are taken and 0.05 stays for the next frame.
    while (accumulator >= fixedStep) {
        accumulator -= fixedStep;
        ++count;
    }
    return count;
}

std::string formatTitleStats(const std::string& title, double fps, uint32_t draws, uint64_t triangles) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s \xC2\xB7 %.0f fps \xC2\xB7 %" PRIu32 " draws \xC2\xB7 %" PRIu64 " tris",
                  title.c_str(), fps, draws, triangles);
    std::string text(buffer);
    // A cut inside a multi-byte character would leave invalid UTF-8 for the window system:
    // drop the continuation bytes and the lead byte of a character that lost its tail.
    if (text.size() == sizeof buffer - 1) {
        size_t end = text.size();
        size_t start = end;
        while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
            const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // A cut after the 0xC2 of a separator leaves one byte where two are needed, so it
            // goes; a complete last character stays.
            if (lead >= 0xC0 && end - (start - 1) < need) text.resize(start - 1);
        }
    }
    return text;
}

TitleStats::TitleStats(bool headless, double now) : mHeadless(headless), mLastTitle(now) {}

bool TitleStats::frame(double now, const std::string& title, uint32_t draws, uint64_t triangles,
                       std::string& text) {
    if (mHeadless) return false;
    ++mFrames;
    const double elapsed = now - mLastTitle;
    if (elapsed < 1.0) return false;
    // 90 frames in 1.5 s show as 60 fps.
    text = formatTitleStats(title, mFrames / elapsed, draws, triangles);
    mFrames = 0;
    mLastTitle = now;
    return true;
}

}  // namespace velko
