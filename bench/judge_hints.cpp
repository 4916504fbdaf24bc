// The hint over real files, in memory: how often it names the slip that
// was made, and how often it names one by chance, under unrelated wrong
// pass phrases and under the right one. bench/judge_files.sh picks the
// files (JUDGE=quelm_judge_hints), or bench/judge_formats.sh's list.tsv.
//
//   quelm_judge_hints [WRONG_PHRASES] < LIST      LIST: lines "CATEGORY<TAB>PATH"
//
// Each file's first JUDGE_SPAN bytes (all a decryption judges and a hint
// tries) are encrypted under a meant pass phrase, then decrypted under
// each slip below, as a run of the program would: the judgement, and
// after a random-looking one the hint's tries. Then under WRONG_PHRASES
// (default 20) unrelated phrases given with every slip, and under the
// meant key itself from every source: a hint there is a false one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cipher/key_hash.hpp"
#include "judge/hint.hpp"
#include "judge/looks_random.hpp"
#include "in_memory.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using judge::KeySource;

// A key as the slip gives it, and the key meant.
struct Slipped {
    const char* slip;
    KeySource source;
    std::string given;
};

std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

std::string turned(std::string text) {
    for (char& c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
    }
    return text;
}

// Each slip of `meant` (ASCII), and in code page 850 the slip of `accented`
// (its UTF-8), whose bytes there are `in_850`.
std::vector<Slipped> slips_of(const std::string& meant) {
    return {
        {"key file, LF", KeySource::key_file, meant + "\n"},
        {"key file, blank and CR LF", KeySource::key_file, meant + " \r\n"},
        {"key file, UTF-8 mark and CR LF", KeySource::key_file, "\xEF\xBB\xBF" + meant + "\r\n"},
        {"key file, UTF-16 with its mark and CR LF", KeySource::key_file, utf16le(meant + "\r\n")},
        {"key file, quotes and CR LF", KeySource::key_file, "\"" + meant + "\"\r\n"},
        {"/P, a blank first", KeySource::command_line, " " + meant},
        {"QUELM_KEY, quotes", KeySource::environment, "\"" + meant + "\""},
        {"/P, Caps Lock", KeySource::command_line, turned(meant)},
        {"prompt, Caps Lock", KeySource::prompt, turned(meant)},
    };
}

// The code page's slip: cmd's "echo ... > key" in 850, with the blank, of
// a phrase with two letters beyond ASCII.
Slipped code_page_slip(const std::string& ascii_words) {
    return {"key file, code page 850, blank and CR LF", KeySource::key_file,
            ascii_words + " na\x8Bve caf\x82 \r\n"};
}
std::string code_page_meant(const std::string& ascii_words) {
    return ascii_words + " na\xC3\xAFve caf\xC3\xA9";
}

using bench::transform;

struct Outcome {
    bool judged_random = false;
    int found = -1;
    bool right = false;  // the try found is the key meant
    unsigned tries = 0;
};

// A decryption of `sealed` under `given`, as the program runs it.
Outcome decrypt(const Bytes& sealed, const Slipped& given, const std::string& meant) {
    Outcome o;
    Bytes out = sealed;
    transform(given.given, out, false);
    o.judged_random = judge::looks_random(out.data(), out.size());
    if (!o.judged_random) return o;
    judge::HintTries tries;
    judge::hint_prepare(tries, reinterpret_cast<const std::uint8_t*>(given.given.data()),
                        given.given.size(), given.source, given.given.size() == judge::KEY_FILE_BYTES);
    o.tries = tries.count;
    std::uint8_t scratch[16384];
    cipher::StreamState stream;
    judge::RandomJudge judged;
    o.found = judge::hint_find(tries, sealed.data(), sealed.size(), scratch, sizeof scratch, stream,
                               judged);
    if (o.found >= 0) {
        std::uint8_t key[8];
        cipher::key_hash(meant.data(), static_cast<std::uint16_t>(meant.size()), key);
        o.right = std::memcmp(key, tries.tries[o.found].key, 8) == 0;
    }
    return o;
}

struct Tally {
    unsigned files = 0;
    unsigned slipped = 0, slipped_random = 0, named = 0, named_wrong = 0;
    unsigned long wrong = 0, wrong_random = 0, wrong_hints = 0, wrong_tries = 0;
    unsigned right = 0, right_random = 0, right_hints = 0;
    void add(const Tally& t) {
        files += t.files, slipped += t.slipped, slipped_random += t.slipped_random;
        named += t.named, named_wrong += t.named_wrong;
        wrong += t.wrong, wrong_random += t.wrong_random, wrong_hints += t.wrong_hints;
        wrong_tries += t.wrong_tries;
        right += t.right, right_random += t.right_random, right_hints += t.right_hints;
    }
};

