// The page: takes the file, the direction, the pass phrase and the new
// name, checks them as the program does, and lets the workers do the
// cipher; saves what they hand back straight into a new file of a chosen
// folder where the browser can, else as one download made of its parts,
// and says "done" only once every byte is in the file under its name or,
// for a download, held whole and offered. What a key's bytes draw, the
// judgement's lines and the hint are the program's own rules and words,
// from the cipher module's instance on this thread: the page shows them.
"use strict";

// The program's own texts (base/messages.hpp), which web/build.sh puts
// into cipher.js beside the modules: printf-style, each %s or %u in turn
// one of the values.
const said = (name, ...values) =>
  ((self.QUELM_TEXTS || {})[name] || "").replace(/%[-0-9]*(?:ll|l)?[sud]/g, () => String(values.shift()));

// The page's own texts, and the program's it shows.
const TEXTS = {
  noFile: "Choose a file to encrypt or decrypt.",
  noName: "Give the new file a name.",
  required: said("NO_PASS_PHRASE"),
  mismatch: said("PHRASES_DIFFER"),
  cut: (count) => said("KEPT", count),
  noKey: (name) => said("NO_KEY_READ", name),
  cantOpen: (name) => said("CANT_OPEN", name),
  errorReading: (name) => said("ERROR_READING", name),
  errorWriting: (name) => said("ERROR_WRITING", name),
  nameTaken: said("NAME_TAKEN"),
  keyIsInput: said("KEY_IS_INPUT"),
  shrank: said("SHRANK"),
  cannotHold: "This browser could not hold the output; use a browser that can save into a file, or the program.",
  tooLarge: (size, limit) => `This browser cannot hold ${bytes(size)} until it is saved (at most about ` +
    `${bytes(limit)}); use a browser that can save into a file, or the program.`,
  incomplete: "Unzip the whole folder first, then open index.html from it: the page needs the files beside it.",
  cancelled: "Cancelled: nothing was saved.",
  notSaved: "Nothing was saved.",
  finishing: (name) => `Finishing ${name}: the browser reads the whole file through before it gives it its name.`,
  done: (size, direction, name) => `${bytes(size)} ${direction}ed into ${name}.`,
  offered: (size, direction, name) => `${bytes(size)} ${direction}ed into ${name}, offered as a download.`,
};

const $ = (id) => document.getElementById(id);
const bytes = (count) => `${count.toLocaleString("en")} bytes`;
let file = null;
let keyFile = null;
let suggested = "";   // the name last offered; anything else in the field is the user's
// The workers and the reader, started afresh after every run, so that
// nothing of a run (its key, its slices, its blobs) lives on.
let pool = null;
// Decryption's slices are shared among this many cipher workers (the page
// may be given another number after # in its address, for measurements);
// encryption is one chain and takes one.
const CIPHERS = cipherWorkers();
let job = null;       // the run under way: every step checks it is still this one
let runs = 0;         // numbers the runs, so that a message of an old one is known
let starting = false; // a run is being set up: its pass phrase read, its folder chosen
// The last download's keeper and the address of what it holds, kept for
// "Save again" until the next run, which ends it and so lets go of it all.
let kept = null;
let sliceSize = 4 << 20;  // the module's, once the worker is ready
// Slices read and not yet saved, at most: the reading and the cipher keep
// busy while the saving catches up, and memory stays at a few slices.
const AHEAD = 3;
// The most that Chromium surely holds of a download that it must keep
// until it is saved, a little under what always worked (web/README.md:
// past about 500 MiB it holds some runs and not others), since its other
// pages' blobs count too. Other browsers say nothing of theirs; the parts
// are checked in any case.
const CHROMIUM_BLOB_LIMIT = 480 << 20;

function cipherWorkers() {
  const asked = /^#workers=(\d+)$/.exec(location.hash);
  if (asked) return Math.min(Math.max(Number(asked[1]), 1), 16);
  return Math.min(Math.max((navigator.hardwareConcurrency || 2) - 1, 1), 4);
}

// ---- The workers, from the page's own text (a page opened from disk may
// not start one from a file): the reader hands slices straight to the
// cipher's workers, which hand them here. Every message of a run carries
// its number.

function startWorker(source, onMessage) {
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  const started = new Worker(url);
  URL.revokeObjectURL(url);
  started.onmessage = onMessage;
  started.onerror = (event) => {
    if (job) fail(job, [event.message || "The worker stopped."]);
  };
  return started;
}

