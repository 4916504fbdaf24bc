// The page in headless Chromium, through its own controls, from disk and
// from a static server: every saved file is compared with the program's
// output for the same input and key.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { chmodSync, copyFileSync, linkSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import * as s from "./support.js";

const AXE = readFileSync(new URL("../node_modules/axe-core/axe.min.js", import.meta.url), "utf8");

const SIZES = [0, 1, 7, 8, 16385, 50 << 20];
const work = s.scratch("work");
const keyFile = join(work, "my.key");
const KEYS = [
  { label: "an ASCII phrase", phrase: "correct horse battery" },
  { label: "a non-ASCII phrase", phrase: "Grüße, 日本の鍵 🔑" },
  { label: "a key file", file: keyFile },
];
const plain = new Map();     // size -> path of random bytes
const encrypted = new Map(); // "size key" -> the program's encryption of it

function keyOf(key) {
  return key.file ? { file: key.file } : { phrase: key.phrase };
}

before(() => {
  // 300 bytes, of which the first 256 are the pass phrase; no line end or
  // blank at its edges, so it draws no warning.
  const key = randomBytes(300);
  key[0] = 0x41;
  key[255] = 0x42;
  writeFileSync(keyFile, key);
  chmodSync(keyFile, 0o600);
  for (const size of SIZES) {
    const path = join(work, `plain-${size}`);
    writeFileSync(path, randomBytes(size));
    plain.set(size, path);
    for (const key of KEYS) {
      const out = join(work, `enc-${size}-${KEYS.indexOf(key)}`);
      s.program("encrypt", path, out, keyOf(key));
      encrypted.set(`${size} ${key.label}`, out);
    }
  }
});

after(() => rmSync(work, { recursive: true, force: true }));

test("the cipher modules import nothing: no system call, no way out", () => {
  const text = readFileSync(join(s.PAGE_DIR, "cipher.js"), "utf8");
  const scope = {};
  new Function("self", text)(scope);
  for (const kind of ["plain", "simd"]) {
    const module = new WebAssembly.Module(Buffer.from(scope.QUELM_MODULES[kind], "base64"));
    assert.deepEqual(WebAssembly.Module.imports(module), [], kind);
    const exports = WebAssembly.Module.exports(module).map((entry) => entry.name);
    for (const name of ["memory", "stream_begin", "encrypt_slice", "decrypt_slice", "decrypt_resume", "slice_looks_random", "stream_end",
      "key_file_take", "typed_take", "typed_kept", "random_said", "hint_find_line", "hint_forget"]) {
      assert.ok(exports.includes(name), `${kind} exports ${name}`);
    }
  }
});

// One way to reach the page and one way to save from it.
const MODES = [
  { name: "from file:// with downloads", server: false, picker: false },
  { name: "from a static server with the File System Access API", server: true, picker: true },
];

