#!/usr/bin/env python3
"""The manual page holds the list of messages and the table of statuses
that the build made from the message table (generated/*.man), wherever
its source asks for them, rather than words of its own.

  manual_messages.py MANUAL_PAGE MANUAL_SOURCE GENERATED_FOLDER
"""

import os
import sys

FRAGMENTS = (("@QUELM_DIAGNOSTICS@", "diagnostics.man"), ("@QUELM_EXIT_STATUS@", "exit_status.man"))


def main():
    page = open(sys.argv[1], encoding="utf-8").read()
    source = open(sys.argv[2], encoding="utf-8").read()
    failures = 0
    for line, name in FRAGMENTS:
        if line not in source:
            print(f"skipped {name}: the source has no {line}")
            continue
        fragment = open(os.path.join(sys.argv[3], name), encoding="utf-8").read()
        if fragment not in page:
            failures += 1
            print(f"FAILED  {sys.argv[1]} does not hold {name} where the source has {line}")
        else:
            print(f"ok      {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
