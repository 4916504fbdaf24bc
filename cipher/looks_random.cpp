#include "cipher/looks_random.hpp"

#include <cstring>
#include <string_view>

#include "base/wipe.hpp"

namespace cipher {

namespace {

using namespace std::string_view_literals;

// Formats whose bytes after the signature can be as even as random ones
// (compressed, encrypted, or media whose body is mostly such data), and some
// others this system holds by the thousand. Random bytes begin with a
// signature of n bytes by chance once in 2^(8n): every entry lets that share
// of wrong pass phrases through unwarned, so none is shorter than 2 bytes and
// the sum is held below 1 in 2000 (static_assert below). Left out: MP3 and
// AAC frames without ID3 (their frame headers, every few hundred bytes, show
// in the counts), BMP (pixels are far from even), and formats rare here.
struct Signature {
    std::size_t offset;
    std::string_view bytes;
};

constexpr Signature SIGNATURES[] = {
    {0, "\x1F\x8B\x08"sv},                   // gzip, deflate
    {0, "PK\x03\x04"sv},                     // zip and its kin (jar, docx, odt, epub, apk)
    {0, "PK\x05\x06"sv},                     // zip, empty
    {0, "PK\x07\x08"sv},                     // zip, spanned
    {0, "PK00"sv},                           // zip, spanned in one piece
    {0, "\xFD" "7zXZ\x00"sv},                // xz
    {0, "\x28\xB5\x2F\xFD"sv},               // zstd
    {0, "BZh"sv},                            // bzip2
    {0, "7z\xBC\xAF\x27\x1C"sv},             // 7z
    {0, "Rar!\x1A\x07"sv},                   // rar 4 (then 0) and 5 (then 1 0)
    {0, "\x04\x22\x4D\x18"sv},               // lz4 frame
    {0, "\x02\x21\x4C\x18"sv},               // lz4, legacy
    {0, "LZIP"sv},                           // lzip
    {0, "\x5D\x00\x00"sv},                   // lzma alone (its usual properties)
    {0, "\x89LZO"sv},                        // lzop
    {0, "\x1F\x9D"sv},                       // compress
    {0, "\x78\x01"sv},                       // zlib, the four levels
    {0, "\x78\x5E"sv},
    {0, "\x78\x9C"sv},
    {0, "\x78\xDA"sv},
    {0, "MSCF"sv},                           // cab
    {0, "!<arch>\n"sv},                      // ar, deb
    {0, "\xED\xAB\xEE\xDB"sv},               // rpm
    {0, "hsqs"sv},                           // squashfs, little-endian
    {0, "sqsh"sv},                           // squashfs, big-endian
    {257, "ustar"sv},                        // tar (POSIX and GNU)
    {0, "\xFF\xD8\xFF"sv},                   // JPEG
    {0, "\x89PNG\r\n\x1A\n"sv},              // PNG
    {0, "GIF8"sv},                           // GIF 87a and 89a
    {0, "II*\x00"sv},                        // TIFF, little-endian
    {0, "MM\x00*"sv},                        // TIFF, big-endian
    {0, "\x00\x00\x01\x00"sv},               // ICO
    {0, "\x00\x00\x02\x00"sv},               // CUR
    {0, "RIFF"sv},                           // RIFF: WAV, AVI, WebP
    {4, "ftyp"sv},                           // ISO media: MP4, MOV, HEIC, AVIF, 3GP
    {0, "\x1A\x45\xDF\xA3"sv},               // Matroska, WebM
    {0, "OggS"sv},                           // Ogg
    {0, "fLaC"sv},                           // FLAC
    {0, "ID3"sv},                            // MP3 with an ID3 tag
    {0, "%PDF-"sv},                          // PDF
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv},  // OLE2: old Office files, msi
    {0, "SQLite format 3\x00"sv},            // SQLite
    {0, "\x00\x01\x00\x00\x00"sv},           // TrueType
    {0, "OTTO"sv},                           // OpenType with CFF outlines
    {0, "true"sv},                           // TrueType, Mac
    {0, "ttcf"sv},                           // font collection
    {0, "wOFF"sv},                           // WOFF
    {0, "wOF2"sv},                           // WOFF2
    {0, "\xDE\x12\x04\x95"sv},               // gettext .mo, little-endian
    {0, "\x95\x04\x12\xDE"sv},               // gettext .mo, big-endian
    {0, "\x7F" "ELF"sv},                     // ELF
    {0, "MZ"sv},                             // PE, DOS executables
    {0, "\xCA\xFE\xBA\xBE"sv},               // Java class, Mach-O universal
    {0, "\xFE\xED\xFA\xCE"sv},               // Mach-O, 32 and 64 bits, both orders
    {0, "\xFE\xED\xFA\xCF"sv},
    {0, "\xCE\xFA\xED\xFE"sv},
    {0, "\xCF\xFA\xED\xFE"sv},
    {0, "#!"sv},                             // scripts, self-extracting archives among them
    {0, "Salted__"sv},                       // openssl enc
    {0, "age-encryption.org/"sv},            // age
};

// The share of random inputs let through, in units of 2^-32.
constexpr unsigned long long signature_chance() {
    unsigned long long sum = 0;
    for (const Signature& s : SIGNATURES) {
        sum += s.bytes.size() >= 4 ? 1 : 1ull << (8 * (4 - s.bytes.size()));
    }
    return sum;
}

constexpr bool signatures_fit() {
    for (const Signature& s : SIGNATURES) {
        if (s.bytes.size() < 2 || s.offset + s.bytes.size() > JUDGE_HEAD_BYTES) return false;
    }
    return true;
}

static_assert(signatures_fit(), "a signature of one byte, or one past the bytes kept");
static_assert(signature_chance() < (1ull << 32) / 2000,
              "the signatures let more than 1 in 2000 wrong pass phrases through");

bool begins_with_signature(const RandomJudge& judge) {
    for (const Signature& s : SIGNATURES) {
        if (s.offset + s.bytes.size() > judge.judged) continue;
        std::size_t i = 0;
        while (i < s.bytes.size() &&
               judge.head[s.offset + i] == static_cast<std::uint8_t>(s.bytes[i])) {
            ++i;
        }
        if (i == s.bytes.size()) return true;
    }
    return false;
}

// The uniformity test. For n bytes with counts c[v], the chi-square value
// over the 256 byte values is X = (256 * sum c[v]^2 - n^2) / n, and over
// the 16 values of the high four bits the same with 16 and their counts.
// All of it is kept in integers, compared as 1000 * n * X against
// n * limit, so every machine gives the same answer.
//
// Uniform bytes give X near 255 over the 256 values. Text, code, tables and
// media give far more, even in 64 bytes; the high four bits catch what uses
// a part of the byte values evenly (ASCII, hex, base64, UTF-8), which 256
// counts of a few bytes cannot. Far less than 255 is not random either: a
// count that runs through every byte value. Each bound turns away about 5
// in 100000 uniform inputs of any size (the three together at most 1.5 in
// 10000, and the signatures 1 in 9300 more). For sizes up to 1280 bytes
// (640 for the high bits), where the chi-square law is not yet the true
// one, the bounds come from the exact distribution of uniform bytes, the
// loosest of the sizes from the row before to the row after (at these sizes
// the sums move in steps); above, from ten million random trials of the
// row's size. Between rows the bounds go in a straight line. Made, and
// checked at every size, by bench/judge_limits.cpp.
struct LimitsRow {
    std::uint32_t size;
    JudgeLimits limits;
};

constexpr LimitsRow LIMITS[] = {
    {64, {188000, 380047, 48821}},
    {72, {186736, 380047, 48821}},
    {80, {185337, 376000, 48644}},
    {88, {183787, 374400, 48400}},
    {96, {182495, 373176, 48174}},
    {112, {181409, 371040, 48000}},
    {128, {181027, 369549, 47787}},
    {144, {180277, 367321, 47572}},
    {160, {179659, 365414, 47460}},
    {192, {178917, 364067, 47356}},
    {224, {178585, 362667, 47167}},
    {256, {178041, 361143, 47009}},
    {320, {177779, 360000, 46924}},
    {384, {177549, 358547, 46784}},
    {448, {177437, 357568, 46677}},
    {512, {177257, 356855, 46607}},
    {640, {177061, 356187, 46564}},
    {768, {176959, 355510, 46459}},
    {896, {176904, 355034, 46465}},
    {1024, {176798, 354634, 46219}},
    {1280, {176798, 354389, 46500}},
    {1536, {177000, 353667, 46334}},
    {2048, {177000, 353500, 46407}},
    {3072, {176666, 353167, 46094}},
    {4096, {176500, 352750, 46180}},
    {6144, {176583, 352834, 46183}},
    {8192, {176437, 352688, 46137}},
    {16384, {176375, 352657, 46502}},
    {32768, {176468, 352391, 46145}},
    {65536, {176406, 353204, 46139}},
};

static_assert(LIMITS[0].size == JUDGE_MIN_BYTES);
static_assert(LIMITS[sizeof LIMITS / sizeof LIMITS[0] - 1].size == JUDGE_SPAN);

std::uint32_t between(std::uint32_t low_value, std::uint32_t high_value, std::uint32_t low_size,
                      std::uint32_t high_size, std::size_t size) {
    const long long step = static_cast<long long>(high_value) - low_value;
    const long long along = static_cast<long long>(size - low_size);
    return static_cast<std::uint32_t>(low_value + step * along / (high_size - low_size));
}

bool counts_look_uniform(const std::uint32_t counts[256], std::size_t judged) {
    std::uint64_t squares_256 = 0, squares_16 = 0;
    for (unsigned high = 0; high < 16; ++high) {
        std::uint64_t group = 0;
        for (unsigned low = 0; low < 16; ++low) {
            const std::uint64_t c = counts[high * 16 + low];
            squares_256 += c * c;
            group += c;
        }
        squares_16 += group * group;
    }
    const std::uint64_t n = judged;
    // Never below zero: a sum of squares is at least its share of n^2.
    const std::uint64_t x_256 = 256 * squares_256 - n * n;
    const std::uint64_t x_16 = 16 * squares_16 - n * n;
    const JudgeLimits limits = judge_limits(judged);
    return 1000 * x_256 >= n * limits.low_256 && 1000 * x_256 <= n * limits.high_256 &&
           1000 * x_16 <= n * limits.high_16;
}

}  // namespace

