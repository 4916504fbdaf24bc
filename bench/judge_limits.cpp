// The bounds of the random judge's uniformity test (judge/looks_random.cpp):
// how they are made, and how often they turn away uniform bytes.
//
//   quelm_judge_limits table [TRIALS]   the rows of LIMITS, as C++
//   quelm_judge_limits check [TRIALS]   the share of uniform bytes each bound turns
//                                       away, at every size
//   quelm_judge_limits clear [TRIALS]   the share of uniform bytes beyond the bounds
//                                       of judge_clearly_not_random, at every size
//
// The statistic is S = sum of the squared counts (over the 256 byte values,
// or over the 16 values of the high four bits). Up to EXACT_256 bytes (and
// EXACT_16 for the high bits) its distribution under uniform bytes is
// computed exactly, bin by bin: with j bins done, m bytes in them and the
// sum s so far, the next bin takes c of the m with the binomial chance of
// 1/j. Above, TRIALS random inputs of each size (default ten million), from
// a fixed seed: the same figures on every run. Each bound is set so that at
// most ALPHA of uniform inputs fall beyond it: where the distribution is
// exact, at every size from the row before to the row after; above, at
// the row's size. `check` says what the bounds give at every size, and runs
// looks_random itself on random bytes (which adds the signatures).
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "judge/looks_random.hpp"

namespace {

constexpr double ALPHA = 5e-5;
constexpr unsigned EXACT_256 = 1280;
constexpr unsigned EXACT_16 = 640;
constexpr unsigned THREADS = 6;
constexpr std::uint32_t ROW_SIZES[] = {64,   72,   80,   88,   96,   112,  128,   144,   160,   192,
                                       224,  256,  320,  384,  448,  512,  640,   768,   896,   1024,
                                       1280, 1536, 2048, 3072, 4096, 6144, 8192, 16384, 32768, 65536};

// ---- Exact distributions ---------------------------------------------------

// dist[n][s] = P(S = s) for n uniform values in `bins` bins, s up to cap;
// beyond[n] = P(S > cap).
struct Exact {
    unsigned max_n;
    std::uint64_t cap;
    std::vector<double> dist;
    std::vector<double> beyond;
    double at(unsigned n, std::uint64_t s) const { return dist[n * (cap + 1) + s]; }
};

Exact exact_distribution(unsigned bins, unsigned max_n, std::uint64_t cap) {
    const std::size_t width = cap + 1;
    std::vector<double> now(std::size_t(max_n + 1) * width), next(now.size());
    std::vector<double> over(max_n + 1), next_over(max_n + 1);
    // The range of s that holds anything, for each m, so empty cells are skipped.
    std::vector<std::int64_t> lo(max_n + 1), hi(max_n + 1), next_lo(max_n + 1), next_hi(max_n + 1);
    for (unsigned m = 0; m <= max_n; ++m) {  // one bin: it holds all m
        const std::uint64_t s = std::uint64_t(m) * m;
        if (s <= cap) {
            now[m * width + s] = 1;
            lo[m] = hi[m] = std::int64_t(s);
        } else {
            over[m] = 1;
            lo[m] = 1, hi[m] = 0;
        }
    }
    std::vector<double> log_factorial(max_n + 1);
    for (unsigned i = 1; i <= max_n; ++i) log_factorial[i] = log_factorial[i - 1] + std::log(double(i));
    for (unsigned j = 2; j <= bins; ++j) {
        const double log_p = std::log(1.0 / j), log_q = std::log1p(-1.0 / j);
        std::fill(next.begin(), next.end(), 0.0);
        for (unsigned m = 0; m <= max_n; ++m) {
            double beyond = 0;
            std::int64_t new_lo = std::int64_t(cap) + 1, new_hi = -1;
            double* out = &next[m * width];
            for (unsigned c = 0; c <= m; ++c) {
                const double w = std::exp(log_factorial[m] - log_factorial[c] - log_factorial[m - c] +
                                          c * log_p + (m - c) * log_q);
                if (w < 1e-30) continue;
                const unsigned rest = m - c;
                beyond += w * over[rest];
                const std::int64_t square = std::int64_t(c) * c;
                const double* in = &now[rest * width];
                for (std::int64_t s = lo[rest]; s <= hi[rest]; ++s) {
                    if (in[s] == 0) continue;
                    const std::int64_t t = s + square;
                    if (t > std::int64_t(cap)) {
                        beyond += w * in[s];
                    } else {
                        out[t] += w * in[s];
                        new_lo = std::min(new_lo, t);
                        new_hi = std::max(new_hi, t);
                    }
                }
            }
            next_over[m] = beyond;
            next_lo[m] = new_lo, next_hi[m] = new_hi;
        }
        std::swap(now, next), std::swap(over, next_over);
        std::swap(lo, next_lo), std::swap(hi, next_hi);
    }
    return {max_n, cap, std::move(now), std::move(over)};
}

// ---- Random trials ---------------------------------------------------------

struct Xoshiro {
    std::uint64_t s[4];
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    explicit Xoshiro(std::uint64_t seed) {
        for (auto& word : s) {  // splitmix64
            std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            word = z ^ (z >> 31);
        }
    }
    std::uint64_t next() {
        const std::uint64_t result = rotl(s[1] * 5, 7) * 9, t = s[1] << 17;
        s[2] ^= s[0], s[3] ^= s[1], s[1] ^= s[2], s[0] ^= s[3], s[2] ^= t, s[3] = rotl(s[3], 45);
        return result;
    }
};

struct Sums {
    std::uint64_t of_256, of_16;
};

Sums sums_of(const std::uint32_t counts[256]) {
    Sums sums{0, 0};
    for (unsigned high = 0; high < 16; ++high) {
        std::uint64_t group = 0;
        for (unsigned low = 0; low < 16; ++low) {
            const std::uint64_t c = counts[high * 16 + low];
            sums.of_256 += c * c;
            group += c;
        }
        sums.of_16 += group * group;
    }
    return sums;
}

void random_bytes(Xoshiro& random, std::uint8_t* out, std::size_t n) {
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) {
        const std::uint64_t word = random.next();
        std::memcpy(out + at, &word, 8);
    }
    if (at < n) {
        const std::uint64_t word = random.next();
        std::memcpy(out + at, &word, n - at);
    }
}

