// The page with Chromium's real folder dialog, under Xvfb (DISPLAY set;
// run.sh starts it), driven with xdotool as a person works it: what is in
// a folder stays as it is, whatever the user types or chooses.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import * as s from "./support.js";

const work = s.scratch("dialog");
const PHRASE = "correct horse battery";
let browser, server, page;

// 300 random bytes whose first 256, the pass phrase, draw no warning
// (no blank at their edges, no line end at the end).
function keyBytes() {
  const key = randomBytes(300);
  key[0] = 0x41;
  key[255] = 0x42;
  return key;
}

// A new folder for each case, so that Chromium asks for leave to edit
// files in it each time.
function folder(name, files = {}) {
  const path = join(work, name);
  mkdirSync(path, { recursive: true });
  for (const [file, bytes] of Object.entries(files)) writeFileSync(join(path, file), bytes);
  return path;
}

function contents(path) {
  return Object.fromEntries(readdirSync(path).sort().map((name) => [name, readFileSync(join(path, name)).toString("hex")]));
}

async function open() {
  page = await browser.newPage();
  await page.goto(`${server.url}index.html`);
  await page.waitForFunction(() => document.body.dataset.simd !== undefined);
}

// Fills the form, presses the button, picks the folder in the dialog and
// waits for the run's end.
async function run(options, into) {
  await (await page.$("#file")).uploadFile(options.input);
  await page.click("#encrypt");
  if (options.keyFile) {
    await (await page.$("#key-file")).uploadFile(options.keyFile);
  } else {
    await page.type("#phrase", PHRASE);
    await page.type("#phrase-again", PHRASE);
  }
  if (options.name) {
    await page.click("#name", { clickCount: 3 });
    await page.keyboard.press("Backspace");
    await page.type("#name", options.name);
  }
  await page.click("#start");
  if (into) await s.pickFolder(into);
  return s.ended(page);
}

before(async () => {
  browser = await s.launchWindowed();
  server = await s.serve();
});

after(async () => {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
});

describe("the page with the real folder dialog", () => {
  test("saves a new file with the program's bytes and nothing beside it", async () => {
    const input = join(work, "letter.txt");
    writeFileSync(input, randomBytes(16385));
    const want = join(work, "letter.want");
    s.program("encrypt", input, want, { phrase: PHRASE });
    const into = folder("new");
    await open();
    assert.equal(await run({ input }, into), "done", JSON.stringify(await s.messages(page)));
    assert.deepEqual(readdirSync(into), ["letter.txt.enc"]);
    assert.equal(s.digest(join(into, "letter.txt.enc")), s.digest(want));
    // Who may read it is the browser's choice (see web/README.md).
    console.log(`# mode of the saved file: ${(statSync(join(into, "letter.txt.enc")).mode & 0o777).toString(8)}`);
    await page.close();
  });

  // Each name the page must not take: a file there, the input itself, the
  // key file. The folder is as it was, and the program's words say why.
  const TAKEN = [
    { what: "an existing file", files: { "precious.doc": randomBytes(25000) }, name: "precious.doc" },
    { what: "the input itself", files: { "same.txt": randomBytes(20000) }, input: "same.txt", name: "same.txt" },
    { what: "the key file", files: { "my.key": keyBytes() }, keyFile: "my.key", name: "my.key" },
  ];
  for (const taken of TAKEN) {
    test(`refuses ${taken.what} as the output and leaves the folder as it was`, async () => {
      const into = folder(`taken-${TAKEN.indexOf(taken)}`, taken.files);
      const other = join(work, "other.txt");
      writeFileSync(other, randomBytes(5000));
      const was = contents(into);
      await open();
      const state = await run({
        input: taken.input ? join(into, taken.input) : other,
        keyFile: taken.keyFile && join(into, taken.keyFile),
        name: taken.name,
      }, into);
      assert.equal(state, "refused");
      assert.deepEqual(await s.messages(page), [
        { kind: "error", text: s.named("CANT_OPEN", taken.name) }, { kind: "error", text: s.TEXTS.NAME_TAKEN },
      ]);
      await new Promise((wait) => setTimeout(wait, 500));
      assert.deepEqual(contents(into), was);
      await page.close();
    });
  }

  test("refuses the input as the key file with the program's words, before any dialog", async () => {
    const into = folder("key-is-input", { "in.txt": randomBytes(3000) });
    const was = contents(into);
    const input = join(into, "in.txt");
    const said = s.programSays(["/E", input, join(into, "out"), `/K${input}`]);
    assert.equal(said.status, 10);
    await open();
    assert.equal(await run({ input, keyFile: input }), "refused");
    assert.deepEqual(await s.messages(page), said.lines.map((text) => ({ kind: "error", text })));
    assert.equal(s.dialogWindow(), null);
    assert.deepEqual(contents(into), was);
    await page.close();
  });

  // Chromium asks whether to keep some endings as the file is closed
  // (".out" among them), and its "Don't save" discards the run: the name
  // the page offers for a decryption is saved unasked.
  test("saves a decryption under the name it offers, without Chromium's question", async () => {
    const input = join(work, "photo.sealed");
    writeFileSync(input, randomBytes(30000));
    const into = folder("offered");
    await open();
    await (await page.$("#file")).uploadFile(input);
    await page.click("#decrypt");
    await page.type("#phrase", PHRASE);
    await page.click("#start");
    await s.pickFolder(into);
    // Random bytes decrypt to random bytes: saved anyway.
    assert.equal(await s.ended(page), "held");
    await page.click("#keep");
    await page.waitForFunction(() => document.getElementById("result").dataset.state === "done", { timeout: 20000 });
    assert.deepEqual(readdirSync(into), ["photo.sealed.dec.bin"]);
    await page.close();
  });

  test("a tab closed during a run leaves nothing under the name, at most an empty unfinished file", async () => {
    const input = s.sparse(join(work, "large"), 2 ** 30);
    const into = folder("closed");
    await open();
    await (await page.$("#file")).uploadFile(input);
    await page.type("#phrase", PHRASE);
    await page.type("#phrase-again", PHRASE);
    await page.click("#start");
    await s.pickFolder(into);
    await page.waitForFunction(() => /^[1-9][\d,]* of/.test(document.getElementById("count").textContent));
    await page.close();
    await new Promise((wait) => setTimeout(wait, 2000));
    const left = readdirSync(into);
    assert.ok(!left.includes("large.enc"), left.join(", "));
    assert.ok(left.length <= 1, left.join(", "));
    for (const name of left) {
      assert.match(name, /^quelm-unfinished-\d+-large\.enc$/);
      assert.equal(statSync(join(into, name)).size, 0);
    }
    rmSync(input);
  });
});