JudgeLimits judge_limits(std::size_t judged) {
    constexpr std::size_t rows = sizeof LIMITS / sizeof LIMITS[0];
    if (judged <= LIMITS[0].size) return LIMITS[0].limits;
    for (std::size_t i = 1; i < rows; ++i) {
        if (judged < LIMITS[i].size) {
            const LimitsRow& a = LIMITS[i - 1];
            const LimitsRow& b = LIMITS[i];
            return {between(a.limits.low_256, b.limits.low_256, a.size, b.size, judged),
                    between(a.limits.high_256, b.limits.high_256, a.size, b.size, judged),
                    between(a.limits.high_16, b.limits.high_16, a.size, b.size, judged)};
        }
    }
    return LIMITS[rows - 1].limits;
}

void judge_start(RandomJudge& judge) { std::memset(&judge, 0, sizeof judge); }

void judge_add(RandomJudge& judge, const std::uint8_t* data, std::size_t length) {
    const std::size_t room = JUDGE_SPAN - judge.judged;
    if (length > room) length = room;
    if (length == 0) return;
    if (judge.judged < JUDGE_HEAD_BYTES) {
        const std::size_t want = JUDGE_HEAD_BYTES - judge.judged;
        std::memcpy(judge.head + judge.judged, data, length < want ? length : want);
    }
    for (std::size_t i = 0; i < length; ++i) ++judge.counts[data[i]];
    judge.judged += length;
}

bool judge_looks_random(const RandomJudge& judge) {
    return judge.judged >= JUDGE_MIN_BYTES && !begins_with_signature(judge) &&
           counts_look_uniform(judge.counts, judge.judged);
}

bool looks_random(const std::uint8_t* data, std::size_t length) {
    RandomJudge judge;
    judge_start(judge);
    judge_add(judge, data, length);
    const bool random = judge_looks_random(judge);
    base::secure_wipe(&judge, sizeof judge);
    return random;
}

}  // namespace cipher
