#!/usr/bin/env python3
"""The case table's driver holds a case to what it does not say: each
small case file below runs through run_cases.py against the program, and
must pass or fail as its row says.

  case_driver.py RUN_CASES_PY DRIVER_ARGUMENTS...
"""

import os
import subprocess
import sys
import tempfile

# (what, the case, whether it passes)
CASES = [
    ("output that no line checks fails the case",
     "run --version\nstatus 0\n", False),
    ("stdout any leaves the output unchecked",
     "run --version\nstatus 0\nstdout any\n", True),
    ("no output and no stdout line passes",
     "run\nstatus 1\nstderr {USAGE}\n", True),
    ("an empty stdout line checks for no output",
     "run --version\nstatus 0\nstdout\n", False),
    ("stdout-re is a check of the output",
     "run --version\nstatus 0\nstdout-re quelm .*\n", True),
    ("each run is held to its own lines",
     "run --version\nstatus 0\nstdout quelm {VERSION}\\n\nrun --version\nstatus 0\n", False),
    ("a check for the other system alone leaves this one's output unchecked",
     "run --version\nstatus 0\n[windows] stdout quelm {VERSION}\\n\n", False),
]


def main():
    driver, arguments = sys.argv[1], sys.argv[2:]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="quelm-case-driver-") as folder:
        for number, (what, case, passes) in enumerate(CASES):
            path = os.path.join(folder, f"c{number}.cases")
            with open(path, "w", encoding="utf-8") as f:
                f.write(f"=== {what}\n{case}")
            done = subprocess.run([sys.executable, driver] + arguments + [path],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            if (done.returncode == 0) != passes:
                failures += 1
                print(f"FAILED  {what}: the driver said\n{done.stdout.decode(errors='replace')}")
            else:
                print(f"ok      {what}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
