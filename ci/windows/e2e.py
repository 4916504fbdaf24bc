#!/usr/bin/env python3
"""End-to-end cases of quelm.exe under wine.

Each case runs quelm.exe as a process and checks its exit status, its
standard output byte for byte and the files it leaves; the Linux build of
the same sources is the reference for the encrypted bytes, both ways.

Line ends: the Windows build ends every line with CR LF, on the console,
in a pipe and in a file alike, as text on Windows (and a DOS program's
output) has them; on a console the progress count's lone CR stays a lone
CR, elsewhere the count is a line of its own. So the
expected texts below are written with "\\n" and compared as CR LF. On a
pseudo-terminal, what arrives is not the program's bytes but wine's
console drawing its screen (cursor moves, erasures); there the screen is
rebuilt from that drawing and compared line by line.

  e2e.py --exe quelm.exe --launcher quelm_launch.exe --linux build/quelm
         [--unit-tests quelm_unit_tests.exe]
WINEPREFIX must name a prefix of the caller's; a running `wineserver -p`
keeps the runs fast.
"""

import argparse
import codecs
import os
import pty
import random
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

PIECE = 16384
PHRASE = "correct horse battery"

USAGE = (
    "\n"
    "QUELM 1.0: encrypts a file into a new file of the same length.\n"
    "Keep your pass phrase safe: without it nothing can be recovered.\n"
    "\n"
    "To encrypt or decrypt a file:\n"
    "  QUELM [/S] [/D|/E] infilename outfilename [/Ppass phrase | /Kkeyfile]\n"
    "/E = Encrypt\n"
    "/D = Decrypt\n"
    "/S = Silent mode (minimal screen output).\n"
    "\n"
)
FROM_COMMAND_LINE = "Using pass phrase from command line.\n"
FROM_ENV = "Using pass phrase from QUELM_KEY environment variable.\n"
NO_PASS_PHRASE = "Pass phrase required to encrypt or decrypt.\n"
SHORT_WARNING = "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!\n"
PROMPT = "Please enter your pass phrase (case sensitive):\n"
PROMPT_AGAIN = "Please enter your pass phrase again:\n"
PHRASES_DIFFER = "The pass phrases do not match.\n"
CLOSING = "\r" + " " * 78 + "\n"
NAME_TAKEN = "Output file cannot already exist.\n"
BLANK_EDGE = "WARNING: the pass phrase begins or ends with a blank.\n"
HELP = USAGE + (
    "The pass phrase is taken from the first of these that is given:\n"
    "  /Ppass phrase  on the command line; every later word joins it\n"
    "  /Kkeyfile      the file's first 256 bytes, raw (a line end counts);\n"
    "                 the only source when named\n"
    "  QUELM_KEY      the environment variable\n"
    "  the prompt     typed, a star for each character (asked twice to encrypt)\n"
    "\n"
    "Exit status: 0 done; 1 usage shown; 3 out of memory; 10 no pass phrase;\n"
    "13 input cannot be read; 14 output cannot be created (it must not exist);\n"
    "15 output cannot be written.\n"
    "See README.md, in the zip beside quelm.exe, for more.\n"
)

# The system's reasons after a failure, as wine words them (Windows says
# "The system cannot find the file specified.", "Access is denied." and
# "There is not enough space on the disk.").
NOT_FOUND = "File not found.\n"
ACCESS_DENIED = "Access denied.\n"
PATH_NOT_FOUND = "Path not found.\n"
WRITE_FAILED = "General failure.\n"  # what wine makes of a write past the file-size limit


def key_file_warning(name):
    return f"WARNING: key file {name} can be read by other users.\n"


def progress(length, verb):
    """The count a run over `length` bytes ends with when its standard
    output is no console: only the last one, as a line of its own."""
    return f"{length} bytes {verb}."


def line_end_warning(name):
    return f"WARNING: key file {name} ends with a line end, which is part of the pass phrase.\n"


