#!/usr/bin/env python3
"""Each text the program prints is written once, in the message table: no
string in the code of another product file holds one, so that a word
changed in the table cannot leave an old copy printing the old words.

  messages_once.py SOURCE_ROOT

The strings of every C++ file of the product folders and of the page's
scripts are looked at, whole and in pieces (a printf format's words
between its parts); a piece of one word ("Encrypting", "quelm.rpt") or
of fewer than 9 characters is no sign of a copy.
"""

import glob
import os
import re
import sys

FOLDERS = ("base", "cipher", "judge", "platform", "filecrypt", "diag", "front", "web")
SHORTEST = 9
STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"|`((?:[^`\\]|\\.)*)`')


def product_files(root):
    for folder in FOLDERS:
        for path in sorted(glob.glob(os.path.join(root, folder, "**", "*"), recursive=True)):
            relative = os.path.relpath(path, root)
            if relative.startswith(("web/test", "web/node_modules")) or not os.path.isfile(path):
                continue
            if relative == os.path.join("base", "messages.hpp"):
                continue
            if path.endswith((".cpp", ".hpp", ".js", ".in")):
                yield relative, open(path, encoding="utf-8").read()


def without_comments(source):
    """The source without // and /* */ comments, strings kept."""
    out, at = [], 0
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`', re.S)
    for found in pattern.finditer(source):
        out.append(source[at:found.start()])
        text = found.group(0)
        out.append(text if text[0] in "\"`" else "")
        at = found.end()
    out.append(source[at:])
    return "".join(out)


def main():
    root = sys.argv[1]
    sys.path.insert(0, os.path.join(root, "cmake"))
    import messages
    table = messages.read_table(os.path.join(root, "base", "messages.hpp"))
    pieces = set()
    for m in table:
        for piece in messages.CONVERSION.split(m["text"]):
            for line in piece.split("\n"):
                if len(line.strip()) >= SHORTEST and " " in line.strip():
                    pieces.add(line.strip())
    copies = 0
    for path, source in product_files(root):
        for found in STRING.finditer(without_comments(source)):
            text = (found.group(1) or found.group(2) or "").replace("\\n", "\n")
            for piece in pieces:
                if piece in text:
                    copies += 1
                    print(f"{path}: a copy of the message table's \"{piece}\"")
    if copies:
        print(f"FAILED: {copies} copies; name the table's texts instead "
              "(base::msg:: in C++, said() in the page)")
        return 1
    print(f"{len(pieces)} texts of the table, each only there")
    return 0


if __name__ == "__main__":
    sys.exit(main())