// Runs `trial(random, index)` `trials` times on THREADS threads, in chunks
// each seeded from (stream, size, chunk), so the figures do not depend on
// the threads; the check draws other inputs than the table (stream 1, 0).
void run_trials(unsigned stream, std::uint32_t size, std::uint64_t trials,
                const std::function<void(Xoshiro&, std::uint64_t)>& trial) {
    constexpr std::uint64_t CHUNK = 100000;
    const std::uint64_t chunks = (trials + CHUNK - 1) / CHUNK;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint64_t chunk = t; chunk < chunks; chunk += THREADS) {
                Xoshiro random((std::uint64_t(stream) << 56) ^ (std::uint64_t(size) << 32) ^ chunk);
                const std::uint64_t end = std::min(trials, (chunk + 1) * CHUNK);
                for (std::uint64_t i = chunk * CHUNK; i < end; ++i) trial(random, i);
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

std::vector<Sums> sampled_sums(std::uint32_t size, std::uint64_t trials) {
    std::vector<Sums> sums(trials);
    run_trials(0, size, trials, [&](Xoshiro& random, std::uint64_t i) {
        std::uint32_t counts[256] = {};
        std::uint8_t bytes[8];
        std::uint32_t at = 0;
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word = random.next();
            for (int b = 0; b < 8; ++b, word >>= 8) ++counts[word & 0xff];
        }
        if (at < size) {
            random_bytes(random, bytes, size - at);
            for (std::uint32_t b = 0; b < size - at; ++b) ++counts[bytes[b]];
        }
        sums[i] = sums_of(counts);
    });
    return sums;
}

// ---- Bounds from a sum of squares ------------------------------------------