def run_text(verb, in_name, out_name, length, source=FROM_COMMAND_LINE):
    """What a whole run prints: source, header, counts and the line end."""
    past = "encrypted" if verb == "Encrypting" else "decrypted"
    return f"{source}{verb} {in_name} to {out_name}\n{progress(length, past)}\n"


def crlf(text):
    return text.replace("\n", "\r\n").encode()


class Result:
    def __init__(self, status, out):
        self.status = status
        self.out = out


class Runs:
    def __init__(self, args, work):
        self.exe = os.path.abspath(args.exe)
        self.launcher = os.path.abspath(args.launcher)
        self.linux = os.path.abspath(args.linux)
        self.work = work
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

    def _run(self, argv, key=None, stdin=b"", limit=None, extra_env=None):
        env = self.environment(key)
        if extra_env:
            env.update(extra_env)

        def limited():
            # A write past the limit then fails with EFBIG instead of
            # ending the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        done = subprocess.run(argv, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=env, cwd=self.work,
                              timeout=120, preexec_fn=limited if limit else None)
        return Result(done.returncode, done.stdout)

    def win(self, words, **kw):
        """quelm.exe with these words (wine quotes them into one line)."""
        return self._run(["wine", self.exe] + words, **kw)

    def win_with_stdin_file(self, words, name):
        """quelm.exe with the file `name` as its standard input."""
        with open(self.path(name), "rb") as stdin:
            done = subprocess.run(["wine", self.exe] + words, stdin=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=self.environment(None),
                                  cwd=self.work, timeout=120)
        return Result(done.returncode, done.stdout)

    def line(self, command_line, **kw):
        """quelm.exe with exactly this command line, its name first."""
        windows_exe = "Z:" + self.exe.replace("/", "\\")
        return self._run(["wine", self.launcher, windows_exe],
                         extra_env={"QUELM_LAUNCH_LINE": command_line}, **kw)

    def lin(self, words, **kw):
        return self._run([self.linux] + words, **kw)

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data, private=False):
        with open(self.path(name), "wb") as f:
            f.write(data)
        if private:
            os.chmod(self.path(name), 0o600)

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

    def expect(self, case, result, status, text):
        self.check(case, result.status == status, f"status {result.status}, not {status}")
        want = crlf(text)
        self.check(case, result.out == want, f"output\n    {result.out!r}\n  not\n    {want!r}")

    def same_file(self, case, name, data):
        if not self.exists(name):
            self.check(case, False, f"{name} was not made")
            return
        got = self.read(name)
        self.check(case, got == data, f"{name} holds {len(got)} bytes that differ from the {len(data)} expected")

    def absent(self, case, name):
        self.check(case, not self.exists(name), f"{name} should not exist")

    def owner_only(self, case, name):
        # wine sets the Unix mode from the access list: the owner's rights
        # for owner and group, nothing for others.
        mode = os.stat(self.path(name)).st_mode
        self.check(case, mode & 0o007 == 0, f"{name} has mode {oct(mode)}: others may use it")

    def linux_encrypts(self, plain, words, out, **kw):
        self.remove(out)
        done = self.lin(["/S", "/E", plain, out] + words, **kw)
        if done.status != 0:
            raise RuntimeError(f"the Linux build failed to encrypt {plain}: {done.status}")
        return self.read(out)


def sample(length, seed):
    return random.Random(seed).randbytes(length)


