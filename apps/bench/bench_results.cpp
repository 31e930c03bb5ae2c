/*
 * Reduces the per-frame measurements of a level to statistics and writes them as console text or
 * JSON. A LevelSamples is fed by addFrame and addPassSamples while the level runs, then result()
 * condenses it into a BenchResult, which the line, table and report writers read. Pass names tie
 * the stages together: sums are keyed by name, the timer's list sets the order, and the table
 * matches its rows across levels by name.
 */
#include "apps/bench/bench_results.h"

#include "engine/render/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace velko {

namespace {

// printf into a std::string.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer first. vsnprintf returns the full length even when the text was cut,
// so longer text is formatted a second time into a string of the right size.
void appendf(std::string& out, const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // A formatting error appends nothing.
    if (n < 0) return;
    // Strictly less, because the terminator needs a place too: 255 characters fit, 256 do not.
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.append(big.data(), static_cast<size_t>(n));
}

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or 0 when it is not
// one: a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF or a
// sequence cut short.
size_t utf8SequenceLength(std::string_view s) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads the first byte unchecked, so s must not be empty; the loop in appendJsonString ensures
    // that.
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) return 1;
    // C0 and C1 are left out because they could only begin overlong forms of values below U+0080.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first so that byte(1) is not read past the end. The bytes E0 80 80 fail
    // here, since 80 is below the raised limit A0.
    if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace

// For 120 frames this is 11400 / 100 = 114; for 10 frames it is 9, so the percentile is then
// simply the longest frame.
size_t p95Index(size_t n) {
    if (n == 0) return 0;
    // Whole-number arithmetic: 0.95 has no exact binary form.
    return std::min(n * 95 / 100, n - 1);
}

// --- Samples of one level ---

void LevelSamples::addFrame(int i, double cpuMs, uint32_t drawCalls, uint64_t triangles, float scale) {
    // Warm-up and trailing frames are dropped here, which lets the run loop pass in every frame.
    // The two vectors below grow together, and result() relies on their equal length.
    if (i < 0 || i >= mMeasured) return;
    mFrameMs.push_back(cpuMs);
    mScales.push_back(scale);
    mDrawCalls = drawCalls;
    mTriangles = triangles;
}

void LevelSamples::addPassSamples(int i, const std::vector<GpuTimer::Pass>& passes) {
    // There is no upper limit, so the trailing frames count as well: with 120 measured frames,
    // frames 4 to 125 contribute.
    if (i < kFirstPassSampleFrame) return;
    for (const GpuTimer::Pass& pass : passes) {
        // A name not seen before starts at 0 in both maps. Entries that share a name share one sum
        // and one count.
        mPassSums[pass.name] += static_cast<double>(pass.lastGpuMs);
        ++mPassCounts[pass.name];
    }
}

BenchResult LevelSamples::result(int quality, const std::vector<GpuTimer::Pass>& passes) const {
    BenchResult r;
    r.quality = quality;
    r.drawCalls = mDrawCalls;
    r.triangles = mTriangles;
    const size_t n = mFrameMs.size();
    // Without measured frames the defaults stay, times 0 and scales 1; front(), back() and the
    // minimum and maximum below need at least one element.
    if (n > 0) {
        double sum = 0.0;
        for (double ms : mFrameMs) sum += ms;
        r.avgMs = sum / static_cast<double>(n);
        // Sorts a copy, since the member stays in frame order and this method is const.
        std::vector<double> sorted = mFrameMs;
        std::sort(sorted.begin(), sorted.end());
        r.minMs = sorted.front();
        r.maxMs = sorted.back();
        r.p95Ms = sorted[p95Index(n)];
        double scales = 0.0;
        for (float s : mScales) scales += static_cast<double>(s);
        r.scale = scales / static_cast<double>(n);
        const auto [lowest, highest] = std::minmax_element(mScales.begin(), mScales.end());
        r.minScale = *lowest;
        r.maxScale = *highest;
    }
    // The caller's list decides what is reported: a pass that was sampled but is not in it is left
    // out of both passes and gpuMs.
    for (const GpuTimer::Pass& pass : passes) {
        const auto count = mPassCounts.find(pass.name);
        double value = 0.0;
        // at() cannot fail here, because addPassSamples adds a name to both maps together.
        if (count != mPassCounts.end() && count->second > 0)
            value = mPassSums.at(pass.name) / static_cast<double>(count->second);
        r.passes.emplace_back(pass.name, value);
        r.gpuMs += value;
    }
    return r;
}

// --- Console ---

std::string benchResultLine(const BenchResult& r) {
    // An average of 16 ms gives 62.5 frames per second; the test avoids dividing by zero for a
    // result without frames.
    const double fps = r.avgMs > 0.0 ? 1000.0 / r.avgMs : 0.0;
    std::string line;
    appendf(line, "%-10s %8.2f ms avg  %8.2f ms p95  %6.1f fps   GPU %7.2f ms   %u draws  %.0fk tris   scale %.2f\n",
            qualityName(r.quality), r.avgMs, r.p95Ms, fps, r.gpuMs, r.drawCalls,
            static_cast<double>(r.triangles) / 1000.0, r.scale);
    return line;
}

