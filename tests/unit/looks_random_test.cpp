// The judge that tells decrypted bytes which look like random bytes (a wrong
// pass phrase) from files: random and wrongly decrypted data pass, known
// file signatures and uneven byte counts do not, and the answer is the same
// however the output is cut into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "judge/looks_random.hpp"
#include "support/encrypt.hpp"
#include "support/random_bytes.hpp"

namespace {

using judge::JUDGE_MIN_BYTES;
using judge::JUDGE_SPAN;
using testing_support::pseudo_random_bytes;

// Passes the string's own length, so zero bytes inside it are judged like others. The call inside
// must stay qualified with `judge::`: an unqualified name would find this one-parameter wrapper
// and not the function that takes a pointer and a length.
bool looks_random(const std::string& bytes) {
    return judge::looks_random(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Text of any length from common words, with the punctuation and line
// ends of prose.
std::string prose(std::size_t length, unsigned seed) {
    // The words begin with a small ASCII letter and none is empty; the step below that makes a
    // capital of `word[0]` relies on both.
    static const char* const words[] = {
        "the", "of", "and", "a", "to", "in", "is", "you", "that", "it", "he", "was", "for", "on",
        "are", "as", "with", "his", "they", "at", "be", "this", "have", "from", "or", "one", "had",
        "by", "word", "but", "not", "what", "all", "were", "we", "when", "your", "can", "said",
        "there", "use", "an", "each", "which", "she", "do", "how", "their", "if", "will", "up",
        "other", "about", "out", "many", "then", "them", "these", "so", "some", "her", "would",
        "make", "like", "him", "into", "time", "has", "look", "two", "more", "write", "go", "see",
        "number", "no", "way", "could", "people", "my", "than", "first", "water", "been", "call",
        "who", "oil", "its", "now", "find", "long", "down", "day", "did", "get", "come", "made",
        "may", "part", "encryption", "decrypted", "file", "pass", "phrase", "random", "bytes"};
    // The standard fixes the sequence `std::mt19937` gives for a seed, and the code takes
    // remainders of its raw values rather than using a library distribution, whose results may
    // differ between libraries. The same length and seed thus give the same text everywhere.
    std::mt19937 generator(seed);
    std::string text;
    std::size_t in_line = 0;
    while (text.size() < length) {
        std::string word = words[generator() % (sizeof words / sizeof words[0])];
        // About one word in twelve gets a capital, by moving its first letter from the small to
        // the capital range: 't' is 116, and 116 - 97 + 65 = 84 is 'T'.
        if (generator() % 12 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        // Counts the word and the blank or line end after it; a full stop or comma is not counted.
        in_line += word.size() + 1;
        // One draw decides both marks, so a word gets at most one: 0 gives a full stop, 1 a comma,
        // and 2 to 15 none.
        const unsigned mark = generator() % 16;
        if (mark == 0) text += '.';
        if (mark == 1) text += ',';
        // The line end takes the place of the blank. A line that stands at 70 still takes one more
        // word, so with "encryption" the count may reach 70 + 11 = 81 before the break.
        if (in_line > 70) {
            text += '\n';
            in_line = 0;
        } else {
            text += ' ';
        }
    }
    // The loop stops only after a whole word and its separator, so the text is usually too long
    // here. The cut gives the exact length and may fall inside a word; a length of 0 gives an
    // empty string.
    text.resize(length);
    return text;
}

// Sample data, never compiled as part of the test. The raw string lets the quotes of the C source
// stand without escapes, and its line breaks become bytes of the sample.
const std::string CODE = R"(// Copies one file into another, a buffer at a time.
#include <stdio.h>

int copy_file(const char* from, const char* to) {
    FILE* in = fopen(from, "rb");
    if (in == NULL) return 13;
    FILE* out = fopen(to, "wbx");
    if (out == NULL) {
        fclose(in);
        return 14;
    }
    char buffer[16384];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        if (fwrite(buffer, 1, n, out) != n) {
            fclose(in);
            fclose(out);
            return 15;
        }
    }
    fclose(in);
    return fclose(out) == 0 ? 0 : 15;
}
)";

// Copies `piece` until there is enough and cuts the last copy: the 16 characters of `HEX` to a
// length of 64 give four whole copies. `piece` must not be empty unless `length` is 0, as the loop
// would otherwise never end.
std::string repeated_to(const std::string& piece, std::size_t length) {
    std::string out;
    while (out.size() < length) out += piece;
    out.resize(length);
    return out;
}

// Draws each byte on its own from `alphabet`, which must not be empty because its size is the
// divisor of the remainder. Sizes of 16, 64 and 128 divide the generator's 2^32 values evenly, so
// those characters are equally likely; with the 95 printable ones the difference is negligible.
std::string mapped_random(std::size_t length, unsigned seed, const std::string& alphabet) {
    std::mt19937 generator(seed);
    std::string out(length, '\0');
    for (auto& c : out) c = alphabet[generator() % alphabet.size()];
    return out;
}

// The 64 digits without the padding sign '='. The order matters where the string is repeated as it
// stands, as in the 64-byte case of the clear judgement, which holds each digit once.
const std::string BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::string HEX = "0123456789abcdef";

// The 95 characters from 0x20 to 0x7E. A `char` can count them because the loop ends at 0x7F,
// which a signed `char` still holds.
std::string printable() {
    std::string out;
    for (char c = ' '; c <= '~'; ++c) out += c;
    return out;
}

// Counts with an `int`, since an 8-bit `char` never reaches 256 and the loop would not end. The
// rising order is part of the result: one caller takes the first 128 characters as the values
// below 128, another repeats the whole as a count.
std::string every_byte_value() {
    std::string out;
    for (int v = 0; v < 256; ++v) out += static_cast<char>(v);
    return out;
}

// Little-endian 16-bit samples of a tone.
std::string tone(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; out.size() < length; ++i) {
        // The peak of 12000 fits 16 bits, and a full wave takes about 126 samples (2π / 0.05). The
        // cast drops the fraction: sample 1 is 12000 * sin(0.05) = 599.75, stored as 599 = 0x0257,
        // so the bytes are 57 02.
        const auto sample = static_cast<std::int16_t>(12000 * std::sin(0.05 * static_cast<double>(i)));
        out += static_cast<char>(sample & 0xff);
        // The sample is widened to `int` before the shift; the mask then keeps just the second
        // byte, also for a negative sample, whose higher bits are all set.
        out += static_cast<char>((sample >> 8) & 0xff);
    }
    // A pass adds two bytes, so an odd length is overshot by one and the last sample loses its
    // high byte.
    out.resize(length);
    return out;
}

// Russian text in UTF-8: two bytes a letter, their first bytes 0xD0 and 0xD1.
std::string cyrillic(std::size_t length) {
    // The repeated piece is 38 bytes: 17 letters of two bytes and four blanks of one. `length`
    // counts bytes, not letters, so the final cut may split a letter.
    return repeated_to("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 "
                       "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 ",
                       length);
}

// Writes each character as a little-endian unit without a byte-order mark: "Hi" becomes 48 00 69
// 00. This holds for ASCII alone, whose high byte is zero. The result is twice as long as the
// input, which is why the caller asks for prose of half the span.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Ten sizes by six seeds make 60 buffers. They include the shortest length that is judged, 64, and
// both 65536 and 65537, where the judged span is full and where one byte lies past it.
TEST(LooksRandom, RandomBytesOfEverySizeLookRandom) {
    for (std::size_t size : {64, 65, 100, 263, 1000, 4096, 10007, 65536, 65537, 300000}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            EXPECT_TRUE(looks_random(pseudo_random_bytes(size, seed * 1000 + 7)))
                << size << " bytes, seed " << seed;
        }
    }
}

