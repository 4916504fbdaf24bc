#include "judge/hint.hpp"

#include <cstring>

#include "base/messages.hpp"
#include "base/wipe.hpp"
#include "cipher/key_hash.hpp"

namespace judge {
namespace {

using namespace base::msg;


bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t'; }
bool is_quote(std::uint8_t c) { return c == '"' || c == '\''; }

// Adds the tries, each once, none the key given.
struct Tries {
    HintTries& tries;
    std::uint8_t given[8];

    void add(const std::uint8_t* bytes, std::size_t length, const Slip& slip) {
        if (length == 0 || length > KEY_FILE_BYTES || tries.count == HINT_TRIES_MAX) return;
        std::uint8_t key[8];
        cipher::key_hash(bytes, static_cast<std::uint16_t>(length), key);
        bool known = std::memcmp(key, given, sizeof key) == 0;
        for (std::size_t i = 0; i < tries.count && !known; ++i) {
            known = std::memcmp(key, tries.tries[i].key, sizeof key) == 0;
        }
        if (!known) {
            HintTry& added = tries.tries[tries.count++];
            std::memcpy(added.key, key, sizeof key);
            added.slip = slip;
        }
        base::secure_wipe(key, sizeof key);
    }
};

// Where the blanks at the edges end, and whether what is between is in
// one pair of quotes.
struct Core {
    std::size_t from, to;
    bool quoted;
};

Core core_of(const std::uint8_t* text, std::size_t length) {
    Core c{0, length, false};
    while (c.from < c.to && is_blank(text[c.from])) ++c.from;
    while (c.to > c.from && is_blank(text[c.to - 1])) --c.to;
    c.quoted = c.to - c.from >= 3 && is_quote(text[c.from]) && text[c.to - 1] == text[c.from];
    return c;
}

// A key file's text as UTF-8 (`slip.read`), and the same without its end's
// slips and its quotes.
void add_text_tries(Tries& tries, const std::uint8_t* text, std::size_t n, Slip slip) {
    if (slip.read != ReadAs::as_is) tries.add(text, n, slip);
    std::size_t body = n;
    if (body > 0 && text[body - 1] == '\n') body -= body >= 2 && text[body - 2] == '\r' ? 2 : 1;
    const bool line_end = body != n;
    if (line_end) {
        Slip s = slip;
        s.end = End::without_line_end;
        tries.add(text, body, s);
    }
    std::size_t bare = body;
    while (bare > 0 && is_blank(text[bare - 1])) --bare;
    if (bare != body) {
        Slip s = slip;
        s.end = End::without_blanks;
        s.line_end = line_end;
        tries.add(text, bare, s);
    }
    const Core core = core_of(text, body);
    if (core.quoted) {
        Slip s = slip;
        s.end = bare != body ? End::without_blanks : line_end ? End::without_line_end : End::kept;
        s.line_end = line_end;
        s.trimmed = core.from > 0;
        s.unquoted = true;
        tries.add(text + core.from + 1, core.to - core.from - 2, s);
    }
}

void add_key_file_tries(Tries& tries, const std::uint8_t* bytes, std::size_t length, bool cut) {
    const KeyReading r = read_key(bytes, length, KeySource::key_file, cut);
    Slip slip{};
    switch (r.kind) {
        case KeyText::none:
            return;
        case KeyText::utf8:
            slip.read = ReadAs::as_is;
            break;
        case KeyText::utf8_marked:
            slip.read = ReadAs::without_mark;
            break;
        case KeyText::code_page:
            slip.read = ReadAs::from_code_page;
            break;
        default:
            slip.read = ReadAs::from_utf16;
            break;
    }
    std::uint8_t text[TEXT_ROOM];
    for (CodePage page : CODE_PAGES) {
        if (r.kind == KeyText::code_page && !(r.code_pages & 1u << unsigned(page))) continue;
        slip.page = page;
        add_text_tries(tries, text, key_as_utf8(bytes, length, r.kind, page, cut, text), slip);
        // Every other kind reads the same in each page.
        if (r.kind != KeyText::code_page) break;
    }
    base::secure_wipe(text, sizeof text);
}

// Every letter in the other case, as Caps Lock types it: ASCII and those
// of Latin-1 in UTF-8; nothing when there is none.
std::size_t case_turned(const std::uint8_t* bytes, std::size_t length,
                        std::uint8_t out[KEY_FILE_BYTES]) {
    bool turned = false;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t c = bytes[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            c ^= 0x20;
            turned = true;
        }
        out[i] = c;
        if (bytes[i] == 0xC3 && i + 1 < length) {
            std::uint8_t next = bytes[i + 1];
            if (next >= 0x80 && next <= 0x9E && next != 0x97) {
                next = static_cast<std::uint8_t>(next + 0x20);
                turned = true;
            } else if (next >= 0xA0 && next <= 0xBE && next != 0xB7) {
                next = static_cast<std::uint8_t>(next - 0x20);
                turned = true;
            }
            out[++i] = next;
        }
    }
    return turned ? length : 0;
}

void add_typed_tries(Tries& tries, const std::uint8_t* bytes, std::size_t length, bool edges) {
    if (edges) {
        const Core core = core_of(bytes, length);
        const bool trimmed = core.from > 0 || core.to < length;
        Slip slip{};
        slip.trimmed = true;
        if (trimmed) tries.add(bytes + core.from, core.to - core.from, slip);
        if (core.quoted) {
            slip.trimmed = trimmed;
            slip.unquoted = true;
            tries.add(bytes + core.from + 1, core.to - core.from - 2, slip);
        }
    }
    if (length > KEY_FILE_BYTES) return;
    std::uint8_t turned[KEY_FILE_BYTES];
    Slip slip{};
    slip.case_turned = true;
    tries.add(turned, case_turned(bytes, length, turned), slip);
    base::secure_wipe(turned, sizeof turned);
}

// " X", " X and Y", " X, Y and Z": the changes a slip's try made.
void add_changes(Line& line, const Slip& slip) {
    const char* changes[5];
    std::size_t n = 0;
    if (slip.read == ReadAs::without_mark) changes[n++] = HINT_WITHOUT_MARK;
    if (slip.read == ReadAs::from_utf16) changes[n++] = HINT_FROM_UTF16;
    if (slip.read == ReadAs::from_code_page) changes[n++] = HINT_FROM_CODE_PAGE;
    if (slip.trimmed) changes[n++] = HINT_WITHOUT_EDGE_BLANKS;
    if (slip.end == End::without_line_end) changes[n++] = HINT_WITHOUT_LINE_END;
    if (slip.end == End::without_blanks) {
        changes[n++] =
            slip.line_end ? HINT_WITHOUT_BLANKS_AND_LINE_END : HINT_WITHOUT_BLANKS_AT_END;
    }
    if (slip.unquoted) changes[n++] = HINT_WITHOUT_QUOTES;
    if (slip.case_turned) changes[n++] = HINT_CASE_TURNED;
    for (std::size_t i = 0; i < n; ++i) {
        line.add(i == 0 ? " " : i + 1 == n ? " and " : ", ");
        if (changes[i] == HINT_FROM_CODE_PAGE) {
            Line page;
            line.fill(HINT_FROM_CODE_PAGE, {page.add_number(code_page_number(slip.page)).text});
        } else {
            line.add(changes[i]);
        }
    }
}

}  // namespace

