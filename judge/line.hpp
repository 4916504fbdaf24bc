// One line of text being put together: a warning or a hint with a name in
// it. The room's texts are made here rather than by a printf, which the
// page's WebAssembly build has no use for; what does not fit is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace judge {

// Room for a name as the screen shows it (up to 4095 bytes) and the words
// around it.
inline constexpr std::size_t LINE_ROOM = 4096 + 512;

struct Line {
    char text[LINE_ROOM];
    std::size_t length;

    Line() : text{}, length(0) {}
    Line& add(const char* words) {
        while (*words != '\0' && length + 1 < LINE_ROOM) text[length++] = *words++;
        text[length] = '\0';
        return *this;
    }
    // The format with each %s in turn replaced by the next of `words`.
    Line& fill(const char* format, std::initializer_list<const char*> words) {
        const char* const* next = words.begin();
        for (const char* at = format; *at != '\0'; ++at) {
            if (at[0] == '%' && at[1] == 's' && next != words.end()) {
                add(*next++);
                ++at;
            } else if (length + 1 < LINE_ROOM) {
                text[length++] = *at;
                text[length] = '\0';
            }
        }
        return *this;
    }
    // Two hexadecimal digits, capitals: as the warnings name bytes.
    Line& add_hex(std::uint8_t byte) {
        const char digits[] = "0123456789ABCDEF";
        const char pair[] = {digits[byte >> 4], digits[byte & 15], '\0'};
        return add(pair);
    }
    Line& add_number(unsigned value) {
        char digits[12];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char reversed[12];
        for (std::size_t i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
        reversed[n] = '\0';
        return add(reversed);
    }
};

}  // namespace judge