const std::string MEANT = "correct horse battery staple";

Tally judge_file(const Bytes& plain, unsigned wrong_phrases, std::vector<std::string>& notes,
                 const std::string& path) {
    Tally t;
    t.files = 1;
    std::vector<std::pair<Slipped, std::string>> cases;
    for (const Slipped& s : slips_of(MEANT)) cases.push_back({s, MEANT});
    cases.push_back({code_page_slip("correct horse"), code_page_meant("correct horse")});
    unsigned missed = 0;
    for (const auto& [slipped, meant] : cases) {
        Bytes sealed = plain;
        transform(meant, sealed, true);
        const Outcome o = decrypt(sealed, slipped, meant);
        ++t.slipped;
        if (!o.judged_random) continue;
        ++t.slipped_random;
        if (o.found >= 0 && o.right) ++t.named;
        if (o.found < 0) ++missed;
        if (o.found >= 0 && !o.right) {
            ++t.named_wrong;
            notes.push_back("a wrong slip named: " + path + " (" + slipped.slip + ")");
        }
        // The meant key itself, from the slip's source: the right one.
        Slipped right{slipped.slip, slipped.source, slipped.given};
        Bytes own = plain;
        transform(slipped.given, own, true);
        const Outcome r = decrypt(own, right, slipped.given);
        ++t.right;
        if (r.judged_random) ++t.right_random;
        if (r.found >= 0) {
            ++t.right_hints;
            notes.push_back("a hint under the right key: " + path + " (" + slipped.slip + ")");
        }
    }
    if (missed > 0) {
        notes.push_back("no hint for " + path + " under " + std::to_string(missed) + " of " +
                        std::to_string(cases.size()) + " slips");
    }
    // Unrelated phrases with every slip: any hint is a false one.
    for (unsigned w = 0; w < wrong_phrases; ++w) {
        const std::string unrelated = "unrelated words " + std::to_string(w);
        std::vector<Slipped> wrong = slips_of(unrelated);
        wrong.push_back(code_page_slip(unrelated));
        for (const Slipped& s : wrong) {
            Bytes sealed = plain;
            transform(MEANT, sealed, true);
            const Outcome o = decrypt(sealed, s, MEANT);
            ++t.wrong;
            if (!o.judged_random) continue;
            ++t.wrong_random;
            t.wrong_tries += o.tries;
            if (o.found >= 0) {
                ++t.wrong_hints;
                notes.push_back("a hint under an unrelated phrase: " + path + " (" + s.slip +
                                ", phrase " + std::to_string(w) + ")");
            }
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned wrong_phrases = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 20;
    std::vector<std::pair<std::string, std::string>> files;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos) files.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    std::map<std::string, Tally> by_category;
    std::vector<std::string> notes;
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < workers; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < files.size();) {
                std::ifstream file(files[i].second, std::ios::binary);
                Bytes plain(judge::JUDGE_SPAN);
                file.read(reinterpret_cast<char*>(plain.data()), std::streamsize(plain.size()));
                plain.resize(std::size_t(file.gcount()));
                if (plain.size() < judge::JUDGE_MIN_BYTES) continue;
                std::vector<std::string> mine;
                const Tally tally = judge_file(plain, wrong_phrases, mine, files[i].second);
                std::lock_guard<std::mutex> held(lock);
                by_category[files[i].first].add(tally);
                notes.insert(notes.end(), mine.begin(), mine.end());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("| files | count | slipped, judged random | slip named | another named | "
                "unrelated phrases, judged random | their tries | false hints | "
                "right key, judged random | false hints |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    Tally all;
    auto row = [](const char* name, const Tally& t) {
        std::printf("| %s | %u | %u of %u | %u | %u | %lu of %lu | %lu | %lu | %u of %u | %u |\n", name,
                    t.files, t.slipped_random, t.slipped, t.named, t.named_wrong, t.wrong_random,
                    t.wrong, t.wrong_tries, t.wrong_hints, t.right_random, t.right, t.right_hints);
    };
    for (const auto& [category, t] : by_category) {
        row(category.c_str(), t);
        all.add(t);
    }
    row("all", all);
    std::printf("\n%u of %u slipped decryptions judged random had their slip named (%.1f %%)\n",
                all.named, all.slipped_random, 100.0 * all.named / std::max(1u, all.slipped_random));
    std::printf("false hints: %lu in %lu decryptions under unrelated phrases (%lu tries), %u in %u "
                "under the right key\n",
                all.wrong_hints, all.wrong_random, all.wrong_tries, all.right_hints, all.right);
    std::printf("%.1f s on %u threads\n", seconds, workers);
    for (const auto& note : notes) std::printf("  %s\n", note.c_str());
    return 0;
}
