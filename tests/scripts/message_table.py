#!/usr/bin/env python3
"""cmake/messages.py refuses a message table that would make a wrong
manual or wrong texts for the tests, rather than making them: each small
table below must be refused (or taken, for the first), and the texts it
makes must be the table's.

  message_table.py SOURCE_ROOT
"""

import os
import subprocess
import sys
import tempfile

GROUP = 'QUELM_GROUP("G", "Intro {B}.")\n'
GOOD = 'QUELM_MESSAGE(A, err, "usage", "Can\'t open %s", "NAME", "Meaning.")\n' \
       'QUELM_MESSAGE(B, out, "", "Done.", "", "")\n'
# (what, the table's body, whether it is taken)
TABLES = [
    ("a sound table", GROUP + GOOD, True),
    ("a status that base/status.hpp does not have", GROUP +
     'QUELM_MESSAGE(A, err, "refused", "No.", "", "Meaning.")\n', False),
    ("a stream that is none of the three", GROUP +
     'QUELM_MESSAGE(A, log, "", "No.", "", "Meaning.")\n', False),
    ("more parts that vary than words for them", GROUP +
     'QUELM_MESSAGE(A, err, "", "%s to %s", "NAME", "Meaning.")\n', False),
    ("a name twice", GROUP + GOOD + 'QUELM_MESSAGE(A, err, "", "Again.", "", "Meaning.")\n',
     False),
    ("a text that no entry shows and nothing quotes", GROUP + GOOD +
     'QUELM_MESSAGE(C, err, "", "Lost.", "", "")\n', False),
    ("a quote of a message that is not there", 'QUELM_GROUP("G", "Intro {Z}.")\n' + GOOD,
     False),
    ("a text listed with an entry where there is none", GROUP +
     'QUELM_MESSAGE(A, err, "", "Alone.", "", "+")\n' + GOOD.replace("(A,", "(D,"), False),
    ("a message before any group", GOOD + GROUP, False),
    ("a Windows form without its common one", GROUP + GOOD +
     'QUELM_MESSAGE(E_WINDOWS, err, "", "Only.", "", "Meaning.")\n', False),
]


def main():
    root = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="quelm-message-table-") as folder:
        test_texts = os.path.join(folder, "test_texts.txt")
        with open(test_texts, "w", encoding="utf-8") as f:
            f.write("# none\nJOINED {A/NAME=x} and {B}\\n\n")
        for number, (what, body, taken) in enumerate(TABLES):
            table = os.path.join(folder, f"t{number}.hpp")
            with open(table, "w", encoding="utf-8") as f:
                f.write(body)
            texts = os.path.join(folder, f"t{number}.txt")
            done = subprocess.run(
                [sys.executable, os.path.join(root, "cmake", "messages.py"), "--table", table,
                 "--statuses", os.path.join(root, "base", "status.hpp"), "--texts", texts,
                 "--test-texts", test_texts, "--manual", os.path.join(folder, f"t{number}.man")],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            said = done.stdout.decode(errors="replace").strip()
            if (done.returncode == 0) != taken:
                failures += 1
                print(f"FAILED  {what}: {'refused' if done.returncode else 'taken'} {said}")
                continue
            if taken:
                lines = [line for line in open(texts, encoding="utf-8").read().split("\n")
                         if line and not line.startswith("#")]
                want = ["A Can't open NAME\\n", "B Done.\\n", "JOINED Can't open x and Done.\\n"]
                if lines != want:
                    failures += 1
                    print(f"FAILED  {what}: texts {lines}, not {want}")
                    continue
            print(f"ok      {what}{': ' + said if said else ''}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
