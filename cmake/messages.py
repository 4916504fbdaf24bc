#!/usr/bin/env python3
"""Makes, from the message table (base/messages.hpp), what else says the
program's texts, so that each is written once:

  messages.py --table base/messages.hpp --statuses base/status.hpp
              [--texts OUT --test-texts tests/cases/test_texts.txt]
              [--manual OUT] [--page OUT] [--exit-status OUT]
              [--exit-status-text OUT] [--cmake OUT]

--texts: the texts the end-to-end tests expect (the case table's driver,
the C++ tests and the page's tests read it): each message as NAME, one
blank, the text with the escapes \\n \\r \\t \\s \\\\ and \\xNN, each part
that varies as its WORD; then the lines of --test-texts, the tests' own
(the systems' reasons, and lines the program puts together from pieces,
whose {NAME} stands for a piece's text, {NAME/WORD=VALUE} for it with
a word given). --manual: the manual's list of messages, in man markup,
each group a paragraph and its entries a list. --page: the page's script that gives it the texts
(self.QUELM_TEXTS, printf-style as in the table). --exit-status and
--exit-status-text: the table of exit statuses (base/status.hpp, each
meaning the comment above it), for the manual and as plain text. --cmake:
a CMake script that sets QUELM_MAN_NAME and QUELM_TEXT_NAME to each text,
in man markup and plain, for the documents made with configure_file.
"""

import argparse
import json
import re
import sys
import textwrap

STREAMS = ("out", "err", "screen")
CONVERSION = re.compile(r"%(%|[-0-9]*(?:ll|l)?[sud])")


class TableError(Exception):
    pass


def tokens(source):
    """Identifiers, string literals (their value), and punctuation, without
    comments and preprocessor lines."""
    at, out = 0, []
    while at < len(source):
        c = source[at]
        if source.startswith("//", at):
            at = source.index("\n", at)
        elif c == "#":
            at = source.index("\n", at)
        elif c.isspace():
            at += 1
        elif c == '"':
            value, at = literal(source, at + 1)
            out.append(("string", value))
        elif c.isalpha() or c == "_":
            end = at
            while end < len(source) and (source[end].isalnum() or source[end] == "_"):
                end += 1
            out.append(("name", source[at:end]))
            at = end
        else:
            out.append(("mark", c))
            at += 1
    return out


def literal(source, at):
    escapes = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "'": "'"}
    value = ""
    while source[at] != '"':
        if source[at] == "\n":
            raise TableError("a line end in a string")
        if source[at] == "\\":
            e = source[at + 1]
            if e == "x":
                digits = re.match(r"[0-9A-Fa-f]+", source[at + 2:]).group(0)
                value += chr(int(digits, 16))
                at += 2 + len(digits)
                continue
            if e not in escapes:
                raise TableError(f"an escape \\{e} the table does not use")
            value += escapes[e]
            at += 2
            continue
        value += source[at]
        at += 1
    return value, at + 1


def read_table(path):
    """The messages in order: dicts of name, stream, statuses, text, words,
    meaning, and group (the index of the group they are in)."""
    return read_items(path)[1]


def read_items(path):
    """The groups (dicts of title, intro) and the messages."""
    items = tokens(open(path, encoding="utf-8").read())
    groups, messages, at = [], [], 0
    while at < len(items):
        macro = items[at][1] if items[at][0] == "name" else None
        if macro not in ("QUELM_MESSAGE", "QUELM_GROUP") or items[at + 1] != ("mark", "("):
            at += 1
            continue
        fields, field, at = [], [], at + 2
        while items[at] != ("mark", ")"):
            if items[at] == ("mark", ","):
                fields.append(field)
                field = []
            else:
                field.append(items[at])
            at += 1
        fields.append(field)
        at += 1
        if macro == "QUELM_GROUP":
            if len(fields) != 2:
                raise TableError(f"a group of {len(fields)} fields: {fields[:1]}")
            groups.append({"title": joined(fields[0]), "intro": joined(fields[1])})
            continue
        if len(fields) != 6:
            raise TableError(f"a message of {len(fields)} fields: {fields[:1]}")
        if not groups:
            raise TableError("a message before the first group")
        name, stream = (single(f, "name") for f in fields[:2])
        statuses, text, words, meaning = (joined(f) for f in fields[2:])
        messages.append({"name": name, "stream": stream, "statuses": statuses.split(),
                         "text": text, "words": words.split(), "meaning": meaning,
                         "group": len(groups) - 1})
    return groups, messages


