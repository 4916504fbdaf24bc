#include "judge/looks_random.hpp"

#include <cstring>
#include <string_view>

#include "base/wipe.hpp"

namespace judge {

namespace {

using namespace std::string_view_literals;

// Formats whose bytes after the signature can be as even as random ones
// (compressed, encrypted, or media whose body is mostly such data), and some
// others this system holds by the thousand. Each byte of a signature lies
// between its byte of `low` and that of `high` (a fixed byte where `high` is
// empty or both agree), so a header field can take the values its format
// allows. Random bytes match one by chance in the product over its bytes of
// (high - low + 1) / 256: every entry lets that share of wrong pass phrases
// through unwarned, so each keeps enough fixed bits and the sum stays in its
// share of the budget (static_asserts below). Left out: MP3 and AAC frames
// without ID3 (their frame headers, every few hundred bytes, show in the
// counts), BMP (pixels are far from even), OpenPGP literal data (its body is
// the plain data itself, which the counts judge), and formats rare here.
struct Signature {
    std::size_t offset;
    std::string_view low;
    std::string_view high = {};  // empty: the same as low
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
    // lzma alone with any valid properties (lc, lp, pb: below 225), a
    // dictionary of whole 64 KiB, and the size unknown or below 2^40 bytes.
    {0, "\x00\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv,
        "\xE0\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv},
    {0, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv,
        "\xE0\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00\x00"sv},
    {0, "\x89LZO"sv},                        // lzop
    {0, "LRZI\x00"sv},                       // lrzip, major version 0
    {0, "\x1F\x9D"sv},                       // compress
    {0, "\x78\x01"sv},                       // zlib, the four levels
    {0, "\x78\x5E"sv},
    {0, "\x78\x9C"sv},
    {0, "\x78\xDA"sv},
    {0, "7kSt\xA0\x31\x83\xD3\x8C\xB2\x28\xB0\xD3"sv},  // zpaq archive (its locator tag)
    {0, "zPQ\x01\x01"sv, "zPQ\x02\x01"sv},   // zpaq stream, levels 1 and 2
    {0, "MSCF"sv},                           // cab
    {0, "!<arch>\n"sv},                      // ar, deb
    {0, "\xED\xAB\xEE\xDB"sv},               // rpm
    {0, "hsqs"sv},                           // squashfs, little-endian
    {0, "sqsh"sv},                           // squashfs, big-endian
    {257, "ustar"sv},                        // tar (POSIX and GNU)
    {0, "xar!\x00\x1C"sv},                   // xar, its 28-byte header
    {0, "PACK\x00\x00\x00\x02"sv, "PACK\x00\x00\x00\x03"sv},      // git pack, versions 2 and 3
    {0, "\xFFtOc\x00\x00\x00\x02"sv, "\xFFtOc\x00\x00\x00\x03"sv},  // git pack index
    {0, "# v2 git bundle\n"sv, "# v3 git bundle\n"sv},            // git bundle
    {0, "\xFF\xD8\xFF"sv},                   // JPEG
    {0, "\x89PNG\r\n\x1A\n"sv},              // PNG
    {0, "GIF8"sv},                           // GIF 87a and 89a
    {0, "II*\x00"sv},                        // TIFF, little-endian
    {0, "MM\x00*"sv},                        // TIFF, big-endian
    {0, "\x00\x00\x01\x00"sv},               // ICO
    {0, "\x00\x00\x02\x00"sv},               // CUR
    {0, "\xFF\x4F\xFF\x51"sv},               // JPEG 2000 codestream (SOC, then SIZ)
    {0, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv}, // JPEG 2000, JP2 box
    {0, "\xFF\x0A"sv},                       // JPEG XL codestream
    {0, "\x00\x00\x00\x0CJXL \r\n\x87\n"sv}, // JPEG XL container
    {0, "AT&TFORM"sv},                       // DjVu
    {0, "8BPS\x00\x01"sv, "8BPS\x00\x02"sv},  // Photoshop, PSD and PSB
    {0, "RIFF"sv},                           // RIFF: WAV, AVI, WebP
    {4, "ftyp"sv},                           // ISO media: MP4, MOV, HEIC, AVIF, 3GP
    {0, "\x1A\x45\xDF\xA3"sv},               // Matroska, WebM
    {0, "OggS"sv},                           // Ogg
    {0, "fLaC"sv},                           // FLAC
    {0, "ID3"sv},                            // MP3 with an ID3 tag
    {0, "wvpk"sv},                           // WavPack
    {0, "caff\x00\x01"sv},                   // Core Audio, version 1
    // H.264 and H.265 in Annex B: a start code of four or three bytes, then
    // a unit header whose forbidden bit is clear.
    {0, "\x00\x00\x00\x01\x00"sv, "\x00\x00\x00\x01\x7F"sv},
    {0, "\x00\x00\x01\x01"sv, "\x00\x00\x01\x7F"sv},
    {0, "DKIF\x00\x00\x20\x00"sv},           // IVF: version 0, 32-byte header
    {0, "FLV\x01\x00\x00\x00\x00\x09"sv, "FLV\x01\x05\x00\x00\x00\x09"sv},  // FLV 1
    {0, "%PDF-"sv},                          // PDF
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv},  // OLE2: old Office files, msi
    {0, "SQLite format 3\x00"sv},            // SQLite
    {0, "\x00\x01\x00\x00\x00"sv},           // TrueType
    {0, "OTTO"sv},                           // OpenType with CFF outlines
    {0, "true"sv},                           // TrueType, Mac
    {0, "ttcf"sv},                           // font collection
    {0, "wOFF"sv},                           // WOFF
    {0, "wOF2"sv},                           // WOFF2
    {0, "%!PS-AdobeFont"sv},                 // Type 1 font, its body encrypted
    {0, "%!FontType1"sv},
    {0, "\x80\x01\x00\x00\x00\x00%!"sv, "\x80\x01\xFF\xFF\x00\x00%!"sv},  // the same, PFB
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
    {0, "\x03\xD9\xA2\x9A\x65\xFB\x4B\xB5"sv},  // KeePass 1
    {0, "\x03\xD9\xA2\x9A\x66\xFB\x4B\xB5"sv, "\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5"sv},  // KeePass 2

