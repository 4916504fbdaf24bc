// What the page's tests share: Chromium started headless on a fresh
// profile, a static server on the loopback address, the page's controls
// driven as a person would, and the program's own output to compare with.
import { execFileSync, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import {
  closeSync, createReadStream, ftruncateSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, statSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import puppeteer from "puppeteer-core";

export const PAGE_DIR = resolve(process.env.QUELM_WEB_PAGE || "");
export const PROGRAM = resolve(process.env.QUELM_PROGRAM || "");
export const CHROMIUM = process.env.QUELM_CHROMIUM || "/usr/bin/chromium";
export const PAGE_FILES = readdirSync(PAGE_DIR);

// The program's messages as the end-to-end tests expect them
// (the build's texts.txt, made from the message table: NAME, a blank, the
// text with the case table's escapes), without their line ends; the POSIX
// forms.
function unescaped(template) {
  const escapes = { n: "\n", r: "\r", t: "\t", 0: "\0", s: " ", "\\": "\\", "{": "{", "}": "}", '"': '"' };
  const bytes = [];
  for (let at = 0; at < template.length; at++) {
    const c = template[at];
    if (c !== "\\") {
      bytes.push(...Buffer.from(c, "utf8"));
    } else if (template[at + 1] === "x") {
      bytes.push(parseInt(template.slice(at + 2, at + 4), 16));
      at += 3;
    } else {
      bytes.push(...Buffer.from(escapes[template[at + 1]], "utf8"));
      at += 1;
    }
  }
  return Buffer.from(bytes);
}

const SOURCES = resolve(new URL("../..", import.meta.url).pathname);
// QUELM_TEXTS, or the texts.txt of the build the page is in.
const TEXTS_FILE = resolve(process.env.QUELM_TEXTS || join(PAGE_DIR, "../../texts.txt"));

export const TEXTS = Object.fromEntries(readFileSync(TEXTS_FILE, "utf8").split("\n")
  .filter((line) => line && !line.startsWith("#") && !line.startsWith("["))
  .map((line) => [line.slice(0, line.indexOf(" ")), unescaped(line.slice(line.indexOf(" ") + 1)).toString("utf8").replace(/\n$/, "")]));

// A message with a file's name in it ("Can't open NAME").
export const named = (textName, name) => TEXTS[textName].replace("NAME", name);

// The keys of tests/cases/key_slips.rows, which the program's case table
// runs too: what, source, file, key and meant (bytes), and the lines said.
export function slipRows() {
  return readFileSync(join(SOURCES, "tests/cases/key_slips.rows"), "utf8").split("\n")
    .filter((line) => line.trim() && !line.startsWith("#"))
    .map((line) => {
      const [what, source, file, key, meant, said] = line.split("|").map((field) => field.trim());
      const lines = said.split(/\s+/).filter(Boolean).map((item) => {
        const [name, ...words] = item.split("/");
        let text = TEXTS[name].split("NAME").join("k.key");
        for (const word of words) {
          const [placeholder, value] = word.split("=");
          text = text.split(placeholder).join(unescaped(value).toString("utf8"));
        }
        return text;
      });
      return { what, source, file, key: unescaped(key), meant: meant === "=" ? unescaped(key) : unescaped(meant), said: lines };
    });
}

// The rows' plain files.
export function slipFile(name) {
  if (name === "text") return Buffer.from("The quick brown fox jumps over the lazy dog. ".repeat(400));
  const parts = [];
  for (let i = 0; i <= 20000 / 32; i++) {
    const count = Buffer.alloc(4);
    count.writeUInt32LE(i);
    parts.push(createHash("sha256").update(Buffer.concat([Buffer.from("quelm"), count])).digest());
  }
  return Buffer.concat(parts).subarray(0, 20000);
}

export function scratch(tag) {
  return mkdtempSync(join(tmpdir(), `quelm-web-${tag}-`));
}

export async function launch() {
  const profile = scratch("profile");
  const args = [
    "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
  ];
  // Chromium refuses to start its sandbox as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Chromium with a window, on the X display of DISPLAY (Xvfb), where it
// shows its real save dialogs, which headless Chromium refuses.
export async function launchWindowed() {
  const profile = scratch("profile");
  const args = [
    "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`, "--window-size=1200,850",
    "--window-position=0,0",
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: false, args, defaultViewport: null });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

function xdotool(...words) {
  return execFileSync("xdotool", words, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim();
}

// The X windows shown now, by id and title.
function windows() {
  let ids = "";
  try {
    ids = xdotool("search", "--onlyvisible", "--name", ".");
  } catch {
    return [];  // none: xdotool says so with its status
  }
  return ids.split("\n").filter(Boolean).map((id) => ({ id, title: xdotool("getwindowname", id) }));
}

// A dialog of Chromium's, GTK's file chooser: any window but the browser's.
export function dialogWindow() {
  return windows().find((window) => !window.title.endsWith(" - Chromium")) || null;
}

const pause = (ms) => new Promise((wait) => setTimeout(wait, ms));

// Works the real folder dialog as a person would: types the folder's path
// into its location field and presses its button, then allows the page to
// edit files there in Chromium's own question (a new folder asks every
// time). GTK under Xvfb with no window manager takes no Enter as the
// button's press, so the button is clicked where GTK puts it.
export async function pickFolder(folder) {
  let dialog = null;
  for (let i = 0; i < 100 && !dialog; i++) {
    await pause(100);
    dialog = dialogWindow();
  }
  if (!dialog) throw new Error("no dialog was shown");
  xdotool("windowfocus", "--sync", dialog.id);
  await pause(300);
  xdotool("key", "ctrl+l");
  await pause(200);
  xdotool("type", "--delay", "20", folder);
  await pause(400);
  const geometry = xdotool("getwindowgeometry", dialog.id);
  const [, x, y] = /Position: (\d+),(\d+)/.exec(geometry).map(Number);
  const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(geometry).map(Number);
  xdotool("mousemove", String(x + width - 48), String(y + height - 24));
  xdotool("click", "1");
  for (let i = 0; i < 50 && dialogWindow(); i++) await pause(100);
  // Chromium's question, in its own window, with "Don't Allow" first.
  await pause(700);
  const browserWindow = windows().find((window) => window.title.endsWith(" - Chromium"));
  xdotool("windowfocus", "--sync", browserWindow.id);
  xdotool("key", "Tab");
  await pause(200);
  xdotool("key", "Return");
}

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };

// The headers the page's _headers file asks a host to send.
export function hostHeaders() {
  const lines = readFileSync(join(PAGE_DIR, "_headers"), "utf8").split("\n");
  return Object.fromEntries(lines.map((line) => /^  ([A-Za-z-]+): (.*)$/.exec(line)).filter(Boolean)
    .map(([, name, value]) => [name, value]));
}

// Serves the page's folder and nothing else, as any static host would,
// with the headers of its _headers file, and keeps the path of every
// request it was sent, from any of the browser's threads.
export async function serve() {
  const served = [];
  const headers = hostHeaders();
  const server = createServer((request, response) => {
    served.push(request.url);
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname.slice(1)) || "index.html";
    if (!PAGE_FILES.includes(name)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { ...headers, "Content-Type": TYPES[extname(name)] || "text/plain" });
    createReadStream(join(PAGE_DIR, name)).pipe(response);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  return { url: `http://127.0.0.1:${server.address().port}/`, served, close: () => server.close() };
}

// The program's output for one input: QUELM_KEY carries a typed phrase's
// bytes exactly, /K a key file.
export function program(direction, input, output, key) {
  const args = [direction === "encrypt" ? "/E" : "/D", input, output, "/S"];
  const env = { ...process.env };
  delete env.QUELM_KEY;
  if (key.file) args.push(`/K${key.file}`);
  else env.QUELM_KEY = key.phrase;
  execFileSync(PROGRAM, args, { env, stdio: ["ignore", "pipe", "pipe"] });
}

// The program's status and the lines it shows, standard output and
// error together, for a run that may fail.
export function programSays(args) {
  const env = { ...process.env };
  delete env.QUELM_KEY;
  const run = spawnSync(PROGRAM, args, { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  return { status: run.status, lines: (run.stdout + run.stderr).split("\n").filter(Boolean) };
}

// The program's output for keys typed at its prompt, on a real
// pseudo-terminal (python3's pty): the text's UTF-8 bytes and Enter, at
// each prompt. Resolves with what the terminal showed.
const AT_PROMPT = `
import os, pty, sys, time
program, direction, source, target, typed = sys.argv[1:6]
pid, fd = pty.fork()
if pid == 0:
    env = {k: v for k, v in os.environ.items() if k != "QUELM_KEY"}
    os.execve(program, [program, direction, source, target], env)
shown = b""
asked = 0
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    shown += chunk
    while shown.count(b"Please enter your pass phrase") > asked:
        asked += 1
        time.sleep(0.05)
        os.write(fd, typed.encode() + b"\\r")
_, status = os.waitpid(pid, 0)
sys.stdout.write(shown.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status))
`;

export function programAtPrompt(direction, input, output, typed) {
  return execFileSync("python3", ["-c", AT_PROMPT, PROGRAM, direction === "encrypt" ? "/E" : "/D", input, output, typed],
    { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

export function digest(path) {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

export function size(path) {
  return statSync(path).size;
}

// Every request a page makes, for the check that it asks for nothing but
// its own files.
export function requestLog(page) {
  const log = [];
  page.on("request", (request) => log.push(request.url()));
  return log;
}

// Downloads land in a folder of their own, named by the browser's id for
// them; the suggested name is kept.
export async function downloads(browser) {
  const folder = scratch("downloads");
  const session = await browser.target().createCDPSession();
  const seen = new Map();
  session.on("Browser.downloadWillBegin", (event) => seen.set(event.guid, { name: event.suggestedFilename }));
  session.on("Browser.downloadProgress", (event) => {
    const entry = seen.get(event.guid);
    if (entry) entry.state = event.state;
  });
  await session.send("Browser.setDownloadBehavior", {
    behavior: "allowAndName", downloadPath: folder, eventsEnabled: true,
  });
  return {
    folder,
    seen,
    // The one download since `before`, once complete: its name and path.
    async next(before) {
      for (let i = 0; i < 1200; i++) {
        const fresh = [...seen].filter(([guid]) => !before.has(guid));
        if (fresh.length > 0 && fresh[0][1].state === "completed") {
          return { name: fresh[0][1].name, path: join(folder, fresh[0][0]) };
        }
        if (fresh.length > 0 && fresh[0][1].state === "canceled") throw new Error("download canceled");
        await new Promise((wait) => setTimeout(wait, 50));
      }
      throw new Error("no download");
    },
  };
}

// The folder picker stands in for a dialog that headless Chromium refuses
// (the real one is driven under Xvfb in dialog.test.js): it hands out the
// origin's private file system, whose handles are real ones with the same
// writable streams, existence checks, removal and renaming.
export const PICKER_IN_PRIVATE_FILES = `
  self.showDirectoryPicker = async () => navigator.storage.getDirectory();`;

// The same, with files whose writes go through `writeBody`, the body of
// an async function of (data, write), `write` being the file's own, and
// whose close goes through `closeBody` with `close`.
const PICKER_WITH_WRITES = (before, writeBody, closeBody = "return close();") => `
  self.showDirectoryPicker = async () => {
    const folder = await navigator.storage.getDirectory();
    const getFileHandle = folder.getFileHandle.bind(folder);
    folder.getFileHandle = async (...asked) => {
      const handle = await getFileHandle(...asked);
      const createWritable = handle.createWritable.bind(handle);
      handle.createWritable = async (...options) => {
        const writable = await createWritable(...options);
        const write = writable.write.bind(writable);
        const close = writable.close.bind(writable);
        ${before}
        writable.write = async (data) => {
          ${writeBody}
        };
        writable.close = async () => {
          ${closeBody}
        };
        return writable;
      };
      return handle;
    };
    return folder;
  };`;

// Files whose every write ends `delay` ms after it is done: a cancelled
// run's writes then end while the next run is under way.
export const SLOW_PICKER = (delay) =>
  PICKER_WITH_WRITES("", `
          const written = await write(data);
          await new Promise((wait) => setTimeout(wait, ${delay}));
          return written;`);

// Files that take `room` bytes (or self.diskRoom, once the test sets it)
// and then fail every write as a full disk does.
export const FULL_PICKER = (room) =>
  PICKER_WITH_WRITES("let taken = 0;", `
          taken += data.byteLength;
          if (taken > (self.diskRoom ?? ${room})) throw new DOMException("There is not enough space on the disk.", "QuotaExceededError");
          return write(data);`);

// Files whose close takes `delay` ms more, as a large file's does.
export const SLOW_CLOSE_PICKER = (delay) =>
  PICKER_WITH_WRITES("", "return write(data);", `
          await new Promise((wait) => setTimeout(wait, ${delay}));
          return close();`);

// A file of `size` bytes that costs no disk: its holes read as zeros.
export function sparse(path, size) {
  const descriptor = openSync(path, "w");
  ftruncateSync(descriptor, size);
  closeSync(descriptor);
  return path;
}

export const NO_PICKER = "delete Window.prototype.showDirectoryPicker; delete self.showDirectoryPicker;";

// The SHA-256 and size of a file in the private file system, or null.
export async function privateFile(page, name) {
  return page.evaluate(async (wanted) => {
    const folder = await navigator.storage.getDirectory();
    for await (const [entry, handle] of folder.entries()) {
      if (entry !== wanted) continue;
      const bytes = await (await handle.getFile()).arrayBuffer();
      const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      return { size: bytes.byteLength, digest: [...hash].map((b) => b.toString(16).padStart(2, "0")).join("") };
    }
    return null;
  }, name);
}

// The names in the private file system, sorted.
export async function privateNames(page) {
  return page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names.sort();
  });
}

export async function clearPrivateFiles(page) {
  await page.evaluate(async () => {
    const folder = await navigator.storage.getDirectory();
    for await (const name of folder.keys()) await folder.removeEntry(name);
  });
}

// Fills the form as a person would and presses the button; resolves with
// the result's state once the run has ended or, unless `keep` says to
// save anyway (as for random bytes decrypted with the right key), is held
// to ask whether to save a result that looks wrong.
export async function runPage(page, { input, direction, phrase, again, keyFile, name, keep }) {
  await (await page.$("#file")).uploadFile(input);
  await page.click(`#${direction}`);
  if (keyFile) {
    await (await page.$("#key-file")).uploadFile(keyFile);
  } else {
    await page.type("#phrase", phrase);
    if (direction === "encrypt") await page.type("#phrase-again", again ?? phrase);
  }
  if (name !== undefined) {
    await page.click("#name", { clickCount: 3 });
    await page.keyboard.press("Backspace");
    await page.type("#name", name);
  }
  const suggested = await page.$eval("#name", (field) => field.value);
  await page.click("#start");
  let state = await ended(page);
  if (state === "held" && keep) {
    await page.click("#keep");
    state = await ended(page, "held");
  }
  return { state, name: suggested };
}

// The state of the run once it has ended, or is held for the user's word;
// with `left`, once it has left that state (a held run that was answered).
export async function ended(page, left) {
  await page.waitForFunction((left) => {
    const state = document.getElementById("result").dataset.state;
    return state !== left && ["done", "refused", "failed", "cancelled", "held"].includes(state);
  }, { timeout: 120000 }, left);
  return page.$eval("#result", (r) => r.dataset.state);
}

// Fills the form and starts the run without waiting for its end.
export async function startPage(page, { input, direction, phrase }) {
  await (await page.$("#file")).uploadFile(input);
  await page.click(`#${direction}`);
  await page.type("#phrase", phrase);
  if (direction === "encrypt") await page.type("#phrase-again", phrase);
  await page.click("#start");
}

export async function messages(page) {
  return page.$$eval("#messages p", (lines) => lines.map((p) => ({ kind: p.className, text: p.textContent })));
}