def round_trips(r):
    """Both builds give the same bytes, and each decrypts the other's."""
    for length in (0, 1, PIECE, 3 * 1024 * 1024 + 5):
        case = f"round trip of {length} bytes"
        plain = f"plain-{length}"
        data = sample(length, length)
        r.write(plain, data)
        enc, back = f"win-{length}.enc", f"win-{length}.out"
        r.remove(enc, back)
        done = r.win(["/E", plain, enc, "/P" + PHRASE.split()[0]] + PHRASE.split()[1:])
        r.expect(case + ": encrypt", done, 0, run_text("Encrypting", plain, enc, length))
        r.owner_only(case, enc)
        linux = r.linux_encrypts(plain, ["/P" + PHRASE], f"lin-{length}.enc")
        r.same_file(case + ": the Linux build's bytes", enc, linux)
        done = r.win(["/D", f"lin-{length}.enc", back, "/P" + PHRASE])
        r.expect(case + ": decrypt the Linux file", done, 0,
                 run_text("Decrypting", f"lin-{length}.enc", back, length))
        r.same_file(case + ": decrypted", back, data)
        r.remove(f"lin-{length}.out")
        done = r.lin(["/S", "/D", enc, f"lin-{length}.out", "/P" + PHRASE])
        r.check(case, done.status == 0, "the Linux build cannot decrypt it")
        r.same_file(case + ": the Linux build decrypts it", f"lin-{length}.out", data)

    r.remove("silent.out")
    done = r.win(["/S", "/D", "win-1.enc", "silent.out", "/P" + PHRASE])
    r.expect("silent decryption", done, 0, "")
    r.same_file("silent decryption", "silent.out", sample(1, 1))


