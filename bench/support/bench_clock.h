#pragma once
// Wall-clock intervals, for benchmarks that time several phases inside one iteration.

#include <chrono>

namespace velko::bench {

inline double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace velko::bench
