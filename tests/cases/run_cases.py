#!/usr/bin/env python3
"""Runs the end-to-end case table against one build of the program.

  run_cases.py --quelm PATH --tool PATH --usage PATH --texts PATH --version V
               [--system posix|windows] [--launcher PATH] [--sanitizer NAME]
               [-k WORDS] FILE...

Each case runs the program as a process in a fresh folder of its own and
checks its exit status, standard output and error byte for byte, and the
files it leaves. --system windows runs quelm.exe under wine (WINEPREFIX as
the caller set it; a running `wineserver -p` keeps runs quick), and every
line end the program prints is then CR LF. --tool is the host's
quelm_cipher_tool, which computes the bytes a pass phrase must give with
the cipher core itself. -k runs only the cases whose name holds WORDS.

The case files (*.cases) hold one case a block:

  # A comment line.
  === the name of the case
  file in plain text            <- a file made before the next run
  run /E in out /Pcorrect horse <- the program with these words
  status 0
  stdout {FROM_COMMAND_LINE}Encrypting in to out\\n{progress(10)}\\n
  exists out {encrypted("correct horse", "plain text")}
  files in out

Values are templates: the text as written, with the escapes \\n \\r \\t \\0
\\s (a blank) \\\\ \\{ \\} \\" and \\xNN (one byte), and {expression}, a Python
expression whose value (text, bytes or a number) is put in its place. Words
(after run, files, ...) are split at blanks; "..." keeps blanks in a word,
and a word that is only {expression} giving a list stands for its items.
The expressions see the texts of --texts (the build's texts.txt, made from
the program's message table and test_texts.txt: FROM_COMMAND_LINE,
NO_SUCH_FILE, ...), USAGE, HELP (the usage text and the rest of --help), VERSION, DIR
(the case's folder), WDIR (the same as wine's Windows path), SEP (the
system's folder separator), SYSTEM, PIECE (16384), RATE (a regular
expression for the self-test's rate line), and these functions:
said(NAME, values...) (a message with the parts that vary given, in
order), random(n, seed), pattern(n), fnv1a(data), read(name), lit(text) (quoted
for stdout-re), encrypted(phrase, data), decrypted(phrase, data),
progress(n, verb="encrypted") (the final count line, without its line
end), count_before_error(n, verb) (the count line before an error
message, ended), encrypting(in, out, n) and decrypting(in, out, n) (the
header line and the final count line), long_path(leaf, length) (a name of
that many bytes, "./" steps before leaf), key_file_warning(name),
line_end_warning(name), slip_rows(source) (the rows of key_slips.rows
from that source: what, file, key, meant, and what the run says on
standard error) and slip_file(name) (their plain files).

Before a run (each applies to the next run only, except files made):
  file NAME TEMPLATE    a file with these bytes (also replaces one)
  key NAME TEMPLATE     the same, readable by its owner alone (mode 0600)
  mkdir NAME | fifo NAME | socket NAME | symlink NAME TARGET | rm NAME
  chmod MODE NAME       octal mode; NAME "." is the case's folder
  chown nobody NAME     (root only) the entry belongs to user 65534
  feed FIFO TEMPLATE    during the next run, these bytes are written into
                        the FIFO, each feed line one write 100 ms after the
                        one before
  env NAME=TEMPLATE     set in the program's environment (QUELM_KEY is
                        always removed unless set here)
  stdin TEMPLATE        standard input is a pipe holding these bytes
  stdin <NAME           standard input is this file (default: /dev/null)
  stdin-closed          (posix) standard input is closed
  stdin-from COMMAND    standard input is a pipe from this shell command,
                        run in the case's folder (ended once the run is)
  stdout-append NAME    standard output is this file, opened to append
  stderr-to-stdout      standard error is standard output's pipe (2>&1):
                        stdout then checks both streams as one, in the
                        order they were written
  stdout-to COMMAND     standard output is a pipe into this shell command,
                        run in the case's folder and waited for; stdout
                        then checks nothing was left over (it is empty)
  limit N               the file-size limit, in bytes
  umask MODE | cpus N   the umask; the first N processors only ("all":
                        every one, as without the line)
  user nobody           run as user 65534 when the driver runs as root
  screen WHAT           standard output is /dev/null (null); (posix) a pipe
                        nobody reads (closed-pipe), /dev/full (full), closed
                        (closed), or 0, 1 and 2 are all closed (none)
  tmpfs NAME SIZE [ro]  a small file system on NAME (root only, else the
                        case is skipped)
The run:
  run WORDS             the program with these words
  line TEMPLATE         (windows) exactly this command line, through the
                        launcher, the program's name first
Checks of the last run and of the folder after it:
  status N              exit status (required after each run; a template)
  stdout TEMPLATE       standard output, whole; stderr TEMPLATE the same
                        (each stream must be empty unless a line says
                        otherwise, standard error except under wine; CR
                        LF there too)
  stdout any            standard output is not checked: only where what it
                        holds cannot be known
  stdout-re TEMPLATE    standard output matches this regular expression
  stdout-data TEMPLATE  standard output, whole, as bytes: data, whose line
                        ends are not the system's text line ends
  exists NAME [TEMPLATE] the entry exists (a file: with these bytes)
  differs NAME TEMPLATE a file whose bytes are not these
  absent NAME           no entry of that name
  files NAMES           exactly these entries in the folder
  size NAME N | mode NAME MODE | same NAME NAME | emptydir NAME
  private NAME          only its owner may use the file (under wine, whose
                        modes mirror the access list: others may not)
  check EXPRESSION      the expression is true
  report                quelm.rpt has the self-test's form, with the rate
                        line standard output showed
  report-seeded         its trials are those of a seed from the clock
                        during the run
Conditions, anywhere in a case: "only posix" (or windows), "needs root",
"unless thread" (a sanitizer whose runtime defeats the case), "when
EXPRESSION" (skipped where it is false). A line beginning with [posix] or
[windows] applies on that system alone.

A case that holds for many values is written once, with a row line:

  each NAMES in EXPRESSION

The expression gives the rows, separated by commas (one value alone is one
row; *EXPRESSION spreads a sequence into rows), and the case runs once for
each row, in a folder of its own, with NAMES (one name, or several
separated by commas, which then take a row's values in order, the row in
parentheses) bound in every expression of the case, conditions included. More row lines with the same names add rows
(with a comment each, or [posix] before one for that system's rows). Each
row is reported as a case of its own, its values after the name, and -k
looks at them too:

  === N bytes there and back
  each n in 0, 1, 8, PIECE + 1
  file p {random(n, n)}
  run /E p e /Pcorrect horse
  ...

The words of setup lines (limit, cpus, umask, chmod, screen) are templates
too, so that a row can give them.
"""