// In thousandths of a chi-square value, rounded so that exactly the sums
// within [low, high] are accepted at this size.
std::uint32_t high_bound(unsigned bins, std::uint64_t n, std::uint64_t highest_sum) {
    const std::uint64_t x = bins * highest_sum - n * n;
    return std::uint32_t((1000 * x + n - 1) / n);
}
std::uint32_t low_bound(unsigned bins, std::uint64_t n, std::uint64_t lowest_sum) {
    const std::uint64_t x = bins * lowest_sum - n * n;
    return std::uint32_t(1000 * x / n);
}

// The same tests as the judge's.
bool above(unsigned bins, std::uint64_t n, std::uint64_t sum, std::uint32_t bound) {
    return 1000 * (bins * sum - n * n) > n * bound;
}
bool below(unsigned bins, std::uint64_t n, std::uint64_t sum, std::uint32_t bound) {
    return 1000 * (bins * sum - n * n) < n * bound;
}

// Largest accepted sum: the least s with P(S > s) <= ALPHA.
std::uint64_t exact_highest(const Exact& e, unsigned n) {
    double tail = e.beyond[n];
    std::uint64_t s = e.cap;
    while (s > 0 && tail + e.at(n, s) <= ALPHA) tail += e.at(n, s--);
    return s;
}
// Least accepted sum: the largest s with P(S < s) <= ALPHA.
std::uint64_t exact_lowest(const Exact& e, unsigned n) {
    double tail = 0;
    std::uint64_t s = 0;
    while (s < e.cap && tail + e.at(n, s) <= ALPHA) tail += e.at(n, s++);
    return s;
}

std::uint64_t cap_for(unsigned bins, unsigned n) {
    const double mean = n + double(n) * (n - 1) / bins;
    const double sd = std::sqrt(2.0 * (bins - 1) * n * (n - 1)) / bins;
    return std::uint64_t(mean + 15 * sd + 200);
}

// Where the exact distribution is known, a row's bound holds for every size
// from the row before to the row after: at small sizes the sums move in
// steps, and a straight line between two sizes' own quantiles can cut
// into the steps between them. So a row takes the loosest of the exact
// bounds of the sizes around it.
struct ExactBounds {
    std::vector<std::uint32_t> low, high;  // by size
};

ExactBounds exact_bounds(const Exact& e, unsigned bins) {
    ExactBounds b{std::vector<std::uint32_t>(e.max_n + 1), std::vector<std::uint32_t>(e.max_n + 1)};
    for (unsigned n = judge::JUDGE_MIN_BYTES; n <= e.max_n; ++n) {
        b.low[n] = low_bound(bins, n, exact_lowest(e, n));
        b.high[n] = high_bound(bins, n, exact_highest(e, n));
    }
    return b;
}

int make_table(std::uint64_t trials) {
    std::fprintf(stderr, "exact distributions up to %u and %u bytes...\n", EXACT_256, EXACT_16);
    const ExactBounds b256 = exact_bounds(exact_distribution(256, EXACT_256, cap_for(256, EXACT_256)), 256);
    const ExactBounds b16 = exact_bounds(exact_distribution(16, EXACT_16, cap_for(16, EXACT_16)), 16);
    constexpr std::size_t rows = sizeof ROW_SIZES / sizeof ROW_SIZES[0];
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint32_t n = ROW_SIZES[i];
        const std::uint32_t from = ROW_SIZES[i > 0 ? i - 1 : 0];
        const std::uint32_t to = ROW_SIZES[i + 1 < rows ? i + 1 : i];
        auto loosest = [&](const ExactBounds& b, unsigned exact_to, bool low) {
            std::uint32_t v = low ? b.low[n] : b.high[n];
            for (std::uint32_t m = from; m <= std::min(to, exact_to); ++m) {
                v = low ? std::min(v, b.low[m]) : std::max(v, b.high[m]);
            }
            return v;
        };
        std::uint32_t low_256, high_256, high_16;
        std::vector<Sums> sums;
        if (n > EXACT_16) {
            std::fprintf(stderr, "%u bytes: %" PRIu64 " trials\n", n, trials);
            sums = sampled_sums(n, trials);
        }
        const std::uint64_t cut = std::uint64_t(ALPHA * double(sums.size()));
        auto sorted = [&](auto field) {
            std::vector<std::uint64_t> v(sums.size());
            for (std::size_t k = 0; k < sums.size(); ++k) v[k] = field(sums[k]);
            std::sort(v.begin(), v.end());
            return v;
        };
        if (n <= EXACT_256) {
            low_256 = loosest(b256, EXACT_256, true);
            high_256 = loosest(b256, EXACT_256, false);
        } else {
            const auto v = sorted([](const Sums& s) { return s.of_256; });
            low_256 = low_bound(256, n, v[cut]);
            high_256 = high_bound(256, n, v[v.size() - 1 - cut]);
        }
        if (n <= EXACT_16) {
            high_16 = loosest(b16, EXACT_16, false);
        } else {
            const auto v = sorted([](const Sums& s) { return s.of_16; });
            high_16 = high_bound(16, n, v[v.size() - 1 - cut]);
        }
        std::printf("    {%u, {%u, %u, %u}},\n", n, low_256, high_256, high_16);
        std::fflush(stdout);
    }
    return 0;
}