function ours(data) {
  return job !== null && data.run === job.id ? job : null;
}

function startPool() {
  const channels = Array.from({ length: CIPHERS }, () => new MessageChannel());
  const ciphers = channels.map((channel, n) => {
    const started = startWorker(self.QUELM_WORKER_SOURCE, ({ data }) => {
      if (data.type === "ready") {
        if (n === 0) document.body.dataset.simd = String(data.simd);
        sliceSize = data.sliceSize;
        return;
      }
      const current = ours(data);
      if (current) onWork(current, data);
    });
    started.postMessage({ type: "load", modules: self.QUELM_MODULES }, [channel.port1]);
    return started;
  });
  const reader = startWorker(self.QUELM_READER_SOURCE, ({ data }) => {
    const current = ours(data);
    if (current && data.type === "failed") fail(current, [TEXTS.errorReading(current.file.name), data.message]);
  });
  reader.postMessage({ type: "ports" }, channels.map((channel) => channel.port2));
  return { ciphers, reader };
}

function endPool(ended) {
  for (const each of ended.ciphers) each.terminate();
  ended.reader.terminate();
}

// Every run ends with its workers, so that what they held (slices, blobs,
// the key) goes with them, and the next run starts on new ones.
function renewPool(current) {
  endPool(current.pool);
  if (pool === current.pool) pool = startPool();
}

// ---- The key's rules: the cipher module again, on this thread, which
// says what a key's bytes draw and, after a decryption whose output looks
// random, names the slip. Its memory holds the hint's tries between the
// two, wiped when the run ends.

let rules = null;
let rulesReady = null;

function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

async function loadRules() {
  const { instance } = await WebAssembly.instantiate(bytesOf(self.QUELM_MODULES.plain), {});
  instance.exports.__wasm_call_ctors();
  rules = instance.exports;
}

function rulesMemory(at, length) {
  return new Uint8Array(rules.memory.buffer, at, length);
}

// The lines the module wrote, each ended by a line end.
function rulesLines(length) {
  const text = new TextDecoder().decode(rulesMemory(rules.text_address(), length));
  return text.split("\n").filter((line) => line !== "");
}

// The warnings for a key's bytes (from the key file named `name`, or
// typed), and the hint's tries for a decryption; `phrase` stays the
// page's, the module's copy is wiped.
function keyWarnings(phrase, name, decrypting) {
  rulesMemory(rules.pass_phrase_address(), phrase.length).set(phrase);
  if (name === null) return rulesLines(rules.typed_take(phrase.length, decrypting));
  const encoded = new TextEncoder().encode(name).slice(0, rules.name_size() - 1);
  rulesMemory(rules.name_address(), encoded.length).set(encoded);
  return rulesLines(rules.key_file_take(phrase.length, encoded.length, decrypting));
}

// What the pass phrase keeps of the typed text's UTF-8 bytes, as the
// program's prompt keeps the same keys.
function typedKept(encoded) {
  const given = Math.min(encoded.length, rules.typed_size());
  rulesMemory(rules.typed_address(), given).set(encoded.subarray(0, given));
  return rules.typed_kept(given);
}

// The hint's line for the run's input, or "": its first bytes, decrypted
// again under each try.
async function hintFor(current) {
  const start = new Uint8Array(await current.file.slice(0, rules.judge_span()).arrayBuffer());
  if (job !== current) return "";
  rulesMemory(rules.slice_address(), start.length).set(start);
  return rulesLines(rules.hint_find_line(start.length)).join(" ");
}

// ---- Messages

function show(text, kind) {
  const line = document.createElement("p");
  line.className = kind;
  line.textContent = text;
  $("messages").append(line);
}

function setState(state, text) {
  $("result").dataset.state = state;
  $("result").textContent = text || "";
}

// What a screen reader hears of the progress: a few times a run.
function speak(text) {
  if ($("spoken").textContent !== text) $("spoken").textContent = text;
}

// ---- The inputs

function direction() {
  return $("decrypt").checked ? "decrypt" : "encrypt";
}