    // OpenPGP: the first packet of a message or a key. Its header byte
    // holds the packet type, in the old form (10TTTTLL, LL: one, two or four
    // length bytes, or none) or the new (11TTTTTT, then a length of one byte
    // below 192 or two from 192); the length must fit what the packet holds,
    // and the fields that follow must hold known values: the version, then
    // the algorithms (public key 1-28, cipher 1-13, hash 1-14), the
    // signature type (0-0x50), the key derivation (0-4).
    // Session key for a public key (gpg -e, pass): version 3, key ID, algorithm.
    {0, "\x84\x0C\x03\x00\x00\x00\x00\x00\x00\x00\x00\x01"sv,
        "\x84\xFF\x03\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\x85\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x01"sv,
        "\x85\x0F\xFF\x03\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\xC1\x0C\x03\x00\x00\x00\x00\x00\x00\x00\x00\x01"sv,
        "\xC1\xBF\x03\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\xC1\xC0\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x01"sv,
        "\xC1\xCF\xFF\x03\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x1C"sv},
    // Session key for a pass phrase (gpg -c): version 4 (cipher, key
    // derivation), 5 (cipher, AEAD mode 1-3) or 6 (a count, then the same).
    {0, "\x8C\x04\x04\x01\x00"sv, "\x8C\xFF\x04\x0D\x04"sv},
    {0, "\xC3\x04\x04\x01\x00"sv, "\xC3\xBF\x04\x0D\x04"sv},
    {0, "\x8C\x0C\x05\x01\x01"sv, "\x8C\xFF\x05\x0D\x03"sv},
    {0, "\xC3\x0C\x05\x01\x01"sv, "\xC3\xBF\x05\x0D\x03"sv},
    {0, "\xC3\x0C\x06\x03\x01\x01"sv, "\xC3\xBF\x06\xFF\x0D\x03"sv},
    // Signature (detached): version 4 to 6, type, public key and hash algorithms.
    {0, "\x88\x0C\x04\x00\x01\x01"sv, "\x88\xFF\x06\x50\x1C\x0E"sv},
    {0, "\x89\x00\x00\x04\x00\x01\x01"sv, "\x89\x0F\xFF\x06\x50\x1C\x0E"sv},
    {0, "\xC2\x0C\x04\x00\x01\x01"sv, "\xC2\xBF\x06\x50\x1C\x0E"sv},
    {0, "\xC2\xC0\x00\x04\x00\x01\x01"sv, "\xC2\xCF\xFF\x06\x50\x1C\x0E"sv},
    // One-pass signature (gpg -s without compression): version 3 (13 bytes
    // long) or 6; type, hash and public key algorithms.
    {0, "\x90\x0D\x03\x00\x01\x01"sv, "\x90\x0D\x03\x50\x0E\x1C"sv},
    {0, "\xC4\x0D\x03\x00\x01\x01"sv, "\xC4\x0D\x03\x50\x0E\x1C"sv},
    {0, "\xC4\x20\x06\x00\x01\x01"sv, "\xC4\xBF\x06\x50\x0E\x1C"sv},
    // Secret and public keys: version 4 (and 5 in the old form, 4 to 6 in
    // the new), creation time, algorithm.
    {0, "\x94\x0C\x04\x00\x00\x00\x00\x01"sv, "\x94\xFF\x05\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\x95\x00\x00\x04\x00\x00\x00\x00\x01"sv, "\x95\x1F\xFF\x05\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\x98\x0C\x04\x00\x00\x00\x00\x01"sv, "\x98\xFF\x05\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\x99\x00\x00\x04\x00\x00\x00\x00\x01"sv, "\x99\x1F\xFF\x05\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\xC5\x0C\x04\x00\x00\x00\x00\x01"sv, "\xC5\xBF\x06\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\xC5\xC0\x00\x04\x00\x00\x00\x00\x01"sv, "\xC5\xDF\xFF\x06\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\xC6\x0C\x04\x00\x00\x00\x00\x01"sv, "\xC6\xBF\x06\xFF\xFF\xFF\xFF\x1C"sv},
    {0, "\xC6\xC0\x00\x04\x00\x00\x00\x00\x01"sv, "\xC6\xDF\xFF\x06\xFF\xFF\xFF\xFF\x1C"sv},
    // Compressed data (gpg -s, gpg --store): to the end of the input in the
    // old form, of a partial or a two-byte length in the new; ZIP (raw
    // deflate), ZLIB (its header follows) or BZip2 ("BZh" follows).
    {0, "\xA3\x01"sv},
    {0, "\xA3\x02\x78"sv},
    {0, "\xA3\x03" "BZh"sv},
    {0, "\xC8\xE0\x01"sv, "\xC8\xFE\x02"sv},
    {0, "\xC8\xC0\x00\x01"sv, "\xC8\xDF\xFF\x02"sv},
    {0, "\xA8\x03PGP"sv},                    // marker, either form
    {0, "\xCA\x03PGP"sv},