// ---- Check -----------------------------------------------------------------

struct Worst {
    double share = 0;
    unsigned size = 0;
    void take(double s, unsigned n) {
        if (s > share) share = s, size = n;
    }
};

int check(std::uint64_t trials) {
    std::fprintf(stderr, "exact distributions up to %u and %u bytes...\n", EXACT_256, EXACT_16);
    const Exact e256 = exact_distribution(256, EXACT_256, cap_for(256, EXACT_256));
    const Exact e16 = exact_distribution(16, EXACT_16, cap_for(16, EXACT_16));
    Worst low, high, nibble, either;
    for (unsigned n = judge::JUDGE_MIN_BYTES; n <= EXACT_256; ++n) {
        const judge::JudgeLimits limits = judge::judge_limits(n);
        double p_low = 0, p_high = e256.beyond[n];
        for (std::uint64_t s = 0; s <= e256.cap; ++s) {
            // S has n's parity and at least its share of n^2.
            if (256 * s < std::uint64_t(n) * n || (s - n) % 2 != 0) continue;
            if (below(256, n, s, limits.low_256)) p_low += e256.at(n, s);
            if (above(256, n, s, limits.high_256)) p_high += e256.at(n, s);
        }
        low.take(p_low, n), high.take(p_high, n);
        double p_16 = 0;
        if (n <= EXACT_16) {
            p_16 = e16.beyond[n];
            for (std::uint64_t s = 0; s <= e16.cap; ++s) {
                if (16 * s < std::uint64_t(n) * n) continue;
                if (above(16, n, s, limits.high_16)) p_16 += e16.at(n, s);
            }
            nibble.take(p_16, n);
        }
        either.take(p_low + p_high + p_16, n);
    }
    std::printf("exact, every size from %zu to %u bytes (%u for the high bits), worst share turned away:\n",
                judge::JUDGE_MIN_BYTES, EXACT_256, EXACT_16);
    std::printf("  below low_256:  %.2e at %u bytes\n", low.share, low.size);
    std::printf("  above high_256: %.2e at %u bytes\n", high.share, high.size);
    std::printf("  above high_16:  %.2e at %u bytes\n", nibble.share, nibble.size);
    std::printf("  any of them:    %.2e at %u bytes (at most the sum)\n", either.share, either.size);

    // Above the exact sizes, and looks_random itself (signatures included)
    // on random bytes of sizes between and on the rows.
    const std::uint32_t sizes[] = {64,   100,  200,  300,  513,  700,  1000,  1025,  1500,  2047,
                                   2500, 3500, 5000, 7000, 9999, 12000, 20000, 30000, 45000, 65536};
    std::printf("\n%" PRIu64 " random inputs a size: share turned away by each bound, and not called"
                " random by looks_random\n", trials);
    std::printf("  %6s %10s %10s %10s %12s\n", "bytes", "low_256", "high_256", "high_16", "looks_random");
    for (std::uint32_t n : sizes) {
        const judge::JudgeLimits limits = judge::judge_limits(n);
        std::vector<std::uint8_t> outcome(trials);
        run_trials(1, n, trials, [&](Xoshiro& random, std::uint64_t i) {
            std::vector<std::uint8_t> bytes(n);
            random_bytes(random, bytes.data(), n);
            std::uint32_t counts[256] = {};
            for (std::uint8_t b : bytes) ++counts[b];
            const Sums s = sums_of(counts);
            outcome[i] = std::uint8_t((below(256, n, s.of_256, limits.low_256) ? 1 : 0) |
                                      (above(256, n, s.of_256, limits.high_256) ? 2 : 0) |
                                      (above(16, n, s.of_16, limits.high_16) ? 4 : 0) |
                                      (judge::looks_random(bytes.data(), n) ? 0 : 8));
        });
        std::uint64_t hits[4] = {};
        for (std::uint8_t o : outcome) {
            for (int bit = 0; bit < 4; ++bit) hits[bit] += (o >> bit) & 1;
        }
        std::printf("  %6u %10.2e %10.2e %10.2e %12.2e\n", n, double(hits[0]) / double(trials),
                    double(hits[1]) / double(trials), double(hits[2]) / double(trials),
                    double(hits[3]) / double(trials));
        std::fflush(stdout);
    }
    return 0;
}