void hint_prepare(HintTries& tries, const std::uint8_t* bytes, std::size_t length,
                  KeySource source, bool cut) {
    base::secure_wipe(&tries, sizeof tries);
    tries.source = source;
    Tries adding{tries, {}};
    cipher::key_hash(bytes, static_cast<std::uint16_t>(length), adding.given);
    switch (source) {
        case KeySource::key_file:
            add_key_file_tries(adding, bytes, length, cut);
            break;
        case KeySource::command_line:
        case KeySource::environment:
        case KeySource::page_field:
            add_typed_tries(adding, bytes, length, true);
            break;
        case KeySource::prompt:
            add_typed_tries(adding, bytes, length, false);
            break;
    }
    base::secure_wipe(adding.given, sizeof adding.given);
}

int hint_find(const HintTries& tries, const std::uint8_t* ciphertext, std::size_t length,
              std::uint8_t* scratch, std::size_t scratch_size, cipher::StreamState& stream,
              RandomJudge& judge) {
    if (length > JUDGE_SPAN) length = JUDGE_SPAN;
    for (std::size_t i = 0; i < tries.count; ++i) {
        cipher::stream_start(stream, tries.tries[i].key);
        judge_start(judge);
        for (std::size_t at = 0; at < length; at += scratch_size) {
            const std::size_t n = length - at < scratch_size ? length - at : scratch_size;
            std::memcpy(scratch, ciphertext + at, n);
            cipher::decrypt_piece(stream, scratch, n);
            judge_add(judge, scratch, n);
        }
        if (judge_clearly_not_random(judge, tries.count)) return static_cast<int>(i);
    }
    return -1;
}

void hint_line(const HintTries& tries, int found, const char* name, Line& line) {
    const Slip& slip = tries.tries[found].slip;
    const bool key_file = tries.source == KeySource::key_file;
    if (key_file) {
        line.fill(HINT_KEY_FILE, {name});
    } else {
        line.add(HINT_PASS_PHRASE);
    }
    add_changes(line, slip);
    line.add(HINT_NOT_RANDOM)
        .add(key_file ? HINT_CHANGE_FILE : slip.case_turned ? HINT_CAPS_LOCK_OFF : HINT_GIVE_SO);
}

}  // namespace judge