def single(field, kind):
    if len(field) != 1 or field[0][0] != kind:
        raise TableError(f"not one {kind}: {field}")
    return field[0][1]


def joined(field):
    if not field or any(kind != "string" for kind, _ in field):
        raise TableError(f"not a string: {field}")
    return "".join(value for _, value in field)


def read_statuses(path):
    """The exit statuses of base/status.hpp: name -> number, and number ->
    the meaning, the comment above it."""
    source = open(path, encoding="utf-8").read()
    body = source[source.index("enum class Status"):]
    body = body[:body.index("};")]
    numbers, meanings, comment = {}, {}, []
    for line in body.split("\n")[1:]:
        line = line.strip()
        found = re.fullmatch(r"(\w+)\s*=\s*(\d+),?", line)
        if line.startswith("//"):
            comment.append(line[2:].strip())
        elif found:
            if not comment:
                raise TableError(f"status {found.group(1)} has no meaning above it")
            numbers[found.group(1)] = int(found.group(2))
            meanings[int(found.group(2))] = " ".join(comment)
            comment = []
        elif line:
            raise TableError(f"a line of the statuses not understood: {line}")
    return numbers, meanings


def check(messages, statuses):
    seen = set()
    for m in messages:
        where = m["name"]
        if where in seen:
            raise TableError(f"{where} twice")
        seen.add(where)
        if m["stream"] not in STREAMS:
            raise TableError(f"{where}: no stream {m['stream']}")
        for status in m["statuses"]:
            if status not in statuses:
                raise TableError(f"{where}: no status {status}")
        parts = [c for c in CONVERSION.findall(m["text"]) if c != "%"]
        if len(parts) != len(m["words"]):
            raise TableError(f"{where}: {len(parts)} parts that vary, {len(m['words'])} words")
        if m["name"].endswith("_WINDOWS") and m["name"][:-8] not in seen:
            raise TableError(f"{where}: no common form before it")


def with_words(m, word=lambda w: w):
    """The text with each part that varies as its word."""
    words = iter(m["words"])
    return CONVERSION.sub(lambda c: "%" if c.group(1) == "%" else word(next(words)), m["text"])


# ---- The tests' texts.

def escaped(text):
    out = ""
    for at, c in enumerate(text):
        if c == "\\":
            out += "\\\\"
        elif c == "\n":
            out += "\\n"
        elif c == "\r":
            out += "\\r"
        elif c == "\t":
            out += "\\t"
        elif c == " " and (at == 0 or at == len(text) - 1):
            out += "\\s"
        elif ord(c) < 0x20:
            out += f"\\x{ord(c):02X}"
        else:
            out += c
    return out