// A decryption's name: the input's without ".enc", else with ".dec.bin",
// an ending Chromium saves unasked (it questions ".out" as it closes the
// file, and its "Don't save" discards the run: web/README.md).
function suggestedName() {
  if (!file) return "";
  if (direction() === "encrypt") return file.name + ".enc";
  return /\.enc$/i.test(file.name) && file.name.length > 4 ? file.name.slice(0, -4) : file.name + ".dec.bin";
}

function refresh() {
  const encrypt = direction() === "encrypt";
  $("start").textContent = encrypt ? "Encrypt" : "Decrypt";
  $("again-row").hidden = !encrypt || keyFile !== null;
  $("phrase").disabled = keyFile !== null;
  $("phrase-again").disabled = keyFile !== null;
  $("key-clear").disabled = keyFile === null;
  // A name the user typed stays; an empty field or the last offer follows
  // the file and the direction.
  const name = $("name").value;
  if (name === "" || name === suggested) $("name").value = suggestedName();
  suggested = suggestedName();
}

function chooseFile(chosen) {
  file = chosen || null;
  $("file-info").textContent = file ? `${file.name}: ${bytes(file.size)}` : "";
  refresh();
}

// The pass phrase's bytes, or null after an error message: a key file's
// first bytes as /K takes them, or the typed text as the prompt keeps it,
// asked twice to encrypt. The module's warnings are shown on the way; the
// run goes on after them.
async function passPhrase(encrypt) {
  let phrase;
  if (keyFile) {
    // Deleting the input later would lose the key with it.
    if (await sameFile(keyFile, file)) {
      show(TEXTS.keyIsInput, "error");
      show(TEXTS.required, "error");
      return null;
    }
    try {
      phrase = new Uint8Array(await keyFile.slice(0, rules.key_file_bytes()).arrayBuffer());
    } catch (error) {
      show(TEXTS.cantOpen(keyFile.name), "error");
      show(error.message || String(error), "error");
      show(TEXTS.required, "error");
      return null;
    }
    if (phrase.length === 0) {
      show(TEXTS.noKey(keyFile.name), "error");
      show(TEXTS.required, "error");
      return null;
    }
  } else {
    const typed = $("phrase").value;
    const again = $("phrase-again").value;
    $("phrase").value = "";
    $("phrase-again").value = "";
    if (typed === "") {
      show(TEXTS.required, "error");
      return null;
    }
    // A slip in an encryption's pass phrase loses the file for good.
    if (encrypt && again !== typed) {
      show(TEXTS.mismatch, "error");
      return null;
    }
    const encoded = new TextEncoder().encode(typed);
    phrase = encoded.slice(0, typedKept(encoded));
    if (phrase.length < encoded.length) show(TEXTS.cut(phrase.length), "warning");
    encoded.fill(0);
  }
  for (const line of keyWarnings(phrase, keyFile ? keyFile.name : null, !encrypt)) show(line, "warning");
  return phrase;
}

// ---- A run

// Whether the key file is the input: one file chosen twice has the same
// name, size and time; else the same size and the same first 64 KiB (a
// link to it under another name) make it the same too.
async function sameFile(a, b) {
  if (!a || !b || a.size !== b.size) return false;
  if (a.name === b.name && a.lastModified === b.lastModified) return true;
  const length = Math.min(a.size, 64 << 10);
  try {
    const [x, y] = await Promise.all([a, b].map((each) => each.slice(0, length).arrayBuffer()));
    const left = new Uint8Array(x);
    const right = new Uint8Array(y);
    return left.every((byte, at) => byte === right[at]);
  } catch {
    return false;
  }
}

function setWorking(working) {
  for (const control of $("form").querySelectorAll("input, button")) control.disabled = working;
  $("form").classList.toggle("working", working);
  $("cancel").disabled = !working;
  if (!working) refresh();
  // Focus stays on a control the keyboard can use: Cancel while working,
  // the button that starts a run after it.
  const focused = document.activeElement;
  if (working) $("cancel").focus();
  else if (!focused || focused === document.body || focused.disabled || focused === $("cancel") ||
           $("hold").contains(focused)) $("start").focus();
}

function showCount(current) {
  const seconds = (performance.now() - current.started) / 1000;
  const rate = seconds > 0 ? current.done / seconds / 1e6 : 0;
  $("progress").value = current.size ? current.done / current.size : 1;
  $("count").textContent = `${current.done.toLocaleString("en")} of ${bytes(current.size)}` +
    ` \u00b7 ${rate.toFixed(1)} MB/s`;
  const quarter = current.size ? Math.floor((4 * current.done) / current.size) : 4;
  if (quarter > 0 && quarter < 4) speak(`${quarter * 25} % ${current.direction}ed`);
}