import argparse
import codecs
import hashlib
import os
import random as random_module
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

PIECE = 16384
NOBODY = 65534

# The program's message table, for the words that stand for the parts of a
# message that vary; the texts themselves come from --texts.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MESSAGE_TABLE = os.path.join(ROOT, "base", "messages.hpp")
sys.path.insert(0, os.path.join(ROOT, "cmake"))
import messages  # noqa: E402


class CaseError(Exception):
    """A fault in a case file itself."""


class Skip(Exception):
    pass


# ---- Templates and words.

ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "s": b" ", "\\": b"\\",
           "{": b"{", "}": b"}", '"': b'"'}


def to_bytes(value):
    if isinstance(value, bytes):
        return value
    if isinstance(value, bytearray):
        return bytes(value)
    if isinstance(value, (int, str)):
        return str(value).encode("utf-8", "surrogateescape")
    raise CaseError(f"a value of type {type(value).__name__} cannot stand in a text")


def scan(text, namespace, split):
    """The bytes of a template; with `split`, its words."""
    words, word, in_word, quoted, at = [], b"", False, False, 0
    while at < len(text):
        c = text[at]
        if c == "\\":
            if at + 1 >= len(text):
                raise CaseError(f"a lone backslash ends {text!r}")
            e = text[at + 1]
            if e == "x":
                word += bytes([int(text[at + 2:at + 4], 16)])
                at += 4
            elif e in ESCAPES:
                word += ESCAPES[e]
                at += 2
            else:
                raise CaseError(f"unknown escape \\{e} in {text!r}")
            in_word = True
            continue
        if c == "{":
            depth, end = 1, at + 1
            while end < len(text) and depth:
                depth += {"{": 1, "}": -1}.get(text[end], 0)
                end += 1
            if depth:
                raise CaseError(f"an unclosed {{ in {text!r}")
            try:
                value = eval(text[at + 1:end - 1], namespace)
            except CaseError:
                raise
            except Exception as error:
                raise CaseError(f"{{{text[at + 1:end - 1]}}}: {error!r}") from error
            whole = split and not in_word and not quoted and (end == len(text) or text[end] in " \t")
            if isinstance(value, list) and whole:
                words.extend(to_bytes(v) for v in value)
                at = end
                continue
            word += to_bytes(value)
            in_word = True
            at = end
            continue
        if split and c == '"':
            quoted = not quoted
            in_word = True
            at += 1
            continue
        if split and not quoted and c in " \t":
            if in_word:
                words.append(word)
            word, in_word = b"", False
            at += 1
            continue
        word += c.encode("utf-8")
        in_word = True
        at += 1
    if quoted:
        raise CaseError(f"an unclosed quote in {text!r}")
    if not split:
        return word
    if in_word:
        words.append(word)
    return words


# ---- The texts the program prints.