    // DER (keys, certificates, PKCS#7, PKCS#12): a SEQUENCE whose length is
    // in its shortest form (one byte below 128, else its byte count, then no
    // leading zero), holding a SEQUENCE (a certificate's body, an encrypted
    // key's algorithm), an object identifier (PKCS#7 content) or a small
    // version INTEGER first (keys, PKCS#12).
    {0, "\x30\x81\x80\x30"sv, "\x30\x81\xFF\x30"sv},
    {0, "\x30\x82\x01\x00\x30"sv, "\x30\x82\xFF\xFF\x30"sv},
    {0, "\x30\x83\x01\x00\x00\x30"sv, "\x30\x83\xFF\xFF\xFF\x30"sv},
    {0, "\x30\x81\x80\x06"sv, "\x30\x81\xFF\x06"sv},
    {0, "\x30\x82\x01\x00\x06"sv, "\x30\x82\xFF\xFF\x06"sv},
    {0, "\x30\x80\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07"sv},  // PKCS#7, indefinite length
    {0, "\x30\x03\x02\x01\x00"sv, "\x30\x7F\x02\x01\x03"sv},
    {0, "\x30\x81\x80\x02\x01\x00"sv, "\x30\x81\xFF\x02\x01\x03"sv},
    {0, "\x30\x82\x01\x00\x02\x01\x00"sv, "\x30\x82\xFF\xFF\x02\x01\x03"sv},
};

constexpr std::string_view high_of(const Signature& s) { return s.high.empty() ? s.low : s.high; }

constexpr unsigned byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

// Chances in units of 2^-48, each rounded up, so the sum is never below
// the true share of random inputs that begin with some signature.
constexpr std::uint64_t CHANCE_ONE = 1ull << 48;

constexpr std::uint64_t chance_of(const Signature& s) {
    std::uint64_t chance = CHANCE_ONE;
    const std::string_view high = high_of(s);
    for (std::size_t i = 0; i < s.low.size(); ++i) {
        chance = (chance * (byte_at(high, i) - byte_at(s.low, i) + 1) + 255) / 256;
    }
    return chance;
}

constexpr std::uint64_t signature_chance() {
    std::uint64_t sum = 0;
    for (const Signature& s : SIGNATURES) sum += chance_of(s);
    return sum;
}

constexpr bool signatures_fit() {
    for (const Signature& s : SIGNATURES) {
        const std::string_view high = high_of(s);
        if (s.low.size() < 2 || high.size() != s.low.size() ||
            s.offset + s.low.size() > JUDGE_HEAD_BYTES) {
            return false;
        }
        for (std::size_t i = 0; i < s.low.size(); ++i) {
            if (byte_at(s.low, i) > byte_at(high, i)) return false;
        }
    }
    return true;
}

// The miss budget: a wrong pass phrase goes unwarned at most once in 2000
// decryptions. The three bounds of the uniformity test each turn away 5 in
// 100000 uniform inputs (below); the signatures have the rest.
constexpr std::uint64_t MISS_BUDGET = CHANCE_ONE / 2000;
constexpr std::uint64_t BOUNDS_SHARE = CHANCE_ONE / 100000 * 15;

static_assert(signatures_fit(),
              "a signature of one byte, one past the bytes kept, or a high end below its low");
static_assert(signature_chance() <= MISS_BUDGET - BOUNDS_SHARE,
              "the signatures and the bounds let more than 1 in 2000 wrong pass phrases through");

// The signatures a hint may rest on. Each of a hint's tries could pass by
// chance: all the tries of one run together, with the share of uniform
// bytes beyond the clear bounds (allowed 1 in 10^8 at any size, far above
// what `quelm_judge_limits clear` finds), must name a slip by
// chance at most once in 100000 decryptions under a key that is no slip,
// far more seldom than the judgement misses. So the fewer the tries, the
// looser the signatures they may rest on: for each count of tries, the
// signatures that random bytes begin with at most once in 2^k, the least
// k that keeps the budget.
constexpr std::uint64_t CLEAR_BOUNDS_SHARE = CHANCE_ONE / 100000000;
constexpr std::uint64_t HINT_BUDGET = CHANCE_ONE / 100000;

constexpr std::size_t SIGNATURE_COUNT = sizeof SIGNATURES / sizeof SIGNATURES[0];

struct Chances {
    std::uint64_t of[SIGNATURE_COUNT];
};

constexpr Chances chances_of_signatures() {
    Chances c{};
    for (std::size_t i = 0; i < SIGNATURE_COUNT; ++i) c.of[i] = chance_of(SIGNATURES[i]);
    return c;
}

constexpr Chances CHANCES = chances_of_signatures();

constexpr std::uint64_t chance_up_to(std::uint64_t loosest) {
    std::uint64_t sum = 0;
    for (std::uint64_t chance : CHANCES.of) {
        if (chance <= loosest) sum += chance;
    }
    return sum;
}

constexpr std::uint64_t loosest_for(std::size_t tries) {
    for (unsigned k = 16; k < 48; ++k) {
        const std::uint64_t loosest = CHANCE_ONE >> k;
        if (tries * (chance_up_to(loosest) + CLEAR_BOUNDS_SHARE) <= HINT_BUDGET) return loosest;
    }
    return 0;
}

struct Loosest {
    std::uint64_t by_tries[HINT_TRIES_MAX + 1];
};

constexpr Loosest loosest_by_tries() {
    Loosest l{};
    for (std::size_t tries = 1; tries <= HINT_TRIES_MAX; ++tries) {
        l.by_tries[tries] = loosest_for(tries);
    }
    return l;
}

constexpr Loosest LOOSEST = loosest_by_tries();

// Compressed and media formats of three fixed bytes (gzip, bzip2, JPEG)
// count however many keys are tried.
static_assert(LOOSEST.by_tries[HINT_TRIES_MAX] >= CHANCE_ONE >> 24,
              "the signatures of three bytes no longer fit a hint's budget");

// Whether the first bytes begin with a signature whose chance is at most
// `loosest` (CHANCE_ONE: any).
bool begins_with_signature(const RandomJudge& judge, std::uint64_t loosest) {
    for (std::size_t k = 0; k < SIGNATURE_COUNT; ++k) {
        const Signature& s = SIGNATURES[k];
        if (s.offset + s.low.size() > judge.judged) continue;
        if (CHANCES.of[k] > loosest) continue;
        const std::string_view high = high_of(s);
        std::size_t i = 0;
        while (i < s.low.size() && judge.head[s.offset + i] >= byte_at(s.low, i) &&
               judge.head[s.offset + i] <= byte_at(high, i)) {
            ++i;
        }
        if (i == s.low.size()) return true;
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
// 10000; the signatures add their share, held by the budget above). For sizes up to 1280 bytes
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

// 1000 times the chi-square values over the 256 byte values and the 16
// values of the high four bits, each times n, so no division is made.
struct Spread {
    std::uint64_t x_256, x_16;  // 1000 * n * X
    std::uint64_t n;
};

Spread spread_of(const std::uint32_t counts[256], std::size_t judged) {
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
    return {1000 * (256 * squares_256 - n * n), 1000 * (16 * squares_16 - n * n), n};
}

bool counts_look_uniform(const std::uint32_t counts[256], std::size_t judged) {
    const Spread s = spread_of(counts, judged);
    const JudgeLimits limits = judge_limits(judged);
    return s.x_256 >= s.n * limits.low_256 && s.x_256 <= s.n * limits.high_256 &&
           s.x_16 <= s.n * limits.high_16;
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
    return judge.judged >= JUDGE_MIN_BYTES && !begins_with_signature(judge, CHANCE_ONE) &&
           counts_look_uniform(judge.counts, judge.judged);
}

bool judge_clearly_not_random(const RandomJudge& judge, std::size_t tries) {
    if (judge.judged < JUDGE_MIN_BYTES || tries == 0) return false;
    if (tries > HINT_TRIES_MAX) tries = HINT_TRIES_MAX;
    if (begins_with_signature(judge, LOOSEST.by_tries[tries])) return true;
    const Spread s = spread_of(judge.counts, judge.judged);
    return s.x_256 > s.n * CLEAR_HIGH_256 || s.x_16 > s.n * CLEAR_HIGH_16;
}

bool looks_random(const std::uint8_t* data, std::size_t length) {
    RandomJudge judge;
    judge_start(judge);
    judge_add(judge, data, length);
    const bool random = judge_looks_random(judge);
    base::secure_wipe(&judge, sizeof judge);
    return random;
}

}  // namespace judge
