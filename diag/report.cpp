#include "diag/report.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/messages.hpp"
#include "cipher/cipher_block.hpp"
#include "diag/bit_tools.hpp"
#include "diag/random.hpp"
#include "diag/speed.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/screen.hpp"

namespace diag {
namespace {

void say_cannot_write(int error) {
    platform::err_failure(base::msg::CANT_OPEN, base::msg::REPORT_NAME, platform::error_text(error));
}

// The report's text, gathered in memory and written out whole at the end:
// every line "%2u %2u" at most, and the system's text line ends.
class ReportText {
public:
    void format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[64];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n < 0) return;
        for (int i = 0; i < n && i + 1 < static_cast<int>(sizeof line); ++i) {
            if (line[i] == '\n') {
                add(platform::TEXT_LINE_END, std::strlen(platform::TEXT_LINE_END));
            } else {
                add(&line[i], 1);
            }
        }
    }
    void clear() { length_ = 0; }
    const char* data() const { return text_; }
    std::size_t length() const { return length_; }

private:
    void add(const char* bytes, std::size_t n) {
        if (n > sizeof text_ - length_) return;
        std::memcpy(text_ + length_, bytes, n);
        length_ += n;
    }

    // 10000 trial lines of 5 characters and a line end of at most 2, and
    // the three closing lines.
    char text_[(SELF_TEST_TRIALS + 8) * 7 + 128] = {};
    std::size_t length_ = 0;
};

// The report is published by the output code as an encrypted file is,
// made to replace the last one: whole, flushed to disk, and then renamed
// onto quelm.rpt, so a link or a special file of that name is replaced,
// never followed or opened. A report that could not be made whole is
// gone, the old one stays, and that is said.
void write_report(const ReportText& text) {
    platform::OutputFile report;
    platform::Creation created = report.create(base::msg::REPORT_NAME, platform::Replaces::existing);
    if (created.how != platform::Created::created) return say_cannot_write(created.error);
    platform::WriteResult wrote = platform::write_all(report.file(), text.data(), text.length());
    if (!wrote.ok) return say_cannot_write(wrote.error);
    if (platform::Result synced = report.sync(); !synced) return say_cannot_write(synced.error);
    platform::Publication published = report.publish();
    if (published.how != platform::Published::published) say_cannot_write(published.error);
}

}  // namespace

void run_self_test() {
    random_seed(static_cast<std::uint16_t>(platform::calendar_seconds() & 0xFFFF));

    std::uint8_t test_bit[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t block_change_sum = 0;
    std::uint32_t key_change_sum = 0;

    // Static: larger than a stack should hold, and the one report at a
    // time. Made at compile time, so that no guard of the C++ runtime's
    // is needed to make it at the first call.
    static constinit ReportText report;
    report.clear();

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

    report.format(base::msg::RATE, rate);
    report.format("\n\n");
    // The report is a diagnostic aid: a failure does not change the run.
    write_report(report);
    platform::out_format(base::msg::RATE, rate);
    platform::out_text("\n\n");
}

}  // namespace diag