// The end of a run, its result or its errors, is brought into view: on a
// small screen it may be below the form.
function reveal() {
  $("work").scrollIntoView({ block: "nearest" });
}

// The last download's keeper is ended here, as the next run begins: its
// blobs and their address go with it.
function forgetDownload() {
  $("save").hidden = true;
  $("save").removeAttribute("href");
  if (!kept) return;
  if (!kept.byKeeper) URL.revokeObjectURL(kept.url);
  kept.worker.terminate();
  kept = null;
}

function clearFigures() {
  $("messages").replaceChildren();
  $("progress").value = 0;
  $("count").textContent = "";
  $("result").removeAttribute("data-seconds");
  $("result").removeAttribute("data-finishing");
  setState("", "");
  speak("");
  $("hold").hidden = true;
  $("hint").textContent = "";
  delete $("hint").dataset.state;
  forgetDownload();
}

// How much a download may hold: where the browser cannot write into a
// file it keeps the whole output until the end. (Chromium tells its
// brands only to a secure page, and a plain-http one is where it has no
// file to write into: its name in the user agent serves there.)
function downloadLimit() {
  const brands = navigator.userAgentData ? navigator.userAgentData.brands.map((b) => b.brand) : [];
  const chromium = brands.includes("Chromium") || /Chrom(e|ium)\/\d/.test(navigator.userAgent);
  return chromium ? CHROMIUM_BLOB_LIMIT : Infinity;
}

async function start(event) {
  event.preventDefault();
  if (job || starting) return;
  starting = true;
  try {
    await begin();
  } finally {
    starting = false;
  }
}

async function begin() {
  clearFigures();
  const name = $("name").value;
  if (!file) return refuse(TEXTS.noFile);
  if (name === "") return refuse(TEXTS.noName);
  const intoFolder = typeof self.showDirectoryPicker === "function";
  // Said before the work, not after it: the parts would break past this.
  if (!intoFolder && file.size > downloadLimit()) return refuse(TEXTS.tooLarge(file.size, downloadLimit()));
  const encrypt = direction() === "encrypt";
  await rulesReady;
  const phrase = await passPhrase(encrypt);
  if (!phrase) return end("refused", "");

  const current = {
    id: ++runs, direction: direction(), name, file, size: file.size, sent: 0, done: 0, written: 0,
    asked: 0, next: 0, arrived: new Map(), workers: 1, pool,
    folder: null, temp: "", handle: null, writer: null, created: false, closing: null, moving: false,
    keeper: null, whole: null, writing: Promise.resolve(), started: 0, finishing: 0, decide: null, resume: null,
  };
  if (intoFolder && !(await openOutput(current))) {
    phrase.fill(0);
    rules.hint_forget();
    return;
  }
  job = current;
  setWorking(true);
  setState("working", "");
  speak(`${current.direction === "encrypt" ? "Encrypting" : "Decrypting"} ${file.name}`);
  current.started = performance.now();
  showCount(current);
  current.workers = current.direction === "encrypt" ? 1 : pool.ciphers.length;
  if (!current.writer) startKeeper(current);
  for (let n = 0; n < current.workers; n++) {
    const copy = phrase.slice();
    const port = current.keeper ? current.keeper.ports[n] : null;
    pool.ciphers[n].postMessage({ type: "begin", run: current.id, direction: current.direction, phrase: copy },
      port ? [copy.buffer, port] : [copy.buffer]);
  }
  phrase.fill(0);
  pool.reader.postMessage({ type: "file", run: current.id, file, shrank: TEXTS.shrank });
  if (current.size === 0) ended(current);
  else pump(current);
}

function refuse(text) {
  show(text, "error");
  end("refused", "");
}

// A refused or ended run's last word, brought into view.
function end(state, text) {
  setState(state, text);
  reveal();
}

// ---- Saving into a new file of a chosen folder
//
// A file chosen in the browser's save dialog is emptied as soon as it is
// chosen, before the page can see whether it held anything. So the page
// asks for a folder and makes the file itself, only where no entry of
// that name exists, as the program does. The output is written under a
// name of its own beside it (a browser gives no chance to remove anything
// when its tab is closed) and takes its name only once it is whole.

