// In-page throughput for a 200 MiB file both ways, beside the program on
// one core (taskset -c 0): medians of interleaved rounds. Not a test.
//
//   QUELM_WEB_PAGE=build/web/quelm-web-VERSION QUELM_PROGRAM=build/quelm node web/test/bench.js [ROUNDS]
//
// QUELM_WEB_VARIANTS=DIR:DIR... adds, in the same rounds, the file://
// download rows of other builds of the page (an earlier commit's, say).
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { closeSync, openSync, rmSync, writeSync } from "node:fs";
import { join } from "node:path";
import * as s from "./support.js";

const ROUNDS = Number(process.argv[2] || 5);
const SIZE = 200 << 20;
const PHRASE = "correct horse battery";
const folder = s.scratch("bench");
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
  execFileSync("taskset", ["-c", "0", s.PROGRAM, direction === "encrypt" ? "/E" : "/D",
    direction === "encrypt" ? input : encrypted, output, "/S", `/P${PHRASE}`]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  rmSync(output);
  return seconds;
}

const browser = await s.launch();
const server = await s.serve();
const saved = await s.downloads(browser);
const pages = {
  "file:// download": { url: `file://${s.PAGE_DIR}/index.html`, picker: false },
  "file:// download, one cipher worker": { url: `file://${s.PAGE_DIR}/index.html#workers=1`, picker: false },
  "server, File System Access": { url: `${server.url}index.html`, picker: true },
};
for (const variant of (process.env.QUELM_WEB_VARIANTS || "").split(":").filter(Boolean)) {
  pages[`file:// download of ${variant}`] = { url: `file://${variant}/index.html`, picker: false };
}

// A fresh tab for every run, as a person who opens the page for a file.
async function pageSeconds(mode, direction) {
  const { url, picker } = pages[mode];
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(picker ? s.PICKER_IN_PRIVATE_FILES : s.NO_PICKER);
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.simd !== undefined);
  if (picker) await s.clearPrivateFiles(page);
  const before = new Set(saved.seen.keys());
  // Random bytes decrypted look like random bytes: saved anyway.
  const run = await s.runPage(page, { input: direction === "encrypt" ? input : encrypted, direction, phrase: PHRASE, keep: true });
  if (run.state !== "done") throw new Error(`${mode} ${direction}: ${run.state}`);
  const seconds = Number(await page.$eval("#result", (r) => r.dataset.seconds));
  if (picker) await s.clearPrivateFiles(page);
  else rmSync((await saved.next(before)).path);
  await page.close();
  return seconds;
}

const figures = {};
const note = (name, seconds) => (figures[name] ??= []).push(SIZE / seconds / 1e6);
for (let round = 0; round < ROUNDS; round++) {
  for (const direction of ["encrypt", "decrypt"]) {
    note(`program, one core, ${direction}`, programSeconds(direction));
    for (const mode of Object.keys(pages)) {
      // Encryption is one chain whatever the workers.
      if (direction === "encrypt" && mode.includes("one cipher worker")) continue;
      note(`page ${mode}, ${direction}`, await pageSeconds(mode, direction));
    }
    console.error(`round ${round + 1} ${direction}: done`);
  }
}
await browser.close();
server.close();
rmSync(folder, { recursive: true, force: true });
rmSync(saved.folder, { recursive: true, force: true });

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`| what | median MB/s (${ROUNDS} rounds) | range |`);
console.log("|---|---|---|");
for (const [name, values] of Object.entries(figures)) {
  console.log(`| ${name} | ${median(values).toFixed(0)} | ${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)} |`);
}
