// The audio mixer's memory with the island's four ambient loops playing as the starter
// level plays them (ocean, wind and birds straight to both channels, the windmill creak
// positional): heap bytes in use once the offline mixer has started (idle) and once it has
// mixed a block of the four voices (mixer), less those before, beside the bytes of the
// sounds' own samples.

#include "engine/world/audio.h"
#include "engine/world/sound.h"
#include "engine/content/synth.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <vector>

namespace velko {
namespace {

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_MixerMemoryIslandSounds(benchmark::State& state) {
    const Sound sounds[] = {synth::ocean(12.0f, 1), synth::wind(10.0f, 2), synth::birds(14.0f, 3),
                            synth::windmillCreak(6.0f, 4)};
    size_t samples = 0;
    for (const Sound& s : sounds) samples += s.samples.size();
    std::vector<float> block(2 * 800);
    size_t mixer = 0, idle = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        Audio audio;
        if (!audio.init(false)) {
            state.SkipWithError("the offline mixer could not start");
            return;
        }
        audio.mix(block.data(), 800);
        idle = heapInUse() - before;
        for (int i = 0; i < 4; ++i) {
            PlayParams p;
            p.loop = true;
            p.spatial = i == 3;
            audio.play(sounds[i], p);
        }
        audio.mix(block.data(), 800);
        mixer = heapInUse() - before;
        audio.shutdown();
    }
    state.counters["idle_MB"] = static_cast<double>(idle) / 1e6;
    state.counters["mixer_MB"] = static_cast<double>(mixer) / 1e6;
    state.counters["samples_MB"] = static_cast<double>(samples * sizeof(float)) / 1e6;
}
BENCHMARK(BM_MixerMemoryIslandSounds)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velko