// What a wrong pass phrase makes of a file, and what the right one gives back.
TEST(LooksRandom, AWrongPassPhraseLooksRandomAndTheRightOneDoesNot) {
    // For each size the same sealed bytes are opened with the right phrase and then with wrong
    // ones, so the phrase is all that differs between the two answers. The right one also proves
    // that `sealed` really holds the prose.
    for (std::size_t size : {64, 500, 5000, 70000}) {
        const std::string plain = prose(size, 3);
        const std::string sealed = testing_support::encrypted_under("right horse battery", plain);
        EXPECT_FALSE(looks_random(testing_support::decrypted_under("right horse battery", sealed)))
            << size;
        // Two of the wrong phrases differ from the right one in the case of a single letter, at
        // the end or at the start. Such a near miss must give data as random as an unrelated word
        // does.
        for (const char* wrong : {"right horse batterY", "wrong", "Right horse battery"}) {
            EXPECT_TRUE(looks_random(testing_support::decrypted_under(wrong, sealed)))
                << size << " bytes under " << wrong;
        }
    }
}

// Each sample is built once at the full span and then judged by its beginnings of several lengths,
// so a kind of data has to be told apart early as well as from a full span.
TEST(LooksRandom, TextCodeAndMediaDoNotLookRandom) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t shortest;  // told apart from random bytes from this size on
    };
    std::string even;
    // Collects the 128 values 0, 2, up to 254 as an alphabet. Their lowest bit is constant while
    // the high bits are spread evenly.
    for (int v = 0; v < 256; v += 2) even += static_cast<char>(v);
    const std::vector<Case> cases = {
        {"prose", prose(JUDGE_SPAN, 1), JUDGE_MIN_BYTES},
        {"source code", repeated_to(CODE, JUDGE_SPAN), JUDGE_MIN_BYTES},
        {"UTF-8 Cyrillic", cyrillic(JUDGE_SPAN), JUDGE_MIN_BYTES},
        {"UTF-16 text", utf16(prose(JUDGE_SPAN / 2, 2)), JUDGE_MIN_BYTES},
        {"random base64", mapped_random(JUDGE_SPAN, 4, BASE64), JUDGE_MIN_BYTES},
        {"random hex", mapped_random(JUDGE_SPAN, 5, HEX), JUDGE_MIN_BYTES},
        {"random printable characters", mapped_random(JUDGE_SPAN, 6, printable()), JUDGE_MIN_BYTES},
        {"random bytes below 128", mapped_random(JUDGE_SPAN, 7, every_byte_value().substr(0, 128)),
         JUDGE_MIN_BYTES},
        // Half the values, evenly over the high bits: the pairs of equal
        // bytes in 64 or 100 of them are as many as random bytes often have.
        {"random even bytes", mapped_random(JUDGE_SPAN, 8, even), 256},
        {"sound samples", tone(JUDGE_SPAN), JUDGE_MIN_BYTES},
        {"zeros", std::string(JUDGE_SPAN, '\0'), JUDGE_MIN_BYTES},
        // Too even to be random: a count through every byte value.
        {"every byte value in turn", repeated_to(every_byte_value(), JUDGE_SPAN), JUDGE_MIN_BYTES},
    };
    for (const Case& c : cases) {
        // The elements of a braced list in a range `for` must share one type, hence
        // `std::size_t{100}`: a bare 100 would be an `int` beside the constants and would not
        // compile.
        for (std::size_t size : {JUDGE_MIN_BYTES, std::size_t{100}, std::size_t{256},
                                 std::size_t{1000}, std::size_t{4000}, JUDGE_SPAN}) {
            // Lengths below a case's `shortest` are skipped, not expected to look random. For the
            // even bytes this leaves out 64 and 100 and starts at 256.
            if (size < c.shortest) continue;
            EXPECT_FALSE(looks_random(c.bytes.substr(0, size))) << c.name << ", " << size << " bytes";
        }
    }
}