for (const mode of MODES) {
  describe(`the page ${mode.name}`, () => {
    let browser, page, log, saved, server, url;

    before(async () => {
      browser = await s.launch();
      if (mode.server) server = await s.serve();
      url = mode.server ? `${server.url}index.html` : `file://${s.PAGE_DIR}/index.html`;
      saved = await s.downloads(browser);
      page = await browser.newPage();
      await page.setViewport({ width: 860, height: 1000 });
      // A test that ends while a run works leaves the page asking before
      // it is left: the next one leaves it.
      page.on("dialog", leave);
      log = s.requestLog(page);
      await page.evaluateOnNewDocument(mode.picker ? s.PICKER_IN_PRIVATE_FILES : s.NO_PICKER);
    });

    after(async () => {
      await browser.close();
      if (server) server.close();
      rmSync(saved.folder, { recursive: true, force: true });
    });

    function leave(dialog) {
      dialog.accept();
    }

    async function open(hash = "") {
      await page.goto(url + hash);
      // A new fragment alone does not load the page again.
      if (hash) await page.reload();
      await page.waitForFunction(() => document.body.dataset.simd !== undefined);
      if (mode.picker) await s.clearPrivateFiles(page);
    }

    // Runs the page and returns the SHA-256 and size of what it saved,
    // under the name it was saved as.
    async function runAndCollect(options, hash) {
      const before = new Set(saved.seen.keys());
      await open(hash);
      // Random bytes decrypted look like random bytes: saved anyway.
      const run = await s.runPage(page, { keep: true, ...options });
      assert.equal(run.state, "done", JSON.stringify(await s.messages(page)));
      if (mode.picker) {
        const file = await s.privateFile(page, run.name);
        assert.ok(file, `no file ${run.name} was written`);
        return { ...file, name: run.name };
      }
      const download = await saved.next(before);
      const result = { digest: s.digest(download.path), size: s.size(download.path), name: download.name };
      rmSync(download.path);
      return result;
    }

    test("loads the SIMD module where the browser runs SIMD", async () => {
      await open();
      assert.equal(await page.evaluate(() => document.body.dataset.simd), "true");
    });

    for (const size of SIZES) {
      for (const key of KEYS) {
        test(`encrypts ${size} bytes with ${key.label} as the program does`, async () => {
          const input = plain.get(size);
          const got = await runAndCollect({ input, direction: "encrypt", phrase: key.phrase, keyFile: key.file });
          const want = encrypted.get(`${size} ${key.label}`);
          assert.equal(got.name, `${basename(input)}.enc`);
          assert.equal(got.size, size);
          assert.equal(got.digest, s.digest(want));
          if (size === 50 << 20 && !mode.server && key.phrase && process.env.QUELM_WEB_SCREENSHOT) {
            await page.screenshot({ path: process.env.QUELM_WEB_SCREENSHOT, fullPage: true });
          }
        });

        test(`decrypts ${size} bytes with ${key.label} as the program does`, async () => {
          const input = encrypted.get(`${size} ${key.label}`);
          const back = join(work, `back-${size}`);
          rmSync(back, { force: true });
          s.program("decrypt", input, back, keyOf(key));
          const got = await runAndCollect({ input, direction: "decrypt", phrase: key.phrase, keyFile: key.file });
          assert.equal(got.size, size);
          assert.equal(got.digest, s.digest(back));
          assert.equal(got.digest, s.digest(plain.get(size)));
        });
      }
    }

    test("decrypts every count of blocks that ends a SIMD vector as the program does", async () => {
      // 1 to 9 whole blocks and 3 bytes: every remainder of blocks after
      // the vectors of four, and the bytes after the last block.
      for (let blocks = 1; blocks <= 9; blocks++) {
        const input = join(work, `odd-${blocks}`);
        writeFileSync(input, randomBytes(8 * blocks + 3));
        const back = join(work, `odd-${blocks}.back`);
        rmSync(back, { force: true });
        s.program("decrypt", input, back, { phrase: KEYS[1].phrase });
        const got = await runAndCollect({ input, direction: "decrypt", phrase: KEYS[1].phrase });
        assert.equal(got.digest, s.digest(back), `${blocks} blocks`);
      }
    });

    test("decrypts as the program does with its slices on one worker and on three", async () => {
      for (const workers of [1, 3]) {
        const got = await runAndCollect({
          input: encrypted.get(`${50 << 20} a key file`), direction: "decrypt", keyFile,
        }, `#workers=${workers}`);
        assert.equal(got.digest, s.digest(plain.get(50 << 20)), `${workers} workers`);
      }
    });

    test("takes a file dropped on the page", async () => {
      const before = new Set(saved.seen.keys());
      await open();
      const bytes = readFileSync(plain.get(16385)).toString("base64");
      await page.evaluate((base64) => {
        const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const dropped = new DataTransfer();
        dropped.items.add(new File([data], "dropped letter.txt"));
        document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true }));
      }, bytes);
      assert.equal(await page.$eval("#name", (field) => field.value), "dropped letter.txt.enc");
      await page.type("#phrase", "correct horse battery");
      await page.type("#phrase-again", "correct horse battery");
      await page.click("#start");
      await page.waitForFunction(() => document.getElementById("result").dataset.state === "done");
      const got = mode.picker
        ? await s.privateFile(page, "dropped letter.txt.enc")
        : await saved.next(before).then((download) => ({ digest: s.digest(download.path) }));
      assert.equal(got.digest, s.digest(encrypted.get("16385 an ASCII phrase")));
    });

    test("takes a file dropped on the key file's control as the key file", async () => {
      const before = new Set(saved.seen.keys());
      await open();
      await (await page.$("#file")).uploadFile(plain.get(16385));
      const bytes = readFileSync(keyFile).toString("base64");
      await page.evaluate((base64) => {
        const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const dropped = new DataTransfer();
        dropped.items.add(new File([data], "dropped.key"));
        document.getElementById("key-file").dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true }));
      }, bytes);
      // The file to work on stays; the typed phrase gives way to the key.
      assert.equal(await page.$eval("#file-info", (info) => info.textContent), "plain-16385: 16,385 bytes");
      assert.equal(await page.$eval("#phrase", (field) => field.disabled), true);
      await page.click("#start");
      assert.equal(await s.ended(page), "done");
      const got = mode.picker
        ? await s.privateFile(page, "plain-16385.enc")
        : await saved.next(before).then((download) => ({ digest: s.digest(download.path) }));
      assert.equal(got.digest, s.digest(encrypted.get("16385 a key file")));
    });

    // The key file that is the input, chosen twice or by another name
    // (a hard link): the program's words, and nothing saved. A file of the
    // same size with other bytes is another file.
    const SAME_KEYS = [
      { what: "the input chosen again", key: () => plain.get(16385), refused: true },
      { what: "the input by another name", key: () => {
        const link = join(work, "link.key");
        rmSync(link, { force: true });
        linkSync(plain.get(16385), link);
        return link;
      }, refused: true },
      { what: "another file of the same size", key: () => {
        const other = join(work, "other.key");
        writeFileSync(other, randomBytes(16385));
        return other;
      }, refused: false },
    ];
    for (const same of SAME_KEYS) {
      test(`${same.refused ? "refuses" : "takes"} ${same.what} as the key file${same.refused ? " with the program's words" : ""}`, async () => {
        const key = same.key();
        const before = new Set(saved.seen.keys());
        await open();
        const run = await s.runPage(page, { input: plain.get(16385), direction: "encrypt", keyFile: key });
        const out = join(work, "same.enc");
        rmSync(out, { force: true });
        const said = s.programSays(["/E", plain.get(16385), out, `/K${key}`, "/S"]);
        if (same.refused) {
          assert.equal(said.status, 10);
          assert.equal(run.state, "refused");
          assert.deepEqual(await s.messages(page), said.lines.map((text) => ({ kind: "error", text })));
          await new Promise((wait) => setTimeout(wait, 300));
          assert.equal(saved.seen.size, before.size);
          if (mode.picker) assert.deepEqual(await s.privateNames(page), []);
        } else {
          assert.equal(said.status, 0);
          assert.equal(run.state, "done");
          const got = mode.picker
            ? await s.privateFile(page, "plain-16385.enc")
            : await saved.next(before).then((download) => ({ digest: s.digest(download.path) }));
          assert.equal(got.digest, s.digest(out));
        }
      });
    }

    test("asks before the tab is closed or reloaded while a run works, and only then", async () => {
      const large = s.sparse(join(work, "large"), mode.picker ? 2 ** 30 : 400 << 20);
      await open();
      const asked = [];
      const answer = (dialog) => {
        asked.push(dialog.type());
        dialog.dismiss();
      };
      page.off("dialog", leave);
      page.on("dialog", answer);
      try {
        await s.startPage(page, { input: large, direction: "encrypt", phrase: "correct horse battery" });
        await page.waitForFunction(() => /^[1-9][\d,]* of/.test(document.getElementById("count").textContent));
        await page.close({ runBeforeUnload: true });
        await new Promise((wait) => setTimeout(wait, 500));
        assert.deepEqual(asked, ["beforeunload"]);
        // Stayed: the run goes on, and Cancel ends it.
        assert.equal(await page.$eval("#result", (r) => r.dataset.state), "working");
        await page.click("#cancel");
        assert.equal(await s.ended(page), "cancelled");
        await page.close({ runBeforeUnload: true });
        await new Promise((wait) => setTimeout(wait, 500));
      } finally {
        rmSync(large);
      }
      // Idle, the page closes without asking.
      assert.deepEqual(asked, ["beforeunload"]);
      page = await browser.newPage();
      await page.setViewport({ width: 860, height: 1000 });
      page.on("dialog", leave);
      page.on("request", (request) => log.push(request.url()));
      await page.evaluateOnNewDocument(mode.picker ? s.PICKER_IN_PRIVATE_FILES : s.NO_PICKER);
      await page.goto(url);
      if (mode.picker) assert.deepEqual(await s.privateNames(page), []);
    });

    test("makes its fields look disabled while a run works", async () => {
      const large = s.sparse(join(work, "large"), mode.picker ? 2 ** 30 : 400 << 20);
      await open();
      const idle = await page.$$eval("#phrase, label[for=phrase], #name, #encrypt", (all) => all.map((e) => getComputedStyle(e).opacity));
      assert.deepEqual(idle, ["1", "1", "1", "1"]);
      await s.startPage(page, { input: large, direction: "encrypt", phrase: "correct horse battery" });
      await page.waitForFunction(() => /^[1-9][\d,]* of/.test(document.getElementById("count").textContent));
      const working = await page.$$eval("#phrase, label[for=phrase], #name, label:has(#encrypt)", (all) => all.map((e) => Number(getComputedStyle(e).opacity)));
      assert.ok(working.every((opacity) => opacity < 1), String(working));
      await page.click("#cancel");
      rmSync(large);
    });

    test("saves under the name the user gives", async () => {
      const got = await runAndCollect({
        input: plain.get(7), direction: "encrypt", phrase: "correct horse battery", name: "letter for Ana.bin",
      });
      assert.equal(got.name, "letter for Ana.bin");
      assert.equal(got.digest, s.digest(encrypted.get("7 an ASCII phrase")));
    });

    test("offers the name without .enc to decrypt, else with .dec.bin", async () => {
      await open();
      await (await page.$("#file")).uploadFile(encrypted.get("1 an ASCII phrase"));
      await page.click("#decrypt");
      assert.equal(await page.$eval("#name", (field) => field.value), "enc-1-0.dec.bin");
      const letter = join(work, "letter.txt.enc");
      writeFileSync(letter, "x");
      await (await page.$("#file")).uploadFile(letter);
      assert.equal(await page.$eval("#name", (field) => field.value), "letter.txt");
      await page.click("#encrypt");
      assert.equal(await page.$eval("#name", (field) => field.value), "letter.txt.enc.enc");
    });

    // Each refusal: its messages, and nothing saved.
    const REFUSALS = [
      {
        what: "two entries that differ", phrase: "correct horse battery", again: "correct horse batterz",
        lines: [s.TEXTS.PHRASES_DIFFER],
      },
      { what: "an empty pass phrase", phrase: "", again: "", lines: [s.TEXTS.NO_PASS_PHRASE] },
      {
        what: "an empty key file", keyFile: join(work, "empty.key"),
        lines: [s.named("NO_KEY_READ", "empty.key"), s.TEXTS.NO_PASS_PHRASE],
      },
    ];
    for (const refusal of REFUSALS) {
      test(`refuses ${refusal.what} and saves nothing`, async () => {
        if (refusal.keyFile) writeFileSync(refusal.keyFile, "");
        await open();
        // A run before it, whose figures the refusal must clear.
        const earlier = new Set(saved.seen.keys());
        assert.equal((await s.runPage(page, { input: plain.get(16385), direction: "encrypt", phrase: "correct horse battery" })).state, "done");
        if (!mode.picker) await saved.next(earlier);
        const before = saved.seen.size;
        const run = await s.runPage(page, { input: plain.get(8), direction: "encrypt", ...refusal });
        assert.equal(run.state, "refused");
        assert.equal(await page.$eval("#count", (c) => c.textContent), "");
        assert.equal(await page.$eval("#progress", (p) => p.value), 0);
        assert.deepEqual(await s.messages(page), refusal.lines.map((text) => ({ kind: "error", text })));
        await new Promise((wait) => setTimeout(wait, 300));
        assert.equal(saved.seen.size, before);
        if (mode.picker) assert.equal(await s.privateFile(page, run.name), null);
      });
    }

    // Each slip the program warns about: the warnings, and the run goes on
    // with every byte of the pass phrase, as the program's does.
    const lineEndKey = join(work, "line.key");
    const WARNINGS = [
      { what: "a short pass phrase", phrase: "abc", lines: [s.TEXTS.SHORT_WARNING] },
      { what: "a blank at the start", phrase: " correct horse", lines: [s.TEXTS.BLANK_EDGE_WARNING] },
      { what: "a tab at the end", phrase: "correct horse\t", lines: [s.TEXTS.BLANK_EDGE_WARNING] },
      {
        what: "a key file ending in a line end", keyFile: lineEndKey, content: "correct horse\n",
        lines: [s.named("LINE_END_WARNING", "line.key")],
      },
      {
        what: "a short key file with a blank and a CR LF", keyFile: lineEndKey, content: " ab\r\n",
        lines: [
          s.named("LINE_END_WARNING", "line.key"),
          s.TEXTS.BLANK_EDGE_WARNING,
          s.TEXTS.SHORT_WARNING,
        ],
      },
      { what: "blanks inside only", phrase: "correct horse battery", lines: [] },
    ];
    for (const warning of WARNINGS) {
      test(`warns of ${warning.what} and goes on`, async () => {
        if (warning.keyFile) {
          writeFileSync(warning.keyFile, warning.content);
          chmodSync(warning.keyFile, 0o600);
        }
        const key = warning.keyFile ? { file: warning.keyFile } : { phrase: warning.phrase };
        const want = join(work, "warned.enc");
        rmSync(want, { force: true });
        s.program("encrypt", plain.get(16385), want, key);
        const got = await runAndCollect({ input: plain.get(16385), direction: "encrypt", ...warning });
        assert.deepEqual(await s.messages(page), warning.lines.map((text) => ({ kind: "warning", text })));
        assert.equal(got.digest, s.digest(want));
      });
    }

    test("Cancel stops at once and leaves nothing", async () => {
      // A large file that costs no disk; a download's no larger than the
      // browser holds.
      const large = s.sparse(join(work, "large"), mode.picker ? 4 * 2 ** 30 : 400 << 20);
      const before = saved.seen.size;
      await open();
      await (await page.$("#file")).uploadFile(large);
      await page.type("#phrase", "correct horse battery");
      await page.type("#phrase-again", "correct horse battery");
      await page.click("#start");
      await page.waitForFunction(() => /^[1-9][\d,]* of/.test(document.getElementById("count").textContent));
      assert.equal(await page.evaluate(() => document.activeElement.id), "cancel");
      await page.click("#cancel");
      assert.equal(await s.ended(page), "cancelled");
      assert.equal(await page.evaluate(() => document.activeElement.id), "start");
      assert.equal(await page.$eval("#result", (r) => r.textContent), "Cancelled: nothing was saved.");
      await new Promise((wait) => setTimeout(wait, 1000));
      assert.equal(await page.$eval("#result", (r) => r.dataset.state), "cancelled");
      assert.equal(await page.$eval("#count", (c) => c.textContent), "");
      assert.equal(await page.$eval("#save", (link) => link.hidden), true);
      assert.equal(saved.seen.size, before);
      if (mode.picker) assert.deepEqual(await s.privateNames(page), []);
      rmSync(large);
      // The page is ready for the next run.
      const got = await runAndCollect({ input: plain.get(16385), direction: "encrypt", phrase: "correct horse battery" });
      assert.equal(got.digest, s.digest(encrypted.get("16385 an ASCII phrase")));
    });

    test("decrypts as the program does with the module built without SIMD", async () => {
      // The SIMD module swapped for the other as the page receives them.
      const swap = await page.evaluateOnNewDocument(() => {
        let modules;
        Object.defineProperty(self, "QUELM_MODULES", {
          configurable: true,
          get: () => modules,
          set: (given) => (modules = { plain: given.plain, simd: given.plain }),
        });
      });
      try {
        for (const size of [16385, 50 << 20]) {
          const got = await runAndCollect({
            input: encrypted.get(`${size} a non-ASCII phrase`), direction: "decrypt", phrase: KEYS[1].phrase,
          });
          assert.equal(await page.evaluate(() => document.body.dataset.simd), "false");
          assert.equal(got.digest, s.digest(plain.get(size)));
        }
      } finally {
        await page.removeScriptToEvaluateOnNewDocument(swap.identifier);
      }
    });

    // The bytes the program's prompt keeps of the same keys, typed at it
    // on a pseudo-terminal: whole characters, at most 255 bytes, with one
    // line when any were left out.
    const CUTS = [
      { what: "255 ASCII characters, all kept", typed: "k".repeat(255), kept: "k".repeat(255), cut: false },
      { what: "256 ASCII characters", typed: "k".repeat(256), kept: "k".repeat(255), cut: true },
      { what: "two-byte characters past the edge", typed: "é".repeat(128) + "x", kept: "é".repeat(127), cut: true },
      { what: "a three-byte character across the edge", typed: "k".repeat(253) + "€", kept: "k".repeat(253), cut: true },
      { what: "a three-byte character that ends at the edge", typed: "k".repeat(252) + "€" + "z", kept: "k".repeat(252) + "€", cut: true },
      { what: "a four-byte character across the edge", typed: "k".repeat(252) + "🔑", kept: "k".repeat(252), cut: true },
    ];
    for (const cut of CUTS) {
      test(`keeps of ${cut.what} what the program's prompt keeps`, async () => {
        const want = join(work, "cut.enc");
        const kept = join(work, "kept.enc");
        rmSync(want, { force: true });
        rmSync(kept, { force: true });
        const shown = s.programAtPrompt("encrypt", plain.get(16385), want, cut.typed);
        s.program("encrypt", plain.get(16385), kept, { phrase: cut.kept });
        assert.equal(s.digest(want), s.digest(kept), "the prompt keeps other bytes than the table says");
        const said = shown.match(/Only the first \d+ bytes of the pass phrase were kept\./g) || [];
        const count = Buffer.byteLength(cut.kept);
        const lines = cut.cut ? [{ kind: "warning", text: `Only the first ${count} bytes of the pass phrase were kept.` }] : [];
        // Said after each of the two entries.
        assert.deepEqual(said, lines.flatMap((line) => [line.text, line.text]));
        const got = await runAndCollect({ input: plain.get(16385), direction: "encrypt", phrase: cut.typed });
        assert.deepEqual(await s.messages(page), lines);
        assert.equal(got.digest, s.digest(want));
      });
    }

    test("keeps the name the user typed when the file or the direction changes, and says done with one kind of number", async () => {
      await open();
      await (await page.$("#file")).uploadFile(plain.get(16385));
      await page.click("#name", { clickCount: 3 });
      await page.keyboard.press("Backspace");
      await page.type("#name", "mine.bin");
      await page.click("#decrypt");
      await page.click("#encrypt");
      await (await page.$("#file")).uploadFile(plain.get(7));
      assert.equal(await page.$eval("#name", (field) => field.value), "mine.bin");
      // Emptied, the field takes the offer again.
      await page.click("#name", { clickCount: 3 });
      await page.keyboard.press("Backspace");
      await page.click("#decrypt");
      assert.equal(await page.$eval("#name", (field) => field.value), "plain-7.dec.bin");
      await page.click("#encrypt");
      const run = await s.runPage(page, { input: plain.get(16385), direction: "encrypt", phrase: "correct horse battery" });
      assert.equal(run.state, "done");
      // A download is offered: the page cannot see whether the browser saved it.
      const into = mode.picker ? "plain-16385.enc" : "plain-16385.enc, offered as a download";
      assert.equal(await page.$eval("#result", (r) => r.textContent), `16,385 bytes encrypted into ${into}.`);
      const finishing = mode.picker ? " · \\d+\\.\\d\\d s of it finishing the file" : "";
      assert.match(await page.$eval("#count", (c) => c.textContent),
        new RegExp(`^16,385 bytes in \\d+\\.\\d\\d s · \\d+\\.\\d MB/s${finishing}$`));
      assert.equal(await page.evaluate(() => document.activeElement.id), "start");
    });

    test("speaks a few times a run, not at every slice", async () => {
      await open();
      await page.evaluate(() => {
        self.spoken = [];
        const observer = new MutationObserver((changes) => {
          for (const change of changes) {
            const live = (change.target.nodeType === 1 ? change.target : change.target.parentElement).closest("[aria-live]");
            if (live) self.spoken.push(live.id);
          }
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      // 50 MiB: 13 slices.
      const run = await s.runPage(page, { input: plain.get(50 << 20), direction: "encrypt", phrase: "correct horse battery" });
      assert.equal(run.state, "done");
      const spoken = await page.evaluate(() => self.spoken);
      assert.ok(spoken.length <= 8, `the live regions changed ${spoken.length} times: ${spoken}`);
      assert.ok(spoken.includes("result"));
    });

    if (!mode.picker) {
      test("refuses, before any work, a file larger than a download can hold", async () => {
        const large = s.sparse(join(work, "huge"), 4 * 2 ** 30);
        const before = saved.seen.size;
        await open();
        const run = await s.runPage(page, { input: large, direction: "encrypt", phrase: "correct horse battery" });
        rmSync(large);
        assert.equal(run.state, "refused");
        assert.deepEqual(await s.messages(page), [{
          kind: "error",
          text: "This browser cannot hold 4,294,967,296 bytes until it is saved (at most about 503,316,480 bytes);" +
            " use a browser that can save into a file, or the program.",
        }]);
        assert.equal(await page.$eval("#progress", (p) => p.value), 0);
        assert.equal(saved.seen.size, before);
      });


      test("says so and saves nothing when the browser cannot hold a download's parts", async () => {
        // A browser that drops the parts past the second, as one that runs
        // out of room does: they cannot be read back.
        const dropping = await page.evaluateOnNewDocument(() => {
          let source;
          Object.defineProperty(self, "QUELM_KEEPER_SOURCE", {
            configurable: true,
            get: () => source,
            set: (given) => (source = `{
              const slice = Blob.prototype.slice;
              let parts = 0;
              Blob.prototype.slice = function (...range) {
                if (++parts > 2) return new Blob([]);
                return slice.apply(this, range);
              };
              Blob.prototype.arrayBuffer = ((read) => function () {
                if (this.size === 0) return Promise.reject(new DOMException("A requested file or directory could not be found.", "NotFoundError"));
                return read.call(this);
              })(Blob.prototype.arrayBuffer);
            }\n${given}`),
          });
        });
        try {
          const before = saved.seen.size;
          await open();
          const run = await s.runPage(page, { input: plain.get(50 << 20), direction: "encrypt", phrase: "correct horse battery" });
          assert.equal(run.state, "failed");
          assert.deepEqual(await s.messages(page), [{
            kind: "error",
            text: "This browser could not hold the output; use a browser that can save into a file, or the program.",
          }]);
          assert.equal(await page.$eval("#result", (r) => r.textContent), "Nothing was saved.");
          await new Promise((wait) => setTimeout(wait, 500));
          assert.equal(saved.seen.size, before);
          assert.equal(await page.$eval("#save", (link) => link.hidden), true);
        } finally {
          await page.removeScriptToEvaluateOnNewDocument(dropping.identifier);
        }
      });
    }

    if (mode.picker) {
      // What is in the folder under the name stays as it is: a file (its
      // bytes) or a folder; the program's words, and no file of the page's.
      const TAKEN = [
        { what: "a file", make: "file" },
        { what: "a folder", make: "folder" },
      ];
      for (const taken of TAKEN) {
        test(`refuses a name that ${taken.what} in the folder has, and leaves it as it was`, async () => {
          await open();
          const bytes = randomBytes(25000).toString("base64");
          await page.evaluate(async (make, base64) => {
            const folder = await navigator.storage.getDirectory();
            if (make === "folder") return folder.getDirectoryHandle("precious.doc", { create: true });
            const writable = await (await folder.getFileHandle("precious.doc", { create: true })).createWritable();
            await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
            return writable.close();
          }, taken.make, bytes);
          const before = taken.make === "file" ? await s.privateFile(page, "precious.doc") : null;
          const run = await s.runPage(page, {
            input: plain.get(16385), direction: "encrypt", phrase: "correct horse battery", name: "precious.doc",
          });
          assert.equal(run.state, "refused");
          assert.deepEqual(await s.messages(page), [
            { kind: "error", text: s.named("CANT_OPEN", "precious.doc") }, { kind: "error", text: s.TEXTS.NAME_TAKEN },
          ]);
          assert.equal(await page.$eval("#result", (r) => r.textContent), "Nothing was saved.");
          assert.deepEqual(await s.privateNames(page), ["precious.doc"]);
          if (before) assert.deepEqual(await s.privateFile(page, "precious.doc"), before);
        });
      }

      test("discards the work when a file takes the name during the run, and keeps that file", async () => {
        const slow = await page.evaluateOnNewDocument(s.SLOW_PICKER(100));
        try {
          await open();
          await s.startPage(page, { input: plain.get(50 << 20), direction: "encrypt", phrase: "correct horse battery" });
          await page.waitForFunction(() => /^[1-9][\d,]* of/.test(document.getElementById("count").textContent));
          await page.evaluate(async (name) => {
            const folder = await navigator.storage.getDirectory();
            const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
            await writable.write(new TextEncoder().encode("someone else's"));
            await writable.close();
          }, `plain-${50 << 20}.enc`);
          assert.equal(await s.ended(page), "failed");
          assert.deepEqual(await s.messages(page), [
            { kind: "error", text: s.named("CANT_OPEN", `plain-${50 << 20}.enc`) }, { kind: "error", text: s.TEXTS.NAME_TAKEN },
          ]);
          await new Promise((wait) => setTimeout(wait, 300));
          assert.deepEqual(await s.privateNames(page), [`plain-${50 << 20}.enc`]);
          assert.equal((await s.privateFile(page, `plain-${50 << 20}.enc`)).size, 14);
        } finally {
          await page.removeScriptToEvaluateOnNewDocument(slow.identifier);
        }
      });

      test("writes under a name of its own until the file is whole, shows the end as finishing the file, and Cancel there leaves nothing", async () => {
        const slow = await page.evaluateOnNewDocument(s.SLOW_CLOSE_PICKER(1500));
        try {
          for (const cancelled of [false, true]) {
            await open();
            await s.startPage(page, { input: plain.get(16385), direction: "encrypt", phrase: "correct horse battery" });
            await page.waitForFunction(() => document.getElementById("result").dataset.state === "finishing");
            assert.equal(await page.$eval("#result", (r) => r.textContent),
              "Finishing plain-16385.enc: the browser reads the whole file through before it gives it its name.");
            // The bar moves with no end in sight, rather than stand full.
            assert.equal(await page.$eval("#progress", (bar) => bar.position), -1);
            // The browser's own swap file beside it, until it is closed.
            const names = (await s.privateNames(page)).filter((name) => !name.endsWith(".crswap"));
            assert.deepEqual(names, [`quelm-unfinished-${await page.evaluate(() => runs)}-plain-16385.enc`]);
            if (cancelled) {
              await page.click("#cancel");
              assert.equal(await s.ended(page), "cancelled");
              await new Promise((wait) => setTimeout(wait, 2000));
              assert.deepEqual(await s.privateNames(page), []);
            } else {
              assert.equal(await s.ended(page), "done");
              assert.ok(Number(await page.$eval("#result", (r) => r.dataset.finishing)) >= 1.5);
              assert.match(await page.$eval("#count", (c) => c.textContent), /· [1-9]\.\d\d s of it finishing the file$/);
              assert.deepEqual(await s.privateNames(page), ["plain-16385.enc"]);
              assert.equal((await s.privateFile(page, "plain-16385.enc")).digest, s.digest(encrypted.get("16385 an ASCII phrase")));
            }
          }
        } finally {
          await page.removeScriptToEvaluateOnNewDocument(slow.identifier);
        }
      });

      test("a write that fails ends the run at once, removes the file and leaves the form usable", async () => {
        // Room for two slices of the file.
        const full = await page.evaluateOnNewDocument(s.FULL_PICKER(8 << 20));
        try {
          await open();
          const run = await s.runPage(page, { input: plain.get(50 << 20), direction: "encrypt", phrase: "correct horse battery" });
          assert.equal(run.state, "failed");
          const lines = await s.messages(page);
          assert.equal(lines.length, 2, JSON.stringify(lines));
          assert.deepEqual(lines[0], { kind: "error", text: s.named("ERROR_WRITING", `plain-${50 << 20}.enc`) });
          assert.deepEqual(lines[1], { kind: "error", text: "There is not enough space on the disk." });
          assert.equal(await page.$eval("#result", (r) => r.textContent), "Nothing was saved.");
          assert.equal(await page.$eval("#start", (b) => b.disabled), false);
          await new Promise((wait) => setTimeout(wait, 300));
          assert.deepEqual(await s.privateNames(page), []);
          // Room again: the same page runs the next file.
          await page.evaluate(() => (self.diskRoom = Infinity));
          const again = await s.runPage(page, { input: plain.get(16385), direction: "encrypt", phrase: "correct horse battery" });
          assert.equal(again.state, "done");
          assert.equal((await s.privateFile(page, "plain-16385.enc")).digest, s.digest(encrypted.get("16385 an ASCII phrase")));
        } finally {
          await page.removeScriptToEvaluateOnNewDocument(full.identifier);
        }
      });

      test("Cancel and start again at once: nothing of the cancelled run touches the next", async () => {
        // Writes that end 200 ms after they are done, so that the cancelled
        // run's last writes end while the next one runs; the file and the
        // key file stay chosen, so Start starts the next run at once.
        const slow = await page.evaluateOnNewDocument(s.SLOW_PICKER(200));
        try {
          for (let trial = 0; trial < 3; trial++) {
            await open();
            await (await page.$("#file")).uploadFile(plain.get(50 << 20));
            await (await page.$("#key-file")).uploadFile(keyFile);
            await page.click("#start");
            await page.waitForFunction(() => /^[1-9][\d,]* of/.test(document.getElementById("count").textContent));
            await page.click("#cancel");
            await page.click("#start");
            assert.equal(await s.ended(page), "done", JSON.stringify(await s.messages(page)));
            const got = await s.privateFile(page, `plain-${50 << 20}.enc`);
            assert.equal(got.size, 50 << 20, `trial ${trial}`);
            assert.equal(got.digest, s.digest(encrypted.get(`${50 << 20} a key file`)), `trial ${trial}`);
          }
        } finally {
          await page.removeScriptToEvaluateOnNewDocument(slow.identifier);
        }
      });
    }

    // The program's words for a decryption that looks like random bytes.
    // The page holds such a result before any byte of it is saved, and
    // saves it only when told to.
    const RANDOM_SAID = [s.TEXTS.RANDOM_WARNING, s.TEXTS.RANDOM_CAUSE].map((text) => ({ kind: "warning", text }));
    function sealLetter(size, phrase) {
      const text = join(work, "letter.txt");
      const words = "The quick brown fox jumps over the lazy dog. ".repeat(Math.ceil(size / 45));
      writeFileSync(text, words.slice(0, size));
      const sealed = join(work, "letter.txt.enc");
      const back = join(work, "letter.back");
      rmSync(sealed, { force: true });
      rmSync(back, { force: true });
      s.program("encrypt", text, sealed, { phrase: "correct horse battery" });
      s.program("decrypt", sealed, back, { phrase });
      return { sealed, back };
    }

    // Nothing of the run saved: no download, and no byte in any file.
    async function nothingSaved(before) {
      await new Promise((wait) => setTimeout(wait, 500));
      assert.equal(saved.seen.size, before.size);
      if (!mode.picker) return;
      const names = await s.privateNames(page);
      assert.ok(!names.includes("letter.txt"), names.join(", "));
      for (const name of names) assert.equal((await s.privateFile(page, name)).size, 0, name);
    }

    const JUDGED = [
      { what: "a wrong pass phrase over text", size: 20000, phrase: "wrong horse battery", warned: true },
      { what: "the right pass phrase over text", size: 20000, phrase: "correct horse battery", warned: false },
      { what: "a wrong pass phrase over 63 bytes, too few to judge", size: 63, phrase: "wrong horse battery", warned: false },
      { what: "a wrong pass phrase over 30 MiB of text", size: 30 << 20, phrase: "wrong horse battery", warned: true },
    ];
    for (const judged of JUDGED) {
      const does = judged.warned ? "warns and saves only when told to" : "does not warn";
      test(`decrypts with ${judged.what}, ${does}, as the program does`, async () => {
        const { sealed, back } = sealLetter(judged.size, judged.phrase);
        const before = new Set(saved.seen.keys());
        await open();
        const run = await s.runPage(page, { input: sealed, direction: "decrypt", phrase: judged.phrase });
        assert.deepEqual(await s.messages(page), judged.warned ? RANDOM_SAID : []);
        if (judged.warned) {
          assert.equal(run.state, "held");
          assert.equal(await page.$eval("#hold", (hold) => hold.checkVisibility()), true);
          assert.equal(await page.evaluate(() => document.activeElement.id), "discard");
          await nothingSaved(before);
          await page.click("#keep");
          assert.equal(await s.ended(page, "held"), "done");
        } else {
          assert.equal(run.state, "done");
        }
        assert.equal(await page.$eval("#hold", (hold) => hold.checkVisibility()), false);
        const got = mode.picker
          ? await s.privateFile(page, "letter.txt")
          : await saved.next(before).then((download) => ({ digest: s.digest(download.path) }));
        assert.equal(got.digest, s.digest(back));
        if (mode.picker) assert.deepEqual(await s.privateNames(page), ["letter.txt"]);
      });
    }

    // Enter on the choice the focus is on, Escape, and Cancel.
    const DECLINES = [
      { how: "Enter", act: () => page.keyboard.press("Enter"), said: "Nothing was saved." },
      { how: "Escape", act: () => page.keyboard.press("Escape"), said: "Nothing was saved." },
      { how: "Cancel", act: () => page.click("#cancel"), said: "Cancelled: nothing was saved." },
    ];
    for (const decline of DECLINES) {
      test(`keeps nothing of a result that looks wrong after ${decline.how}`, async () => {
        const { sealed } = sealLetter(20000, "wrong horse battery");
        const before = new Set(saved.seen.keys());
        await open();
        assert.equal((await s.runPage(page, { input: sealed, direction: "decrypt", phrase: "wrong horse battery" })).state, "held");
        await decline.act();
        assert.equal(await s.ended(page, "held"), "cancelled");
        assert.equal(await page.$eval("#result", (r) => r.textContent), decline.said);
        assert.equal(await page.$eval("#hold", (hold) => hold.checkVisibility()), false);
        assert.equal(await page.evaluate(() => document.activeElement.id), "start");
        await nothingSaved(before);
        if (mode.picker) assert.deepEqual(await s.privateNames(page), []);
      });
    }

    test("cannot connect anywhere", async () => {
      await open();
      const tries = await page.evaluate(async () => {
        const outcome = async (attempt) => {
          try {
            await attempt();
            return "connected";
          } catch {
            return "refused";
          }
        };
        return [
          await outcome(() => fetch("index.html")),
          await outcome(() => fetch("http://127.0.0.1:9/")),
          await outcome(() => new Promise((resolve, reject) => {
            const socket = new WebSocket("ws://127.0.0.1:9/");
            socket.onopen = resolve;
            socket.onerror = reject;
          })),
        ];
      });
      assert.deepEqual(tries, ["refused", "refused", "refused"]);
    });

    test("asks for nothing but its own files", () => {
      const own = s.PAGE_FILES.map((name) => (mode.server ? server.url : `file://${s.PAGE_DIR}/`) + name);
      const origin = mode.server ? server.url.replace(/\/$/, "") : "null";
      // A fragment (#workers=N) is the page's own and never sent.
      const strangers = log.map((request) => request.replace(/#.*$/, ""))
        .filter((request) => !own.includes(request) && !request.startsWith(`blob:${origin}/`));
      assert.deepEqual(strangers, []);
      assert.ok(log.length > 0);
      if (mode.server) {
        const asked = server.served.filter((path) => !s.PAGE_FILES.includes(path.slice(1)));
        assert.deepEqual(asked, [], "the server was asked for more than the page's files");
        assert.ok(server.served.includes("/cipher.js"));
      }
    });
  });
}

// A download's memory let go when the next run begins: as large a run
// again right after works. In a browser of its own, since what the other
// tests' downloads held from file:// (there the last blob is the page's,
// and goes with its garbage) counts in what the browser holds; from a
// server the keeper's ending lets go of all of it.
// The table of keys the program's case table runs too (slips.cases): the
// page says what the program says of each, its warnings when the key is
// taken and, after a decryption that looks random, the same hint.
describe("the page and the program over one table of keys", () => {
  let browser, page;
  const folder = s.scratch("slips");

  before(async () => {
    browser = await s.launch();
    page = await browser.newPage();
    await page.evaluateOnNewDocument(s.NO_PICKER);
  });

  after(async () => {
    await browser.close();
    rmSync(folder, { recursive: true, force: true });
  });

  for (const row of s.slipRows()) {
    test(`says what the program says of ${row.what}`, async () => {
      const plain = join(folder, "plain");
      const meant = join(folder, "meant.key");
      const sealed = join(folder, "enc");
      const key = join(folder, "k.key");
      writeFileSync(plain, s.slipFile(row.file));
      writeFileSync(meant, row.meant);
      writeFileSync(key, row.key);
      chmodSync(key, 0o600);
      rmSync(sealed, { force: true });
      s.program("encrypt", plain, sealed, { file: meant });
      await page.goto(`file://${s.PAGE_DIR}/index.html`);
      await page.waitForFunction(() => document.body.dataset.simd !== undefined);
      const typed = row.source === "typed";
      const run = await s.runPage(page, {
        input: sealed, direction: "decrypt", ...(typed ? { phrase: row.key.toString("utf8") } : { keyFile: key }),
      });
      if (run.state === "held") {
        await page.waitForFunction(() => document.getElementById("hint").dataset.state === "tried");
      }
      const hint = await page.$eval("#hint", (p) => p.textContent);
      const said = (await s.messages(page)).map((line) => line.text);
      assert.deepEqual(hint ? [...said, hint] : said, row.said);
      assert.equal(run.state, row.said.includes(s.TEXTS.RANDOM_WARNING) ? "held" : "done");
      if (run.state === "held") {
        await page.click("#discard");
        await s.ended(page);
      }
    });
  }
});

describe("downloads back to back", () => {
  let browser, server, saved;
  before(async () => {
    browser = await s.launch();
    server = await s.serve();
    saved = await s.downloads(browser);
  });
  after(async () => {
    await browser.close();
    server.close();
    rmSync(saved.folder, { recursive: true, force: true });
  });

  for (const from of ["file://", "a server"]) {
    test(`from ${from}, as large a run as the page takes works again right after the first, each way`, async () => {
      const input = s.sparse(join(work, "held"), 480 << 20);
      const page = await browser.newPage();
      try {
        await page.evaluateOnNewDocument(s.NO_PICKER);
        await page.goto(from === "file://" ? `file://${s.PAGE_DIR}/index.html` : `${server.url}index.html`);
        await page.waitForFunction(() => document.body.dataset.simd !== undefined);
        for (const direction of ["encrypt", "encrypt", "decrypt"]) {
          const before = new Set(saved.seen.keys());
          const run = await s.runPage(page, { input, direction, phrase: "correct horse battery", keep: true });
          assert.equal(run.state, "done", `${direction}: ${JSON.stringify(await s.messages(page))}`);
          const download = await saved.next(before);
          assert.equal(s.size(download.path), 480 << 20);
          rmSync(download.path);
        }
      } finally {
        rmSync(input);
        await page.close();
      }
    });
  }
});

// The page opened without the files beside it (as Windows Explorer opens
// index.html from inside the zip): a line says what to do.
const PARTIAL = [
  { what: "index.html alone", files: ["index.html"] },
  { what: "the page without cipher.js", files: ["index.html", "page.js", "style.css"], disabled: true },
];
describe("the page without its files", () => {
  let browser;
  before(async () => (browser = await s.launch()));
  after(async () => browser.close());
  for (const partial of PARTIAL) {
    test(`${partial.what} says to unzip the whole folder first`, async () => {
      const folder = join(work, `partial-${PARTIAL.indexOf(partial)}`);
      mkdirSync(folder, { recursive: true });
      for (const name of partial.files) copyFileSync(join(s.PAGE_DIR, name), join(folder, name));
      const page = await browser.newPage();
      await page.goto(`file://${folder}/index.html`);
      const line = await page.$eval("#alone", (p) => ({ text: p.textContent.replace(/\s+/g, " ").trim(), seen: p.checkVisibility() }));
      assert.deepEqual(line, {
        text: "Unzip the whole folder first, then open index.html from it: the page needs the files beside it.", seen: true,
      });
      if (partial.disabled) assert.equal(await page.$eval("#start", (b) => b.disabled), true);
      await page.close();
    });
  }
  test("the whole page shows no such line", async () => {
    const page = await browser.newPage();
    await page.goto(`file://${s.PAGE_DIR}/index.html`);
    await page.waitForFunction(() => document.body.dataset.simd !== undefined);
    assert.equal(await page.$eval("#alone", (p) => p.checkVisibility()), false);
    await page.close();
  });
});

// Relative luminance, for the contrast of text on the page.
function luminance(color) {
  const [r, g, b] = color.match(/[\d.]+/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

describe("the page's looks", () => {
  let browser, page;
  before(async () => {
    browser = await s.launch();
    page = await browser.newPage();
    page.on("dialog", (dialog) => dialog.accept());
  });
  after(async () => browser.close());

  for (const scheme of ["light", "dark"]) {
    test(`follows the system's ${scheme} style, its text readable on it`, async () => {
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      await page.goto(`file://${s.PAGE_DIR}/index.html`);
      const colors = await page.evaluate(() => [...document.querySelectorAll("body, p, label, legend, footer, input, button")]
        .map((element) => [getComputedStyle(element).color, getComputedStyle(document.body).backgroundColor]));
      const page_ = luminance(colors[0][1]);
      assert.ok(scheme === "dark" ? page_ < 0.05 : page_ > 0.8, `background ${colors[0][1]}`);
      for (const [text, background] of colors) {
        const [light, dark] = [luminance(text), luminance(background)].sort((x, y) => y - x);
        assert.ok((light + 0.05) / (dark + 0.05) >= 4.5, `${text} on ${background}`);
      }
    });
  }

  for (const scheme of ["light", "dark"]) {
    test(`axe-core finds nothing to mend in the ${scheme} style, with messages shown`, async () => {
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      await page.evaluateOnNewDocument(s.NO_PICKER);
      await page.goto(`file://${s.PAGE_DIR}/index.html`);
      await page.waitForFunction(() => document.body.dataset.simd !== undefined);
      // A warning and a result on the page, and a refusal's error.
      assert.equal((await s.runPage(page, { input: plain.get(16385), direction: "encrypt", phrase: "abc" })).state, "done");
      await page.type("#phrase", "one");
      await page.type("#phrase-again", "two");
      await page.click("#start");
      await s.ended(page);
      const axe = () => page.evaluate(async (source) => {
        if (!self.axe) (0, eval)(source);
        const found = await self.axe.run(document, { runOnly: ["wcag2a", "wcag2aa", "wcag21aa", "best-practice"] });
        return found.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
      }, AXE);
      assert.deepEqual(await axe(), []);
      // And a decryption held for the user's word.
      const sealed = join(work, "looks.enc");
      writeFileSync(join(work, "looks.txt"), "The quick brown fox jumps over the lazy dog. ".repeat(500));
      rmSync(sealed, { force: true });
      s.program("encrypt", join(work, "looks.txt"), sealed, { phrase: "correct horse battery" });
      assert.equal((await s.runPage(page, { input: sealed, direction: "decrypt", phrase: "wrong horse battery" })).state, "held");
      assert.deepEqual(await axe(), []);
      await page.click("#discard");
      await s.ended(page);
    });
  }

  // "Save again" shows only after a download was offered, on any screen.
  const SCREENS = [
    { what: "a phone", viewport: { width: 390, height: 844, isMobile: true, hasTouch: true } },
    // A touch screen is a coarse pointer to the page.
    { what: "a touch screen", viewport: { width: 1366, height: 768, hasTouch: true } },
    { what: "200 % zoom", viewport: { width: 683, height: 384, deviceScaleFactor: 2 } },
  ];
  for (const screen of SCREENS) {
    test(`shows no "Save again" on ${screen.what} before a run or after a refused one`, async () => {
      await page.emulateMediaFeatures([]);
      await page.setViewport(screen.viewport);
      await page.evaluateOnNewDocument(s.NO_PICKER);
      await page.goto(`file://${s.PAGE_DIR}/index.html`);
      await page.waitForFunction(() => document.body.dataset.simd !== undefined);
      assert.equal(await page.$eval("#save", (link) => link.checkVisibility()), false);
      assert.equal((await s.runPage(page, { input: plain.get(8), direction: "encrypt", phrase: "one", again: "two" })).state, "refused");
      assert.equal(await page.$eval("#save", (link) => link.checkVisibility()), false);
      assert.equal((await s.runPage(page, { input: plain.get(8), direction: "encrypt", phrase: "correct horse battery" })).state, "done");
      assert.equal(await page.$eval("#save", (link) => link.checkVisibility()), true);
    });
  }

  // On a laptop's screen the form fills it: the end of a run, or the
  // error that refuses one, is brought into view.
  const ENDS = [
    { what: "a refusal's error", phrase: "one", again: "two", state: "refused", last: "#messages p" },
    { what: "a run's result", phrase: "correct horse battery", state: "done", last: "#result" },
  ];
  for (const ending of ENDS) {
    test(`brings ${ending.what} into view on a 1366 x 768 screen`, async () => {
      await page.emulateMediaFeatures([]);
      await page.setViewport({ width: 1366, height: 768 });
      await page.evaluateOnNewDocument(s.NO_PICKER);
      await page.goto(`file://${s.PAGE_DIR}/index.html`);
      await page.waitForFunction(() => document.body.dataset.simd !== undefined);
      const run = await s.runPage(page, { input: plain.get(16385), direction: "encrypt", phrase: ending.phrase, again: ending.again });
      assert.equal(run.state, ending.state);
      await new Promise((wait) => setTimeout(wait, 300));
      const box = await page.$eval(ending.last, (element) => {
        const { top, bottom } = element.getBoundingClientRect();
        return { top, bottom, height: innerHeight };
      });
      assert.ok(box.top >= 0 && box.bottom <= box.height, JSON.stringify(box));
    });
  }

  test("wraps a long file name on a phone rather than widen the page", async () => {
    const long = join(work, `${"a-long-name-".repeat(9)}xy.txt`);
    writeFileSync(long, "letter");
    await page.emulateMediaFeatures([]);
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await page.evaluateOnNewDocument(s.NO_PICKER);
    await page.goto(`file://${s.PAGE_DIR}/index.html`);
    await page.waitForFunction(() => document.body.dataset.simd !== undefined);
    assert.equal((await s.runPage(page, { input: long, direction: "encrypt", phrase: "correct horse battery" })).state, "done");
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  });

  test("gives every control 44 px on a phone", async () => {
    await page.emulateMediaFeatures([]);
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await page.goto(`file://${s.PAGE_DIR}/index.html`);
    const small = await page.evaluate(() => [...document.querySelectorAll("button, input:not([type=radio]), label:has(input[type=radio])")]
      .filter((element) => element.checkVisibility())
      .map((element) => [element.id || element.textContent.trim(), element.getBoundingClientRect().height])
      .filter(([, height]) => height < 44));
    assert.deepEqual(small, []);
    // Nothing wider than the screen.
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  });
});

// Served with the headers its _headers file gives a host: the page works
// under them (the tests above from a server run so), and another site
// cannot show it in a frame, which only a header can forbid.
describe("the host's headers", () => {
  let browser, server, framer;
  before(async () => {
    browser = await s.launch();
    server = await s.serve();
    framer = createServer((request, response) => {
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end(`<iframe src="${server.url}index.html"></iframe>`);
    });
    await new Promise((ready) => framer.listen(0, "127.0.0.1", ready));
  });
  after(async () => {
    await browser.close();
    server.close();
    framer.close();
  });

  test("are index.html's policy and frame-ancestors 'none', for every common server", () => {
    const meta = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(readFileSync(join(s.PAGE_DIR, "index.html"), "utf8"))[1];
    const headers = s.hostHeaders();
    assert.equal(headers["Content-Security-Policy"], `${meta}; frame-ancestors 'none'`);
    assert.equal(headers["Referrer-Policy"], "no-referrer");
    assert.equal(headers["X-Frame-Options"], "DENY");
    const nginx = readFileSync(join(s.PAGE_DIR, "nginx.conf"), "utf8");
    const apache = readFileSync(join(s.PAGE_DIR, ".htaccess"), "utf8");
    for (const [name, value] of Object.entries(headers)) {
      assert.ok(nginx.includes(`add_header ${name} "${value}" always;`), `nginx.conf: ${name}`);
      assert.ok(apache.includes(`Header always set ${name} "${value}"`), `.htaccess: ${name}`);
    }
  });

  test("keep another site from showing the page in a frame", async () => {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${framer.address().port}/`);
    await new Promise((wait) => setTimeout(wait, 500));
    const frame = page.frames().find((each) => each !== page.mainFrame());
    const shown = await frame.evaluate(() => Boolean(document.getElementById("start"))).catch(() => false);
    assert.equal(shown, false);
    await page.close();
  });
});