// Whether the folder holds an entry of that name, a file or a folder.
async function exists(folder, name) {
  try {
    await folder.getFileHandle(name);
    return true;
  } catch (error) {
    if (error.name === "NotFoundError") return false;
    if (error.name === "TypeMismatchError") return true;
    throw error;
  }
}

// The name the output is written under: the same ending as its own, so
// that the browser's checks of a new kind of file do not run again when it
// is renamed (measured: a rename that changes the ending reads the whole
// file once more).
async function unfinishedName(folder, name, run) {
  for (let n = 0; n < 100; n++) {
    const candidate = `quelm-unfinished-${run}${n ? `-${n}` : ""}-${name}`;
    if (!(await exists(folder, candidate))) return candidate;
  }
  throw new Error("No free name for the unfinished file.");
}

// Asks for the folder and makes the run's own new file in it; false,
// with the reason shown, where there is none.
async function openOutput(current) {
  const name = current.name;
  try {
    current.folder = await self.showDirectoryPicker({ id: "quelm-output", mode: "readwrite" });
  } catch (error) {
    if (error.name !== "AbortError") {
      show(TEXTS.cantOpen(name), "error");
      show(reason(error), "error");
    }
    end("refused", TEXTS.notSaved);
    return false;
  }
  try {
    if (await exists(current.folder, name)) {
      show(TEXTS.cantOpen(name), "error");
      show(TEXTS.nameTaken, "error");
      end("refused", TEXTS.notSaved);
      return false;
    }
    current.temp = await unfinishedName(current.folder, name, current.id);
    current.handle = await current.folder.getFileHandle(current.temp, { create: true });
    current.created = true;
    current.writer = await current.handle.createWritable();
  } catch (error) {
    await removeOutput(current);
    show(TEXTS.cantOpen(name), "error");
    show(reason(error), "error");
    end("refused", TEXTS.notSaved);
    return false;
  }
  return true;
}

// Removes the run's own file, and nothing else: once it has its name it
// is the user's.
async function removeOutput(current) {
  const { writer, folder, temp, created, closing } = current;
  current.writer = null;
  current.created = false;
  if (closing) await closing.catch(() => {});
  else if (writer) await writer.abort().catch(() => {});
  if (created) await folder.removeEntry(temp).catch(() => {});
}

// The browser reads the whole file through when it is closed (its own
// checks of a file a page made), which takes a good part of the run: it is
// shown, and timed apart. The name is looked at again just before the
// rename, which would replace a file of that name made meanwhile.
async function finishFile(current) {
  setState("finishing", TEXTS.finishing(current.name));
  speak(TEXTS.finishing(current.name));
  $("progress").removeAttribute("value");
  const closing = performance.now();
  current.closing = current.writer.close();
  await current.closing;
  current.writer = null;
  current.finishing = (performance.now() - closing) / 1000;
  if (job !== current) return false;
  if (await exists(current.folder, current.name)) {
    fail(current, [TEXTS.cantOpen(current.name), TEXTS.nameTaken]);
    return false;
  }
  if (job !== current) return false;
  current.moving = true;
  $("cancel").disabled = true;
  await current.handle.move(current.name);
  current.created = false;
  return true;
}

// ---- Saving as a download

function startKeeper(current) {
  const worker = startWorker(self.QUELM_KEEPER_SOURCE, ({ data }) => {
    if (job !== current) return;
    if (data.type === "failed") fail(current, [TEXTS.cannotHold]);
    else if (data.type === "whole") current.whole(data);
  });
  const channels = Array.from({ length: current.workers }, () => new MessageChannel());
  worker.postMessage({ type: "ports" }, channels.map((channel) => channel.port2));
  current.keeper = { worker, ports: channels.map((channel) => channel.port1) };
}

// The whole output, from its keeper, offered as one download. The
// keeper stays until the next run, for "Save again".
async function offer(current) {
  const whole = new Promise((resolve) => (current.whole = resolve));
  // A page from disk may not use an address its worker made.
  const address = location.protocol !== "file:";
  current.keeper.worker.postMessage({ type: "finish", count: current.asked, address });
  const made = await whole;
  if (job !== current) return false;
  const url = made.url || URL.createObjectURL(made.blob);
  kept = { worker: current.keeper.worker, url, byKeeper: Boolean(made.url) };
  current.keeper = null;
  const link = $("save");
  link.href = url;
  link.download = current.name;
  link.textContent = `Save ${current.name} again`;
  link.hidden = false;
  link.click();
  return true;
}

