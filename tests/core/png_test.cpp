// PNG codec and zlib streams: checksums, deflate/inflate round trips, every decoder rejection,
// and interoperability both ways with an independent implementation (Python's zlib and PIL).

#include "engine/core/png.h"

#include "engine/core/deflate.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// --- Helpers ---

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes with every library.
// The recorded sizes and checksums further down depend on that.
Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = uint8_t(rng());
    return b;
}

// A picture with smooth and noisy parts, so that every filter type gets chosen somewhere.
Bytes testPicture(int w, int h, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes p(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The sum wraps at 256 through the cast. At x = 8, y = 0, channel 1 it is 24 + 0 +
                // 40 = 64.
                uint8_t v = uint8_t(x * 3 + y * 5 + c * 40);
                // Squares of 8x8 pixels become noise where the two square indices add up to a
                // multiple of 3. The generator is advanced only there, once per channel, so
                // changing the loop order or this condition changes the noise after it.
                if ((x / 8 + y / 8) % 3 == 0) v = uint8_t(rng());
                p[(size_t(y) * w + x) * channels + c] = v;
            }
        }
    }
    return p;
}

// A file that cannot be opened gives an empty vector and no error, so callers that need the file
// must check for that themselves.
Bytes readAll(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeAll(const fs::path& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

using velko::test::TempDir;

// Runs a Python 3 script with arguments; returns its exit status and standard output. The
// Debian interpreter is used on purpose: it is the one setup.sh gives PIL to.
int runPython(const TempDir& dir, const std::string& script, const std::string& args, std::string& output) {
    const fs::path file = fs::path(dir.path()) / "script.py";
    writeAll(file, bytesOf(script));
    // The arguments go to the shell as they are, so callers put quotes around their paths.
    // Standard error is joined to the output, which puts a Python traceback into the failure
    // message of the test.
    const std::string command = "/usr/bin/python3 '" + file.string() + "' " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    output.clear();
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose gives the status in the form waitpid uses, so compare it with 0 only: a script that
    // exits with 1 does not give 1 here. The -1 above stands for a pipe that could not be opened.
    return pclose(pipe);
}

// Writes zlib streams by hand: bits least significant first, Huffman codes most significant
// first, header and Adler-32 around them.
struct StreamWriter {
    // The zlib header (deflate, 32 KiB window, no dictionary, check bits), pushed byte by
    // byte: GCC 12 warns falsely (-Wmaybe-uninitialized) on a braced list here.
    StreamWriter() {
        // Read as one big-endian number the two bytes are 0x7801 = 30721 = 31 * 991, and zlib
        // requires a multiple of 31.
        out.push_back(0x78);
        out.push_back(0x01);
    }
    Bytes out;
    // Holds the bits of the unfinished byte, with count telling how many are in use. Between calls
    // count is 0 to 7, because bits() moves a full byte to out at once.
    uint32_t acc = 0;
    int count = 0;
    // Appends the low n bits of value, lowest first, with n at most 64. On an empty accumulator,
    // bits(1, 1) followed by bits(1, 2) gives the bits 1, 1, 0, which is 3 in the low end of the
    // byte: a final block with fixed codes.
    void bits(uint64_t value, int n) {
        for (int i = 0; i < n; ++i) {
            acc |= uint32_t((value >> i) & 1u) << count;
            if (++count == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                count = 0;
            }
        }
    }
    // Huffman codes go in from their highest bit, the reverse of bits(), so the code is fed
    // through one bit at a time. Extra bits and header fields must use bits() instead.
    void code(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
    }
    // Fixed-Huffman literal/length symbol.
    void fixedSymbol(int s) {
        // The four ranges have codes of 8, 9, 7 and 8 bits. 'q' is 113 and gives 0x30 + 113 = 0xA1
        // in 8 bits, end-of-block 256 gives 0 in 7 bits, and 285 gives 0xC0 + 5 = 0xC5 in 8 bits.
        // Symbol 286 can be written too, which a rejection test uses.
        if (s < 144) code(0x30 + s, 8);
        else if (s < 256) code(0x190 + s - 144, 9);
        else if (s < 280) code(s - 256, 7);
        else code(0xC0 + s - 280, 8);
    }
    // Fills up the current byte with zero bits and does nothing on a byte boundary. A stored block
    // needs it between its 3 header bits and its length.
    void alignByte() {
        if (count > 0) bits(0, 8 - count);
    }
    // Ends the stream with the checksum, high byte first. The caller supplies the value and it is
    // not checked against the data, so streams that must fail earlier can simply pass 1.
    Bytes finish(uint32_t adler) {
        alignByte();
        Bytes r = out;
        for (int s = 24; s >= 0; s -= 8) r.push_back(uint8_t(adler >> s));
        return r;
    }
};

// The bytes are widened to uint32_t before the shift, because a uint8_t would become a signed int
// and 0x80 << 24 does not fit in one. Four bytes must be readable at p.
uint32_t readBE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Length and CRC are not kept: chunksOf drops them, and assemble has appendPngChunk write the
// framing again.
struct Chunk {
    std::string type;
    Bytes data;
};

// Splits a well-formed PNG into its chunks (test fixtures only; no checks).
std::vector<Chunk> chunksOf(const Bytes& png) {
    std::vector<Chunk> chunks;
    // Starts behind the 8-byte signature. A chunk has at least 12 bytes: length, type and CRC of 4
    // bytes each around the data.
    for (size_t off = 8; off + 12 <= png.size();) {
        const uint32_t len = readBE32(&png[off]);
        chunks.push_back({std::string(png.begin() + off + 4, png.begin() + off + 8),
                          Bytes(png.begin() + off + 8, png.begin() + off + 8 + len)});
        // Steps over the framing and the data. The IHDR at byte 8 holds 13 bytes, so the next
        // chunk starts at 8 + 12 + 13 = 33, an offset the rejection tests rely on.
        off += 12 + len;
    }
    return chunks;
}

// Writes the signature and then the chunks in the order given. Neither the order nor the set of
// chunks is checked, so tests can leave out IEND, repeat IHDR or put data after the end.
Bytes assemble(const std::vector<Chunk>& chunks) {
    Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Chunk& c : chunks) velko::appendPngChunk(png, c.type.c_str(), c.data);
    return png;
}

// Builds the 13 data bytes of an IHDR chunk without judging them, so impossible sizes, depths and
// colour types can be made. Width and height go in high byte first: 4 becomes 0, 0, 0, 4.
Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType, uint8_t interlace = 0) {
    Bytes d;
    for (uint32_t v : {w, h}) {
        for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
    }
    // The two zeros are the compression method and the filter method, for which PNG defines no
    // other value.
    d.insert(d.end(), {depth, colourType, 0, 0, interlace});
    return d;
}

// A PNG from a hand-made filtered stream (type byte + row bytes per row).
Bytes pngFromRaw(uint32_t w, uint32_t h, uint8_t colourType, const Bytes& raw) {
    // The length of raw is not compared with the size in the header, which lets tests pass too few
    // or too many rows. For colour type 2 and width 4 a row takes 1 + 4 * 3 = 13 bytes.
    return assemble({{"IHDR", ihdr(w, h, 8, colourType)},
                     {"IDAT", velko::deflate(raw.data(), raw.size())},
                     {"IEND", {}}});
}

// The filter-type byte of every row of a PNG written by our encoder.
std::vector<int> filterTypes(const Bytes& png, size_t rowBytes) {
    // inflate empties raw before filling it, so this works for a file whose stream sits in a
    // single IDAT chunk, the layout RoundTripsThreeAndFourChannels asserts for the encoder.
    Bytes raw;
    for (const Chunk& c : chunksOf(png)) {
        if (c.type == "IDAT") {
            EXPECT_TRUE(velko::inflate(c.data.data(), c.data.size(), raw));
        }
    }
    std::vector<int> types;
    // A row is one filter byte and then rowBytes bytes. With 16 RGB pixels rowBytes is 48, so the
    // types sit at 0, 49, 98 and so on.
    for (size_t off = 0; off < raw.size(); off += rowBytes + 1) types.push_back(raw[off]);
    return types;
}