def write_texts(messages, test_texts, out):
    lines = ["# Made by cmake/messages.py from base/messages.hpp and tests/cases/test_texts.txt:",
             "# change those. NAME, one blank, then the text with the escapes \\n \\r \\t \\s",
             "# \\\\ and \\xNN; a line that begins with [windows] gives that system's own",
             "# form, which comes before the common one."]
    pieces = {m["name"]: with_words(m) for m in messages}
    windows = {m["name"][:-8]: m for m in messages if m["name"].endswith("_WINDOWS")}
    for m in messages:
        if m["name"].endswith("_WINDOWS"):
            continue
        if m["name"] in windows:
            lines.append(f"[windows] {m['name']} {escaped(with_words(windows[m['name']]))}\\n")
        lines.append(f"{m['name']} {escaped(with_words(m))}\\n")
    for number, line in enumerate(open(test_texts, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            lines.append(line)
            continue
        body = line.split("] ", 1)[1] if line.startswith("[") else line
        name = body.partition(" ")[0]
        if name in pieces:
            raise TableError(f"{test_texts}:{number}: {name} is the table's")

        def piece(found):
            if found.group(1) not in pieces:
                raise TableError(f"{test_texts}:{number}: no message {found.group(1)}")
            text = pieces[found.group(1)]
            for given in filter(None, found.group(2).split("/")):
                word, _, value = given.partition("=")
                text = text.replace(word, value)
            return escaped(text).replace("\\s", " ")
        lines.append(re.sub(r"\{(\w+)((?:/\w+=[^}/]*)*)\}", piece, line))
    write(out, "\n".join(lines) + "\n")


# ---- The manual.

def man_text(text):
    """Text as man shows it, on lines of its own (none beginning with a
    dot or an apostrophe)."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return text


def man_entry_text(m, given=None, plain="\\fR"):
    """A message's text in man markup, each part that varies as its word in
    italics, or as given."""
    given = given or {}
    shown = with_words(m, lambda w: given[w] if w in given else "\x00" + w.lower() + "\x01")
    return man_text(shown).replace("\x00", "\\fI").replace("\x01", plain)


REFERENCE = re.compile(r"\{(=?)(\w+)((?:/\w+=[^}/]*)*)\}")


def man_said(text, table):
    """An intro's or a meaning's words in man markup: its quotes as the
    manual's, each {NAME} that message's text in them, {=NAME} without."""
    shown = []

    def reference(found):
        if found.group(2) not in table:
            raise TableError(f"no message {found.group(2)} to quote in {text!r}")
        given = dict(part.partition("=")[::2] for part in filter(None, found.group(3).split("/")))
        said = man_entry_text(table[found.group(2)], given)
        shown.append(said if found.group(1) else "\\(lq" + said + "\\(rq")
        return f"\x02{len(shown) - 1}\x03"

    text = man_text(REFERENCE.sub(reference, text))
    quotes = iter(["\\(lq", "\\(rq"] * text.count('"'))
    text = re.sub('"', lambda _: next(quotes), text)
    return re.sub("\x02(\\d+)\x03", lambda found: shown[int(found.group(1))], text)


def write_manual(groups, messages, out):
    """Each group a paragraph, its entries a list: the texts of the entry
    (the first and those that follow it with "+") as tags, then the
    meaning."""
    table = {m["name"]: m for m in messages}
    quoted = set()
    for text in [g["intro"] for g in groups] + [m["meaning"] for m in messages]:
        quoted |= {found.group(2) for found in REFERENCE.finditer(text)}
    lines = []
    for number, group in enumerate(groups):
        lines.append(".PP\n" + man_said(group["intro"], table))
        entries = [m for m in messages if m["group"] == number and m["meaning"] != ""]
        if not entries:
            continue
        lines.append(".PD 0")
        for m in entries:
            if m["meaning"] == "+":
                if lines[-1] == ".PD 0":
                    raise TableError(f"{m['name']}: \"+\" with no entry before it")
                lines.insert(len(lines) - 1, ".TQ\n\x04" + man_tag(m))
                continue
            lines.append(".TP\n\x04" + man_tag(m))
            lines.append(man_said(m["meaning"], table))
        lines.append(".PD")
    page = "".join(man_lines(line) for line in lines)
    # Each text without an entry is quoted, or stands in one that is (a
    # file's name); the help's many lines are --help's own.
    for m in messages:
        if m["meaning"] == "" and m["name"] not in quoted and "\n" not in m["text"] and \
                (m["words"] or man_text(m["text"]) not in page):
            raise TableError(f"{m['name']} has no entry and nothing quotes it")
    write(out, page)


def man_tag(m):
    """A text as an entry's tag, in quotes, on input lines of at most 80
    bytes joined by \\c."""
    tag = "\\(lq" + man_entry_text(m) + "\\(rq"
    if "\n" in tag:
        raise TableError(f"{m['name']}: a text of several lines as an entry")
    parts = textwrap.wrap(tag, 76, break_long_words=False, break_on_hyphens=False,
                          drop_whitespace=False)
    return "\\c\n\x04".join(part if part[0] not in ".'" else "\\&" + part for part in parts)


def man_lines(block):
    """Lines of man source of at most 80 bytes, each sentence on a line of
    its own, none that a dot or an apostrophe would make a request."""
    out = ""
    for line in block.split("\n"):
        if line.startswith("\x04"):  # a tag, already in its lines
            out += line[1:] + "\n"
            continue
        if line.startswith(".") or len(line.encode()) <= 80 and ". " not in line:
            out += line + "\n"
            continue
        for sentence in re.split(r"(?<=[.:;]) (?=[A-Z\\\"])", line):
            for part in textwrap.wrap(sentence, 78, break_long_words=False, break_on_hyphens=False):
                out += ("\\&" if part[0] in ".'" else "") + part + "\n"
    return out


# ---- The exit statuses.

def write_exit_status(meanings, out):
    """The manual's table of statuses."""
    lines = [".TS", "tab(@);", "lb lb", "l lx.", "Status@Meaning"]
    for number, meaning in sorted(meanings.items()):
        lines += [f"{number}@T{{", man_lines(man_said(meaning, {})).rstrip("\n"), "T}"]
    lines.append(".TE")
    write(out, "\n".join(lines) + "\n")


def write_exit_status_text(meanings, out):
    """The same as plain text, for README.txt: the status, then its meaning
    wrapped at 72 columns."""
    lines = []
    for number, meaning in sorted(meanings.items()):
        lines += textwrap.wrap(meaning, 72, initial_indent=f"  {number:<4}",
                               subsequent_indent=" " * 6, break_on_hyphens=False)
    write(out, "\n".join(lines) + "\n")


# ---- Each text for the documents' sources.

def write_cmake(messages, out):
    """CMake's variables QUELM_MAN_NAME (the text in man markup, each part
    that varies as its word in italics) and QUELM_TEXT_NAME (as it is, the
    words in capitals), so that a document's source quotes a message as
    @QUELM_MAN_NAME_TAKEN@ rather than by a copy of its words."""
    lines = ["# Made by cmake/messages.py from base/messages.hpp."]
    for m in messages:
        for variable, text in ((f"QUELM_MAN_{m['name']}", man_entry_text(m).replace("\\fB", "\\fR")),
                               (f"QUELM_TEXT_{m['name']}", with_words(m))):
            if "]==]" in text:
                raise TableError(f"{m['name']}: a text CMake cannot hold as it is")
            lines.append(f"set({variable} [==[{text}]==])")
    write(out, "\n".join(lines) + "\n")


# ---- The page.

def write_page(messages, out):
    texts = {m["name"]: m["text"] for m in messages}
    write(out, "// Made by cmake/messages.py from base/messages.hpp: the program's texts,\n"
               "// printf-style, for the page's messages that are the program's.\n"
               f"self.QUELM_TEXTS = {json.dumps(texts, indent=2, ensure_ascii=False)};\n")


def write(path, text):
    """Written only when changed, so that what depends on it is not made
    again for nothing."""
    try:
        if open(path, encoding="utf-8").read() == text:
            return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", required=True)
    parser.add_argument("--statuses", required=True)
    parser.add_argument("--texts")
    parser.add_argument("--test-texts")
    parser.add_argument("--manual")
    parser.add_argument("--page")
    parser.add_argument("--exit-status")
    parser.add_argument("--cmake")
    parser.add_argument("--exit-status-text")
    args = parser.parse_args()
    try:
        groups, messages = read_items(args.table)
        statuses, meanings = read_statuses(args.statuses)
        check(messages, statuses)
        if args.texts:
            write_texts(messages, args.test_texts, args.texts)
        if args.manual:
            write_manual(groups, messages, args.manual)
        if args.page:
            write_page(messages, args.page)
        if args.cmake:
            write_cmake(messages, args.cmake)
        if args.exit_status:
            write_exit_status(meanings, args.exit_status)
        if args.exit_status_text:
            write_exit_status_text(meanings, args.exit_status_text)
    except TableError as error:
        print(f"messages.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