// ---- The work

// Asks for slices of the file ahead of the cipher, at most AHEAD slices
// that are not yet saved (two more than the workers, when there are more),
// so that a file of any size never sits in memory.
function pump(current) {
  if (job !== current) return;
  const ahead = Math.max(AHEAD, current.workers + 2);
  while (current.sent < current.size && current.sent - current.written < ahead * sliceSize) {
    const from = current.sent;
    const to = Math.min(from + sliceSize, current.size);
    const index = current.asked++;
    current.sent = to;
    // Slices go round the workers; a decryption's slice that a worker
    // takes after another's starts from the ciphertext block before it.
    const worker = index % current.workers;
    current.pool.reader.postMessage({
      type: "read", run: current.id, from, to, index, worker, resume: current.workers > 1 && index > 0,
    });
  }
}

// Parts may come back out of order from several workers: each is saved
// once all before it are. A decryption whose first part looks like random
// bytes is held before anything of it is saved.
function onWork(current, data) {
  if (data.type === "part") {
    if (data.index === 0 && data.random) {
      for (const line of rulesLines(rules.random_said())) show(line, "warning");
      showHint(current);
      current.writing = current.writing.then(() => hold(current));
    }
    current.arrived.set(data.index, data);
    current.done += data.length;
    while (current.arrived.has(current.next)) {
      const part = current.arrived.get(current.next);
      current.arrived.delete(current.next++);
      save(current, part);
    }
    if (current.done === current.size) ended(current);
    showCount(current);
  } else if (data.type === "failed") {
    fail(current, [TEXTS.errorReading(current.file.name), data.message]);
  }
}

// The hint, beside the question, once its tries are done; the question
// does not wait for it.
async function showHint(current) {
  $("hint").dataset.state = "trying";
  const line = await hintFor(current).catch(() => "");
  if (job !== current) return;
  $("hint").textContent = line;
  $("hint").dataset.state = "tried";
}

// Asks whether to save a result that looks wrong; the run waits, its
// reading too, and nothing is kept unless the user says so.
function hold(current) {
  if (job !== current) return undefined;
  return new Promise((resolve) => {
    current.resume = resolve;
    current.decide = (keep) => {
      current.decide = null;
      $("hold").hidden = true;
      if (keep) {
        setState("working", "");
        $("cancel").focus();
        resolve();
      } else {
        resolve();
        discard(current);
      }
    };
    setState("held", "");
    $("hold").hidden = false;
    $("discard").focus();
    $("hold").scrollIntoView({ block: "nearest" });
  });
}

function discard(current) {
  if (job !== current) return;
  stopped(current, TEXTS.notSaved);
}

// Into the file, in order, each write after the one before; any write
// that fails ends the run at once. A download's parts are the keeper's:
// here they are only counted.
function save(current, part) {
  current.writing = current.writing.then(async () => {
    if (job !== current) return;
    if (current.writer) await current.writer.write(part.bytes);
    if (job !== current) return;
    current.written += part.length;
    pump(current);
  }).catch((error) => fail(current, [TEXTS.errorWriting(current.name), reason(error)]));
}

function reason(error) {
  return (error && error.message) || String(error);
}

// Every part is in: the workers wipe their keys, and the run ends once
// the last part is saved.
function ended(current) {
  for (let n = 0; n < current.workers; n++) current.pool.ciphers[n].postMessage({ type: "end", run: current.id });
  current.writing.then(() => finish(current));
}

async function finish(current) {
  if (job !== current) return;
  if (current.written !== current.size) {
    return fail(current, [TEXTS.errorWriting(current.name), `${bytes(current.written)} of ${bytes(current.size)} saved.`]);
  }
  try {
    if (!(await (current.writer ? finishFile(current) : offer(current)))) return;
  } catch (error) {
    return fail(current, [TEXTS.errorWriting(current.name), reason(error)]);
  }
  if (job !== current) return;
  job = null;
  rules.hint_forget();
  renewPool(current);
  // From the click to the last byte in the file under its name, or handed
  // to the download.
  const seconds = (performance.now() - current.started) / 1000;
  const rate = seconds > 0 ? current.size / seconds / 1e6 : 0;
  $("progress").value = 1;
  $("result").dataset.seconds = String(seconds);
  let count = `${bytes(current.size)} in ${seconds.toFixed(2)} s \u00b7 ${rate.toFixed(1)} MB/s`;
  if (current.handle) {
    $("result").dataset.finishing = String(current.finishing);
    count += ` \u00b7 ${current.finishing.toFixed(2)} s of it finishing the file`;
  }
  $("count").textContent = count;
  speak("");
  const said = current.handle ? TEXTS.done : TEXTS.offered;
  end("done", said(current.size, current.direction, current.name));
  setWorking(false);
}