// --- Checksums ---

TEST(Checksums, MatchPublishedValuesAndContinue) {
    // The third argument is the running value: a CRC starts at 0 and an Adler-32 at 1. Empty input
    // gives that start value back, also with a null pointer.
    const Bytes digits = bytesOf("123456789");
    EXPECT_EQ(velko::crc32(digits.data(), digits.size(), 0), 0xCBF43926u);
    EXPECT_EQ(velko::crc32(nullptr, 0, 0), 0u);
    const Bytes wiki = bytesOf("Wikipedia");
    EXPECT_EQ(velko::adler32(wiki.data(), wiki.size(), 1), 0x11E60398u);
    EXPECT_EQ(velko::adler32(nullptr, 0, 1), 1u);

    // Long input of 0xFF bytes crosses many reduction blocks; continuing over pieces of odd
    // sizes gives the same value as one call, and the definition (mod after every byte) agrees.
    const Bytes big(200000, 0xFF);
    // The slow reference: a is 1 plus the sum of the bytes and b is the sum of the values of a,
    // both modulo 65521. Bytes of 0xFF make the sums grow fastest, so an adler32 that reduces too
    // rarely would overflow on this input.
    uint32_t a = 1, b = 0;
    for (uint8_t v : big) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t whole = velko::adler32(big.data(), big.size(), 1);
    // b fills the high 16 bits. Both parts are below 65521, so the sum fits in 32 bits.
    EXPECT_EQ(whole, a + b * 65536);
    uint32_t adler = 1, crc = 0;
    // 200000 bytes make 25 pieces of 7919 and a last one of 2025, which is why the length is taken
    // with min.
    for (size_t off = 0; off < big.size(); off += 7919) {
        const size_t n = std::min<size_t>(7919, big.size() - off);
        adler = velko::adler32(big.data() + off, n, adler);
        crc = velko::crc32(big.data() + off, n, crc);
    }
    EXPECT_EQ(adler, whole);
    EXPECT_EQ(crc, velko::crc32(big.data(), big.size(), 0));
}

// --- Deflate and inflate ---

