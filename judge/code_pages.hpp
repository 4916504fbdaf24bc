// The two Windows code pages whose text most often lands in a key file
// unseen: 1252, which Windows PowerShell's Set-Content and Notepad's
// "ANSI" write in Western Europe and the Americas, and 850, cmd's own
// (its echo into a file). Tables of the system's own definitions, kept
// here as data: the same answer on every system, no call to any.
#pragma once

#include <cstdint>

namespace judge {

enum class CodePage : std::uint8_t { windows_1252, dos_850 };

inline constexpr CodePage CODE_PAGES[] = {CodePage::windows_1252, CodePage::dos_850};

// The page's number, as the warnings name it.
unsigned code_page_number(CodePage page);

// The character a byte stands for in the page: the byte itself below
// 0x80; 0 for a byte the page leaves undefined.
char32_t code_page_character(CodePage page, std::uint8_t byte);

// The letters of both pages beyond ASCII, and which of them are capitals:
// Latin-1's, and the few others the pages hold (Œ Š Ž Ÿ ƒ ı).
bool is_latin_letter(char32_t c);
bool is_latin_capital(char32_t c);

}  // namespace judge