def read_texts(path, system):
    texts = {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        only = None
        if line.startswith("["):
            only, line = line[1:].split("] ", 1)
        name, _, value = line.partition(" ")
        if only is None and name in texts:
            continue  # a system's own form came first
        if only is not None and only != system:
            continue
        texts[name] = scan(value, {}, False).decode("utf-8", "surrogateescape")
    return texts


# ---- The case files.

class Case:
    def __init__(self, name, where):
        self.name, self.where, self.lines = name, where, []


def read_cases(path):
    cases, case = [], None
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("=== "):
            case = Case(line[4:].strip(), f"{os.path.basename(path)}:{number}")
            cases.append(case)
            continue
        if case is None:
            raise CaseError(f"{path}:{number}: a line before the first case")
        case.lines.append((number, line.strip()))
    return cases


def checks_stream(lines, at, words):
    """Whether the run at lines[at] checks a stream with one of `words`
    (before the next run): if not, the stream must be empty."""
    for _, line in lines[at + 1:]:
        word = line.partition(" ")[0]
        if word in ("run", "line"):
            return False
        if word in words:
            return True
    return False


STDOUT_CHECKS = ("stdout", "stdout-re", "stdout-data")


# ---- The cipher core, through the host's tool.

class Cipher:
    def __init__(self, tool, scratch):
        self.tool, self.scratch, self.cache = tool, scratch, {}

    def _run(self, *args, data=b""):
        done = subprocess.run([self.tool] + list(args), input=data, stdout=subprocess.PIPE,
                              check=True, timeout=120)
        return done.stdout

    def apply(self, direction, phrase, data):
        phrase, data = to_bytes(phrase), to_bytes(data)
        key = (direction, phrase, hashlib.sha256(data).digest())
        if key not in self.cache:
            phrase_file = os.path.join(self.scratch, "phrase")
            with open(phrase_file, "wb") as f:
                f.write(phrase)
            self.cache[key] = self._run(direction, phrase_file, data=data)
        return self.cache[key]

    def trials(self, seed):
        if ("trials", seed) not in self.cache:
            self.cache[("trials", seed)] = self._run("trials", str(seed))
        return self.cache[("trials", seed)]


def pattern(n):
    return bytes((i * 131 + 7) & 0xFF for i in range(n))


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in to_bytes(data):
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


RANDOM_CACHE = {}


def random_bytes(n, seed):
    if (n, seed) not in RANDOM_CACHE:
        RANDOM_CACHE[(n, seed)] = random_module.Random(seed).randbytes(n)
    return RANDOM_CACHE[(n, seed)]


def slip_file(name):
    """The plain files of key_slips.rows."""
    if name == "text":
        return b"The quick brown fox jumps over the lazy dog. " * 400
    digests = b"".join(hashlib.sha256(b"quelm" + i.to_bytes(4, "little")).digest()
                       for i in range(20000 // 32 + 1))
    return digests[:20000]


# ---- One run of the program.

def feed(chunks):
    """Writes each chunk into its FIFO, with a pause between, as a pipe from
    another program may hand its bytes over."""
    files = {}
    try:
        for number, (fifo, data) in enumerate(chunks):
            if number:
                time.sleep(0.1)
            if fifo not in files:
                files[fifo] = open(fifo, "wb", buffering=0)
            files[fifo].write(data)
    except OSError:
        pass  # the reader went early: the case's checks say what that means
    finally:
        for f in files.values():
            try:
                f.close()
            except OSError:
                pass

class Result:
    def __init__(self, status, out, err, started, ended):
        self.status, self.out, self.err = status, out, err
        self.started, self.ended = started, ended


class Driver:
    def __init__(self, args):
        self.args = args
        self.system = args.system
        self.quelm = os.path.abspath(args.quelm)
        self.texts = read_texts(args.texts, self.system)
        self.words = {m["name"]: m["words"] for m in messages.read_table(MESSAGE_TABLE)}
        with open(args.usage, "rb") as f:
            self.usage = f.read().decode("utf-8")
        self.scratch = tempfile.mkdtemp(prefix="quelm-cases-")
        self.cipher = Cipher(os.path.abspath(args.tool), self.scratch)
        self.root = os.geteuid() == 0
        env = dict(os.environ)
        env.pop("QUELM_KEY", None)
        if self.system == "windows":
            env.update(WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.base_env = env

    def namespace(self, folder):
        texts = self.texts
        ns = dict(texts)
        ns.update(
            USAGE=self.usage, VERSION=self.args.version, DIR=folder, SYSTEM=self.system,
            WDIR="Z:" + folder.replace("/", "\\"), PIECE=PIECE, re=re,
            SEP="\\" if self.system == "windows" else "/",
            RATE=b"[0-9]+ bytes encrypted per second\\.\n\n",
            random=random_bytes, pattern=pattern, fnv1a=fnv1a,
            encrypted=lambda phrase, data: self.cipher.apply("encrypt", phrase, data),
            decrypted=lambda phrase, data: self.cipher.apply("decrypt", phrase, data),
            read=lambda name: open(os.path.join(folder, name), "rb").read(),
            lit=lambda text: re.escape(to_bytes(text)),
            said=self.said,
            key_file_warning=lambda name: texts["KEY_FILE_WARNING"].replace("NAME", name),
            line_end_warning=lambda name: texts["LINE_END_WARNING"].replace("NAME", name),
            HELP=self.usage + texts["HELP_MORE"] + texts["MORE_HELP"],
        )

        # Off a terminal the count is one plain line, also for an empty
        # input; before an error message, the count line of the bytes
        # written, ended, or nothing when none were.
        def progress(n, verb="encrypted"):
            return f"{n} bytes {verb}."

        def count_before_error(n, verb="encrypted"):
            return progress(n, verb) + "\n" if n else ""

        ns["progress"] = progress
        ns["count_before_error"] = count_before_error
        ns["encrypting"] = lambda i, o, n: f"Encrypting {i} to {o}\n{progress(n)}\n"
        ns["decrypting"] = lambda i, o, n: f"Decrypting {i} to {o}\n{progress(n, 'decrypted')}\n"
        ns["os"] = os

        def long_path(leaf, length):
            # A word of exactly `length` bytes naming `leaf` here: "./" steps
            # (and one "//" for an odd count), each component short.
            rest = length - 2 - len(leaf)
            return "./" + "/" * (rest % 2) + "./" * (rest // 2) + leaf

        ns["long_path"] = long_path
        ns["slip_rows"] = lambda source: [row[:1] + row[2:] for row in self.slip_rows()
                                          if row[1] == source]
        ns["slip_file"] = slip_file
        return ns

    def said(self, name, *values):
        """A message of the table with its parts that vary given, in order
        (said("CANT_OPEN", "in"): "Can't open in\\n")."""
        text = self.texts[name]
        words = self.words[name]
        if len(values) != len(words):
            raise CaseError(f"{name} takes {len(words)} values ({' '.join(words)})")
        for word, value in zip(words, values):
            text = text.replace(word, str(value), 1)
        return text

    def slip_rows(self):
        """The rows of key_slips.rows, beside texts.txt: (what, source,
        file, key, meant, said), key and meant as bytes, said as the lines
        the program prints."""
        rows = []
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "key_slips.rows")
        for line in open(path, encoding="utf-8"):
            if not line.strip() or line.startswith("#"):
                continue
            what, source, file, key, meant, said = (field.strip() for field in line.split("|"))
            key = scan(key, {}, False)
            meant = key if meant == "=" else scan(meant, {}, False)
            text = ""
            for item in said.split():
                name, *words = item.split("/")
                line_text = self.texts[name].replace("NAME", "k.key")
                for word in words:
                    placeholder, _, value = word.partition("=")
                    line_text = line_text.replace(placeholder, scan(value, {}, False).decode())
                text += line_text
            rows.append((what, source, file, key, meant, text))
        return rows

    def start(self, words, setup, folder, line=None):
        env = dict(self.base_env)
        env.update(setup.get("env", {}))
        if self.system == "windows":
            if line is not None:
                argv = ["wine", os.path.abspath(self.args.launcher),
                        "Z:" + self.quelm.replace("/", "\\")]
                env["QUELM_LAUNCH_LINE"] = line.decode("utf-8")
            else:
                argv = ["wine", self.quelm] + words
        else:
            if line is not None:
                raise CaseError("line is for windows alone")
            argv = [self.quelm] + words
        limit, mask = setup.get("limit"), setup.get("umask", 0o022)
        cpus = setup.get("cpus")
        as_nobody = setup.get("user") == "nobody" and self.root
        windows = self.system == "windows"

        def child():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.umask(mask)
            if limit is not None:
                if windows:
                    # wine's write then fails instead of its process ending.
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            if cpus:
                os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:cpus]))
            for fd in close:
                os.close(fd)
            if as_nobody:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)

        feeder = None
        if setup.get("feed"):
            feeder = threading.Thread(target=feed, args=(setup["feed"],))
            feeder.start()
        screen = setup.get("screen")
        stdout, close = subprocess.PIPE, ()
        if screen == "closed-pipe":
            reader, stdout = os.pipe()
            os.close(reader)  # nobody will ever read
        elif screen == "full":
            stdout = os.open("/dev/full", os.O_WRONLY)
        elif screen == "null":
            stdout = os.open("/dev/null", os.O_WRONLY)
        elif screen == "closed":
            stdout, close = subprocess.DEVNULL, (1,)
        elif screen == "none":
            stdout, close = subprocess.DEVNULL, (0, 1, 2)
        if setup.get("stdin_closed"):
            close = tuple(sorted(set(close) | {0}))
        if "stdout_append" in setup:
            stdout = os.open(os.path.join(folder.encode(), setup["stdout_append"]),
                             os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
        stderr = subprocess.DEVNULL if 2 in close else subprocess.PIPE
        if setup.get("stderr_to_stdout"):
            stderr = subprocess.STDOUT
        stdin = setup.get("stdin")
        stdin_file = None
        if isinstance(stdin, str):
            stdin_file = open(os.path.join(folder, stdin), "rb")
        started = time.time()
        if "stdin_from" in setup or "stdout_to" in setup:
            return self.start_piped(argv, setup, folder, env, child, started)
        try:
            done = subprocess.run(
                argv, input=stdin if isinstance(stdin, bytes) else None,
                stdin=stdin_file if stdin_file else (None if isinstance(stdin, bytes) else subprocess.DEVNULL),
                stdout=stdout, stderr=stderr, env=env, cwd=folder,
                timeout=120, preexec_fn=child, start_new_session=True)
        except (subprocess.SubprocessError, PermissionError) as error:
            if as_nobody:
                raise Skip(f"the program cannot be started as an unprivileged user here: {error}")
            raise
        finally:
            if stdin_file:
                stdin_file.close()
            if isinstance(stdout, int) and stdout >= 0:
                os.close(stdout)
            if feeder:
                # Releases a writer whose reader never came.
                for fifo in {fifo for fifo, _ in setup["feed"]}:
                    try:
                        os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
                    except OSError:
                        pass
                feeder.join()
        return Result(done.returncode, done.stdout or b"", done.stderr or b"", started, time.time())

    def start_piped(self, argv, setup, folder, env, child, started):
        """The program between shell commands: a producer of its standard
        input, a consumer of its standard output, or both."""
        producer = consumer = None
        stdin, stdout = subprocess.DEVNULL, subprocess.PIPE
        if "stdin_from" in setup:
            producer = subprocess.Popen(["/bin/sh", "-c", setup["stdin_from"]], cwd=folder,
                                        stdout=subprocess.PIPE, start_new_session=True)
            stdin = producer.stdout
        if "stdout_to" in setup:
            consumer = subprocess.Popen(["/bin/sh", "-c", setup["stdout_to"]], cwd=folder,
                                        stdin=subprocess.PIPE, start_new_session=True)
            stdout = consumer.stdin
        try:
            stderr = subprocess.STDOUT if setup.get("stderr_to_stdout") else subprocess.PIPE
            program = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=stderr,
                                       env=env, cwd=folder, preexec_fn=child,
                                       start_new_session=True)
            # Only the program may hold these ends now, so its end is theirs.
            for end in (producer and producer.stdout, consumer and consumer.stdin):
                if end:
                    end.close()
            try:
                out, err = program.communicate(timeout=300)
            except subprocess.TimeoutExpired:
                os.killpg(program.pid, signal.SIGKILL)
                program.wait()
                raise Failed("the program did not end")
            if consumer and consumer.wait(timeout=300) != 0:
                raise Failed(f"{setup['stdout_to']!r} ended with status {consumer.returncode}")
        finally:
            for helper in (producer, consumer):
                if helper and helper.poll() is None:
                    os.killpg(helper.pid, signal.SIGKILL)
                    helper.wait()
        return Result(program.returncode, out or b"", err, started, time.time())


