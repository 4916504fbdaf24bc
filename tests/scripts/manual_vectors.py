#!/usr/bin/env python3
"""The test vectors of the file format's page, quelm-format(5), are what
the program gives: each pass phrase, as a key file, encrypts the plain
bytes into the encrypted bytes, and decrypts them back.
  manual_vectors.py PROGRAM FORMAT_PAGE_SOURCE"""
import os
import re
import subprocess
import sys
import tempfile


def vectors(page):
    text = open(page, encoding="utf-8").read()
    section = text.split(".SS Test vectors", 1)[1].split("\n.SH ", 1)[0]
    block = section.split(".EX\n", 1)[1].split("\n.EE", 1)[0]
    found, vector, label = [], {}, None
    for line in block.split("\n"):
        if not line.strip():
            if vector:
                found.append(vector)
            vector, label = {}, None
            continue
        if not line.startswith(" "):
            label, line = re.match(r"(pass phrase|key|plain|encrypted)\s+(.*)", line).groups()
            vector[label] = b""
        # The bytes are the two-digit words before any comment in parentheses.
        hex_part = line.split("(", 1)[0]
        vector[label] += bytes.fromhex(hex_part)
    if vector:
        found.append(vector)
    return found


def main():
    program, page = os.path.abspath(sys.argv[1]), sys.argv[2]
    found = vectors(page)
    if not found:
        sys.exit(f"FAILED: no test vector found in {page}")
    failed = 0
    with tempfile.TemporaryDirectory(prefix="quelm-vectors-") as scratch:
        for number, vector in enumerate(found, 1):
            folder = os.path.join(scratch, str(number))
            os.mkdir(folder)
            for name, data in (("key", vector["pass phrase"]), ("plain", vector["plain"])):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            os.chmod(os.path.join(folder, "key"), 0o600)
            before = failed
            for words, made, want in ((["/S", "/E", "plain", "enc"], "enc", vector["encrypted"]),
                                      (["/S", "/D", "enc", "back"], "back", vector["plain"])):
                run = subprocess.run([program] + words + ["/Kkey"], cwd=folder,
                                     stdin=subprocess.DEVNULL, capture_output=True)
                path = os.path.join(folder, made)
                got = open(path, "rb").read() if os.path.exists(path) else None
                if run.returncode != 0 or got != want:
                    failed += 1
                    print(f"FAILED: vector {number}, {' '.join(words[1:2])}: status {run.returncode}, "
                          f"{got.hex(' ') if got is not None else 'no file'}, not {want.hex(' ')}")
            if failed == before:
                print(f"vector {number}: {vector['encrypted'].hex(' ')}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