TEST(Deflate, EmptyInputIsTheEightByteStream) {
    // Two header bytes, then the 3 bits of a final fixed block and the 7-bit end-of-block code, 10
    // bits padded to the two bytes 03 00, and last the Adler-32 of no data, which is 1.
    EXPECT_EQ(velko::deflate(nullptr, 0), (Bytes{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

// The inputs shared by the round-trip test and the recorded streams. The keys serve as file names
// and as keys of the recorded table, and repeated calls must return the same bytes, because the
// round-trip test builds the map a second time to compare.
std::map<std::string, Bytes> deflateInputs() {
    std::map<std::string, Bytes> in;
    in["one"] = bytesOf("a");
    in["three"] = bytesOf("abc");
    in["zeros"] = Bytes(100000, 0);  // runs far longer than 258
    in["random"] = randomBytes(70000, 1);
    std::string text;
    // The number runs from 0 to 96 and starts again, so the text repeats after 97 lines and offers
    // many long matches.
    for (int i = 0; i < 3000; ++i) text += "velko engine line " + std::to_string(i % 97) + "\n";
    in["text"] = bytesOf(text);
    // A random block repeated with a period just inside and just outside the window.
    Bytes far = randomBytes(32767 + 300, 2);
    // The first 300 bytes return at offset 32767, after bytes that are otherwise random, so the
    // copy can be written shorter only by reaching back that far.
    std::copy(far.begin(), far.begin() + 300, far.begin() + 32767);
    in["window"] = far;
    in["picture"] = testPicture(300, 200, 4, 3);
    return in;
}

// Every input is compressed once and decoded twice, by our inflate and by Python. Encoder and
// decoder sharing the same mistake would pass the first check but not the second.
TEST(Deflate, RoundTripsThroughOurInflateAndPythonZlib) {
    TempDir dir;
    std::string args;
    for (const auto& [name, data] : deflateInputs()) {
        SCOPED_TRACE(name);
        const Bytes z = velko::deflate(data.data(), data.size());
        // Stops here on a stream that is too small, since the next lines index its first three
        // bytes.
        ASSERT_GE(z.size(), 8u);
        EXPECT_EQ(z[0], 0x78);
        EXPECT_EQ(z[1], 0x01);
        // The lowest bit is the final flag and the two above it the block type, so a final block
        // of type 1 gives 1 + (1 << 1) = 3.
        EXPECT_EQ(z[2] & 7, 3) << "one final fixed-Huffman block";
        Bytes back;
        std::string err;
        EXPECT_TRUE(velko::inflate(z.data(), z.size(), back, &err)) << err;
        EXPECT_EQ(back, data);
        writeAll(fs::path(dir.path()) / (name + ".z"), z);
        args += " '" + (fs::path(dir.path()) / (name + ".z")).string() + "'";
    }

    const char* script = R"(
import os, sys, zlib
for path in sys.argv[1:]:
    data = zlib.decompress(open(path, 'rb').read())
    print(os.path.basename(path), len(data), zlib.crc32(data) & 0xffffffff)
)";
    std::string out;
    ASSERT_EQ(runPython(dir, script, args, out), 0) << "Python 3 is needed (scripts/setup.sh installs it)\n" << out;
    std::istringstream lines(out);
    std::string file;
    size_t length = 0;
    uint32_t crc = 0;
    // Built again, and not const, because the loop below looks entries up with operator[].
    std::map<std::string, Bytes> inputs = deflateInputs();
    size_t seen = 0;
    // The loop ends at the first line that does not have the form name, length, checksum. Anything
    // else Python prints would therefore cut the comparison short, and the count after the loop
    // catches that.
    while (lines >> file >> length >> crc) {
        const std::string name = file.substr(0, file.size() - 2);
        SCOPED_TRACE(name);
        // Must come before operator[], which would add an empty entry for an unknown name and so
        // change the size that seen is compared with.
        ASSERT_TRUE(inputs.count(name));
        EXPECT_EQ(length, inputs[name].size());
        EXPECT_EQ(crc, velko::crc32(inputs[name].data(), inputs[name].size(), 0));
        ++seen;
    }
    EXPECT_EQ(seen, inputs.size()) << out;
}

TEST(Deflate, UsesMatchesUpTo32767BackButNotFurther) {
    // The same 1000 random bytes twice, 32767 or 32768 bytes apart: only the first is a match.
    auto stream = [](size_t distance) {
        // The data ends with the second copy, and the bytes between the copies are random, so
        // apart from that repeat there is next to nothing to match.
        Bytes data = randomBytes(distance + 1000, 9);
        std::copy(data.begin(), data.begin() + 1000, data.begin() + distance);
        Bytes z = velko::deflate(data.data(), data.size());
        Bytes back;
        EXPECT_TRUE(velko::inflate(z.data(), z.size(), back));
        EXPECT_EQ(back, data);
        return z.size();
    };
    const size_t near = stream(32767);
    const size_t far = stream(32768);
    // As a match the 1000 bytes need four copies, 3 * 258 + 226, which is around 14 bytes. As
    // literals of 8 or 9 bits they need about 1050 bytes, so a gap of 900 tells the two cases
    // apart with room to spare.
    EXPECT_GT(far, near + 900) << "the repeat at 32768 must be written as literals";
}

// The exact streams, recorded: the writer's matches and block layout are part of what files
// the programs write (tests and users compare them), so a faster writer must not change a bit.
TEST(Deflate, WritesExactlyTheRecordedStreams) {
    std::map<std::string, Bytes> inputs = deflateInputs();
    // Few symbols: nearly every position hashes into long chains, so the walk's limit decides.
    std::mt19937 rng(5);
    // With four letters there are only 4 * 4 * 4 = 64 different strings of three bytes, so each of
    // them turns up about 1900 times in the 120000 bytes.
    Bytes alphabet(120000);
    // The index stays below 4, which keeps the terminating zero of the literal out of the data.
    for (uint8_t& v : alphabet) v = uint8_t("ACGT"[rng() % 4]);
    inputs["alphabet"] = alphabet;
    const std::map<std::string, std::pair<size_t, uint32_t>> recorded = {
        {"alphabet", {54024, 0x5EC29017}},
        {"one", {9, 0x54AA0952}},
        {"picture", {96903, 0x69C0B673}},
        {"random", {73814, 0x009B59B0}},
        {"text", {1450, 0x04ED51BD}},
        {"three", {11, 0xBA29B804}},
        {"window", {34579, 0x6E29A82C}},
        {"zeros", {640, 0x0A4641B9}},
    };
    for (const auto& [name, data] : inputs) {
        const Bytes z = velko::deflate(data.data(), data.size());
        // Length and CRC-32 together stand in for the whole stream, so the table stays small.
        const std::pair<size_t, uint32_t> got{z.size(), velko::crc32(z.data(), z.size(), 0)};
        // An input added to deflateInputs needs a record as well. Without this check, at() would
        // throw for it and the message would not name the input.
        ASSERT_TRUE(recorded.count(name)) << name;
        EXPECT_EQ(got, recorded.at(name)) << name;
    }
}

// Python writes four inputs at three levels, twelve streams, along with the plain data to compare
// with. Our own encoder takes no part, and since it writes fixed blocks, its round trips do not
// reach the stored and dynamic paths of inflate.
TEST(Inflate, ReadsPythonZlibStreamsOfEveryBlockType) {
    TempDir dir;
    // Level 0 writes stored blocks, 1 fixed or dynamic, 9 dynamic blocks with long codes.
    const char* script = R"(
import os, random, sys, zlib
d = sys.argv[1]
rnd = random.Random(5)
text = b''.join(b'line %d of the test text\n' % (i % 113) for i in range(4000))
noise = bytes(rnd.getrandbits(8) for _ in range(100000))
skewed = bytes(min(255, int(rnd.expovariate(0.05))) for _ in range(50000))
for name, data in (('text', text), ('noise', noise), ('skewed', skewed), ('empty', b'')):
    open(os.path.join(d, name + '.raw'), 'wb').write(data)
    for level in (0, 1, 9):
        open(os.path.join(d, '%s_%d.z' % (name, level)), 'wb').write(zlib.compress(data, level))
)";
    std::string out;
    ASSERT_EQ(runPython(dir, script, "'" + dir.path() + "'", out), 0)
        << "Python 3 is needed (scripts/setup.sh installs it)\n" << out;
    for (const char* name : {"text", "noise", "skewed", "empty"}) {
        const Bytes raw = readAll(fs::path(dir.path()) / (std::string(name) + ".raw"));
        for (int level : {0, 1, 9}) {
            SCOPED_TRACE(std::string(name) + " level " + std::to_string(level));
            const Bytes z = readAll(fs::path(dir.path()) / (std::string(name) + "_" + std::to_string(level) + ".z"));
            // A missing file reads as empty, so this separates a script that wrote nothing from a
            // decoder failure. Even the stream for empty input has a header and a checksum.
            ASSERT_FALSE(z.empty());
            Bytes back;
            std::string err;
            EXPECT_TRUE(velko::inflate(z.data(), z.size(), back, &err)) << err;
            EXPECT_EQ(back, raw);
        }
    }
}

TEST(Inflate, DecodesHandMadeEdgeCases) {
    // A stored block of length 0, then a fixed block: one literal and a copy of distance 1,
    // length 258 that repeats it.
    StreamWriter w;
    // The final flag is 0, so the decoder has to go on to a second block after a stored block that
    // yields nothing.
    w.bits(0, 1);
    w.bits(0, 2);
    w.alignByte();
    w.bits(0x0000, 16);
    // NLEN is the bitwise complement of LEN, so a length of 0 goes with 0xFFFF.
    w.bits(0xFFFF, 16);
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedSymbol('q');
    // Symbol 285 means length 258 and takes no extra bits, so the distance code follows directly.
    // The copy is longer than its distance: it reads bytes it has itself just written, which a
    // block copy such as memcpy would not do.
    w.fixedSymbol(285);
    w.code(0, 5);  // distance symbol 0: distance 1
    w.fixedSymbol(256);
    // One literal and a copy of 258 make 259 bytes.
    const Bytes expected(259, 'q');
    const Bytes z = w.finish(velko::adler32(expected.data(), expected.size(), 1));
    // Starts with content to show that inflate replaces the output and does not append to it.
    Bytes out{1, 2, 3};  // emptied first
    std::string err;
    EXPECT_TRUE(velko::inflate(z.data(), z.size(), out, &err)) << err;
    EXPECT_EQ(out, expected);

    // Bytes between the deflate data and the Adler-32 are ignored.
    Bytes padded = velko::deflate(expected.data(), expected.size());
    // Goes in front of the last four bytes, so the checksum stays at the end, where the decoder
    // must look for it instead of right behind the last block.
    padded.insert(padded.end() - 4, {0xAB, 0xCD});
    EXPECT_TRUE(velko::inflate(padded.data(), padded.size(), out, &err)) << err;
    EXPECT_EQ(out, expected);
}

// Each case breaks a stream in one chosen place and names a part of the message expected for it.
// The text matters as much as the refusal: it shows that the intended check fired and not a later
// one such as the checksum.
TEST(Inflate, RejectsBrokenStreams) {
    struct Case {
        const char* name;
        Bytes stream;
        const char* errorHas;
    };
    const Bytes hello = bytesOf("hello, hello, hello");
    const Bytes good = velko::deflate(hello.data(), hello.size());
    std::vector<Case> cases;

    // Five bytes cannot hold the 2-byte header and the 4-byte checksum.
    cases.push_back({"too short", {0x78, 0x01, 0x03, 0x00, 0x00}, "too short"});
    // The low four bits of 0x79 are 9, where deflate is 8. 0x7901 is no multiple of 31 either, so
    // this also fixes that the method is reported ahead of the header check.
    cases.push_back({"not deflate", {0x79, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, "compression method"});
    // 0x7802 = 30722 leaves 1 when divided by 31, while the method is still deflate.
    cases.push_back({"header check", {0x78, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, "header check"});
    // 0x78BB = 30907 = 31 * 997 passes the header check, and bit 0x20 of the second byte asks for
    // a preset dictionary, so only that can be the reason.
    cases.push_back({"preset dictionary", {0x78, 0xBB, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, "dictionar"});

    Bytes badAdler = good;
    badAdler.back() ^= 1;
    cases.push_back({"Adler-32", badAdler, "Adler-32"});
    // Keeps the header and four bytes of deflate data, then adds the true checksum, so the stream
    // is long enough to start with but runs out inside the block.
    Bytes cut(good.begin(), good.begin() + 6);
    cut.insert(cut.end(), good.end() - 4, good.end());
    cases.push_back({"truncated", cut, "ends"});

    {
        StreamWriter w;
        w.bits(1, 1);
        w.bits(3, 2);
        cases.push_back({"block type 3", w.finish(1), "block type 3"});
    }
    {
        StreamWriter w;  // stored, NLEN not the complement of LEN
        w.bits(1, 1);
        w.bits(0, 2);
        w.alignByte();
        w.bits(5, 16);
        // The complement of 5 is 0xFFFA, so this is off by one bit.
        w.bits(0xFFFB, 16);
        // Supplies the five bytes the block claims, which leaves the length check as the only
        // thing that can fail.
        w.bits(0, 40);
        cases.push_back({"stored NLEN", w.finish(1), "complement"});
    }
    {
        StreamWriter w;  // stored, claims more bytes than there are
        w.bits(1, 1);
        w.bits(0, 2);
        w.alignByte();
        w.bits(100, 16);
        // Here the complement is correct, so the decoder gets as far as comparing the 100 claimed
        // bytes with the few that follow.
        w.bits(0xFFFF ^ 100, 16);
        w.bits(0, 16);
        cases.push_back({"stored short", w.finish(1), "stored block of 100 bytes"});
    }
    {
        StreamWriter w;  // not final, and nothing follows
        w.bits(0, 1);
        w.bits(0, 2);
        w.alignByte();
        w.bits(0, 16);
        w.bits(0xFFFF, 16);
        cases.push_back({"no final block", w.finish(1), "ends"});
    }
    {
        StreamWriter w;  // one literal, then distance 2
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixedSymbol('a');
        // Symbol 257 is a copy of length 3 without extra bits.
        w.fixedSymbol(257);
        // Distance symbol 1 means distance 2, but only the one literal has been written by then.
        w.code(1, 5);
        w.fixedSymbol(256);
        cases.push_back({"distance too far", w.finish(1), "distance 2 reaches before the start"});
    }
    {
        StreamWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        // The fixed code has a pattern for 286, but deflate assigns it no length, so the decoder
        // must refuse it after a successful lookup.
        w.fixedSymbol(286);
        cases.push_back({"length symbol 286", w.finish(1), "symbol 286"});
    }
    {
        StreamWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixedSymbol('a');
        w.fixedSymbol(257);
        w.code(30, 5);  // the fixed distance code has no symbol 30
        // Extra input behind the bad code, so that running out of data cannot be the reason for
        // the refusal.
        w.bits(0, 16);
        cases.push_back({"distance symbol 30", w.finish(1), "invalid distance code"});
    }
    {
        StreamWriter w;  // a literal block that never ends: input runs out
        w.bits(1, 1);
        w.bits(1, 2);
        // 3 header bits and ten 8-bit codes make 83 bits, so five zero bits of padding follow.
        // End-of-block is seven zeros, so the padding alone cannot pass for it.
        for (int i = 0; i < 10; ++i) w.fixedSymbol('z');
        cases.push_back({"no end of block", w.finish(1), "ends inside a block"});
    }
    // Dynamic block headers. HCLEN lengths come in the order 16, 17, 18, 0, 8, ...
    {
        StreamWriter w;  // 19 code-length codes of length 1: over-subscribed
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        // HCLEN is stored minus 4, so 15 announces all 19 code lengths. One-bit codes exist only
        // twice, so 19 of them cannot fit.
        w.bits(15, 4);
        for (int i = 0; i < 19; ++i) w.bits(1, 3);
        cases.push_back({"over-subscribed", w.finish(1), "over-subscribed"});
    }
    {
        StreamWriter w;  // code-length symbols 0 (code 0) and 16 (code 1); starts with 16
        w.bits(1, 1);
        w.bits(2, 2);
        // HLIT and HDIST of 0 mean 257 literal/length codes and 1 distance code, together the 258
        // lengths that the next two cases are measured against.
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(0, 4);  // HCLEN 4: lengths of 16, 17, 18, 0
        // Lengths 1, 0, 0, 1 go to the symbols 16, 17, 18 and 0. Codes of equal length are handed
        // out by symbol value, so 0 gets code 0 and 16 gets code 1.
        for (int len : {1, 0, 0, 1}) w.bits(uint32_t(len), 3);
        w.code(1, 1);
        // The two extra bits of symbol 16, which ask for three repeats of the previous length.
        // There is none at the start of the list.
        w.bits(0, 2);
        cases.push_back({"repeat without previous", w.finish(1), "no previous length"});
    }
    {
        StreamWriter w;  // symbols 0 (code 0) and 18 (code 1); two runs of 138 zeros > 258
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(0, 4);
        for (int len : {0, 0, 1, 1}) w.bits(uint32_t(len), 3);
        for (int i = 0; i < 2; ++i) {
            w.code(1, 1);
            // Symbol 18 repeats zero 11 times plus its 7 extra bits: 127 + 11 = 138. The second
            // run would end at 276.
            w.bits(127, 7);
        }
        cases.push_back({"repeat past the end", w.finish(1), "runs past the 258 lengths"});
    }
    {
        // An incomplete literal code: only end-of-block has a code ('0'), so a run of 1 bits
        // matches nothing within 15 bits. Code-length symbols 0, 1 and 18 get 2-bit codes
        // 00, 01 and 10; HCLEN 18 reaches symbol 1, the last but one in the order.
        StreamWriter w;
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(14, 4);
        // Places 2, 3 and 17 of the transmission order are the symbols 18, 0 and 1.
        for (int i = 0; i < 18; ++i) w.bits(i == 2 || i == 3 || i == 17 ? 2 : 0, 3);
        w.code(2, 2);  // 18: 138 zeros
        w.bits(127, 7);
        w.code(2, 2);  // 18: 118 zeros, up to literal 255
        // 107 + 11 = 118, and 138 + 118 = 256, so the next length belongs to symbol 256,
        // end-of-block.
        w.bits(107, 7);
        w.code(1, 2);  // end-of-block: length 1
        w.code(0, 2);  // the one distance: no code
        // Fifteen 1 bits, the greatest code length deflate allows, so the decoder has tried every
        // length before it gives up.
        w.code(0x7FFF, 15);
        cases.push_back({"unused code pattern", w.finish(1), "invalid literal/length code"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        std::string err;
        EXPECT_FALSE(velko::inflate(c.stream.data(), c.stream.size(), out, &err));
        EXPECT_NE(err.find(c.errorHas), std::string::npos) << err;
    }
}

TEST(Inflate, KeepLimitStoresOnlyThePrefixButChecksTheWholeStream) {
    Bytes data = randomBytes(5000, 4);
    // Everything behind the 5000 random bytes becomes 7, which compresses to long copies that run
    // across the larger limits.
    data.resize(400000, 7);  // long runs: back-references span the keep limit
    // Repeats the random bytes far beyond the window, so they are written out again there. Limits
    // up to 200000 have then stopped storing long before this part, which must still be decoded.
    std::copy(data.begin(), data.begin() + 5000, data.begin() + 300000);
    const Bytes z = velko::deflate(data.data(), data.size());
    // Nothing, a cut in the random part, its last byte, a cut inside the long run, then exactly
    // the whole data and one byte more, where the limit has no effect.
    for (size_t keep : {size_t(0), size_t(100), size_t(4999), size_t(200000), data.size(), data.size() + 1}) {
        SCOPED_TRACE(keep);
        Bytes out;
        std::string err;
        EXPECT_TRUE(velko::inflate(z.data(), z.size(), out, &err, keep)) << err;
        const size_t n = std::min(keep, data.size());
        EXPECT_EQ(out, Bytes(data.begin(), data.begin() + ptrdiff_t(n)));
        if (keep < data.size()) {
            // out is new in every round, so its capacity comes from this call alone. A buffer that
            // grows by doubling would go past the limit and fail here.
            EXPECT_LE(out.capacity(), keep) << "never allocates past the limit";
        }
    }
    Bytes bad = z;
    bad.back() ^= 0x10;  // the Adler-32 still covers the bytes that were not kept
    Bytes out;
    std::string err;
    // Only 100 bytes are kept, yet the damaged checksum at the end must still be found.
    EXPECT_FALSE(velko::inflate(bad.data(), bad.size(), out, &err, 100));
    EXPECT_NE(err.find("Adler-32"), std::string::npos) << err;
}

// --- Encoder ---

TEST(PngEncoder, RoundTripsThreeAndFourChannels) {
    struct Size {
        int w, h;
    };
    for (int channels : {3, 4}) {
        // A single pixel, rows without a full noise square, a height just past a multiple of 8,
        // and a picture with just one row below the first.
        for (Size s : {Size{1, 1}, Size{7, 5}, Size{64, 33}, Size{300, 2}}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(s.w) + "x" + std::to_string(s.h));
            const Bytes pixels = testPicture(s.w, s.h, channels, uint32_t(s.w * 31 + channels));
            const Bytes png = velko::encodePng(s.w, s.h, channels, pixels.data(), false);
            velko::Image image;
            std::string err;
            ASSERT_TRUE(velko::decodePng(png.data(), png.size(), image, &err)) << err;
            EXPECT_EQ(image.width, s.w);
            EXPECT_EQ(image.height, s.h);
            EXPECT_EQ(image.channels, channels);
            EXPECT_EQ(image.pixels, pixels);

            const std::vector<Chunk> chunks = chunksOf(png);
            // Must hold before the three chunks are indexed. One IDAT for the whole stream is part
            // of what the encoder promises here.
            ASSERT_EQ(chunks.size(), 3u);
            EXPECT_EQ(chunks[0].type, "IHDR");
            // Colour type 6 is RGB with alpha and 2 is plain RGB.
            EXPECT_EQ(chunks[0].data, ihdr(uint32_t(s.w), uint32_t(s.h), 8, channels == 4 ? 6 : 2));
            EXPECT_EQ(chunks[1].type, "IDAT");
            EXPECT_EQ(chunks[2].type, "IEND");
        }
    }
}

TEST(PngEncoder, BottomUpWritesTheLastRowFirst) {
    const int w = 9, h = 6;
    const Bytes pixels = testPicture(w, h, 3, 11);
    Bytes flipped;
    // Builds the picture the slow way: row y covers the bytes from y * 27 up to (y + 1) * 27, and
    // the rows are appended from the last to the first.
    for (int y = h - 1; y >= 0; --y) {
        flipped.insert(flipped.end(), pixels.begin() + y * w * 3, pixels.begin() + (y + 1) * w * 3);
    }
    const Bytes png = velko::encodePng(w, h, 3, pixels.data(), true);
    velko::Image image;
    ASSERT_TRUE(velko::decodePng(png.data(), png.size(), image));
    EXPECT_EQ(image.pixels, flipped);
    // The flag must give the same file, byte for byte, as flipping the rows beforehand. This also
    // shows that the filters work on the rows in output order.
    EXPECT_EQ(png, velko::encodePng(w, h, 3, flipped.data(), false));
}

TEST(PngEncoder, ChoosesFiltersByScoreWithTiesToTheLowerType) {
    const int w = 16, h = 8;
    Bytes flat(size_t(w) * h * 3);
    for (size_t i = 0; i < flat.size(); i += 3) {
        flat[i] = 200;
        flat[i + 1] = 100;
        flat[i + 2] = 50;
    }
    // In later rows both Up and Paeth leave only zeros, since the pixel above is equal. The tie
    // goes to the lower type, 2.
    std::vector<int> expected(h, 2);
    // Row 0 has nothing above it, so Paeth predicts from the left just as Sub does, and Sub wins
    // as the lower type. Both leave only the first pixel non-zero.
    expected[0] = 1;  // Sub on the first row, Up below it
    const Bytes png = velko::encodePng(w, h, 3, flat.data(), false);
    EXPECT_EQ(filterTypes(png, w * 3), expected);

    const Bytes black(size_t(w) * h * 4, 0);  // every score 0: None wins every tie
    EXPECT_EQ(filterTypes(velko::encodePng(w, h, 4, black.data(), false), w * 4), std::vector<int>(h, 0));

    // A vertical gradient: on the first row None ties with Up (no row above) and Sub/Average/
    // Paeth score no better, so None; below it Up gives all zeros.
    Bytes ramp(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        // The bytes of every row alternate 0, 1, 0, 1. Sub looks three bytes back and meets the
        // other value, so it leaves a difference nearly everywhere, while None leaves 24 ones in
        // 48 bytes.
        for (int x = 0; x < w * 3; ++x) ramp[size_t(y) * w * 3 + x] = uint8_t(x % 2 ? 1 : 0);
    }
    const std::vector<int> rampTypes = filterTypes(velko::encodePng(w, h, 3, ramp.data(), false), w * 3);
    EXPECT_EQ(rampTypes[0], 0);
    for (int y = 1; y < h; ++y) EXPECT_EQ(rampTypes[size_t(y)], 2) << "row " << y;

    // A flat image filters to zeros, which compress to 258-byte matches of 13 bits each.
    const Bytes big(size_t(1000) * 100 * 3, 77);
    // 100 rows of 3001 bytes need at least 1164 matches of 258, which at 13 bits is about 1900
    // bytes. The rest of the bound is room for the row starts.
    EXPECT_LT(velko::encodePng(1000, 100, 3, big.data(), false).size(), 2300u);
}

// Pictures of the kinds the programs write, each file's length and CRC-32 recorded: any change
// of a filter choice, a match or the block layout fails here.
TEST(PngEncoder, WritesExactlyTheRecordedFiles) {
    // The first word of the name selects the pattern, so a new case must begin with a known kind;
    // any other name falls through to the "mixed" pattern.
    struct Case {
        const char* name;
        int w, h, channels;
        bool bottomUp;
        size_t length;
        uint32_t crc;
    };
    const Case cases[] = {
        {"gradient rgba", 257, 131, 4, false, 4246, 0xDDF1A6BC},
        {"gradient rgb", 255, 64, 3, false, 1428, 0xC5A714A1},
        {"noise rgb", 97, 61, 3, false, 18856, 0xE59AE68B},
        {"noise rgba", 40, 40, 4, false, 6856, 0xD9181720},
        {"flat areas rgba", 300, 200, 4, false, 2587, 0x7A11E04F},
        {"flat areas rgb", 301, 120, 3, true, 1283, 0x58AC7DEC},
        {"mixed rgb", 1024, 48, 3, false, 61462, 0x265A3E41},
        {"mixed rgba", 129, 257, 4, false, 55552, 0xCA90110A},
        {"screen rgb", 320, 180, 3, true, 40761, 0x24420BE3},
        {"screen rgba", 333, 97, 4, false, 21820, 0xAF35ECBB},
        {"alpha rgba", 33, 17, 4, false, 295, 0xB149DF35},
        {"alpha 1x1", 1, 1, 4, false, 67, 0x58C40291},
        {"mixed column", 1, 9, 3, false, 103, 0x09005A8B},
        {"gradient row", 13, 1, 4, false, 75, 0x9F5A2460},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed depends on the size alone, so a case can be moved or removed without changing
        // the pictures of the others.
        std::mt19937 rng(uint32_t(c.w * 7 + c.h));
        Bytes p(size_t(c.w) * size_t(c.h) * size_t(c.channels));
        const std::string kind = c.name;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                uint8_t* px = &p[(size_t(y) * size_t(c.w) + size_t(x)) * size_t(c.channels)];
                uint8_t v[4] = {};
                // rfind with position 0 can only match at the start, which makes it a prefix test.
                if (kind.rfind("gradient", 0) == 0) {
                    v[0] = uint8_t(x), v[1] = uint8_t(y * 2), v[2] = uint8_t((x * y) >> 6), v[3] = uint8_t(255 - x / 2);
                } else if (kind.rfind("noise", 0) == 0) {
                    for (uint8_t& b : v) b = uint8_t(rng());
                } else if (kind.rfind("flat", 0) == 0) {
                    // Flat blocks of colour, a frame and a translucent panel.
                    const int block = (x / 40) + 3 * (y / 50);
                    // block reaches 7 + 3 * 3 = 16 in the 300x200 picture, where 40 * 16 = 640
                    // wraps to 128. The casts make that part of the recorded picture.
                    v[0] = uint8_t(40 * block), v[1] = uint8_t(90 + 7 * block), v[2] = uint8_t(200 - 11 * block);
                    v[3] = uint8_t(block % 2 ? 255 : 128);
                    // Black lines two pixels wide, repeated every 97 columns and 61 rows, so they
                    // do not line up with the blocks.
                    if (x % 97 < 2 || y % 61 < 2) v[0] = v[1] = v[2] = 0;
                    // Comes after the frame and reads its result: where a frame line crosses the
                    // panel, blue is 0 / 2 + 100 = 100. Moving this line up would change the
                    // recorded files.
                    if (x > 60 && x < 140 && y > 30 && y < 90) v[3] = 64, v[2] = uint8_t(v[2] / 2 + 100);
                } else if (kind.rfind("screen", 0) == 0) {
                    // Sky gradient over dithered ground, with a flat interface panel.
                    if (y < c.h / 2) {
                        v[0] = uint8_t(90 + y / 3), v[1] = uint8_t(140 + y / 4), v[2] = uint8_t(230 - y / 5);
                    } else {
                        // Drawn once per pixel of the lower half only.
                        const int d = int(rng() % 9);
                        v[0] = uint8_t(70 + d + x / 16), v[1] = uint8_t(110 + d), v[2] = uint8_t(40 + (x * y) % 7);
                    }
                    // Painted after the draw above, so the panel hides pixels without shifting the
                    // random sequence of those that follow.
                    if (x < 64 && y > 20 && y < 120) v[0] = 32, v[1] = 32, v[2] = 36;
                    v[3] = 255;
                } else if (kind.rfind("alpha", 0) == 0) {
                    // Alpha rises from 0 in the first column to 255 in the last. A picture one
                    // pixel wide divides by 1 instead of 0.
                    v[3] = uint8_t(x * 255 / (c.w > 1 ? c.w - 1 : 1));
                    // Uses the alpha just computed, so the order of these two lines matters. Red
                    // is alpha times 0 to 4 quarters and never exceeds it.
                    v[0] = uint8_t(v[3] * (y % 5) / 4), v[1] = uint8_t(v[3] / 2), v[2] = uint8_t(v[3] ^ (y * 16));
                } else {  // "mixed": smooth and noisy squares
                    for (int k = 0; k < 4; ++k) v[k] = uint8_t(x * 3 + y * 5 + k * 40);
                    // Takes four draws per pixel even when only three channels are stored, unlike
                    // testPicture, so the two give different noise for RGB.
                    if ((x / 8 + y / 8) % 3 == 0) for (uint8_t& b : v) b = uint8_t(rng());
                }
                // For RGB the fourth value is computed but not copied.
                std::memcpy(px, v, size_t(c.channels));
            }
        }
        const Bytes png = velko::encodePng(c.w, c.h, c.channels, p.data(), c.bottomUp);
        const uint32_t crc = velko::crc32(png.data(), png.size(), 0);
        EXPECT_EQ(png.size(), c.length);
        EXPECT_EQ(crc, c.crc);
        velko::Image image;
        ASSERT_TRUE(velko::decodePng(png.data(), png.size(), image));
        // A bottom-up file decodes with its rows reversed, so it cannot be compared with p
        // directly. For those cases the recorded length and checksum are the test.
        if (!c.bottomUp) {
            EXPECT_EQ(image.pixels, p);
        }
    }
}

TEST(PngEncoder, ZeroHeightAndInvalidArguments) {
    // With no rows there is nothing to read, so a null pixel pointer is allowed.
    const Bytes png = velko::encodePng(5, 0, 4, nullptr, false);
    const std::vector<Chunk> chunks = chunksOf(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].data, (Bytes{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // Signature 8, IHDR 12 + 13, IDAT 12 + 8 for the empty stream, and IEND 12.
    EXPECT_EQ(png.size(), 8u + 25u + 20u + 12u);
    velko::Image image;
    std::string err;
    // The two sides differ here by design of the test: the encoder writes a picture of height 0,
    // but the decoder refuses it.
    EXPECT_FALSE(velko::decodePng(png.data(), png.size(), image, &err));
    EXPECT_NE(err.find("no pixels"), std::string::npos) << err;

    const Bytes pixels(64, 1);
    // Only 3 and 4 channels can be written, although the decoder also returns pictures with 1 or
    // 2. An empty result is how encodePng reports a refusal.
    EXPECT_TRUE(velko::encodePng(2, 2, 1, pixels.data(), false).empty());
    EXPECT_TRUE(velko::encodePng(2, 2, 2, pixels.data(), false).empty());
    EXPECT_TRUE(velko::encodePng(-1, 2, 3, pixels.data(), false).empty());
    TempDir dir;
    EXPECT_FALSE(velko::writePng((fs::path(dir.path()) / "grey.png").string(), 2, 2, 1, pixels.data(), false));
    // Refused arguments must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "grey.png"));
}

TEST(PngEncoder, FilesAreReadByPil) {
    TempDir dir;
    struct Shot {
        const char* name;
        int w, h, channels;
        bool bottomUp;
    };
    const Shot shots[] = {{"rgb", 97, 41, 3, false},  {"rgba", 64, 64, 4, false}, {"tiny", 1, 1, 3, false},
                          {"flipped", 33, 17, 4, true}, {"wide", 1280, 3, 3, false}};
    // Maps the line Python is expected to print, without its checksum, to the CRC-32 of the
    // pixels.
    std::map<std::string, uint32_t> expected;
    std::string args;
    for (const Shot& s : shots) {
        const Bytes pixels = testPicture(s.w, s.h, s.channels, uint32_t(s.w + s.h));
        const std::string path = (fs::path(dir.path()) / (std::string(s.name) + ".png")).string();
        ASSERT_TRUE(velko::writePng(path, s.w, s.h, s.channels, pixels.data(), s.bottomUp));
        // PIL returns the rows from the top of the file, so for a bottom-up shot the expected
        // bytes are flipped first.
        Bytes topDown = pixels;
        if (s.bottomUp) {
            const size_t r = size_t(s.w) * s.channels;
            for (int y = 0; y < s.h; ++y) {
                // Row y of the result is row h - 1 - y of the source: with 17 rows, row 0 comes
                // from row 16.
                std::copy(pixels.begin() + ptrdiff_t((s.h - 1 - y) * r), pixels.begin() + ptrdiff_t((s.h - y) * r),
                          topDown.begin() + ptrdiff_t(y * r));
            }
        }
        // Has to match the print statement of the script field by field, for example "rgb.png RGB
        // 97 41".
        expected[std::string(s.name) + ".png " + (s.channels == 4 ? "RGBA " : "RGB ") + std::to_string(s.w) + " " +
                 std::to_string(s.h)] = velko::crc32(topDown.data(), topDown.size(), 0);
        args += " '" + path + "'";
    }
    const char* script = R"(
import os, sys, zlib
from PIL import Image
for path in sys.argv[1:]:
    with Image.open(path) as im:
        im.load()
        print(os.path.basename(path), im.mode, im.size[0], im.size[1], zlib.crc32(im.tobytes()) & 0xffffffff)
)";
    std::string out;
    ASSERT_EQ(runPython(dir, script, args, out), 0) << "Python 3 with PIL is needed (scripts/setup.sh installs "
                                                       "python3-pil)\n" << out;
    std::istringstream lines(out);
    std::string name, mode, w, h;
    uint32_t crc = 0;
    size_t seen = 0;
    while (lines >> name >> mode >> w >> h >> crc) {
        const std::string key = name + " " + mode + " " + w + " " + h;
        // Checks before operator[], which would otherwise quietly add a checksum of 0 for an
        // unknown key. A wrong mode or size shows up here, because both are part of the key.
        ASSERT_TRUE(expected.count(key)) << key << "\n" << out;
        EXPECT_EQ(crc, expected[key]) << key;
        ++seen;
    }
    // Guards against output that ended early, which would leave shots unchecked without any
    // failure.
    EXPECT_EQ(seen, std::size(shots)) << out;
}

// --- Decoder ---

TEST(PngDecoder, ReadsFilesFromAnIndependentEncoder) {
    TempDir dir;
    // PIL writes the four supported kinds at several compression levels (stored, fixed and
    // dynamic blocks, its own filter choice); hand-made files force each filter type on
    // every row. Rejected kinds go to reject_*.png.
    const char* script = R"(
import os, random, struct, sys, zlib
from PIL import Image
d = sys.argv[1]
rnd = random.Random(7)

def picture(w, h, ch):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            for c in range(ch):
                data.append((x * 7 + y * 3 + c * 50) & 255 if x < w // 2 else rnd.getrandbits(8))
    return bytes(data)

for mode, ch in (('L', 1), ('LA', 2), ('RGB', 3), ('RGBA', 4)):
    for level in (0, 1, 9):
        w, h = 37 + level, 23
        data = picture(w, h, ch)
        name = 'pil_%s_%d' % (mode, level)
        Image.frombytes(mode, (w, h), data).save(os.path.join(d, name + '.png'), compress_level=level)
        open(os.path.join(d, name + '.raw'), 'wb').write(data)

def chunk(t, b):
    return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)

def png(w, h, depth, ctype, raw, interlace=0):
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, interlace))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)

def filtered(t, row, prev, bpp):
    out = bytearray()
    for i, v in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][t]
        out.append((v - pred) & 255)
    return bytes(out)

for t in range(5):
    w, h, bpp = 11, 7, 4
    data = picture(w, h, bpp)
    raw, prev = bytearray(), bytes(w * bpp)
    for y in range(h):
        row = data[y * w * bpp:(y + 1) * w * bpp]
        raw += bytes([t]) + filtered(t, row, prev, bpp)
        prev = row
    open(os.path.join(d, 'filter_%d.png' % t), 'wb').write(png(w, h, 8, 6, bytes(raw)))
    open(os.path.join(d, 'filter_%d.raw' % t), 'wb').write(data)

Image.frombytes('I;16', (5, 4), bytes(range(40))).save(os.path.join(d, 'reject_grey16.png'))
Image.frombytes('L', (5, 4), bytes(range(20))).convert('P').save(os.path.join(d, 'reject_palette.png'))
Image.frombytes('L', (16, 4), bytes(range(64))).convert('1').save(os.path.join(d, 'reject_bilevel.png'))
open(os.path.join(d, 'reject_rgba16.png'), 'wb').write(png(2, 2, 16, 6, bytes(2 * (1 + 16))))
open(os.path.join(d, 'reject_interlaced.png'), 'wb').write(png(1, 1, 8, 2, bytes([0, 10, 20, 30]), interlace=1))
)";
    std::string out;
    // Later checks read files the script wrote, so going on after a failure would only add
    // misleading errors.
    ASSERT_EQ(runPython(dir, script, "'" + dir.path() + "'", out), 0)
        << "Python 3 with PIL is needed (scripts/setup.sh installs python3-pil)\n" << out;

    struct Kind {
        const char* mode;
        int channels;
    };
    for (Kind k : {Kind{"L", 1}, Kind{"LA", 2}, Kind{"RGB", 3}, Kind{"RGBA", 4}}) {
        for (int level : {0, 1, 9}) {
            const std::string name = std::string("pil_") + k.mode + "_" + std::to_string(level);
            SCOPED_TRACE(name);
            velko::Image image;
            std::string err;
            ASSERT_TRUE(velko::loadPng((fs::path(dir.path()) / (name + ".png")).string(), image, &err)) << err;
            // The script uses the level for the width as well, so the files are 37, 38 and 46
            // pixels wide. Change both places together.
            EXPECT_EQ(image.width, 37 + level);
            EXPECT_EQ(image.height, 23);
            EXPECT_EQ(image.channels, k.channels);
            EXPECT_EQ(image.pixels, readAll(fs::path(dir.path()) / (name + ".raw")));
        }
    }
    // In these files one filter type is used on every row, the first included, where the row above
    // counts as zeros. Types 2 to 4 are thus tested without a real previous row too.
    for (int t = 0; t < 5; ++t) {
        SCOPED_TRACE("filter " + std::to_string(t));
        velko::Image image;
        std::string err;
        ASSERT_TRUE(velko::loadPng((fs::path(dir.path()) / ("filter_" + std::to_string(t) + ".png")).string(), image, &err))
            << err;
        EXPECT_EQ(image.pixels, readAll(fs::path(dir.path()) / ("filter_" + std::to_string(t) + ".raw")));
    }
    const std::pair<const char*, const char*> rejects[] = {
        {"reject_grey16", "bit depth 16"},   {"reject_rgba16", "bit depth 16"}, {"reject_bilevel", "bit depth 1"},
        {"reject_palette", "palette"},       {"reject_interlaced", "interlaced"}};
    // These files are well formed PNGs of kinds outside the supported subset, so the message must
    // name the feature and not call the file damaged.
    for (const auto& [name, errorHas] : rejects) {
        SCOPED_TRACE(name);
        velko::Image image;
        std::string err;
        const std::string path = (fs::path(dir.path()) / (std::string(name) + ".png")).string();
        EXPECT_FALSE(velko::loadPng(path, image, &err));
        EXPECT_NE(err.find(errorHas), std::string::npos) << err;
        // rfind with position 0 matches only at the start of the message.
        EXPECT_EQ(err.rfind(path, 0), 0u) << "the message starts with the path: " << err;
    }
}