# ---- Running one case.

class Failed(Exception):
    pass


def text_form(driver, data):
    """Expected screen text as this system writes it."""
    return data.replace(b"\n", b"\r\n") if driver.system == "windows" else data


def check_report(driver, folder, result, seeded):
    crlf = driver.system == "windows"
    end = b"\r\n" if crlf else b"\n"
    path = os.path.join(folder, "quelm.rpt")
    if not os.path.isfile(path):
        raise Failed("quelm.rpt was not written")
    text = open(path, "rb").read()
    if crlf and b"\n" in text.replace(b"\r\n", b""):
        raise Failed("quelm.rpt has a line end that is not CR LF")
    lines = text.split(end)
    if len(lines) != 10005 or lines[-1] != b"":
        raise Failed(f"quelm.rpt has {len(lines) - 1} lines, not 10004")
    lines = lines[:-1]
    if seeded:
        for seed in range(int(result.started) - 1, int(result.ended) + 2):
            trials = driver.cipher.trials(seed & 0xFFFF).split(b"\n")[:-1]
            if lines[:10002] == trials:
                return
        raise Failed(f"no seed of the clock during the run gives these trials; first {lines[0]!r}")
    block_sum = key_sum = 0
    for number, line in enumerate(lines[:10000], 1):
        if not re.fullmatch(rb"[ 0-9][0-9] [ 0-9][0-9]", line):
            raise Failed(f"quelm.rpt line {number}: {line!r}")
        block, key = int(line[:2]), int(line[3:])
        if block > 64 or key > 64:
            raise Failed(f"quelm.rpt line {number}: {line!r}")
        block_sum += block
        key_sum += key
    if lines[10000] != b"-- --":
        raise Failed(f"quelm.rpt line 10001: {lines[10000]!r}")
    if lines[10001] != b"%2d %2d" % (block_sum, key_sum):
        raise Failed(f"quelm.rpt totals {lines[10001]!r}, not {block_sum} {key_sum}")
    rate = re.search(rb"[0-9]+ bytes encrypted per second\." + end + end, result.out)
    if rate is None or lines[10002] + end + end != rate.group(0):
        raise Failed(f"quelm.rpt rate line {lines[10002]!r} is not the screen's")
    if lines[10003] != b"":
        raise Failed(f"quelm.rpt line 10004: {lines[10003]!r}")
    # One flipped bit changes about half of the 64 result bits.
    for what, total in (("block", block_sum), ("key", key_sum)):
        if not 31 * 10000 < total < 33 * 10000:
            raise Failed(f"{what} changes total {total}, far from half of the bits")


