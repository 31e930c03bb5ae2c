/*
 * Drives a BenchTarget through every frame of each level, feeds a fresh LevelSamples per level and
 * collects the results.
 */
#include "apps/bench/bench_run.h"

#include "apps/bench/bench_paths.h"

namespace velko {

BenchRun runBenchmark(BenchTarget& target, const std::vector<int>& levels, int measuredFrames, std::FILE* console) {
    BenchRun run;
    for (int quality : levels) {
        target.startLevel(quality);
        LevelSamples samples(measuredFrames);
        for (int i = -kWarmUpFrames; i < measuredFrames + kTrailingFrames; ++i) {
            if (!target.poll()) {
                run.closed = true;
                break;
            }
            const BenchFrame f = target.frame(i, benchPathProgress(i, measuredFrames));
            samples.addFrame(i, f.cpuMs, f.drawCalls, f.triangles, f.scale);
            samples.addPassSamples(i, target.passes());
        }
        // A level closed during warm-up has nothing to report, while one closed later is still
        // averaged over the frames it got.
        if (run.closed && samples.frames() == 0) break;
        run.results.push_back(samples.result(quality, target.passes()));
        const std::string line = benchResultLine(run.results.back());
        std::fputs(line.c_str(), console);
        // Flushed so that each line shows while the next level runs, even when the output is a
        // pipe.
        std::fflush(console);
        if (run.closed) break;
    }
    return run;
}

}  // namespace velko
