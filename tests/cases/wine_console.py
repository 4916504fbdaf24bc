#!/usr/bin/env python3
"""quelm.exe at wine's console, on a pseudo-terminal: the prompt's keys and
stars, the second prompt of an encryption, Esc and Ctrl-C, Ctrl-C while the
output is written, and the unit tests that need a console. The cases that
need no console are in the case table (run_cases.py --system windows).

What arrives on the pseudo-terminal is not the program's bytes but wine's
console drawing its screen (cursor moves, erasures); the screen is rebuilt
from that drawing and compared line by line.

  wine_console.py --exe quelm.exe --tool quelm_cipher_tool --texts texts.txt
                  [--unit-tests quelm_unit_tests.exe]
WINEPREFIX must name a prefix of the caller's; a running `wineserver -p`
keeps the runs fast.
"""

import argparse
import codecs
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_cases import Cipher, random_bytes, read_texts  # noqa: E402

PHRASE = "correct horse battery"


class Runs:
    """The folder the cases share, the texts, and each check's outcome."""

    def __init__(self, args, work):
        self.exe = os.path.abspath(args.exe)
        self.work = work
        self.cipher = Cipher(os.path.abspath(args.tool), work)
        self.texts = read_texts(args.texts, "windows")
        self.failures = []
        self.count = 0
        env = dict(os.environ)
        env.pop("QUELM_KEY", None)
        env.update(WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env = env

    def environment(self, key):
        env = dict(self.env)
        if key is not None:
            env["QUELM_KEY"] = key
        return env

    def line(self, name):
        """A text of texts.txt as one line of the screen."""
        return self.texts[name].rstrip("\n")

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def exists(self, name):
        return os.path.lexists(self.path(name))

    def remove(self, *names):
        for name in names:
            if self.exists(name):
                os.remove(self.path(name))

    # Checks: each failure is reported with its case and the run goes on.
    def check(self, case, ok, detail=""):
        self.count += 1
        if not ok:
            self.failures.append(f"{case}: {detail}")
            print(f"FAILED {case}: {detail}")

    def same_file(self, case, name, data):
        if not self.exists(name):
            self.check(case, False, f"{name} was not made")
            return
        got = self.read(name)
        self.check(case, got == data, f"{name} holds {len(got)} bytes that differ from the {len(data)} expected")

    def absent(self, case, name):
        self.check(case, not self.exists(name), f"{name} should not exist")


class Screen:
    """What a terminal shows after the bytes wine's console sends it."""

    def __init__(self, columns=80, rows=40):
        self.columns, self.rows = columns, rows
        self.cells = [[" "] * columns for _ in range(rows)]
        self.row = self.column = 0
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.pending = ""

    def feed(self, data):
        text = self.pending + self.decoder.decode(data)
        self.pending = ""
        at = 0
        while at < len(text):
            c = text[at]
            if c == "\x1b":
                m = re.compile(r"\x1b(\[[0-9;?]*[ -/]*[@-~]|\][^\x07]*\x07|[()][0-9A-Za-z]|[=>78])").match(text, at)
                if m is None:
                    self.pending = text[at:]
                    return
                self.escape(m.group(1))
                at = m.end()
                continue
            if c == "\r":
                self.column = 0
            elif c == "\n":
                self.down()
            elif c == "\b":
                self.column = max(0, self.column - 1)
            elif c >= " ":
                if self.column >= self.columns:
                    self.column = 0
                    self.down()
                self.cells[self.row][self.column] = c
                self.column += 1
            at += 1

    def down(self):
        if self.row + 1 < self.rows:
            self.row += 1
        else:
            self.cells = self.cells[1:] + [[" "] * self.columns]

    def escape(self, sequence):
        if not sequence.startswith("[") or "?" in sequence:
            return
        final, params = sequence[-1], [int(p) if p else 0 for p in sequence[1:-1].split(";")]
        n = params[0] or 1
        if final == "K":
            start, end = {0: (self.column, self.columns), 1: (0, self.column + 1)}.get(params[0], (0, self.columns))
            for i in range(start, min(end, self.columns)):
                self.cells[self.row][i] = " "
        elif final == "J":
            self.cells = [[" "] * self.columns for _ in range(self.rows)]
        elif final == "C":
            self.column = min(self.columns - 1, self.column + n)
        elif final == "D":
            self.column = max(0, self.column - n)
        elif final == "A":
            self.row = max(0, self.row - n)
        elif final == "B":
            self.row = min(self.rows - 1, self.row + n)
        elif final == "G":
            self.column = min(self.columns - 1, n - 1)
        elif final in "Hf":
            row = params[0] or 1
            column = params[1] if len(params) > 1 and params[1] else 1
            self.row, self.column = min(self.rows, row) - 1, min(self.columns, column) - 1

    def lines(self):
        text = ["".join(row).rstrip() for row in self.cells]
        while text and text[-1] == "":
            text.pop()
        return text


class Console:
    """quelm.exe (or another program) on a pseudo-terminal under wine."""

    def __init__(self, r, argv, columns=None, key=None):
        """`columns`: a window of that width (and 40 rows), which wine's
        console takes for its own; else the terminal's default. `key`:
        QUELM_KEY's value (else it is not set)."""
        self.screen = Screen(columns=columns or 80)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if columns:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 40, columns, 0, 0))
            os.chdir(r.work)
            os.execvpe("wine", ["wine"] + argv, r.environment(key))
        self.status = None

    def pump(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                self.screen.feed(data)
        return True

    def wait_until_keys_are_unseen(self, seconds=10):
        """wine's console turns the terminal's echo off only once the
        program reads; until then a typed key would show."""
        end = time.time() + seconds
        while time.time() < end:
            if not termios.tcgetattr(self.fd)[3] & termios.ECHO:
                return True
            self.pump(0.02)
        return False

    def wait_for(self, test, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            if test(self.screen.lines()):
                return True
            if not self.pump(0.1):
                return test(self.screen.lines())
        return False

    def type(self, data):
        os.write(self.fd, data)

    def finish(self, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            self.pump(0.1)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.pump(0.3)
                os.close(self.fd)
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        return None


def stars_line(lines, prompt=None):
    """The line under the prompt: the stars typed so far."""
    prompt = (prompt or TEXTS["PROMPT"]).rstrip("\n")
    if prompt not in lines:
        return None
    at = lines.index(prompt)
    return lines[at + 1] if at + 1 < len(lines) else ""


def enter(r, case, console, keys, prompt=None):
    """Types the keys at the prompt, each once the stars of the one before
    show, then Enter."""
    prompt = prompt or TEXTS["PROMPT"]
    r.check(case, console.wait_for(lambda lines: stars_line(lines, prompt) == ""),
            f"no prompt {prompt!r}: {console.screen.lines()}")
    r.check(case, console.wait_until_keys_are_unseen(), "the terminal still echoes")
    for key, stars in keys:
        console.type(key)
        shown = console.wait_for(lambda lines, n=stars: stars_line(lines, prompt) == "*" * n)
        r.check(case, shown, f"after {key!r}, {stars_line(console.screen.lines(), prompt)!r} "
                             f"instead of {stars} stars")
    console.type(b"\r")


def prompt_cases(r):
    plain = "plain-1"
    # Each key, then the stars the screen must show after it. Enter and
    # the keys without a character code go through wine's console, which
    # turns the terminal's sequences into key events.
    keys = [
        (b"\x7f", 0),          # erase with nothing typed: nothing happens
        (b"a", 1), (b"b", 2),
        (b"\x7f", 1),          # erases the b
        (b"c", 2),
        (b"\x1b[A", 3),        # Up: stored as its second code, 72 ("H")
        (b"\x1bOP", 4),        # F1: 59 (";")
        (b"\x1b[1;5D", 5),     # Ctrl-Left: 115 ("s")
        ("\u00e9".encode(), 6),  # one character, two UTF-8 bytes: one star
        (b"\x7f", 5),          # one erase takes both bytes
        ("\u00e9".encode(), 6),
    ]
    phrase = b"acH;s\xc3\xa9"
    r.write(plain, random_bytes(1, 1))
    linux = r.cipher.apply("encrypt", phrase, random_bytes(1, 1))
    r.write("lin-typed.enc", linux)

    # Encryption asks twice: a slip would lose the file.
    case = "prompt on a console"
    r.remove("typed.enc")
    console = Console(r, [r.exe, "/E", plain, "typed.enc"])
    enter(r, case, console, keys)
    enter(r, case, console, keys, TEXTS["PROMPT_AGAIN"])
    status = console.finish()
    r.check(case, status == 0, f"status {status}")
    r.check(case, console.screen.lines() == [
        r.line("PROMPT"), "", r.line("PROMPT_AGAIN"), "",
        f"Encrypting {plain} to typed.enc", "1 bytes encrypted."], f"screen {console.screen.lines()}")
    r.same_file(case + ": the typed bytes are the pass phrase", "typed.enc", linux)

    case = "prompt on a console, decryption"
    r.remove("typed.out")
    console = Console(r, [r.exe, "/D", "lin-typed.enc", "typed.out"])
    enter(r, case, console, keys)
    status = console.finish()
    r.check(case, status == 0, f"status {status}")
    r.check(case, console.screen.lines() == [
        r.line("PROMPT"), "", "Decrypting lin-typed.enc to typed.out", "1 bytes decrypted."],
        f"screen {console.screen.lines()}")
    r.same_file(case, "typed.out", random_bytes(1, 1))

    # Caps Lock at the prompt: after the warning and its cause, the hint.
    # A window wide enough for each of those lines in one row.
    case = "Caps Lock at the prompt is named"
    letter = b"Dear Ana, the keys are where they always were. " * 30
    r.write("letter.enc", r.cipher.apply("encrypt", b"Correct Horse", letter))
    r.remove("letter.out")
    console = Console(r, [r.exe, "/D", "letter.enc", "letter.out"], columns=160)
    enter(r, case, console, [(bytes([c]), i + 1) for i, c in enumerate(b"cORRECT hORSE")])
    status = console.finish()
    r.check(case, status == 0, f"status {status}")
    r.check(case, console.screen.lines() == [
        r.line("PROMPT"), "", "Decrypting letter.enc to letter.out", f"{len(letter)} bytes decrypted.",
        r.line("RANDOM_WARNING"), r.line("RANDOM_CAUSE"), r.line("HINT_CAPS_LOCK")],
        f"screen {console.screen.lines()}")
    r.same_file(case, "letter.out", r.cipher.apply("decrypt", b"cORRECT hORSE", r.read("letter.enc")))

    case = "pass phrases that differ"
    r.remove("typed.enc")
    console = Console(r, [r.exe, "/E", plain, "typed.enc"])
    enter(r, case, console, [(bytes([c]), i + 1) for i, c in enumerate(b"abcdefg")])
    enter(r, case, console, [(bytes([c]), i + 1) for i, c in enumerate(b"abcdefh")], TEXTS["PROMPT_AGAIN"])
    status = console.finish()
    r.check(case, status == 10, f"status {status}")
    r.check(case, console.screen.lines() == [
        r.line("PROMPT"), "", r.line("PROMPT_AGAIN"), "", r.line("PHRASES_DIFFER")],
        f"screen {console.screen.lines()}")
    r.absent(case, "typed.enc")

    for case, end_key in (("Esc at the prompt", b"\x1b"), ("Ctrl-C at the prompt", b"\x03")):
        r.remove("typed.enc")
        console = Console(r, [r.exe, "/E", plain, "typed.enc"])
        console.wait_for(lambda lines: stars_line(lines) == "")
        console.wait_until_keys_are_unseen()
        console.type(b"ab")
        console.wait_for(lambda lines: stars_line(lines) == "**")
        console.type(end_key)
        status = console.finish()
        r.check(case, status == 10, f"status {status}: the entry must end, not the process")
        r.check(case, console.screen.lines() == [r.line("PROMPT"), "", r.line("CANCELLED"),
                                                 r.line("NO_PASS_PHRASE")],
                f"screen {console.screen.lines()}")
        r.absent(case, "typed.enc")


def stream_cases(r):
    """Standard output on the console: encrypted bytes are refused before
    anything is read (no prompt either), plain ones are shown."""
    case = "encryption to the console refused"
    r.write("plain-2", b"plain text")
    console = Console(r, [r.exe, "/E", "plain-2", "-"])
    status = console.finish()
    r.check(case, status == 14, f"status {status}")
    r.check(case, console.screen.lines() == ["Can't open -", "Standard output is a terminal."],
            f"screen {console.screen.lines()}")

    case = "decryption to the console shown"
    plain = b"Dear Sir, the bytes come back."
    r.write("letter.enc", r.cipher.apply("encrypt", PHRASE.encode(), plain))
    console = Console(r, [r.exe, "/S", "/D", "letter.enc", "-", "/P" + PHRASE])
    status = console.finish()
    r.check(case, status == 0, f"status {status}")
    r.check(case, console.screen.lines() == [plain.decode()], f"screen {console.screen.lines()}")


def narrow_console(r):
    """Stars over several rows of a 40-column console: an erase goes back
    over the end of a row, and the closing line blanks every row."""
    case = "stars over several rows of a narrow console"
    r.write("plain-1", random_bytes(1, 1))
    r.remove("narrow.out")
    console = Console(r, [r.exe, "/D", "plain-1", "narrow.out"], columns=40)
    prompt = r.line("PROMPT")
    first, rest = prompt[:40], prompt[40:]

    def rows(lines):
        if first not in lines:
            return None
        at = lines.index(first)
        return lines[at + 2:]

    r.check(case, console.wait_for(lambda lines: rows(lines) == []), f"no prompt: {console.screen.lines()}")
    r.check(case, console.wait_until_keys_are_unseen(), "the terminal still echoes")
    for key, times, stars in ((b"a", 50, ["*" * 40, "*" * 10]), (b"\x7f", 15, ["*" * 35]),
                              (b"b", 5, ["*" * 40]), (b"c", 2, ["*" * 40, "**"]),
                              (b"\x7f", 3, ["*" * 39])):
        for _ in range(times):
            console.type(key)
            console.pump(0.01)
        r.check(case, console.wait_for(lambda lines, s=stars: rows(lines) == s),
                f"after {times} of {key!r}: {rows(console.screen.lines())} instead of {stars}")
    console.type(b"\r")
    status = console.finish()
    r.check(case, status == 0, f"status {status}")
    r.check(case, console.screen.lines() == [first, rest, "", "Decrypting plain-1 to narrow.out",
                                             "1 bytes decrypted."], f"screen {console.screen.lines()}")
    r.same_file(case, "narrow.out", r.cipher.apply("decrypt", b"a" * 35 + b"b" * 4, random_bytes(1, 1)))


def key_file_gives_no_key(r):
    """A named key file that gives no key ends the run at the console too:
    neither QUELM_KEY nor the prompt is asked, and nothing is created; so
    does /K- on the console itself."""
    r.write("plain-3", b"plain text")
    r.write("empty.key", b"")
    os.makedirs(r.path("keys"), exist_ok=True)
    no_key = r.line("NO_PASS_PHRASE")
    for what, name, reason in (("missing", "missing.key", [r.line("NO_SUCH_FILE")]),
                               ("a folder", "keys", [r.line("IS_A_DIRECTORY")]),
                               ("empty", "empty.key", [])):
        case = f"key file {what}, QUELM_KEY set, at the console"
        r.remove("nokey.enc")
        first = ["No key read from file empty.key"] if not reason else [f"Can't open {name}"]
        console = Console(r, [r.exe, "/E", "plain-3", "nokey.enc", "/K" + name], key=PHRASE)
        status = console.finish()
        r.check(case, status == 10, f"status {status}")
        r.check(case, console.screen.lines() == first + reason + [no_key],
                f"screen {console.screen.lines()}")
        r.absent(case, "nokey.enc")

    # Keys typed at the console as a key file would show, and Enter would
    # join them: refused without a key read, pointing to the prompt.
    case = "/K- at the console"
    console = Console(r, [r.exe, "/E", "plain-3", "nokey.enc", "/K-"], key=PHRASE)
    status = console.finish()
    r.check(case, status == 10, f"status {status}")
    r.check(case, console.screen.lines() == [r.line("KEY_FROM_TERMINAL"), no_key],
            f"screen {console.screen.lines()}")
    r.absent(case, "nokey.enc")


def hidden_names(r):
    return [name for name in os.listdir(r.work) if name.startswith(".quelm-")]


def interrupted_run(r):
    """Ctrl-C while the output is being written leaves nothing behind."""
    case = "Ctrl-C while writing"
    fifo = r.path("slow.fifo")
    os.mkfifo(fifo)
    # A writer that never ends the input, so the run waits in the middle.
    writer = os.open(fifo, os.O_RDWR)
    try:
        os.write(writer, b"x" * 1000)
        r.remove("cut.enc")
        console = Console(r, [r.exe, "/E", "slow.fifo", "cut.enc", "/P" + PHRASE])
        end = time.time() + 20
        while not hidden_names(r) and time.time() < end:
            console.pump(0.05)
        r.check(case, bool(hidden_names(r)), "the output was never begun")
        console.type(b"\x03")
        status = console.finish()
        r.check(case, status is not None, "the process did not end")
    finally:
        os.close(writer)
    r.absent(case, "cut.enc")
    r.check(case, not hidden_names(r), f"left behind: {hidden_names(r)}")


def console_unit_tests(r, unit_tests):
    """The unit tests that need a console, where wine gives one."""
    console = Console(r, [os.path.abspath(unit_tests), "--gtest_filter=ConsoleKeys.*", "--gtest_color=no"])
    status = console.finish(60)
    lines = console.screen.lines()
    r.check("console unit tests", status == 0 and "[  PASSED  ] 3 tests." in lines and
            not any("SKIPPED" in line for line in lines), f"status {status}: {lines[-12:]}")


TEXTS = {}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--texts", required=True)
    parser.add_argument("--unit-tests")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="quelm-windows-") as work:
        r = Runs(args, work)
        TEXTS.update(r.texts)
        groups = [prompt_cases, narrow_console, stream_cases, key_file_gives_no_key, interrupted_run]
        for group in groups:
            started = time.time()
            group(r)
            print(f"{group.__name__}: {time.time() - started:.1f} s")
        if args.unit_tests:
            console_unit_tests(r, args.unit_tests)
        r.check("no hidden names left", not hidden_names(r), f"{hidden_names(r)}")
    if r.failures:
        print(f"{len(r.failures)} of {r.count} checks failed")
        return 1
    print(f"all {r.count} checks pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