def show(data, limit=600):
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + f"... ({len(data)} bytes)"


def short(value):
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def rows_of(driver, case):
    """The case's rows: (a label, the names bound) for each; one row without
    names when the case has no row line."""
    rows, all_names = [], None
    for number, line in case.lines:
        if line.startswith("["):
            only, _, line = line[1:].partition("] ")
            if only != driver.system:
                continue
        if not line.startswith("each "):
            continue
        names, among, expression = line[5:].partition(" in ")
        names = [name.strip() for name in names.split(",")]
        if not among or not all(name.isidentifier() for name in names):
            raise CaseError(f"line {number}: not each NAMES in EXPRESSION: {line!r}")
        if all_names not in (None, names):
            raise CaseError(f"line {number}: names {names}, not {all_names} as above")
        all_names = names
        try:
            values = eval(f"({expression},)", driver.namespace(""))
        except Exception as error:
            raise CaseError(f"line {number}: {expression}: {error!r}") from error
        for value in values:
            row = [value] if len(names) == 1 else list(value)
            if len(row) != len(names):
                raise CaseError(f"line {number}: a row of {len(row)} values for {len(names)} names")
            rows.append((", ".join(f"{n}={short(v)}" for n, v in zip(names, row)),
                         dict(zip(names, row))))
    return rows if all_names else [("", {})]


