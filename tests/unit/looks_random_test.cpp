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

#include "cipher/looks_random.hpp"
#include "support/encrypt.hpp"
#include "support/random_bytes.hpp"

namespace {

using cipher::JUDGE_MIN_BYTES;
using cipher::JUDGE_SPAN;
using testing_support::pseudo_random_bytes;

// The length goes along with the pointer, so zero bytes inside a sample count like others and
// nothing stops at the first of them.
bool looks_random(const std::string& bytes) {
    return cipher::looks_random(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Text of any length from common words, with the punctuation and line
// ends of prose.
std::string prose(std::size_t length, unsigned seed) {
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
    // A seeded mt19937 gives the same numbers on each platform, and the plain remainder below
    // keeps that. A standard distribution could differ between libraries, and with it the text
    // under judgement.
    std::mt19937 generator(seed);
    std::string text;
    std::size_t in_line = 0;
    while (text.size() < length) {
        std::string word = words[generator() % (sizeof words / sizeof words[0])];
        // One word in twelve on average gets a capital. The arithmetic holds because each word in
        // the table starts with a lower-case ASCII letter: 't' - 'a' + 'A' is 'T'. A new entry
        // must start with one too.
        if (generator() % 12 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        in_line += word.size() + 1;
        // One draw decides both marks, so a word gets a full stop, a comma or neither, but not
        // both. Each comes about once in sixteen words.
        const unsigned mark = generator() % 16;
        if (mark == 0) text += '.';
        if (mark == 1) text += ',';
        // in_line counts each word and its separator, not the marks. A line therefore ends with
        // the first word that takes the count past 70, and the line end stands in place of the
        // blank.
        if (in_line > 70) {
            text += '\n';
            in_line = 0;
        } else {
            text += ' ';
        }
    }
    // The loop stops at or past the length asked for; the cut makes it exact, if need be in the
    // middle of a word.
    text.resize(length);
    return text;
}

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

std::string repeated_to(const std::string& piece, std::size_t length) {
    // Needs a piece of at least one byte: an empty one would leave out at size 0 and the loop
    // would not end. The last copy is cut, so the result has exactly the length asked for.
    std::string out;
    while (out.size() < length) out += piece;
    out.resize(length);
    return out;
}

// Draws evenly from the alphabet, so the order of the bytes has no pattern and what sets them
// apart from random bytes is the values that do not occur. With HEX that is 16 values of 256, with
// BASE64 64 of 256.
std::string mapped_random(std::size_t length, unsigned seed, const std::string& alphabet) {
    std::mt19937 generator(seed);
    std::string out(length, '\0');
    for (auto& c : out) c = alphabet[generator() % alphabet.size()];
    return out;
}

const std::string BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::string HEX = "0123456789abcdef";

std::string printable() {
    std::string out;
    // From 0x20 to 0x7E, 95 characters. The counter stops at 127, which a signed char still holds.
    for (char c = ' '; c <= '~'; ++c) out += c;
    return out;
}

std::string every_byte_value() {
    std::string out;
    // The counter is an int because a char cannot reach 256: it would wrap, and the loop would not
    // end.
    for (int v = 0; v < 256; ++v) out += static_cast<char>(v);
    return out;
}

// Little-endian 16-bit samples of a tone.
std::string tone(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; out.size() < length; ++i) {
        // The peak of 12000 fits in 16 bits. A step of 0.05 radians gives a period of about 126
        // samples, or 251 bytes, so neighbouring samples lie close together.
        const auto sample = static_cast<std::int16_t>(12000 * std::sin(0.05 * static_cast<double>(i)));
        // Low byte first. As 12000 is 0x2EE0 and -12000 is 0xD120, the high bytes stay within 0x00
        // to 0x2E and 0xD1 to 0xFF, which leaves a wide gap of values that do not occur there.
        out += static_cast<char>(sample & 0xff);
        out += static_cast<char>((sample >> 8) & 0xff);
    }
    out.resize(length);
    return out;
}

// Russian text in UTF-8: two bytes a letter, their first bytes 0xD0 and 0xD1.
std::string cyrillic(std::size_t length) {
    return repeated_to("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80 "
                       "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 ",
                       length);
}

std::string utf16(const std::string& ascii) {
    std::string out;
    // A zero after each character makes little-endian UTF-16, which is right for ASCII only. The
    // result is twice as long as the input, so the caller below passes prose of half the span.
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(LooksRandom, RandomBytesOfEverySizeLookRandom) {
    // The sizes take in the shortest output that is judged, odd lengths, and the span with one
    // byte more. The seeds are fixed, so the same 60 samples are judged on each run.
    for (std::size_t size : {64, 65, 100, 263, 1000, 4096, 10007, 65536, 65537, 300000}) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            EXPECT_TRUE(looks_random(pseudo_random_bytes(size, seed * 1000 + 7)))
                << size << " bytes, seed " << seed;
        }
    }
}

// What a wrong pass phrase makes of a file, and what the right one gives back.
TEST(LooksRandom, AWrongPassPhraseLooksRandomAndTheRightOneDoesNot) {
    for (std::size_t size : {64, 500, 5000, 70000}) {
        const std::string plain = prose(size, 3);
        // Sealed once and then opened under four phrases, so the phrase is the one thing that
        // differs between the answers below.
        const std::string sealed = testing_support::encrypted_under("right horse battery", plain);
        EXPECT_FALSE(looks_random(testing_support::decrypted_under("right horse battery", sealed)))
            << size;
        // Two of the three differ from the right phrase in the case of a single letter: a near
        // miss must look as random as a phrase with nothing in common.
        for (const char* wrong : {"right horse batterY", "wrong", "Right horse battery"}) {
            EXPECT_TRUE(looks_random(testing_support::decrypted_under(wrong, sealed)))
                << size << " bytes under " << wrong;
        }
    }
}

TEST(LooksRandom, TextCodeAndMediaDoNotLookRandom) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t shortest;  // told apart from random bytes from this size on
    };
    std::string even;
    // The 128 values 0, 2, 4 up to 254: the lowest bit is clear in each, while the upper seven
    // bits take every combination.
    for (int v = 0; v < 256; v += 2) even += static_cast<char>(v);
    // Each sample is made once at the full span and judged by its beginnings, so a shorter size is
    // a prefix of the longer ones.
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
        // A braced list needs one type for its elements, so the plain numbers are spelled as
        // std::size_t to match the two constants.
        for (std::size_t size : {JUDGE_MIN_BYTES, std::size_t{100}, std::size_t{256},
                                 std::size_t{1000}, std::size_t{4000}, JUDGE_SPAN}) {
            // Of these samples only the even bytes have a later start: they skip the minimum and
            // 100 and are first judged at 256.
            if (size < c.shortest) continue;
            EXPECT_FALSE(looks_random(c.bytes.substr(0, size))) << c.name << ", " << size << " bytes";
        }
    }
}

