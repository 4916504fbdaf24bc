// The random judge on real files: how many it calls random as they are (a
// decryption under the right pass phrase gives the file back) and how many
// it does not call random after encryption under one pass phrase and
// decryption under another. bench/judge_files.sh picks the files.
//
//   quelm_judge_files [WRONG_PHRASES] < LIST      LIST: lines "CATEGORY<TAB>PATH"
//
// Only a file's first JUDGE_SPAN bytes are read: the stream makes every
// byte from the bytes before it, so those of a whole file's decryption are
// the decryption of its first JUDGE_SPAN bytes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "judge/looks_random.hpp"
#include "in_memory.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The wrong phrases are made by adding a space and a number to this one, so none of them can equal
// it.
const std::string RIGHT = "correct horse battery staple";

using bench::transform;

// One is kept for each category and one for the whole run, and both are raised together. The first
// two fields count files; the wrong ones count decryptions, so a single file can add up to
// wrong_phrases to each.
struct Tally {
    unsigned files = 0;
    unsigned warned_right = 0;
    unsigned wrong_trials = 0;
    unsigned unwarned_wrong = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const unsigned wrong_phrases = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 64;
    std::map<std::string, Tally> by_category;
    Tally all;
    std::vector<std::string> warned_right, unwarned_wrong;
    double judge_seconds = 0;
    unsigned long full_spans = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string category = line.substr(0, tab), path = line.substr(tab + 1);
        std::ifstream file(path, std::ios::binary);
        Bytes plain(judge::JUDGE_SPAN);
        file.read(reinterpret_cast<char*>(plain.data()), std::streamsize(plain.size()));
        plain.resize(std::size_t(file.gcount()));
        if (plain.size() < judge::JUDGE_MIN_BYTES) {
            std::fprintf(stderr, "skipped, shorter than %zu bytes: %s\n", judge::JUDGE_MIN_BYTES,
                         path.c_str());
            continue;
        }
        Tally& tally = by_category[category];
        ++tally.files, ++all.files;

        Bytes sealed = plain;
        transform(RIGHT, sealed, true);
        Bytes back = sealed;
        transform(RIGHT, back, false);
        if (back != plain) {
            std::fprintf(stderr, "the right pass phrase did not give %s back\n", path.c_str());
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool random = judge::looks_random(back.data(), back.size());
        if (back.size() == judge::JUDGE_SPAN) {
            judge_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++full_spans;
        }
        if (random) {
            ++tally.warned_right, ++all.warned_right;
            warned_right.push_back(path);
        }
        for (unsigned w = 0; w < wrong_phrases; ++w) {
            const std::string wrong = RIGHT + " " + std::to_string(w);
            Bytes out = sealed;
            transform(wrong, out, false);
            ++tally.wrong_trials, ++all.wrong_trials;
            if (!judge::looks_random(out.data(), out.size())) {
                ++tally.unwarned_wrong, ++all.unwarned_wrong;
                unwarned_wrong.push_back(path + " (phrase " + std::to_string(w) + ")");
            }
        }
    }

    std::printf("| files | count | warned, right pass phrase | decryptions, wrong pass phrases | not warned |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const auto& [category, t] : by_category) {
        std::printf("| %s | %u | %u | %u | %u |\n", category.c_str(), t.files, t.warned_right,
                    t.wrong_trials, t.unwarned_wrong);
    }
    std::printf("| all | %u | %u (%.2f %%) | %u | %u (%.3f %%) |\n", all.files, all.warned_right,
                100.0 * all.warned_right / all.files, all.wrong_trials, all.unwarned_wrong,
                100.0 * all.unwarned_wrong / all.wrong_trials);
    std::printf("\nCalled random with the right pass phrase:\n");
    for (const auto& path : warned_right) std::printf("  %s\n", path.c_str());
    std::printf("\nNot called random with a wrong pass phrase:\n");
    for (const auto& path : unwarned_wrong) std::printf("  %s\n", path.c_str());
    if (full_spans > 0) {
        std::printf("\nlooks_random over %zu bytes: %.1f microseconds on average (%lu files)\n",
                    judge::JUDGE_SPAN, 1e6 * judge_seconds / double(full_spans), full_spans);
    }
    return 0;
}
