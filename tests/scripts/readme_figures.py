#!/usr/bin/env python3
"""Every measured figure the documents give is one of BENCHMARKS.md, the
output of bench/figures.sh.

  readme_figures.py BENCHMARKS.md README.md [MANUAL_SOURCE...]

In README.md a claim ends with a reference to its table, "(BENCHMARKS.md,
NAME)", NAME being a section's heading there: each number of the claim,
from the sentence's start (or the reference before it in the sentence) to
the reference, must be a number of that section. A figure with "×" that
no reference covers fails too. In a manual page's source the line
'.\\" Figures: BENCHMARKS.md, NAME' marks the paragraph after it, whose
numbers must be that section's."""
import re
import sys

NUMBER = re.compile(r"(?<![\w.])\d+(?:[.,]\d+)*(?!\w)")
REFERENCE = re.compile(r"\(BENCHMARKS\.md, ([^)]+)\)")


def sections(text):
    found = {}
    for part in re.split(r"^## ", text, flags=re.M)[1:]:
        name, _, body = part.partition("\n")
        found[name.strip()] = body
    return found


def numbers(text):
    return [n.replace(",", "") for n in NUMBER.findall(text)]


def check(claim, name, tables, where):
    if name not in tables:
        return [f"{where}: no section '{name}' in BENCHMARKS.md"]
    have = set(numbers(tables[name]))
    return [f"{where}: {n} is not a figure of '{name}' in BENCHMARKS.md: {claim.strip()!r}"
            for n in numbers(claim) if n not in have]


def readme_faults(readme, tables):
    faults, covered, checked = [], [], 0
    # Paragraphs and list items, joined into lines of their own.
    text = re.sub(r"(?<!\n)\n(?![\n|`-]|\s*[-*] )", " ", readme)
    for line in text.split("\n"):
        start = 0
        for ref in REFERENCE.finditer(line):
            sentence = max(line.rfind(". ", 0, ref.start()) + 1, start)
            claim = line[sentence:ref.start()]
            faults += check(claim, ref.group(1), tables, "README.md")
            covered.append(claim)
            checked += 1
            start = ref.end()
    for figure in re.finditer(r"\d+(?:\.\d+)?\s*×", text):
        if not any(figure.group(0) in claim for claim in covered):
            faults.append(f"README.md: '{figure.group(0)}' names no table of BENCHMARKS.md")
    if not checked:
        faults.append("README.md: no figure refers to BENCHMARKS.md")
    return faults


def manual_faults(path, tables):
    faults = []
    lines = open(path, encoding="utf-8").read().split("\n")
    for i, line in enumerate(lines):
        marked = re.match(r'\.\\" Figures: BENCHMARKS\.md, (.+)$', line)
        if not marked:
            continue
        paragraph = []
        for following in lines[i + 1:]:
            if (re.match(r"\.(PP|SH|SS|TP|IP|RS)\b", following) and paragraph) or \
                    following.startswith('.\\" Figures:'):
                break
            if not following.startswith('.\\"'):
                paragraph.append(following)
        faults += check(" ".join(paragraph), marked.group(1), tables, f"{path}:{i + 1}")
    return faults


def main():
    tables = sections(open(sys.argv[1], encoding="utf-8").read())
    faults = readme_faults(open(sys.argv[2], encoding="utf-8").read(), tables)
    for manual in sys.argv[3:]:
        faults += manual_faults(manual, tables)
    for fault in faults:
        print("FAILED:", fault)
    if not faults:
        print("every figure of the documents is BENCHMARKS.md's")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