def pass_sources(r):
    plain = "plain-16384"
    # A key file with zero bytes, line ends and more than 256 bytes: its
    # first 256 bytes, raw, are the pass phrase.
    r.write("binary.key", bytes([0, 13, 10, 255]) * 75, private=True)
    r.write("empty.key", b"", private=True)
    linux = r.linux_encrypts(plain, ["/Kbinary.key"], "lin-key.enc")
    r.remove("key.enc")
    done = r.win(["/E", plain, "key.enc", "/Kbinary.key"])
    r.expect("key file", done, 0,
             run_text("Encrypting", plain, "key.enc", PIECE, "Using pass phrase from binary.key\n"))
    r.same_file("key file", "key.enc", linux)
    # Readable by others (a file made with the usual umask): a warning,
    # and the key file is used all the same.
    r.write("open.key", bytes([0, 13, 10, 255]) * 75)
    r.remove("open-key.enc")
    done = r.win(["/S", "/E", plain, "open-key.enc", "/Kopen.key"])
    r.expect("key file others may read", done, 0, key_file_warning("open.key"))
    r.same_file("key file others may read", "open-key.enc", linux)

    key = "gr\u00fc\u00dfe \U0001F600 aus K\u00f6ln"
    linux = r.linux_encrypts(plain, [], "lin-env.enc", key=key)
    r.remove("env.enc")
    done = r.win(["/E", plain, "env.enc"], key=key)
    r.expect("QUELM_KEY", done, 0, run_text("Encrypting", plain, "env.enc", PIECE, FROM_ENV))
    r.same_file("QUELM_KEY: UTF-8 bytes as on Linux", "env.enc", linux)

    # A named key file is the one source: when it gives nothing the run
    # ends, whatever QUELM_KEY or standard input hold.
    os.makedirs(r.path("keyfolder"), exist_ok=True)
    for case, words, before in (
        ("missing key file", ["/Knokey.bin"], "Can't open nokey.bin\n" + NOT_FOUND),
        ("a folder as key file", ["/Kkeyfolder"], "Can't open keyfolder\n" + ACCESS_DENIED),
        ("empty key file", ["/Kempty.key"], "No key read from file empty.key\n"),
        ("empty key file, silent", ["/S", "/Kempty.key"], "No key read from file empty.key\n"),
    ):
        for key_env in (key, None):
            r.remove("none.enc")
            done = r.win(["/E", plain, "none.enc"] + words, key=key_env, stdin=b"typed phrase\r\n")
            r.expect(f"{case}, QUELM_KEY {'set' if key_env else 'not set'}", done, 10,
                     before + NO_PASS_PHRASE)
            r.absent(case, "none.enc")

    # What `echo correct horse> k` writes in cmd: the line end is part of
    # the pass phrase, and said so, /S or not.
    r.write("echo.key", b"correct horse\r\n", private=True)
    linux = r.linux_encrypts(plain, ["/Kecho.key"], "lin-echo.enc")
    for case, words, before in (("key file with a line end", [], ""),
                                ("key file with a line end, silent", ["/S"], "")):
        r.remove("echo.enc")
        done = r.win(words + ["/E", plain, "echo.enc", "/Kecho.key"])
        text = line_end_warning("echo.key") + (
            "" if words else run_text("Encrypting", plain, "echo.enc", PIECE,
                                      "Using pass phrase from echo.key\n"))
        r.expect(case, done, 0, text)
        r.same_file(case + ": every byte kept", "echo.enc", linux)

    # A blank at an edge, from any source but the prompt.
    r.write("blank.key", b" correct horse", private=True)
    for case, words, key_env in (("key file that begins with a blank", ["/Kblank.key"], None),
                                 ("QUELM_KEY that ends with a blank", [], "correct horse "),
                                 ("a tab after /P", ["/P\tcorrect horse"], None)):
        r.remove("blank.enc")
        done = r.win(["/S", "/E", plain, "blank.enc"] + words, key=key_env)
        r.expect(case, done, 0, BLANK_EDGE)
    r.remove("inside.enc")
    done = r.win(["/S", "/E", plain, "inside.enc", "/Pcorrect", "horse"])
    r.expect("blanks inside draw nothing", done, 0, "")

    for case, key, text in (
        ("empty QUELM_KEY", "", FROM_ENV + NO_PASS_PHRASE),
        ("QUELM_KEY of 257 bytes", "k" * 257, "QUELM_KEY is too long (at most 256 bytes).\n" + NO_PASS_PHRASE),
    ):
        r.remove("none.enc")
        done = r.win(["/E", plain, "none.enc"], key=key)
        r.expect(case, done, 10, text)
        r.absent(case, "none.enc")
    r.remove("env256.enc")
    done = r.win(["/S", "/E", plain, "env256.enc"], key="k" * 256)
    r.expect("QUELM_KEY of 256 bytes", done, 0, "")
    r.same_file("QUELM_KEY of 256 bytes", "env256.enc",
                r.linux_encrypts(plain, [], "lin-env256.enc", key="k" * 256))

    # Standard input that is no console: its bytes up to a line end.
    r.remove("stdin.enc")
    done = r.win(["/E", plain, "stdin.enc"], stdin=b"my phrase\r\nmore")
    r.expect("pass phrase from a pipe", done, 0,
             PROMPT + "*" * 9 + CLOSING + f"Encrypting {plain} to stdin.enc\n" +
             progress(PIECE, "encrypted") + "\n")
    # No prompt for a run bound to fail.
    r.write("taken.enc", b"keep me")
    done = r.win(["/E", plain, "taken.enc"], stdin=b"my phrase\r\n")
    r.expect("no prompt when the output exists", done, 14, "Can't open taken.enc\n" + NAME_TAKEN)
    r.same_file("no prompt when the output exists", "taken.enc", b"keep me")
    done = r.win(["/E", "missing.txt", "x.enc"], stdin=b"my phrase\r\n")
    r.expect("no prompt when the input is missing", done, 13, "Can't open missing.txt\n" + NOT_FOUND)
    r.absent("no prompt when the input is missing", "x.enc")
    r.same_file("pass phrase from a pipe", "stdin.enc",
                r.linux_encrypts(plain, ["/Pmy phrase"], "lin-stdin.enc"))

    # Standard input that is the input file is data, never a pass phrase.
    r.remove("none.enc")
    done = r.win_with_stdin_file(["/E", plain, "none.enc"], plain)
    r.expect("standard input that is the input file", done, 10, NO_PASS_PHRASE)
    r.absent("standard input that is the input file", "none.enc")

    r.remove("short.enc")
    done = r.win(["/S", "/E", plain, "short.enc", "/Pabcde"])
    r.expect("short pass phrase", done, 0, SHORT_WARNING)