def run_case(driver, case, row):
    folder = tempfile.mkdtemp(prefix="quelm-case-")
    ns = driver.namespace(folder)
    ns.update(row)
    mounts, setup, result, checked = [], {}, None, True
    path = lambda name: os.path.join(folder.encode(), name)

    def one(text):
        words = scan(text, ns, True)
        if len(words) != 1:
            raise CaseError(f"one word wanted, not {len(words)}: {text!r}")
        return words[0]

    def name_and_rest(text):
        # The first word ends at a blank outside quotes, braces and escapes.
        at, depth, quoted = 0, 0, False
        while at < len(text) and (depth or quoted or text[at] not in " \t"):
            c = text[at]
            if c == "\\":
                at += 1
            elif c == '"' and not depth:
                quoted = not quoted
            elif c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
            at += 1
        rest = text[at + 1:] if at < len(text) else None
        return one(text[:at]), rest

    try:
        lines = []
        for number, line in case.lines:
            if line.startswith("["):
                only, _, line = line[1:].partition("] ")
                if only not in ("posix", "windows"):
                    raise CaseError(f"line {number}: no system [{only}]")
                if only != driver.system:
                    continue
            lines.append((number, line))
        for number, line in lines:
            word, _, rest = line.partition(" ")
            if word == "only" and rest != driver.system:
                raise Skip(f"{rest} only")
            if word == "needs" and rest == "root" and not driver.root:
                raise Skip("needs root")
            if word == "unless" and rest == driver.args.sanitizer:
                raise Skip(f"not under the {rest} sanitizer")
            if word == "when" and not eval(rest, ns):
                raise Skip(f"not so here: {rest}")
        for at, (number, line) in enumerate(lines):
            word, _, rest = line.partition(" ")
            try:
                if word in ("only", "needs", "unless", "when", "each"):
                    continue
                elif word in ("file", "key"):
                    name, value = name_and_rest(rest)
                    data = scan(value or "", ns, False)
                    if os.path.lexists(path(name)) and not os.path.isdir(path(name)):
                        os.remove(path(name))
                    with open(path(name), "wb") as f:
                        f.write(data)
                    if word == "key":
                        os.chmod(path(name), 0o600)
                elif word == "mkdir":
                    os.makedirs(path(one(rest)), exist_ok=True)
                elif word == "fifo":
                    os.mkfifo(path(one(rest)), 0o600)
                elif word == "socket":
                    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    listener.bind(path(one(rest)))
                    listener.close()
                elif word == "symlink":
                    name, target = scan(rest, ns, True)
                    os.symlink(target, path(name))
                elif word == "rm":
                    target = path(one(rest))
                    if os.path.isdir(target) and not os.path.islink(target):
                        shutil.rmtree(target)
                    elif os.path.lexists(target):
                        os.remove(target)
                elif word == "chmod":
                    mode, name = rest.split(None, 1)
                    os.chmod(path(one(name)), int(one(mode), 8))
                elif word == "chown":
                    user, name = rest.split(None, 1)
                    if user != "nobody":
                        raise CaseError("chown takes nobody alone")
                    if driver.root:
                        os.chown(path(one(name)), NOBODY, NOBODY)
                elif word == "feed":
                    name, value = name_and_rest(rest)
                    setup.setdefault("feed", []).append((path(name), scan(value or "", ns, False)))
                elif word == "env":
                    name, _, value = rest.partition("=")
                    setup.setdefault("env", {})[name] = scan(value, ns, False).decode(
                        "utf-8", "surrogateescape")
                elif word == "stdin":
                    setup["stdin"] = rest[1:] if rest.startswith("<") else scan(rest, ns, False)
                elif word == "stdin-closed":
                    setup["stdin_closed"] = True
                elif word == "stderr-to-stdout":
                    setup["stderr_to_stdout"] = True
                elif word == "stdout-append":
                    setup["stdout_append"] = one(rest)
                elif word in ("stdin-from", "stdout-to"):
                    setup[word.replace("-", "_")] = scan(rest, ns, False).decode(
                        "utf-8", "surrogateescape")
                elif word == "limit":
                    setup["limit"] = int(one(rest))
                elif word == "umask":
                    setup["umask"] = int(one(rest), 8)
                elif word == "cpus":
                    cpus = one(rest).decode()
                    if cpus != "all":
                        setup["cpus"] = int(cpus)
                elif word == "screen":
                    screen = one(rest).decode()
                    if screen not in ("null", "closed-pipe", "full", "closed", "none"):
                        raise CaseError(f"no screen {screen!r}")
                    setup["screen"] = screen
                elif word == "user":
                    setup["user"] = rest
                elif word == "tmpfs":
                    if not driver.root:
                        raise Skip("mounting a file system needs root")
                    parts = rest.split()
                    target = os.path.join(folder, parts[0])
                    os.makedirs(target, exist_ok=True)
                    options = ["-o", f"size={parts[1]}" + (",ro" if parts[2:] == ["ro"] else "")]
                    mounted = subprocess.run(["mount", "-t", "tmpfs"] + options + ["tmpfs", target],
                                             stderr=subprocess.PIPE)
                    if mounted.returncode != 0:
                        raise Skip(f"the system refused to mount a tmpfs: {mounted.stderr!r}")
                    mounts.append(target)
                elif word in ("run", "line"):
                    if not checked:
                        raise CaseError("a run without a status check")
                    if word == "run":
                        result = driver.start(scan(rest, ns, True), setup, folder)
                    else:
                        result = driver.start(None, setup, folder, line=scan(rest, ns, False))
                    setup, checked = {}, False
                    if driver.system == "posix" and result.err and \
                            not checks_stream(lines, at, ("stderr",)):
                        raise Failed(f"standard error {show(result.err)}")
                    if result.out and not checks_stream(lines, at, STDOUT_CHECKS):
                        raise Failed(f"standard output {show(result.out)}; error {show(result.err)}")
                elif result is None:
                    raise CaseError(f"{word} before any run")
                elif word == "status":
                    checked = True
                    want = int(one(rest))
                    if result.status != want:
                        raise Failed(f"status {result.status}, not {want}; standard output "
                                     f"{show(result.out)}; error {show(result.err)}")
                elif word == "stdout" and rest == "any":
                    pass  # what it prints here cannot be known
                elif word == "stdout":
                    want = text_form(driver, scan(rest, ns, False))
                    if result.out != want:
                        raise Failed(f"standard output\n    {show(result.out)}\n  not\n    {show(want)}")
                elif word == "stdout-data":
                    want = scan(rest, ns, False)
                    if result.out != want:
                        raise Failed(f"standard output\n    {show(result.out)}\n  not\n    {show(want)}")
                elif word == "stderr":
                    want = text_form(driver, scan(rest, ns, False))
                    if result.err != want:
                        raise Failed(f"standard error {show(result.err)}, not {show(want)}")
                elif word == "stdout-re":
                    want = text_form(driver, scan(rest, ns, False))
                    if re.fullmatch(want, result.out, re.DOTALL) is None:
                        raise Failed(f"standard output {show(result.out)} does not match {show(want)}")
                elif word in ("exists", "differs"):
                    name, value = name_and_rest(rest)
                    if not os.path.lexists(path(name)):
                        raise Failed(f"{name!r} does not exist")
                    if value is not None:
                        want = scan(value, ns, False)
                        got = open(path(name), "rb").read()
                        if word == "exists" and got != want:
                            raise Failed(f"{name!r} holds {show(got, 200)}, not {show(want, 200)}")
                        if word == "differs" and got == want:
                            raise Failed(f"{name!r} holds the very bytes it must not")
                elif word == "absent":
                    name = one(rest)
                    if os.path.lexists(path(name)):
                        raise Failed(f"{name!r} exists")
                elif word == "files":
                    want = sorted(scan(rest, ns, True))
                    got = sorted(os.listdir(folder.encode()))
                    if got != want:
                        raise Failed(f"the folder holds {got}, not {want}")
                elif word == "size":
                    name, value = name_and_rest(rest)
                    size = os.path.getsize(path(name)) if os.path.exists(path(name)) else None
                    if size != int(scan(value, ns, False)):
                        raise Failed(f"{name!r} has {size} bytes, not {value}")
                elif word == "mode":
                    name, value = name_and_rest(rest)
                    mode = os.stat(path(name)).st_mode & 0o7777
                    if mode != int(value, 8):
                        raise Failed(f"{name!r} has mode {mode:o}, not {value}")
                elif word == "same":
                    a, b = scan(rest, ns, True)
                    if open(path(a), "rb").read() != open(path(b), "rb").read():
                        raise Failed(f"{a!r} and {b!r} differ")
                elif word == "emptydir":
                    name = one(rest)
                    if not os.path.isdir(path(name)) or os.listdir(path(name)):
                        raise Failed(f"{name!r} is not an empty folder")
                elif word == "check":
                    if not eval(rest, ns):
                        raise Failed("not so")
                elif word == "private":
                    name = one(rest)
                    mode = os.stat(path(name)).st_mode
                    if mode & 0o077 if driver.system == "posix" else mode & 0o007:
                        raise Failed(f"{name!r} has mode {mode & 0o7777:o}: others may use it")
                elif word in ("report", "report-seeded"):
                    check_report(driver, folder, result, word == "report-seeded")
                else:
                    raise CaseError(f"unknown directive {word!r}")
            except (Failed, CaseError) as error:
                raise type(error)(f"line {number} ({line[:60]}): {error}") from error
        if result is None:
            raise CaseError("no run")
        if not checked:
            raise CaseError("the last run has no status check")
    finally:
        for target in mounts:
            subprocess.run(["umount", "-l", target])
        for top, folders, names in os.walk(folder):
            for name in folders:
                try:
                    os.chmod(os.path.join(top, name), 0o700)
                except OSError:
                    pass
        os.chmod(folder, 0o700)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quelm", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--usage", required=True)
    parser.add_argument("--texts", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--system", choices=("posix", "windows"), default="posix")
    parser.add_argument("--launcher")
    parser.add_argument("--sanitizer", default="")
    parser.add_argument("-k", dest="only", default="")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    args.sanitizer = {"on": "address", "off": ""}.get(args.sanitizer.lower(), args.sanitizer.lower())
    driver = Driver(args)
    passed = failed = skipped = 0
    started = time.time()
    try:
        for path in args.files:
            for case in read_cases(path):
                try:
                    rows = rows_of(driver, case)
                except CaseError as error:
                    failed += 1
                    print(f"BROKEN  {case.where} {case.name}\n  {error}")
                    continue
                for label, row in rows:
                    name = f"{case.name} [{label}]" if label else case.name
                    if args.only and args.only not in name:
                        continue
                    case_started = time.time()
                    try:
                        run_case(driver, case, row)
                        passed += 1
                        print(f"ok      {case.where} {name} ({time.time() - case_started:.1f} s)")
                    except Skip as why:
                        skipped += 1
                        print(f"skipped {case.where} {name}: {why}")
                    except (Failed, CaseError) as error:
                        failed += 1
                        kind = "FAILED " if isinstance(error, Failed) else "BROKEN "
                        print(f"{kind} {case.where} {name}\n  {error}")
                    except Exception as error:
                        failed += 1
                        print(f"BROKEN  {case.where} {name}\n  {error!r}")
                    sys.stdout.flush()
    finally:
        shutil.rmtree(driver.scratch, ignore_errors=True)
    print(f"{passed} passed, {failed} failed, {skipped} skipped in {time.time() - started:.1f} s "
          f"({driver.system}: {driver.quelm})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