// Lays each signature over random bytes, which on their own pass as random, so a refusal can come
// from the signature alone.
TEST(LooksRandom, AFileSignatureIsNeverCalledRandom) {
    using namespace std::string_literals;
    struct Case {
        const char* format;
        // Where the bytes stand, counted from the start of the file. Most formats have theirs at
        // 0, but tar's is at 257 and the `ftyp` of MP4 and HEIC at 4.
        std::size_t offset;
        // A `std::string` made with the `s` suffix, so that its length includes zero bytes. From a
        // plain literal, the ICO entry, which begins with a zero byte, would become an empty
        // string.
        std::string bytes;
    };
    // A hex escape takes in all the hex digits that follow it. Where the next character of a
    // signature is such a digit, as in "\x00" "00" for tar, the literal is split to end the
    // escape; the suffix on the last part counts for the joined whole.
    const std::vector<Case> cases = {
        {"gzip", 0, "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03"s},
        {"zip", 0, "PK\x03\x04\x14\x00\x00\x00\x08\x00"s},
        {"zip, empty", 0, "PK\x05\x06\x00\x00\x00\x00"s},
        {"zip, spanned", 0, "PK\x07\x08PK\x03\x04"s},
        {"zip, spanned in one piece", 0, "PK00PK\x03\x04"s},
        {"xz", 0, "\xFD" "7zXZ\x00\x00\x04"s},
        {"zstd", 0, "\x28\xB5\x2F\xFD\x24\x00"s},
        {"bzip2", 0, "BZh91AY&SY"s},
        {"7z", 0, "7z\xBC\xAF\x27\x1C\x00\x04"s},
        {"rar 4", 0, "Rar!\x1A\x07\x00"s},
        {"rar 5", 0, "Rar!\x1A\x07\x01\x00"s},
        {"lz4", 0, "\x04\x22\x4D\x18\x64\x40"s},
        {"lz4, legacy", 0, "\x02\x21\x4C\x18"s},
        {"lzip", 0, "LZIP\x01"s},
        {"lzma", 0, "\x5D\x00\x00\x80\x00\xFF\xFF\xFF\xFF"s},
        {"lzop", 0, "\x89LZO\x00\r\n\x1A\n"s},
        {"compress", 0, "\x1F\x9D\x90"s},
        {"zlib, fastest", 0, "\x78\x01"s},
        {"zlib, fast", 0, "\x78\x5E"s},
        {"zlib, default", 0, "\x78\x9C"s},
        {"zlib, best", 0, "\x78\xDA"s},
        {"cab", 0, "MSCF\x00\x00\x00\x00"s},
        {"deb", 0, "!<arch>\ndebian-binary   "s},
        {"rpm", 0, "\xED\xAB\xEE\xDB\x03\x00"s},
        {"squashfs", 0, "hsqs"s},
        {"squashfs, big-endian", 0, "sqsh"s},
        {"tar, POSIX", 257, "ustar\x00" "00"s},
        {"tar, GNU", 257, "ustar  \x00"s},
        {"JPEG", 0, "\xFF\xD8\xFF\xE0\x00\x10JFIF"s},
        {"PNG", 0, "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR"s},
        {"GIF 87a", 0, "GIF87a"s},
        {"GIF 89a", 0, "GIF89a"s},
        {"TIFF", 0, "II*\x00\x08\x00\x00\x00"s},
        {"TIFF, big-endian", 0, "MM\x00*\x00\x00\x00\x08"s},
        {"ICO", 0, "\x00\x00\x01\x00\x01\x00"s},
        {"CUR", 0, "\x00\x00\x02\x00\x01\x00"s},
        {"WAV", 0, "RIFF\x24\x08\x00\x00WAVEfmt "s},
        {"WebP", 0, "RIFF\x24\x08\x00\x00WEBPVP8 "s},
        {"MP4", 4, "ftypisom"s},
        {"HEIC", 4, "ftypheic"s},
        {"WebM", 0, "\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s},
        {"Ogg", 0, "OggS\x00\x02"s},
        {"FLAC", 0, "fLaC\x00\x00\x00\x22"s},
        {"MP3 with ID3", 0, "ID3\x04\x00\x00"s},
        {"PDF", 0, "%PDF-1.7\n"s},
        {"OLE2", 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s},
        {"SQLite", 0, "SQLite format 3\x00\x10\x00"s},
        {"TrueType", 0, "\x00\x01\x00\x00\x00\x12\x01\x00"s},
        {"OpenType", 0, "OTTO\x00\x0C"s},
        {"TrueType, Mac", 0, "true\x00\x0C"s},
        {"font collection", 0, "ttcf\x00\x01\x00\x00"s},
        {"WOFF", 0, "wOFF\x00\x01\x00\x00"s},
        {"WOFF2", 0, "wOF2\x00\x01\x00\x00"s},
        {"Type 1 font", 0, "%!PS-AdobeFont-1.0: NimbusMonoPS-Bold"s},
        {"Type 1 font, FontType1", 0, "%!FontType1-1.0: Example 001.000"s},
        {"Type 1 font in segments", 0, "\x80\x01\x62\x03\x00\x00%!PS-AdobeFont-1.0"s},
        {"gettext .mo", 0, "\xDE\x12\x04\x95\x00\x00\x00\x00"s},
        {"gettext .mo, big-endian", 0, "\x95\x04\x12\xDE\x00\x00\x00\x00"s},
        {"ELF", 0, "\x7F" "ELF\x02\x01\x01\x00"s},
        {"PE", 0, "MZ\x90\x00\x03\x00\x00\x00"s},
        {"Java class", 0, "\xCA\xFE\xBA\xBE\x00\x00\x00\x41"s},
        {"Mach-O 32", 0, "\xCE\xFA\xED\xFE\x07\x00\x00\x00"s},
        {"Mach-O 64", 0, "\xCF\xFA\xED\xFE\x07\x00\x00\x01"s},
        {"Mach-O 32, big-endian", 0, "\xFE\xED\xFA\xCE"s},
        {"Mach-O 64, big-endian", 0, "\xFE\xED\xFA\xCF"s},
        {"self-extracting archive", 0, "#!/bin/sh\nexec tail -c +100 \"$0\" | tar xz\n"s},
        {"openssl enc", 0, "Salted__"s},
        {"age", 0, "age-encryption.org/v1\n-> X25519 "s},
        {"lzma, other properties", 0, "\x00\x00\x00\x10\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s},
        {"lzma, its size given", 0, "\x5E\x00\x00\x00\x01\x00\x10\x00\x00\x00\x00\x00\x00"s},
        {"lrzip", 0, "LRZI\x00\x06\xE0\xA5\x01\x00"s},
        {"xar", 0, "xar!\x00\x1C\x00\x01\x00\x00"s},
        {"Photoshop", 0, "8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03"s},
        {"Photoshop, large", 0, "8BPS\x00\x02\x00\x00"s},
        {"Core Audio", 0, "caff\x00\x01\x00\x00" "desc"s},
        {"zpaq archive", 0, "7kSt\xA0\x31\x83\xD3\x8C\xB2\x28\xB0\xD3zPQ\x02\x01"s},
        {"zpaq stream", 0, "zPQ\x01\x01\x07\x00"s},
        {"git pack", 0, "PACK\x00\x00\x00\x02\x00\x00\x00\x03"s},
        {"git pack, version 3", 0, "PACK\x00\x00\x00\x03"s},
        {"git pack index", 0, "\xFFtOc\x00\x00\x00\x02\x00\x00"s},
        {"git bundle", 0, "# v2 git bundle\n9038"s},
        {"git bundle, version 3", 0, "# v3 git bundle\n@object-format=sha1\n"s},
        {"JPEG 2000 codestream", 0, "\xFF\x4F\xFF\x51\x00\x2F\x00\x00"s},
        {"JPEG 2000, JP2", 0, "\x00\x00\x00\x0CjP  \r\n\x87\n\x00\x00\x00\x14" "ftyp"s},
        {"JPEG XL codestream", 0, "\xFF\x0A\x4F\xF0\x93\x50"s},
        {"JPEG XL container", 0, "\x00\x00\x00\x0CJXL \r\n\x87\n\x00\x00\x00\x14" "ftyp"s},
        {"DjVu", 0, "AT&TFORM\x00\x00\x02\x90" "DJVUINFO"s},
        {"WavPack", 0, "wvpk\xDA\x5D\x00\x00\x10\x04"s},
        {"H.264, sequence parameters", 0, "\x00\x00\x00\x01\x67\xF4\x00\x0A"s},
        {"H.264, access unit delimiter", 0, "\x00\x00\x00\x01\x09\x10"s},
        {"H.264, three-byte start code", 0, "\x00\x00\x01\x67\x42\xC0"s},
        {"H.265, video parameters", 0, "\x00\x00\x00\x01\x40\x01\x0C\x01"s},
        {"IVF", 0, "DKIF\x00\x00\x20\x00VP80"s},
        {"FLV, video", 0, "FLV\x01\x01\x00\x00\x00\x09\x00\x00\x00\x00"s},
        {"FLV, sound and video", 0, "FLV\x01\x05\x00\x00\x00\x09"s},
        {"KeePass 1", 0, "\x03\xD9\xA2\x9A\x65\xFB\x4B\xB5\x03\x00\x00\x00"s},
        {"KeePass 2", 0, "\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5\x01\x00\x03\x00"s},
        {"KeePass 2, pre-release", 0, "\x03\xD9\xA2\x9A\x66\xFB\x4B\xB5"s},
        {"OpenPGP, gpg -c", 0, "\x8C\x0D\x04\x09\x03\x02\x62\xC0"s},
        {"OpenPGP, gpg -c, new form", 0, "\xC3\x0D\x04\x09\x03\x08"s},
        {"OpenPGP, AEAD pass phrase, version 5", 0, "\x8C\x1E\x05\x09\x02\x03\x08"s},
        {"OpenPGP, pass phrase, version 6", 0, "\xC3\x1E\x06\x1A\x09\x02\x16\x04"s},
        {"OpenPGP, gpg -e to ECDH", 0, "\x84\x5E\x03\xE7\x92\xCF\x45\xC0\x60\x2E\x22\x12\x01"s},
        {"OpenPGP, gpg -e to RSA", 0, "\x85\x01\x8C\x03\xD3\xC0\x5D\xB3\x8B\xEA\x35\xF6\x01\x0B"s},
        {"OpenPGP, public key session key, new form", 0,
         "\xC1\x5E\x03\xE7\x92\xCF\x45\xC0\x60\x2E\x22\x12"s},
        {"OpenPGP, public key session key, new two-byte length", 0,
         "\xC1\xC0\x4C\x03\xD3\xC0\x5D\xB3\x8B\xEA\x35\xF6\x01"s},
        {"OpenPGP, RSA public key", 0, "\x99\x01\x8D\x04\x6B\x3B\x71\xA4\x01\x0C"s},
        {"OpenPGP, EdDSA public key", 0, "\x98\x33\x04\x6B\x3B\x71\xA5\x16\x09\x2B"s},
        {"OpenPGP, RSA secret key", 0, "\x95\x05\x58\x04\x6B\x3B\x71\xA4\x01\x0C"s},
        {"OpenPGP, EdDSA secret key", 0, "\x94\x58\x04\x6B\x3B\x71\xA5\x16\x09"s},
        {"OpenPGP, public key, version 6", 0, "\xC6\x2A\x06\x63\x87\x7F\xE3\x1B\x00\x00\x00\x20"s},
        {"OpenPGP, secret key, new two-byte length", 0, "\xC5\xC3\x18\x04\x6B\x3B\x71\xA4\x01"s},
        {"OpenPGP, detached RSA signature", 0, "\x89\x01\xC2\x04\x00\x01\x0A\x00\x2C"s},
        {"OpenPGP, detached EdDSA signature", 0, "\x88\x84\x04\x00\x16\x08\x00\x2C"s},
        {"OpenPGP, signature, new form", 0, "\xC2\x75\x04\x00\x16\x08\x00\x2C"s},
        {"OpenPGP, one-pass signature", 0, "\x90\x0D\x03\x00\x0A\x01\xE1\xCC"s},
        {"OpenPGP, signed and compressed", 0, "\xA3\x01\x85\x56\x7B\x6C"s},
        {"OpenPGP, compressed with zlib", 0, "\xA3\x02\x78\x9C"s},
        {"OpenPGP, compressed with bzip2", 0, "\xA3\x03" "BZh91AY&SY"s},
        {"OpenPGP, compressed, partial length", 0, "\xC8\xED\x01\x85\x56"s},
        {"OpenPGP, compressed, two-byte length", 0, "\xC8\xC1\x23\x02\x78\x9C"s},
        {"OpenPGP, marker", 0, "\xA8\x03PGP\x8C\x0D\x04"s},
        {"DER, RSA private key", 0, "\x30\x82\x04\xA4\x02\x01\x00\x02\x82\x01\x01\x00"s},
        {"DER, encrypted private key", 0, "\x30\x82\x05\x2D\x30\x57\x06\x09\x2A\x86\x48\x86"s},
        {"DER, certificate", 0, "\x30\x82\x02\xF9\x30\x82\x01\xE1\xA0\x03"s},
        {"DER, EC private key", 0, "\x30\x77\x02\x01\x01\x04\x20"s},
        {"DER, EC P-384 private key", 0, "\x30\x81\xA4\x02\x01\x01\x04\x30"s},
        {"DER, PKCS#12", 0, "\x30\x82\x09\xCF\x02\x01\x03\x30\x82\x09"s},
        {"DER, PKCS#7", 0, "\x30\x82\x05\x6B\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02"s},
        {"DER, PKCS#7 of indefinite length", 0,
         "\x30\x80\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02"s},
        {"DER, one-byte length", 0, "\x30\x81\xC8\x30\x81\x9E\x02\x01"s},
        {"DER, three-byte length", 0, "\x30\x83\x01\x2C\x40\x30\x83\x01"s},
    };
    // Random bytes after the signature: only the signature tells them apart.
    for (std::size_t size : {std::size_t{300}, JUDGE_SPAN}) {
        // The smaller size of 300 still has room for the furthest signature: tar's eight bytes at
        // 257 end at 265.
        const std::string random = pseudo_random_bytes(size, 11);
        // The control for the loop below: if these bytes were refused without a signature, the
        // refusals that follow would prove nothing.
        ASSERT_TRUE(looks_random(random)) << size;
        for (const Case& c : cases) {
            // A new copy for each case, so that no signature from an earlier case is left in the
            // bytes.
            std::string file = random;
            // Removes as many bytes as it puts in, so the file keeps its size and only the
            // signature changes. An offset past the end would throw.
            file.replace(c.offset, c.bytes.size(), c.bytes);
            EXPECT_FALSE(looks_random(file)) << c.format << ", " << size << " bytes";
        }
    }
    // A signature counts at its own place only.
    std::string moved = pseudo_random_bytes(1000, 12);
    // Three signatures out of place in one buffer: `ftyp` at 0 instead of 4, `ustar` at 100
    // instead of 257, PNG's at 501 instead of 0. A search through the data for any of them would
    // make the test fail.
    moved.replace(0, 4, "ftyp");
    moved.replace(100, 5, "ustar");
    moved.replace(501, 8, "\x89PNG\r\n\x1A\n");
    EXPECT_TRUE(looks_random(moved));
}

// A signature is its fields' values, not only its first bytes: each of
// these differs from one above in one field that its format does not allow,
// and random bytes after it look random.
TEST(LooksRandom, AHeaderFieldOutOfItsRangeIsNoSignature) {
    using namespace std::string_literals;
    // These cases need no offset, as all the headers are laid at the start of the file.
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The values sit close to the limit where a field has one: 0xE1 is 225, one past the 224 its
    // case names. A check that is off by one, or that looks at the first bytes alone, is thus
    // caught.
    const std::vector<Case> cases = {
        {"lzma, properties past 224", "\xE1\x00\x00\x80\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s},
        {"lzma, a dictionary of no whole 64 KiB",
         "\x5C\x00\x10\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s},
        {"lzma, a size of 2^40 bytes", "\x5C\x00\x00\x80\x00\x00\x00\x00\x00\x00\x01\x00\x00"s},
        {"git pack, version 4", "PACK\x00\x00\x00\x04"s},
        {"git bundle, version 4", "# v4 git bundle\n"s},
        {"zpaq stream, level 3", "zPQ\x03\x01"s},
        {"FLV, a reserved flag", "FLV\x01\x08\x00\x00\x00\x09"s},
        {"FLV, header of 10 bytes", "FLV\x01\x05\x00\x00\x00\x0A"s},
        {"IVF, version 1", "DKIF\x01\x00\x20\x00"s},
        {"H.264, forbidden bit set", "\x00\x00\x00\x01\xE7\xF4"s},
        {"KeePass, unknown second signature", "\x03\xD9\xA2\x9A\x68\xFB\x4B\xB5"s},
        {"OpenPGP, gpg -c, version 7", "\x8C\x0D\x07\x09\x03\x02"s},
        {"OpenPGP, gpg -c, cipher 14", "\x8C\x0D\x04\x0E\x03\x02"s},
        {"OpenPGP, gpg -c, key derivation 5", "\x8C\x0D\x04\x09\x05\x02"s},
        {"OpenPGP, session key, version 2",
         "\x84\x5E\x02\xE7\x92\xCF\x45\xC0\x60\x2E\x22\x12\x01"s},
        {"OpenPGP, session key, algorithm 29",
         "\x84\x5E\x03\xE7\x92\xCF\x45\xC0\x60\x2E\x22\x1D\x01"s},
        {"OpenPGP, session key, too short",
         "\x84\x0B\x03\xE7\x92\xCF\x45\xC0\x60\x2E\x22\x12\x01"s},
        {"OpenPGP, public key, version 3", "\x99\x01\x8D\x03\x6B\x3B\x71\xA4\x01\x0C"s},
        {"OpenPGP, public key of 8 KiB", "\x99\x20\x00\x04\x6B\x3B\x71\xA4\x01\x0C"s},
        {"OpenPGP, public key, algorithm 0", "\x98\x33\x04\x6B\x3B\x71\xA5\x00\x09"s},
        {"OpenPGP, public key, new form, a length of 5 bytes", "\xC6\xFF\x00\x00\x01\x8D\x04"s},
        {"OpenPGP, signature, hash 15", "\x88\x84\x04\x00\x16\x0F\x00\x2C"s},
        {"OpenPGP, signature, type 0x51", "\x88\x84\x04\x51\x16\x08\x00\x2C"s},
        {"OpenPGP, one-pass signature of 14 bytes", "\x90\x0E\x03\x00\x0A\x01"s},
        {"OpenPGP, compressed with algorithm 4", "\xA3\x04\x85\x56"s},
        {"OpenPGP, compressed with zlib, no zlib header", "\xA3\x02\x85\x56"s},
        {"DER, a two-byte length with a leading zero", "\x30\x82\x00\xF9\x30\x82\x01\xE1"s},
        {"DER, a one-byte length below 128", "\x30\x81\x7F\x30\x81\x9E"s},
        {"DER, version 4", "\x30\x82\x04\xA4\x02\x01\x04\x02\x82"s},
        {"DER, a version of two bytes", "\x30\x82\x04\xA4\x02\x02\x00\x01"s},
        {"DER, a set", "\x31\x82\x04\xA4\x30\x82\x01\xE1"s},
    };
    // The full span is used so that the header, at most 16 bytes here, hardly moves the byte
    // counts. An answer of "not random" then points to a signature that was taken wrongly.
    const std::string random = pseudo_random_bytes(JUDGE_SPAN, 13);
    ASSERT_TRUE(looks_random(random));
    for (const Case& c : cases) {
        std::string file = random;
        file.replace(0, c.bytes.size(), c.bytes);
        // The opposite of what the signature test expects. When a format's check is loosened, both
        // tables have to hold: the real headers above are refused, these pass.
        EXPECT_TRUE(looks_random(file)) << c.what;
    }
}

TEST(LooksRandom, OutputShorterThan64BytesIsNotJudged) {
    // The same bytes are judged at the minimum and one byte below it, so the length alone turns
    // the answer. Too little output gives false, which here means "not judged" and not "a file".
    const std::string random = pseudo_random_bytes(JUDGE_MIN_BYTES, 21);
    EXPECT_TRUE(looks_random(random));
    EXPECT_FALSE(looks_random(random.substr(0, JUDGE_MIN_BYTES - 1)));
    EXPECT_FALSE(looks_random(std::string()));
    // An empty `std::string` still has a valid pointer, so the null pointer with a length of 0 is
    // a case of its own.
    EXPECT_FALSE(judge::looks_random(nullptr, 0));
}

// Bytes past JUDGE_SPAN count for nothing, whatever they are; those up to
// it do.
TEST(LooksRandom, OnlyTheFirst64KiBAreJudged) {
    // Exactly as long as the span, so whatever is appended begins at the first byte that must not
    // count.
    const std::string random = pseudo_random_bytes(JUDGE_SPAN, 31);
    const std::string text = prose(JUDGE_SPAN, 32);
    EXPECT_TRUE(looks_random(random + std::string(1 << 20, '\0')));
    EXPECT_TRUE(looks_random(random + text));
    // The other way round: a mebibyte of random bytes after the span must not hide the text within
    // it.
    EXPECT_FALSE(looks_random(text + pseudo_random_bytes(1 << 20, 33)));
    // The last 1000 bytes of the span are zeros here. In 64 KiB of random bytes a value comes
    // about 256 times; zero now comes about 252 + 1000 times, which shows that the end of the span
    // is still counted.
    EXPECT_FALSE(looks_random(random.substr(0, JUDGE_SPAN - 1000) + std::string(1 << 20, '\0')));
}

// The file loop feeds whatever its reads give: the answer must not depend
// on where the pieces end, at the head (a signature across two pieces),
// at the minimum or at the span.
TEST(LooksRandom, PiecesOfAnySizeGiveTheAnswerOfOneCall) {
    // The five letters lie at 257 to 261. Pieces of 2 and 3 bytes in turn cut them into 257 to 259
    // and 260 to 261, and pieces of one byte cut them everywhere, so the judge has to join the
    // signature across calls.
    std::string tar = pseudo_random_bytes(5000, 41);
    tar.replace(257, 5, "ustar");
    // The random part stops three bytes short of the span, so three bytes of prose are judged and
    // the rest is not. A judge that counted a piece whole when it crosses the span's end would
    // take in much more text and could answer differently.
    std::string span_then_text = pseudo_random_bytes(JUDGE_SPAN - 3, 42) + prose(50000, 43);
    // The checks at the end of the test name these inputs by index, so a new one belongs at the
    // end.
    const std::vector<std::string> inputs = {
        pseudo_random_bytes(100000, 44), tar, prose(20000, 45), span_then_text,
        pseudo_random_bytes(JUDGE_MIN_BYTES, 46), pseudo_random_bytes(JUDGE_MIN_BYTES - 1, 47),
        testing_support::decrypted_under("wrong", testing_support::encrypted_under("right", CODE)),
    };
    // The sizes of a row are used in turn until the input is used up. A row may hold a 0, an empty
    // piece in mid-stream, but needs some other size too, or the loop would not advance. The last
    // row ends a piece one byte before the span and lets the next one cross it.
    const std::vector<std::vector<std::size_t>> cuttings = {
        {1}, {2, 3}, {5, 0, 7, 11, 13}, {63, 1}, {200, 100}, {256, 4093, 16384}, {JUDGE_SPAN - 1, 2}};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        const bool whole = looks_random(input);
        for (const auto& sizes : cuttings) {
            // The variable hides the namespace of the same name, yet `judge::` still works,
            // because a name before `::` is looked up among namespaces and types only. Each row
            // gets its own judge, started before the first piece, so no counts carry over.
            judge::RandomJudge judge;
            judge::judge_start(judge);
            std::size_t at = 0;
            for (std::size_t k = 0; at < input.size(); ++k) {
                // The last piece is cut to what is left: 5000 bytes in pieces of 256, 4093 and
                // 16384 give 256, 4093 and 651.
                const std::size_t n = std::min(sizes[k % sizes.size()], input.size() - at);
                judge::judge_add(judge, reinterpret_cast<const std::uint8_t*>(input.data()) + at, n);
                at += n;
            }
            // An empty piece with a null pointer after the last byte must not change the answer.
            judge::judge_add(judge, nullptr, 0);
            EXPECT_EQ(whole, judge::judge_looks_random(judge))
                << "input " << i << ", pieces from " << sizes.front();
        }
    }
    // The cases above must hold both answers, or the pieces prove nothing.
    EXPECT_TRUE(looks_random(inputs[0]));
    // This input is random but for the five letters of tar, so false shows that the signature was
    // found.
    EXPECT_FALSE(looks_random(inputs[1]));
    EXPECT_TRUE(looks_random(inputs[3]));
    EXPECT_TRUE(looks_random(inputs[4]));
    // One byte below the minimum, where the input before it, of exactly the minimum, is judged and
    // passes.
    EXPECT_FALSE(looks_random(inputs[5]));
}

}  // namespace

namespace {

// Runs the judge by hand in its required order, start, add, then ask, since this question needs
// the judge's state and the number of tries. The default is the largest number, for which the
// demands are strictest. The answer is not the negation of `looks_random`: for 63 bytes of prose
// both are false.
bool clearly_not_random(const std::string& bytes, std::size_t tries = judge::HINT_TRIES_MAX) {
    judge::RandomJudge judged;
    judge::judge_start(judged);
    judge::judge_add(judged, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return judge::judge_clearly_not_random(judged, tries);
}

// The hint's sign: what a file gives under the right key is clearly not
// random; what the judgement lets through by chance is not clear enough.
TEST(ClearlyNotRandom, TakesTextAndStrongSignaturesOnly) {
    // The random tails are 5000 bytes long, so that in these rows the signature decides and not
    // the byte counts.
    struct Case {
        const char* what;
        std::string bytes;
        bool clear;
    } cases[] = {
        {"64 bytes of prose", prose(64, 1), true},
        {"a megabyte of prose", prose(1 << 20, 2), true},
        {"64 bytes of hex", repeated_to(HEX, 64), true},
        {"64 bytes of base64", repeated_to(BASE64, 64), true},
        {"a tone", tone(4096), true},
        {"gzip's three bytes before random ones", "\x1F\x8B\x08" + pseudo_random_bytes(5000, 3), true},
        {"a PNG", "\x89PNG\r\n\x1A\n" + pseudo_random_bytes(5000, 4), true},
        // Signatures that random bytes begin with too often, and none.
        {"zlib's two bytes before random ones", "\x78\x9C" + pseudo_random_bytes(5000, 5), false},
        {"MZ before random bytes", "MZ" + pseudo_random_bytes(5000, 6), false},
        {"an OpenPGP public key's loose header",
         std::string("\x99\x01\x0D\x04\x5F\x00\x00\x00\x01", 9) + pseudo_random_bytes(5000, 7), false},
        {"random bytes", pseudo_random_bytes(1 << 16, 8), false},
        {"63 bytes of prose: too few", prose(63, 9), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clearly_not_random(c.bytes), c.clear) << c.what;
        // Whatever is clearly not random does not look random.
        if (c.clear) {
            // Checked in this direction only. Between the two judgements lies data that neither
            // looks random nor is clearly something else, so a row with `clear` false says nothing
            // about `looks_random`.
            EXPECT_FALSE(looks_random(c.bytes)) << c.what;
        }
    }
}

// The fewer keys a hint tries, the looser the signatures it may rest on:
// an OpenPGP message to a Curve25519 key (its session key's packet of one
// length byte) counts for one try, not for two; its public key for two,
// not for six; zlib's two bytes never.
TEST(ClearlyNotRandom, LooserSignaturesForFewerTries) {
    // The twelve bytes hold no zero, so the plain literal can be joined to the random tail without
    // giving its length.
    const std::string to_curve25519 = "\x84\x5E\x03\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x12" +
                                      pseudo_random_bytes(5000, 11);
    // The length of 9 is needed: without it the string would end at the first zero byte, after
    // five bytes, and the header would be incomplete.
    const std::string public_key =
        std::string("\x99\x01\x0D\x04\x5F\x00\x00\x00\x01", 9) + pseudo_random_bytes(5000, 7);
    // Each signature is asked about on both sides of its limit with the same bytes, so the number
    // of tries alone turns the answer from true to false.
    EXPECT_TRUE(clearly_not_random(to_curve25519, 1));
    EXPECT_FALSE(clearly_not_random(to_curve25519, 2));
    EXPECT_TRUE(clearly_not_random(public_key, 2));
    EXPECT_FALSE(clearly_not_random(public_key, 6));
    // Even a single try does not make two bytes enough: a given pair begins one in 65536 random
    // outputs.
    EXPECT_FALSE(clearly_not_random("\x78\x9C" + pseudo_random_bytes(5000, 5), 1));
    // With no tries the answer is false even for the bytes that one try accepts.
    EXPECT_FALSE(clearly_not_random(to_curve25519, 0));
}

// Uniform bytes of every size the judgement sees, many times over: the
// clear bounds never take them (bench/judge_limits.cpp measures the share,
// far below the budget in the code).
TEST(ClearlyNotRandom, NeverTakesUniformBytes) {
    for (std::size_t size : {std::size_t{64}, std::size_t{65}, std::size_t{100}, std::size_t{1000},
                             std::size_t{4097}, JUDGE_SPAN}) {
        // Short buffers get 2000 seeds and the full span 50, to bound the work: five sizes by 2000
        // and one by 50 make 10050 buffers. The factor and the offset give each seed of a size a
        // different value.
        for (unsigned seed = 0; seed < (size < 5000 ? 2000u : 50u); ++seed) {
            // `ASSERT` ends the test at the first buffer that is taken, where `EXPECT` could print
            // thousands of failures. The message gives the loop's `seed`, from which the buffer's
            // own seed follows as seed * 7919 + 13.
            ASSERT_FALSE(clearly_not_random(pseudo_random_bytes(size, seed * 7919 + 13)))
                << size << " bytes, seed " << seed;
        }
    }
}

}  // namespace