// A valid 4x3 RGB picture as a filtered stream, every row filter None.
Bytes smallRaw(size_t extraRows = 0) {
    // Three rows of 13 bytes, a filter byte and 4 * 3 colour bytes, make the 39 bytes that several
    // messages mention. The colour bytes simply count 0 to 35; extra rows carry on counting.
    Bytes raw;
    for (size_t y = 0; y < 3 + extraRows; ++y) {
        raw.push_back(0);
        for (int i = 0; i < 12; ++i) raw.push_back(uint8_t(y * 12 + i));
    }
    return raw;
}

TEST(PngDecoder, AcceptsTheToleratedVariations) {
    const Bytes raw = smallRaw();
    const Bytes z = velko::deflate(raw.data(), raw.size());
    Bytes pixels;
    // What every accepted variation must decode to. With filter None these are the stream bytes
    // without the filter bytes.
    for (int i = 0; i < 36; ++i) pixels.push_back(uint8_t(i));

    struct Case {
        const char* name;
        Bytes png;
    };
    const Bytes withoutIend = assemble({{"IHDR", ihdr(4, 3, 8, 2)}, {"IDAT", z}});
    Bytes trailing = withoutIend;
    // A chunk needs at least 12 bytes, so 11 cannot be mistaken for a damaged one.
    trailing.insert(trailing.end(), 11, 0xEE);  // fewer than 12 bytes: the walk just stops
    // Eight rows for a header that asks for three; the first 39 bytes are the same as in the
    // normal picture.
    const Bytes longer = smallRaw(5);
    // The split case cuts the zlib stream after 5 bytes and puts an empty IDAT between the parts,
    // so the pieces must be joined before inflating. Its last chunk follows IEND and would not be
    // accepted if it were read as part of the picture's data.
    const Case cases[] = {
        {"no IEND", withoutIend},
        {"trailing bytes", trailing},
        {"split IDAT and ancillary chunks",
         assemble({{"IHDR", ihdr(4, 3, 8, 2)},
                   {"tEXt", bytesOf("Comment\0hi")},
                   {"IDAT", Bytes(z.begin(), z.begin() + 5)},
                   {"IDAT", {}},
                   {"IDAT", Bytes(z.begin() + 5, z.end())},
                   {"IEND", {}},
                   {"junk", bytesOf("after IEND, never read")}})},
        {"later IHDR replaces earlier",
         assemble({{"IHDR", ihdr(99, 99, 8, 6)}, {"IHDR", ihdr(4, 3, 8, 2)}, {"IDAT", z}, {"IEND", {}}})},
        {"longer IHDR", assemble({{"IHDR", [] { Bytes h = ihdr(4, 3, 8, 2); h.push_back(0); return h; }()},
                                  {"IDAT", z},
                                  {"IEND", {}}})},
        {"excess image data", pngFromRaw(4, 3, 2, longer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velko::Image image;
        std::string err;
        EXPECT_TRUE(velko::decodePng(c.png.data(), c.png.size(), image, &err)) << err;
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.height, 3);
        EXPECT_EQ(image.channels, 3);
        EXPECT_EQ(image.pixels, pixels);
    }
}

TEST(PngDecoder, RejectsEverythingOutsideTheSubset) {
    const Bytes raw = smallRaw();
    const Bytes z = velko::deflate(raw.data(), raw.size());
    const Bytes good = pngFromRaw(4, 3, 2, raw);
    struct Case {
        const char* name;
        Bytes png;
        const char* errorHas;
    };
    std::vector<Case> cases;
    // Pairs a header under test with good image data, so the header is the only thing to object
    // to.
    auto withIhdr = [&](Bytes header) { return assemble({{"IHDR", header}, {"IDAT", z}, {"IEND", {}}}); };

    Bytes badSignature = good;
    badSignature[1] = 'Q';
    cases.push_back({"signature", badSignature, "bad signature"});
    cases.push_back({"empty", {}, "bad signature"});
    cases.push_back({"under 20 bytes", Bytes(good.begin(), good.begin() + 19), "too short"});
    // Exactly 20 bytes: the signature and one empty chunk with a valid CRC.
    cases.push_back({"20 bytes, no IHDR", assemble({{"abcd", {}}}), "no IHDR"});

    Bytes headerCrc = good;
    // Signature 8, length and type 8, header data 13: byte 29 is the first of the CRC.
    headerCrc[8 + 8 + 13] ^= 0x01;  // first CRC byte of IHDR
    cases.push_back({"IHDR CRC", headerCrc, "chunk 'IHDR' at byte 8: CRC mismatch"});
    Bytes ancillary = assemble({{"IHDR", ihdr(4, 3, 8, 2)}, {"tEXt", bytesOf("a")}, {"IDAT", z}, {"IEND", {}}});
    // IHDR ends at 33, then come 8 bytes of length and type and one byte of text, which puts the
    // CRC at byte 42.
    ancillary[33 + 8 + 1] ^= 0x80;  // CRC of the tEXt chunk, which is otherwise skipped
    cases.push_back({"ancillary CRC", ancillary, "chunk 'tEXt' at byte 33: CRC mismatch"});
    // Removes the 12 bytes of IEND and the last 8 of IDAT, so the length of IDAT points behind the
    // end.
    cases.push_back({"truncated", Bytes(good.begin(), good.end() - 20), "runs past the end"});
    Bytes hugeLength = good;
    // Sets the top byte of the length, making it at least 0xFF000000. Adding the offset in 32 bits
    // could wrap around and look valid.
    hugeLength[33] = 0xFF;  // IDAT length 0xFF......
    cases.push_back({"huge chunk length", hugeLength, "runs past the end"});

    Bytes shortHeader = ihdr(4, 3, 8, 2);
    // Leaves 12 of the 13 bytes. A longer header is tolerated, a shorter one is not.
    shortHeader.pop_back();
    cases.push_back({"short IHDR", withIhdr(shortHeader), "IHDR chunk too short (12 bytes)"});
    cases.push_back({"16-bit", withIhdr(ihdr(4, 3, 16, 2)), "bit depth 16"});
    cases.push_back({"interlaced", withIhdr(ihdr(4, 3, 8, 2, 1)), "interlaced"});
    cases.push_back({"palette", withIhdr(ihdr(4, 3, 8, 3)), "palette"});
    cases.push_back({"colour type 5", withIhdr(ihdr(4, 3, 8, 5)), "invalid colour type 5"});
    cases.push_back({"width 0", withIhdr(ihdr(0, 3, 8, 2)), "no pixels"});
    cases.push_back({"height 0", withIhdr(ihdr(4, 0, 8, 2)), "no pixels"});
    cases.push_back({"width over limit", withIhdr(ihdr(16385, 3, 8, 2)), "exceeds the 16384x16384 limit"});
    // As a signed 32-bit number this would be -1 and slip under the limit. It must be reported as
    // too large, not as a picture without pixels.
    cases.push_back({"height 2^32 - 1", withIhdr(ihdr(4, 0xFFFFFFFFu, 8, 2)), "exceeds"});
    cases.push_back({"width 2^31", withIhdr(ihdr(0x80000000u, 1, 8, 6)), "exceeds"});
    // Largest allowed header, tiny data: fails on the data, without allocating for the header.
    cases.push_back({"huge header, tiny data", withIhdr(ihdr(16384, 16384, 8, 6)), "image data holds 39 bytes"});
    cases.push_back({"no IDAT", assemble({{"IHDR", ihdr(4, 3, 8, 2)}, {"IEND", {}}}), "no IDAT"});
    // Four rows need 4 * 13 = 52 bytes, but the stream holds 39.
    cases.push_back({"short image data", pngFromRaw(4, 4, 2, raw), "image data holds 39 bytes"});
    Bytes badFilter = raw;
    // Row 2 starts at byte 26 with its filter type. 5 is the first value behind the valid 0 to 4.
    badFilter[2 * 13] = 5;
    cases.push_back({"filter type 5", pngFromRaw(4, 3, 2, badFilter), "row 2: invalid filter type 5"});
    Bytes badAdler = z;
    badAdler.back() ^= 0x01;
    cases.push_back({"Adler-32", assemble({{"IHDR", ihdr(4, 3, 8, 2)}, {"IDAT", badAdler}, {"IEND", {}}}),
                     "image data: Adler-32 mismatch"});
    Bytes notZlib = z;
    // The low four bits become 7 instead of 8. The message must carry the "image data" prefix in
    // front of the reason from inflate.
    notZlib[0] = 0x77;
    cases.push_back({"not zlib", assemble({{"IHDR", ihdr(4, 3, 8, 2)}, {"IDAT", notZlib}, {"IEND", {}}}),
                     "image data: zlib"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velko::Image image;
        std::string err;
        EXPECT_FALSE(velko::decodePng(c.png.data(), c.png.size(), image, &err));
        EXPECT_NE(err.find(c.errorHas), std::string::npos) << err;
        // The error argument may be left out, and the result must be the same without it.
        EXPECT_FALSE(velko::decodePng(c.png.data(), c.png.size(), image)) << "also without an error string";
    }
}

TEST(PngDecoder, DecompressionBombKeepsOnlyWhatTheHeaderNeeds) {
    // 4x3 RGB needs 39 bytes; the stream inflates to 8 MiB. It is accepted (excess ignored),
    // and the Adler-32 over the whole stream still counts.
    Bytes raw = smallRaw();
    // Only zeros are added, so the first 39 bytes are still the complete picture.
    raw.resize(8u << 20, 0);
    const Bytes z = velko::deflate(raw.data(), raw.size());
    // Confirms that the input really is small compared with its 8 MiB: about 32500 matches of 13
    // bits come to some 53000 bytes.
    ASSERT_LT(z.size(), 200000u);
    Bytes png = assemble({{"IHDR", ihdr(4, 3, 8, 2)}, {"IDAT", z}, {"IEND", {}}});
    velko::Image image;
    std::string err;
    EXPECT_TRUE(velko::decodePng(png.data(), png.size(), image, &err)) << err;
    // 4 * 3 pixels of 3 bytes; nothing of the surplus may appear in the result.
    EXPECT_EQ(image.pixels.size(), 36u);

    Bytes bad = z;
    bad.back() ^= 0x01;
    png = assemble({{"IHDR", ihdr(4, 3, 8, 2)}, {"IDAT", bad}, {"IEND", {}}});
    EXPECT_FALSE(velko::decodePng(png.data(), png.size(), image, &err));
    EXPECT_NE(err.find("Adler-32"), std::string::npos) << err;
}

TEST(PngFiles, WriteThenLoadAndReportFailures) {
    TempDir dir;
    const Bytes pixels = testPicture(20, 10, 4, 5);
    const std::string path = (fs::path(dir.path()) / "shot.png").string();
    ASSERT_TRUE(velko::writePng(path, 20, 10, 4, pixels.data(), false));
    // The file must hold exactly what encodePng returns for the same arguments.
    EXPECT_EQ(readAll(path), velko::encodePng(20, 10, 4, pixels.data(), false));
    velko::Image image;
    std::string err;
    ASSERT_TRUE(velko::loadPng(path, image, &err)) << err;
    EXPECT_EQ(image.pixels, pixels);

    // The directory does not exist and writePng must not create it, so the load after it fails on
    // opening the file.
    const std::string missing = (fs::path(dir.path()) / "nowhere" / "shot.png").string();
    EXPECT_FALSE(velko::writePng(missing, 20, 10, 4, pixels.data(), false));
    EXPECT_FALSE(velko::loadPng(missing, image, &err));
    EXPECT_EQ(err, missing + ": cannot open the file");

    const std::string empty = (fs::path(dir.path()) / "empty.png").string();
    // This file can be opened but has no content, so it must be reported as not being a PNG,
    // unlike the missing one.
    writeAll(empty, {});
    EXPECT_FALSE(velko::loadPng(empty, image, &err));
    EXPECT_EQ(err, empty + ": not a PNG file (bad signature)");
}

}  // namespace