// Stops the workers where they are and drops what they made: their memory
// and the key in it go with them. The run's own file is removed; the
// promise says when.
function stop(current) {
  job = null;
  rules.hint_forget();
  // A held run's saving goes on to see that the run is over.
  current.decide = null;
  if (current.resume) current.resume();
  $("hold").hidden = true;
  renewPool(current);
  if (current.keeper) current.keeper.worker.terminate();
  current.keeper = null;
  current.arrived.clear();
  const removed = current.created ? removeOutput(current) : Promise.resolve();
  $("progress").value = 0;
  speak("");
  setWorking(false);
  return removed;
}

// A run the user stopped is said to be so once its file is gone, unless
// another run has begun meanwhile.
async function stopped(current, text) {
  await stop(current);
  if (job || starting || runs !== current.id) return;
  $("count").textContent = "";
  end("cancelled", text);
}

function cancel() {
  if (!job || job.moving) return;
  stopped(job, TEXTS.cancelled);
}

function fail(current, lines) {
  if (job !== current) return;
  stop(current);
  for (const line of lines) show(line, "error");
  end("failed", TEXTS.notSaved);
}

// ---- Wiring

function chooseKeyFile(chosen) {
  keyFile = chosen || null;
  $("phrase").value = "";
  $("phrase-again").value = "";
  refresh();
}

function wire() {
  // Opened alone (from inside a zip, say), the page has no cipher: it says
  // so rather than do nothing.
  if (!self.QUELM_MODULES || !self.QUELM_WORKER_SOURCE || !self.QUELM_READER_SOURCE || !self.QUELM_KEEPER_SOURCE) {
    $("alone").textContent = TEXTS.incomplete;
    $("alone").classList.add("shown");
    for (const control of $("form").querySelectorAll("input, button")) control.disabled = true;
    return;
  }
  $("file").addEventListener("change", () => chooseFile($("file").files[0]));
  $("key-file").addEventListener("change", () => chooseKeyFile($("key-file").files[0]));
  $("key-clear").addEventListener("click", () => {
    keyFile = null;
    $("key-file").value = "";
    refresh();
    $("phrase").focus();
  });
  for (const id of ["encrypt", "decrypt"]) $(id).addEventListener("change", refresh);
  $("form").addEventListener("submit", start);
  $("cancel").addEventListener("click", cancel);
  $("keep").addEventListener("click", () => job && job.decide && job.decide(true));
  $("discard").addEventListener("click", () => job && job.decide && job.decide(false));
  $("hold").addEventListener("keydown", (event) => {
    if (event.key === "Escape" && job && job.decide) job.decide(false);
  });
  // A tab closed or reloaded while a run works would leave its file
  // unfinished: the browser asks first.
  addEventListener("beforeunload", (event) => {
    if (!job) return;
    event.preventDefault();
    event.returnValue = "";
  });
  const area = $("drop");
  area.addEventListener("dragover", (event) => {
    event.preventDefault();
    area.classList.add("dragging");
  });
  area.addEventListener("dragleave", () => area.classList.remove("dragging"));
  // A file dropped on the key file's control is the key file; anywhere
  // else on the page, the file to work on.
  area.addEventListener("drop", (event) => {
    event.preventDefault();
    area.classList.remove("dragging");
    if (job || starting || event.dataTransfer.files.length === 0) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target && target.closest("#key-file, label[for=key-file]")) {
      $("key-file").files = event.dataTransfer.files;
      chooseKeyFile(event.dataTransfer.files[0]);
      return;
    }
    $("file").files = event.dataTransfer.files;
    chooseFile(event.dataTransfer.files[0]);
  });
  pool = startPool();
  rulesReady = loadRules();
  refresh();
}

wire();