// ---- Clear -----------------------------------------------------------------

// The hint's bounds (CLEAR_HIGH_256, CLEAR_HIGH_16): how many uniform
// inputs pass them, exactly up to the exact sizes, then from trials.
int clear(std::uint64_t trials) {
    std::fprintf(stderr, "exact distributions up to %u and %u bytes...\n", EXACT_256, EXACT_16);
    const Exact e256 = exact_distribution(256, EXACT_256, cap_for(256, EXACT_256));
    const Exact e16 = exact_distribution(16, EXACT_16, cap_for(16, EXACT_16));
    Worst high, nibble;
    for (unsigned n = judge::JUDGE_MIN_BYTES; n <= EXACT_256; ++n) {
        double p = e256.beyond[n];
        for (std::uint64_t s = 0; s <= e256.cap; ++s) {
            if (256 * s < std::uint64_t(n) * n) continue;
            if (above(256, n, s, judge::CLEAR_HIGH_256)) p += e256.at(n, s);
        }
        high.take(p, n);
        if (n > EXACT_16) continue;
        double q = e16.beyond[n];
        for (std::uint64_t s = 0; s <= e16.cap; ++s) {
            if (16 * s < std::uint64_t(n) * n) continue;
            if (above(16, n, s, judge::CLEAR_HIGH_16)) q += e16.at(n, s);
        }
        nibble.take(q, n);
    }
    std::printf("exact, every size from %zu to %u bytes (%u for the high bits), worst share beyond:\n",
                judge::JUDGE_MIN_BYTES, EXACT_256, EXACT_16);
    std::printf("  CLEAR_HIGH_256: %.2e at %u bytes\n", high.share, high.size);
    std::printf("  CLEAR_HIGH_16:  %.2e at %u bytes\n", nibble.share, nibble.size);
    const std::uint32_t sizes[] = {1281, 2047, 4096, 9999, 20000, 45000, 65536};
    std::printf("\n%" PRIu64 " random inputs a size: how many pass either clear bound\n", trials);
    for (std::uint32_t n : sizes) {
        std::atomic<std::uint64_t> passed{0};
        run_trials(2, n, trials, [&](Xoshiro& random, std::uint64_t) {
            std::vector<std::uint8_t> bytes(n);
            random_bytes(random, bytes.data(), n);
            std::uint32_t counts[256] = {};
            for (std::uint8_t b : bytes) ++counts[b];
            const Sums s = sums_of(counts);
            if (above(256, n, s.of_256, judge::CLEAR_HIGH_256) ||
                above(16, n, s.of_16, judge::CLEAR_HIGH_16)) {
                ++passed;
            }
        });
        std::printf("  %6u bytes: %" PRIu64 "\n", n, passed.load());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t trials = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10000000;
    if (argc > 1 && std::strcmp(argv[1], "table") == 0) return make_table(trials);
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) return check(trials);
    if (argc > 1 && std::strcmp(argv[1], "clear") == 0) return clear(trials);
    std::fprintf(stderr, "usage: %s table|check|clear [TRIALS]\n", argv[0]);
    return 2;
}