TEST(LooksRandom, AFileSignatureIsNeverCalledRandom) {
    using namespace std::string_literals;
    struct Case {
        const char* format;
        std::size_t offset;
        std::string bytes;
    };
    // The s suffix keeps the zeros inside a signature; from a plain literal the gzip entry would
    // end after three bytes. Some literals are split because a hex escape takes in each hex digit
    // that follows: without the gap, "\x7F" "ELF" would read the E as part of the number.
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
    };
    // Random bytes after the signature: only the signature tells them apart.
    for (std::size_t size : {std::size_t{300}, JUDGE_SPAN}) {
        const std::string random = pseudo_random_bytes(size, 11);
        // The bytes without a signature must pass first. Otherwise a refusal in the loop below
        // could come from the random bytes themselves and would prove nothing about the signature.
        ASSERT_TRUE(looks_random(random)) << size;
        for (const Case& c : cases) {
            std::string file = random;
            // Overwrites as many bytes as it puts in, so the size stays. The furthest signature,
            // tar at 257 with 8 bytes, ends at 265 and fits in the smaller size of 300.
            file.replace(c.offset, c.bytes.size(), c.bytes);
            EXPECT_FALSE(looks_random(file)) << c.format << ", " << size << " bytes";
        }
    }
    // A signature counts at its own place only.
    std::string moved = pseudo_random_bytes(1000, 12);
    // Each of the three stands where the table above does not have it: ftyp belongs at 4, ustar at
    // 257 and the PNG bytes at 0.
    moved.replace(0, 4, "ftyp");
    moved.replace(100, 5, "ustar");
    moved.replace(501, 8, "\x89PNG\r\n\x1A\n");
    EXPECT_TRUE(looks_random(moved));
}

