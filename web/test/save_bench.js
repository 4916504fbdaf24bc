// Saving through File System Access with Chromium's real folder dialog,
// under Xvfb: the page on a 256 MiB file each way beside the program (all
// processors, the same disk), the share of the end of the save
// (FileSystemWritableFileStream.close()), and plain writes of 1 to 64 MiB
// parts through the same API. Medians of interleaved rounds. Not a test.
//
//   QUELM_WEB_PAGE=build/web/quelm-web-VERSION QUELM_PROGRAM=build/quelm \
//     xvfb-run -a -s "-screen 0 1400x900x24" node web/test/save_bench.js [ROUNDS]
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { closeSync, mkdirSync, openSync, rmSync, writeSync } from "node:fs";
import { join } from "node:path";
import * as s from "./support.js";

const ROUNDS = Number(process.argv[2] || 5);
const SIZE = 256 << 20;
const PHRASE = "correct horse battery";
const PARTS = [1, 4, 16, 64];
const folder = s.scratch("save-bench");
const input = join(folder, "plain");
const encrypted = join(folder, "encrypted");
const descriptor = openSync(input, "w");
for (let done = 0; done < SIZE; done += 1 << 20) writeSync(descriptor, randomBytes(1 << 20));
closeSync(descriptor);
s.program("encrypt", input, encrypted, { phrase: PHRASE });

function programSeconds(direction) {
  const output = join(folder, "program-out");
  rmSync(output, { force: true });
  const started = process.hrtime.bigint();
  execFileSync(s.PROGRAM, [direction === "encrypt" ? "/E" : "/D", direction === "encrypt" ? input : encrypted,
    output, "/S", `/P${PHRASE}`]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  rmSync(output);
  return seconds;
}

const browser = await s.launchWindowed();
const server = await s.serve();
let folders = 0;

function newFolder() {
  const path = join(folder, `into-${folders++}`);
  mkdirSync(path);
  return path;
}

// One run of the page in a fresh tab, into a new folder: the seconds from
// the click (the dialog left out) to the file under its name, and those of
// them in close().
async function pageRun(direction) {
  const page = await browser.newPage();
  await page.goto(`${server.url}index.html`);
  await page.waitForFunction(() => document.body.dataset.simd !== undefined);
  await (await page.$("#file")).uploadFile(direction === "encrypt" ? input : encrypted);
  await page.click(`#${direction}`);
  await page.type("#phrase", PHRASE);
  if (direction === "encrypt") await page.type("#phrase-again", PHRASE);
  // An ending Chromium does not ask about when the file is closed (it
  // asks whether to keep a ".out").
  await page.click("#name", { clickCount: 3 });
  await page.keyboard.press("Backspace");
  await page.type("#name", direction === "encrypt" ? "plain.enc" : "plain.txt");
  await page.click("#start");
  const into = newFolder();
  await s.pickFolder(into);
  // Random bytes decrypted look like random bytes: saved anyway.
  let state = await s.ended(page);
  if (state === "held") {
    await page.click("#keep");
    state = await s.ended(page, "held");
  }
  if (state !== "done") throw new Error(`${direction}: ${state} ${JSON.stringify(await s.messages(page))}`);
  const seconds = Number(await page.$eval("#result", (r) => r.dataset.seconds));
  const finishing = Number(await page.$eval("#result", (r) => r.dataset.finishing));
  await page.close();
  rmSync(into, { recursive: true });
  return { seconds, finishing };
}

// Plain writes of SIZE bytes in parts of `mib` MiB through the same API,
// into a new folder: the seconds of the writes and of close().
async function plainWrites(mib) {
  const page = await browser.newPage();
  await page.goto(`${server.url}index.html`);
  await page.evaluate(() => {
    const button = document.createElement("button");
    button.id = "pick";
    button.textContent = "pick";
    button.onclick = () => (self.picked = self.showDirectoryPicker({ mode: "readwrite" }));
    document.body.prepend(button);
  });
  await page.click("#pick");
  const into = newFolder();
  await s.pickFolder(into);
  const times = await page.evaluate(async (size, part) => {
    const chosen = await self.picked;
    const bytes = new Uint8Array(part);
    crypto.getRandomValues(bytes.subarray(0, 65536));
    const handle = await chosen.getFileHandle("written.bin", { create: true });
    const started = performance.now();
    const writable = await handle.createWritable();
    for (let done = 0; done < size; done += part) await writable.write(bytes);
    const written = performance.now();
    await writable.close();
    return { writes: (written - started) / 1000, close: (performance.now() - written) / 1000 };
  }, SIZE, mib << 20);
  await page.close();
  rmSync(into, { recursive: true });
  return times;
}

const figures = {};
const note = (name, value) => (figures[name] ??= []).push(value);
for (let round = 0; round < ROUNDS; round++) {
  for (const direction of ["encrypt", "decrypt"]) {
    const program = programSeconds(direction);
    note(`program ${direction}, MB/s`, SIZE / program / 1e6);
    const run = await pageRun(direction);
    note(`page ${direction}, MB/s`, SIZE / run.seconds / 1e6);
    note(`page ${direction}, close() s`, run.finishing);
    note(`page ${direction}, close() share %`, (100 * run.finishing) / run.seconds);
    note(`page ${direction} / program`, program / run.seconds);
  }
  for (const mib of PARTS) {
    const times = await plainWrites(mib);
    note(`writes of ${mib} MiB parts, s`, times.writes);
    note(`close() after ${mib} MiB parts, s`, times.close);
    note(`${mib} MiB parts, MB/s with close()`, SIZE / (times.writes + times.close) / 1e6);
  }
  console.error(`round ${round + 1}: done`);
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`| what | median (${ROUNDS} rounds) | range |`);
console.log("|---|---|---|");
for (const [name, values] of Object.entries(figures)) {
  const digits = name.includes("MB/s") || name.includes("%") ? 0 : 2;
  console.log(`| ${name} | ${median(values).toFixed(digits)} | ${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)} |`);
}
rmSync(folder, { recursive: true, force: true });
server.close();
await Promise.race([browser.close(), new Promise((wait) => setTimeout(wait, 5000))]);
process.exit(0);
