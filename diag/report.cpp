#include "diag/report.hpp"

#include <cstdint>

#include "cipher/cipher_block.hpp"
#include "diag/bit_tools.hpp"
#include "diag/random.hpp"
#include "diag/speed.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace diag {
namespace {

constexpr char REPORT_NAME[] = "quelm.rpt";

void say_cannot_open() {
    platform::out_failure("Can't open", REPORT_NAME,
                          platform::error_text(platform::last_error()));
}

}  // namespace

void run_self_test() {
    random_seed(static_cast<std::uint16_t>(platform::calendar_seconds() & 0xFFFF));

    std::uint8_t test_bit[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t block_change_sum = 0;
    std::uint32_t key_change_sum = 0;

    // The report is made under a new name and renamed onto quelm.rpt at
    // the end, so a link or a special file of that name is replaced, never
    // followed or opened.
    platform::TextFile report;
    if (!report.open(REPORT_NAME)) say_cannot_open();

    std::uint8_t trial_key[8];
    std::uint8_t trial_block[8];
    for (unsigned trial = 0; trial < SELF_TEST_TRIALS; ++trial) {
        for (int i = 0; i < 8; ++i) {
            trial_key[i] = random_byte();
            trial_block[i] = random_byte();
        }
        std::uint8_t result_base[8];
        std::uint8_t result_block_flip[8];
        std::uint8_t result_key_flip[8];
        cipher::cipher_block(trial_block, trial_key, result_base);
        xor_block(trial_block, test_bit, trial_block);
        cipher::cipher_block(trial_block, trial_key, result_block_flip);
        xor_block(trial_key, test_bit, trial_key);
        cipher::cipher_block(trial_block, trial_key, result_key_flip);
        next_test_bit(test_bit);

        std::uint8_t difference[8];
        xor_block(result_base, result_block_flip, difference);
        std::uint16_t block_changes = count_bits(difference, 8);
        block_change_sum += block_changes;
        xor_block(result_block_flip, result_key_flip, difference);
        std::uint16_t key_changes = count_bits(difference, 8);
        key_change_sum += key_changes;

        report.format("%2u %2u\n", static_cast<unsigned>(block_changes),
                      static_cast<unsigned>(key_changes));
    }
    report.format("-- --\n%2lu %2lu\n", static_cast<unsigned long>(block_change_sum),
                  static_cast<unsigned long>(key_change_sum));

    // Starts from the block and key the last trial left.
    long rate = measure_speed(trial_block, trial_key);

    report.format("%ld bytes encrypted per second.\n\n", rate);
    // The report is a diagnostic aid: a failure does not change the run.
    // One that could not be written whole, flushed to disk or given its
    // name is gone, the old one stays, and that is said.
    if (report.is_open() && !report.close()) say_cannot_open();
    platform::out_format("%ld bytes encrypted per second.\n\n", rate);
}

}  // namespace diag