TEST(LooksRandom, OutputShorterThan64BytesIsNotJudged) {
    const std::string random = pseudo_random_bytes(JUDGE_MIN_BYTES, 21);
    EXPECT_TRUE(looks_random(random));
    // The same bytes less one, so the length alone turns the answer.
    EXPECT_FALSE(looks_random(random.substr(0, JUDGE_MIN_BYTES - 1)));
    EXPECT_FALSE(looks_random(std::string()));
    // A null pointer is allowed where the length is zero, and gives the answer of empty output.
    EXPECT_FALSE(cipher::looks_random(nullptr, 0));
}

// Bytes past JUDGE_SPAN count for nothing, whatever they are; those up to
// it do.
TEST(LooksRandom, OnlyTheFirst64KiBAreJudged) {
    const std::string random = pseudo_random_bytes(JUDGE_SPAN, 31);
    const std::string text = prose(JUDGE_SPAN, 32);
    EXPECT_TRUE(looks_random(random + std::string(1 << 20, '\0')));
    EXPECT_TRUE(looks_random(random + text));
    EXPECT_FALSE(looks_random(text + pseudo_random_bytes(1 << 20, 33)));
    // The counterpart of the first check: with the zeros starting 1000 bytes before the end of the
    // span, those 1000 are enough to turn the answer.
    EXPECT_FALSE(looks_random(random.substr(0, JUDGE_SPAN - 1000) + std::string(1 << 20, '\0')));
}

// The file loop feeds whatever its reads give: the answer must not depend
// on where the pieces end, at the head (a signature across two pieces),
// at the minimum or at the span.
TEST(LooksRandom, PiecesOfAnySizeGiveTheAnswerOfOneCall) {
    std::string tar = pseudo_random_bytes(5000, 41);
    tar.replace(257, 5, "ustar");
    // The text starts three bytes before the span ends, so nearly all of it must be left out. A
    // judge that ran past the span in one of the cuttings would see up to 50000 bytes of prose.
    std::string span_then_text = pseudo_random_bytes(JUDGE_SPAN - 3, 42) + prose(50000, 43);
    const std::vector<std::string> inputs = {
        pseudo_random_bytes(100000, 44), tar, prose(20000, 45), span_then_text,
        pseudo_random_bytes(JUDGE_MIN_BYTES, 46), pseudo_random_bytes(JUDGE_MIN_BYTES - 1, 47),
        testing_support::decrypted_under("wrong", testing_support::encrypted_under("right", CODE)),
    };
    // Piece sizes, used in turn and from the start again. {2, 3} cuts at 257 and 260, which splits
    // the tar signature after three letters; {63, 1} reaches the minimum with its second piece;
    // {JUDGE_SPAN - 1, 2} has a piece with one byte inside the span and one past it. A zero is
    // allowed, but a cutting of zeros alone would not end.
    const std::vector<std::vector<std::size_t>> cuttings = {
        {1}, {2, 3}, {5, 0, 7, 11, 13}, {63, 1}, {200, 100}, {256, 4093, 16384}, {JUDGE_SPAN - 1, 2}};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        const bool whole = looks_random(input);
        for (const auto& sizes : cuttings) {
            // A new judge for each cutting, used in the order start, add, ask, so nothing carries
            // over from the one before.
            cipher::RandomJudge judge;
            cipher::judge_start(judge);
            std::size_t at = 0;
            for (std::size_t k = 0; at < input.size(); ++k) {
                // The last piece is cut to what is left. k moves on even after an empty piece, so
                // the 0 in a cutting does not hold up the loop.
                const std::size_t n = std::min(sizes[k % sizes.size()], input.size() - at);
                cipher::judge_add(judge, reinterpret_cast<const std::uint8_t*>(input.data()) + at, n);
                at += n;
            }
            // An empty piece after the last one, with a null pointer, must leave the answer as it
            // was.
            cipher::judge_add(judge, nullptr, 0);
            EXPECT_EQ(whole, cipher::judge_looks_random(judge))
                << "input " << i << ", pieces from " << sizes.front();
        }
    }
    // The cases above must hold both answers, or the pieces prove nothing.
    EXPECT_TRUE(looks_random(inputs[0]));
    EXPECT_FALSE(looks_random(inputs[1]));
    EXPECT_TRUE(looks_random(inputs[3]));
    EXPECT_TRUE(looks_random(inputs[4]));
    // Inputs 4 and 5 are one byte apart in length, on either side of the minimum, so the cuttings
    // are tried on both sides of it.
    EXPECT_FALSE(looks_random(inputs[5]));
}

}  // namespace