def statuses(r):
    plain = "plain-16384"
    for case, words in (
        ("no words", []),
        ("only /S", ["/S"]),
        ("unknown switch", ["/X", "/E", plain, "x.enc", "/Pphrase"]),
        ("third name", ["/E", plain, "x.enc", "third"]),
        ("no output name", ["/E", plain, "/Pphrase"]),
    ):
        r.expect(case, r.win(words), 1, USAGE)
        r.absent(case, "x.enc")
    r.expect("--version", r.win(["--version"]), 0, "quelm 1.0.0\n")
    r.expect("--help", r.win(["--help"]), 0, HELP)
    r.expect("/?", r.win(["/?"]), 0, HELP)
    r.expect("/? after /P", r.win(["/E", plain, "x.enc", "/Pphrase", "/?"]), 1, USAGE)
    done = r.win(["/E", "n" * 4096, "x.enc", "/Pphrase"])
    r.expect("name of 4096 bytes", done, 1, "Input file name is too long (at most 4095 bytes).\n")

    os.makedirs(r.path("afolder"), exist_ok=True)
    for case, name, reason in (("missing input", "missing.txt", NOT_FOUND),
                               ("a folder as input", "afolder", ACCESS_DENIED)):
        done = r.win(["/E", name, "x.enc", "/P" + PHRASE])
        r.expect(case, done, 13, FROM_COMMAND_LINE + f"Encrypting {name} to x.enc\nCan't open {name}\n" + reason)
        r.absent(case, "x.enc")

    done = r.win(["/E", plain, "nofolder\\x.enc", "/P" + PHRASE])
    r.expect("output in a missing folder", done, 14,
             FROM_COMMAND_LINE + f"Encrypting {plain} to nofolder\\x.enc\nCan't open nofolder\\x.enc\n"
             + PATH_NOT_FOUND)
    done = r.win(["/E", plain, "afolder", "/P" + PHRASE])
    r.expect("a folder as output", done, 14,
             FROM_COMMAND_LINE + f"Encrypting {plain} to afolder\nCan't open afolder\n" + NAME_TAKEN)

    r.write("exists.enc", b"keep me")
    done = r.win(["/E", plain, "exists.enc", "/P" + PHRASE])
    r.expect("existing output", done, 14,
             FROM_COMMAND_LINE + f"Encrypting {plain} to exists.enc\n"
             "Can't open exists.enc\nOutput file cannot already exist.\n")
    r.same_file("existing output is left alone", "exists.enc", b"keep me")

    # A full disk cannot be had under wine without mounting one; the
    # file-size limit makes the write fail the same way (EFBIG reaches
    # WriteFile as a failure).
    length = 3 * 1024 * 1024 + 5
    limit = 100000
    r.remove("limited.enc")
    done = r.win(["/E", f"plain-{length}", "limited.enc", "/P" + PHRASE], limit=limit)
    stored = limit - limit % PIECE
    whole = r.read(f"win-{length}.enc")
    left = r.read("limited.enc") if r.exists("limited.enc") else b""
    # The count of the bytes written, on a line of its own before the error.
    r.expect("write fails", done, 15,
             FROM_COMMAND_LINE + f"Encrypting plain-{length} to limited.enc\n" +
             (progress(len(left), "encrypted") + "\n" if left else "") +
             "Error writing to limited.enc\n" + WRITE_FAILED)
    r.check("write fails: what was written stays", len(left) >= stored and whole.startswith(left),
            f"{len(left)} bytes left, not the first {stored} or more of the encryption")