std::string benchPassTable(const std::vector<BenchResult>& results, bool exact) {
    std::string out;
    appendf(out, "\n%-20s", exact ? "Exact ms per pass" : "GPU ms per pass");
    for (const BenchResult& r : results) appendf(out, "%11s", qualityName(r.quality));
    appendf(out, "\n%-20s", "Render scale");
    for (const BenchResult& r : results) appendf(out, "%11.2f", r.scale);
    out += '\n';
    // Levels may run different passes, so the rows are the union of their names. The linear search
    // keeps the order of first appearance, which a set would lose.
    std::vector<std::string> rows;
    for (const BenchResult& r : results)
        for (const auto& [name, ms] : r.passes)
            if (std::find(rows.begin(), rows.end(), name) == rows.end()) rows.push_back(name);
    for (const std::string& name : rows) {
        // The width is a minimum: a name longer than 20 characters is printed whole and shifts its
        // row to the right.
        appendf(out, "%-20s", name.c_str());
        for (const BenchResult& r : results) {
            double value = 0.0;
            for (const auto& [pass, ms] : r.passes)
                if (pass == name) {
                    value = ms;
                    // The first entry wins if a level lists the name twice.
                    break;
                }
            appendf(out, "%11.2f", value);
        }
        out += '\n';
    }
    return out;
}

// --- JSON report ---

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text[0]);
        const size_t length = utf8SequenceLength(text);
        if (length == 0) {
            out += "\\ufffd";  // not UTF-8: the replacement character, one per byte
            // Dropping one byte rather than a whole sequence keeps what follows a broken lead
            // byte: E2 41 becomes the replacement character and then "A".
            text.remove_prefix(1);
            continue;
        }
        // Valid multi-byte characters are copied as they are, since JSON text may hold UTF-8
        // directly.
        if (length > 1) {
            out.append(text.data(), length);
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            appendf(out, "\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
        text.remove_prefix(length);
    }
    out += '"';
}

// The format must hold exactly one conversion for a double. It arrives as a variable, so the
// compiler cannot check it against the argument here.
void appendJsonNumber(std::string& out, const char* format, double value) {
    // printf would write nan or inf, which are not JSON values.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    appendf(out, format, value);
}

std::string benchJsonReport(const BenchReportInfo& info, const std::vector<BenchResult>& results) {
    std::string out = "{\n  \"engine\": \"Velko Engine 0.3\",\n  \"scene\": ";
    appendJsonString(out, info.scene);
    out += ",\n  \"gpu\": ";
    appendJsonString(out, info.gpu);
    out += ",\n  \"sky\": ";
    appendJsonString(out, info.atmosphere ? "atmosphere" : "procedural");
    out += ",\n  \"volumetric_fog\": ";
    appendJsonNumber(out, "%g", info.volumetricFog);
    appendf(out, ",\n  \"resolution\": [%d, %d],\n  \"frames\": %d,\n  \"target_ms\": ", info.width, info.height,
            info.frames);
    appendJsonNumber(out, "%g", info.targetMs);
    out += ",\n  \"pass_times\": ";
    appendJsonString(out, info.exactPasses ? "exact" : "gpu_timer");
    out += ",\n  \"results\": [\n";
    for (size_t k = 0; k < results.size(); ++k) {
        const BenchResult& r = results[k];
        out += "    {\"quality\": ";
        appendJsonString(out, qualityName(r.quality));
        const std::pair<const char*, double> times[] = {
            {"avg_ms", r.avgMs}, {"p95_ms", r.p95Ms}, {"min_ms", r.minMs}, {"max_ms", r.maxMs}, {"gpu_ms", r.gpuMs},
            {"scale", r.scale},  {"min_scale", r.minScale}, {"max_scale", r.maxScale}};
        for (const auto& [key, value] : times) {
            appendf(out, ", \"%s\": ", key);
            appendJsonNumber(out, "%.3f", value);
        }
        // The cast makes the argument match %llu on platforms where uint64_t is a different type,
        // such as unsigned long.
        appendf(out, ", \"draw_calls\": %u, \"triangles\": %llu, \"passes\": {", r.drawCalls,
                static_cast<unsigned long long>(r.triangles));
        for (size_t p = 0; p < r.passes.size(); ++p) {
            if (p > 0) out += ", ";
            appendJsonString(out, r.passes[p].first);
            out += ": ";
            appendJsonNumber(out, "%.3f", r.passes[p].second);
        }
        // The first brace closes passes and the second the result. The last result gets no comma,
        // because JSON allows none before the closing bracket.
        out += k + 1 < results.size() ? "}},\n" : "}}\n";
    }
    out += "  ]\n}\n";
    return out;
}

}  // namespace velko
