// The page in headless Chromium, through its own controls, from disk and
// from a static server: every saved file is compared with the program's
// output for the same input and key.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { chmodSync, closeSync, openSync, ftruncateSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { after, before, describe, test } from "node:test";
import * as s from "./support.js";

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
    for (const name of ["memory", "stream_begin", "encrypt_slice", "decrypt_slice", "decrypt_resume", "stream_end"]) {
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
      log = s.requestLog(page);
      await page.evaluateOnNewDocument(mode.picker ? s.PICKER_IN_PRIVATE_FILES : s.NO_PICKER);
    });

    after(async () => {
      await browser.close();
      if (server) server.close();
      rmSync(saved.folder, { recursive: true, force: true });
    });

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
      const run = await s.runPage(page, options);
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

    test("saves under the name the user gives", async () => {
      const got = await runAndCollect({
        input: plain.get(7), direction: "encrypt", phrase: "correct horse battery", name: "letter for Ana.bin",
      });
      assert.equal(got.name, "letter for Ana.bin");
      assert.equal(got.digest, s.digest(encrypted.get("7 an ASCII phrase")));
    });

    test("offers the name without .enc to decrypt", async () => {
      await open();
      await (await page.$("#file")).uploadFile(encrypted.get("1 an ASCII phrase"));
      await page.click("#decrypt");
      assert.equal(await page.$eval("#name", (field) => field.value), "enc-1-0.out");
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
        lines: ["The pass phrases do not match."],
      },
      { what: "an empty pass phrase", phrase: "", again: "", lines: ["Pass phrase required to encrypt or decrypt."] },
      {
        what: "a pass phrase of 257 bytes", phrase: "é".repeat(128) + "x", lines: ["Pass phrase is too long (at most 256 bytes)."],
      },
      {
        what: "an empty key file", keyFile: join(work, "empty.key"),
        lines: ["No key read from file empty.key", "Pass phrase required to encrypt or decrypt."],
      },
    ];
    for (const refusal of REFUSALS) {
      test(`refuses ${refusal.what} and saves nothing`, async () => {
        if (refusal.keyFile) writeFileSync(refusal.keyFile, "");
        const before = saved.seen.size;
        await open();
        const run = await s.runPage(page, { input: plain.get(8), direction: "encrypt", ...refusal });
        assert.equal(run.state, "refused");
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
      { what: "a short pass phrase", phrase: "abc", lines: ["WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!"] },
      { what: "a blank at the start", phrase: " correct horse", lines: ["WARNING: the pass phrase begins or ends with a blank."] },
      { what: "a tab at the end", phrase: "correct horse\t", lines: ["WARNING: the pass phrase begins or ends with a blank."] },
      {
        what: "a key file ending in a line end", keyFile: lineEndKey, content: "correct horse\n",
        lines: ["WARNING: key file line.key ends with a line end, which is part of the pass phrase."],
      },
      {
        what: "a short key file with a blank and a CR LF", keyFile: lineEndKey, content: " ab\r\n",
        lines: [
          "WARNING: key file line.key ends with a line end, which is part of the pass phrase.",
          "WARNING: the pass phrase begins or ends with a blank.",
          "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!",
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
      // A large file that costs no disk: its holes read as zeros.
      const large = join(work, "large");
      const descriptor = openSync(large, "w");
      ftruncateSync(descriptor, 4 * 2 ** 30);
      closeSync(descriptor);
      const before = saved.seen.size;
      await open();
      await (await page.$("#file")).uploadFile(large);
      await page.type("#phrase", "correct horse battery");
      await page.type("#phrase-again", "correct horse battery");
      await page.click("#start");
      await page.waitForFunction(() => /^[1-9][\d,]* of/.test(document.getElementById("count").textContent));
      await page.click("#cancel");
      assert.equal(await page.$eval("#result", (r) => r.dataset.state), "cancelled");
      assert.equal(await page.$eval("#result", (r) => r.textContent), "Cancelled: nothing was saved.");
      await new Promise((wait) => setTimeout(wait, 1000));
      assert.equal(await page.$eval("#result", (r) => r.dataset.state), "cancelled");
      assert.equal(await page.$eval("#count", (c) => c.textContent), "");
      assert.equal(await page.$eval("#save", (link) => link.hidden), true);
      assert.equal(saved.seen.size, before);
      if (mode.picker) assert.equal(await s.privateFile(page, "large.enc"), null);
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