def command_lines(r):
    """How quelm.exe splits its own command line."""
    plain = "plain-1"
    data = sample(1, 1)
    r.write("in file.txt", data)

    def same_as_linux(case, out, words):
        r.same_file(case, out, r.linux_encrypts(plain, words, "lin-words.enc"))

    r.remove("out file.enc")
    done = r.line('quelm /E "in file.txt" "out file.enc" "/Pcorrect horse"')
    r.expect("quoted runs keep their blanks", done, 0,
             run_text("Encrypting", "in file.txt", "out file.enc", 1))
    same_as_linux("quoted runs keep their blanks", "out file.enc", ["/Pcorrect horse"])

    r.remove("tabs.enc")
    done = r.line(f"quelm\t/S\t/E\t{plain}  \t tabs.enc\t/Pabc\tdef")
    r.expect("tabs separate words", done, 0, "")
    same_as_linux("tabs separate words", "tabs.enc", ["/Pabc", "def"])

    r.remove("quote-ends.enc")
    done = r.line(f'quelm /S /E {plain} quote-ends.enc /P"two  words"')
    # The pass phrase begins with a blank: said, /S or not.
    r.expect("a quote ends a word in progress", done, 0, BLANK_EDGE)
    same_as_linux("a quote ends a word in progress", "quote-ends.enc", ["/P", "two  words"])

    r.remove("x", "y z")
    done = r.line(f'quelm /E {plain} x"y z".enc /Pphrase')
    r.expect("a quote inside a name splits it", done, 1, USAGE)
    r.absent("a quote inside a name splits it", "x")

    r.remove("empty-runs.enc")
    done = r.line(f'quelm /S /E "" {plain} "" empty-runs.enc /Pab "" cd')
    r.expect("empty runs are empty words", done, 0, "")
    same_as_linux("empty runs are empty words", "empty-runs.enc", ["/Pab", "", "cd"])
    done = r.line(f'quelm /E {plain} x.enc "" /Pphrase')
    r.expect("an empty run as a third name", done, 1, USAGE)

    r.remove("open.enc /Pphrase")
    done = r.line(f'quelm /E {plain} "open.enc /Pphrase')
    r.expect("a missing closing quote runs to the end", done, 10,
             PROMPT + CLOSING + NO_PASS_PHRASE)
    r.absent("a missing closing quote runs to the end", "open.enc /Pphrase")

    # Where "/" begins a word, it is a switch: /data/in.txt is /D.
    done = r.line(f"quelm /E /data/{plain} x.enc /Pphrase")
    r.expect("a word that begins with / is a switch", done, 1, USAGE)

    os.makedirs(r.path("sub"), exist_ok=True)
    r.write("sub/in.txt", data)
    r.remove("sub/out.enc")
    absolute = "Z:" + r.path("sub").replace("/", "\\") + "\\out.enc"
    done = r.line(f"quelm /E sub\\in.txt {absolute} /P{PHRASE}")
    r.expect("backslashes and a drive letter", done, 0,
             run_text("Encrypting", "sub\\in.txt", absolute, 1))
    same_as_linux("backslashes and a drive letter", "sub/out.enc", ["/P" + PHRASE])


def names(r):
    """Names in any script reach the file system through the wide calls."""
    data = sample(20000, 7)
    plain = "\u00e9t\u00e9 \u6587\u4ef6.txt"
    enc = "\U0001F600 \u0391\u03b8\u03ae\u03bd\u03b1.enc"
    back = "zur\u00fcck.txt"
    r.write(plain, data)
    r.remove(enc, back)
    phrase = ["/Pm\u00f6tley", "cr\u00fce"]
    done = r.win(["/E", plain, enc] + phrase)
    r.expect("non-ASCII names: encrypt", done, 0, run_text("Encrypting", plain, enc, len(data)))
    r.same_file("non-ASCII names and pass phrase as on Linux", enc,
                r.linux_encrypts(plain, phrase, "lin-names.enc"))
    done = r.line(f'quelm /S /D "{enc}" {back} {" ".join(phrase)}')
    r.expect("non-ASCII names: decrypt", done, 0, "")
    r.same_file("non-ASCII names: decrypt", back, data)


def self_test(r):
    r.remove("quelm.rpt")
    done = r.win(["/T"])
    r.check("self-test", done.status == 0, f"status {done.status}")
    r.check("self-test", re.fullmatch(rb"[0-9]+ bytes encrypted per second\.\r\n\r\n", done.out) is not None,
            f"printed {done.out!r}")
    report = r.read("quelm.rpt") if r.exists("quelm.rpt") else b""
    lines = report.split(b"\r\n")
    r.check("self-test report", len(lines) == 10005 and lines[-1] == b"" and b"\n" not in report.replace(b"\r\n", b""),
            f"{len(lines) - 1} CR LF lines, not 10004")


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

    def __init__(self, r, argv):
        self.screen = Screen()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(r.work)
            os.execvpe("wine", ["wine"] + argv, r.environment(None))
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


def stars_line(lines, prompt=PROMPT):
    """The line under the prompt: the stars typed so far."""
    prompt = prompt.rstrip("\n")
    if prompt not in lines:
        return None
    at = lines.index(prompt)
    return lines[at + 1] if at + 1 < len(lines) else ""


def enter(r, case, console, keys, prompt=PROMPT):
    """Types the keys at the prompt, each once the stars of the one before
    show, then Enter."""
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
    r.write("typed.key", phrase, private=True)
    linux = r.linux_encrypts(plain, ["/Ktyped.key"], "lin-typed.enc")

    # Encryption asks twice: a slip would lose the file.
    case = "prompt on a console"
    r.remove("typed.enc")
    console = Console(r, [r.exe, "/E", plain, "typed.enc"])
    enter(r, case, console, keys)
    enter(r, case, console, keys, PROMPT_AGAIN)
    status = console.finish()
    r.check(case, status == 0, f"status {status}")
    r.check(case, console.screen.lines() == [
        PROMPT.rstrip("\n"), "", PROMPT_AGAIN.rstrip("\n"), "",
        f"Encrypting {plain} to typed.enc", "1 bytes encrypted."], f"screen {console.screen.lines()}")
    r.same_file(case + ": the typed bytes are the pass phrase", "typed.enc", linux)

    case = "prompt on a console, decryption"
    r.remove("typed.out")
    console = Console(r, [r.exe, "/D", "lin-typed.enc", "typed.out"])
    enter(r, case, console, keys)
    status = console.finish()
    r.check(case, status == 0, f"status {status}")
    r.check(case, console.screen.lines() == [
        PROMPT.rstrip("\n"), "", "Decrypting lin-typed.enc to typed.out", "1 bytes decrypted."],
        f"screen {console.screen.lines()}")
    r.same_file(case, "typed.out", sample(1, 1))

    case = "pass phrases that differ"
    r.remove("typed.enc")
    console = Console(r, [r.exe, "/E", plain, "typed.enc"])
    enter(r, case, console, [(bytes([c]), i + 1) for i, c in enumerate(b"abcdefg")])
    enter(r, case, console, [(bytes([c]), i + 1) for i, c in enumerate(b"abcdefh")], PROMPT_AGAIN)
    status = console.finish()
    r.check(case, status == 10, f"status {status}")
    r.check(case, console.screen.lines() == [
        PROMPT.rstrip("\n"), "", PROMPT_AGAIN.rstrip("\n"), "", PHRASES_DIFFER.rstrip("\n")],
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
        r.check(case, console.screen.lines() == [PROMPT.rstrip("\n"), "", NO_PASS_PHRASE.rstrip("\n")],
                f"screen {console.screen.lines()}")
        r.absent(case, "typed.enc")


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--unit-tests")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="quelm-windows-") as work:
        r = Runs(args, work)
        groups = [round_trips, pass_sources, statuses, command_lines, names, self_test,
                  prompt_cases, interrupted_run]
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
