// The page: takes the file, the direction, the pass phrase and the new
// name, checks them as the program does, and lets the workers do the
// cipher; saves what they hand back straight into a chosen file where the
// browser can, else as one download made of its parts, and says "done"
// only once every byte is saved or, for a download, held whole.
"use strict";

const KEY_FILE_MAX = 256;   // a key file's first bytes, as /K takes them
const TYPED_MAX = 255;      // what the program's prompt keeps of the keys typed
const SHORT_PHRASE = 6;
const TEXTS = {
  noFile: "Choose a file to encrypt or decrypt.",
  noName: "Give the new file a name.",
  required: "Pass phrase required to encrypt or decrypt.",
  mismatch: "The pass phrases do not match.",
  cut: (count) => `Only the first ${count} bytes of the pass phrase were kept.`,
  short: "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!",
  blank: "WARNING: the pass phrase begins or ends with a blank.",
  lineEnd: (name) => `WARNING: key file ${name} ends with a line end, which is part of the pass phrase.`,
  random: "WARNING: the decrypted data looks like random bytes; the pass phrase may be wrong.",
  noKey: (name) => `No key read from file ${name}`,
  cantOpen: (name) => `Can't open ${name}`,
  errorReading: (name) => `Error reading ${name}`,
  errorWriting: (name) => `Error writing to ${name}`,
  cannotHold: "This browser could not hold the output; use a browser that can save into a file, or the program.",
  tooLarge: (size, limit) => `This browser cannot hold ${bytes(size)} until it is saved (at most about ` +
    `${bytes(limit)}); use a browser that can save into a file, or the program.`,
  incomplete: "Unzip the whole folder first, then open index.html from it: the page needs the files beside it.",
  cancelled: "Cancelled: nothing was saved.",
  notSaved: "Nothing was saved.",
};

const $ = (id) => document.getElementById(id);
const bytes = (count) => `${count.toLocaleString("en")} bytes`;
let file = null;
let keyFile = null;
let suggested = "";   // the name last offered; anything else in the field is the user's
// The workers and the reader, started afresh after a run is stopped, so
// that nothing of a stopped run (its key included) lives on.
let pool = null;
// Decryption's slices are shared among this many cipher workers (the page
// may be given another number after # in its address, for measurements);
// encryption is one chain and takes one.
const CIPHERS = cipherWorkers();
let job = null;       // the run under way: every step checks it is still this one
let runs = 0;         // numbers the runs, so that a message of an old one is known
let saveUrl = null;
let sliceSize = 4 << 20;  // the module's, once the worker is ready
// Slices read and not yet saved, at most: the reading and the cipher keep
// busy while the saving catches up, and memory stays at a few slices.
const AHEAD = 3;
// The most that Chromium holds of a download that it must keep until it
// is saved, a little under what was measured (496 MiB held, 500 MiB
// not), since its other pages' blobs count too. Other browsers say
// nothing of theirs; the parts are checked in any case.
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

function suggestedName() {
  if (!file) return "";
  if (direction() === "encrypt") return file.name + ".enc";
  return /\.enc$/i.test(file.name) && file.name.length > 4 ? file.name.slice(0, -4) : file.name + ".out";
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

function isBlank(byte) {
  return byte === 0x20 || byte === 0x09;
}

// The typed text's UTF-8 bytes as the program's prompt keeps them: the
// longest run of whole characters that fits in 255 bytes. `cut` says
// whether any of the text was left out.
function typedBytes(text) {
  const encoder = new TextEncoder();
  const kept = new Uint8Array(TYPED_MAX);
  let length = 0;
  let cut = false;
  for (const character of text) {
    const encoded = encoder.encode(character);
    if (length + encoded.length > TYPED_MAX) {
      cut = true;
      break;
    }
    kept.set(encoded, length);
    length += encoded.length;
  }
  const phrase = kept.slice(0, length);
  kept.fill(0);
  return { phrase, cut };
}

// The pass phrase's bytes, or null after an error message: a key file's
// first 256 bytes as they are, or the typed text as the prompt keeps it,
// asked twice to encrypt. Warnings are shown on the way; the run goes on
// after them.
async function passPhrase(encrypt) {
  let phrase;
  if (keyFile) {
    try {
      phrase = new Uint8Array(await keyFile.slice(0, KEY_FILE_MAX).arrayBuffer());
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
    if (phrase[phrase.length - 1] === 0x0a) show(TEXTS.lineEnd(keyFile.name), "warning");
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
    const taken = typedBytes(typed);
    phrase = taken.phrase;
    if (taken.cut) show(TEXTS.cut(phrase.length), "warning");
  }
  if (isBlank(phrase[0]) || isBlank(phrase[phrase.length - 1])) show(TEXTS.blank, "warning");
  if (phrase.length < SHORT_PHRASE) show(TEXTS.short, "warning");
  return phrase;
}

// ---- A run

function setWorking(working) {
  for (const control of $("form").querySelectorAll("input, button")) control.disabled = working;
  $("cancel").disabled = !working;
  if (!working) refresh();
  // Focus stays on a control the keyboard can use: Cancel while working,
  // the button that starts a run after it.
  const focused = document.activeElement;
  if (working) $("cancel").focus();
  else if (!focused || focused === document.body || focused.disabled || focused === $("cancel")) $("start").focus();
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

function clearFigures() {
  $("messages").replaceChildren();
  $("progress").value = 0;
  $("count").textContent = "";
  $("result").removeAttribute("data-seconds");
  setState("", "");
  speak("");
  $("save").hidden = true;
  if (saveUrl) URL.revokeObjectURL(saveUrl);
  saveUrl = null;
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
  if (job) return;
  clearFigures();
  const name = $("name").value;
  if (!file) return refuse(TEXTS.noFile);
  if (name === "") return refuse(TEXTS.noName);
  const intoFile = typeof self.showSaveFilePicker === "function";
  // Said before the work, not after it: the parts would break past this.
  if (!intoFile && file.size > downloadLimit()) return refuse(TEXTS.tooLarge(file.size, downloadLimit()));
  const encrypt = direction() === "encrypt";
  const phrase = await passPhrase(encrypt);
  if (!phrase) return setState("refused", "");

  const current = {
    id: ++runs, direction: direction(), name, file, size: file.size, sent: 0, done: 0, written: 0,
    parts: [], asked: 0, next: 0, arrived: new Map(), workers: 1, pool,
    writer: null, handle: null, writing: Promise.resolve(), started: 0,
  };
  if (intoFile) {
    try {
      current.handle = await self.showSaveFilePicker({ suggestedName: name });
      current.writer = await current.handle.createWritable();
      current.name = current.handle.name;
    } catch (error) {
      phrase.fill(0);
      if (current.handle) removeFile(current);
      if (error.name !== "AbortError") {
        show(TEXTS.errorWriting(name), "error");
        show(error.message || String(error), "error");
      }
      return setState("refused", TEXTS.notSaved);
    }
  }
  job = current;
  setWorking(true);
  setState("working", "");
  speak(`${current.direction === "encrypt" ? "Encrypting" : "Decrypting"} ${file.name}`);
  current.started = performance.now();
  showCount(current);
  current.workers = current.direction === "encrypt" ? 1 : pool.ciphers.length;
  for (let n = 0; n < current.workers; n++) {
    const copy = phrase.slice();
    const blobs = !current.writer && current.workers > 1;
    pool.ciphers[n].postMessage({
      type: "begin", run: current.id, direction: current.direction, phrase: copy, blobs,
    }, [copy.buffer]);
  }
  phrase.fill(0);
  pool.reader.postMessage({ type: "file", run: current.id, file });
  if (current.size === 0) ended(current);
  else pump(current);
}

function refuse(text) {
  show(text, "error");
  setState("refused", "");
}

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
// once all before it are.
function onWork(current, data) {
  if (data.type === "part") {
    if (data.index === 0 && data.random) show(TEXTS.random, "warning");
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

// Into the file, in order, each write after the one before; any write
// that fails ends the run at once. For a download, a part is kept as a
// blob and read back, since a browser that cannot hold it says so only
// when it is read.
function save(current, part) {
  const saved = () => {
    if (job !== current) return;
    current.written += part.length;
    pump(current);
  };
  if (current.writer) {
    current.writing = current.writing
      .then(() => (job === current ? current.writer.write(part.bytes) : undefined))
      .then(saved, (error) => fail(current, [TEXTS.errorWriting(current.name), reason(error)]));
  } else {
    const blob = part.blob || new Blob([part.bytes]);
    current.parts.push(blob);
    readsBack(blob).catch(() => fail(current, [TEXTS.cannotHold]));
    saved();
  }
}

function readsBack(blob) {
  return blob.size === 0 ? Promise.resolve() : blob.slice(blob.size - 1).arrayBuffer().then(() => undefined);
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
  if (current.writer) {
    try {
      await current.writer.close();
    } catch (error) {
      return fail(current, [TEXTS.errorWriting(current.name), reason(error)]);
    }
  } else {
    // Every part read back again, now that all are in: one that the
    // browser dropped on the way would break the whole download.
    try {
      await Promise.all(current.parts.map(readsBack));
    } catch {
      return fail(current, [TEXTS.cannotHold]);
    }
    if (job !== current) return;
    saveUrl = URL.createObjectURL(new Blob(current.parts, { type: "application/octet-stream" }));
    current.parts = [];
    const link = $("save");
    link.href = saveUrl;
    link.download = current.name;
    link.textContent = `Save ${current.name} again`;
    link.hidden = false;
    link.click();
  }
  if (job !== current) return;
  job = null;
  // From the click to the last byte handed to the file or the download.
  const seconds = (performance.now() - current.started) / 1000;
  const rate = seconds > 0 ? current.size / seconds / 1e6 : 0;
  $("progress").value = 1;
  $("result").dataset.seconds = String(seconds);
  $("count").textContent = `${bytes(current.size)} in ${seconds.toFixed(2)} s \u00b7 ${rate.toFixed(1)} MB/s`;
  const into = current.writer ? current.name : `${current.name}, saved as a download`;
  speak("");
  setState("done", `${bytes(current.size)} ${current.direction}ed into ${into}.`);
  setWorking(false);
}

function removeFile(current) {
  const handle = current.handle;
  const removed = current.writer ? current.writer.abort().catch(() => {}) : Promise.resolve();
  return removed.then(() => handle.remove && handle.remove()).catch(() => {});
}

// Stops the workers where they are and drops what they made: their memory
// and the key in it go with them. A file chosen to save into is removed.
function stop(current) {
  job = null;
  endPool(current.pool);
  pool = startPool();
  current.parts = [];
  if (current.writer) removeFile(current);
  $("progress").value = 0;
  speak("");
  setWorking(false);
}

function cancel() {
  if (!job) return;
  stop(job);
  $("count").textContent = "";
  setState("cancelled", TEXTS.cancelled);
}

function fail(current, lines) {
  if (job !== current) return;
  stop(current);
  for (const line of lines) show(line, "error");
  setState("failed", TEXTS.notSaved);
}

// ---- Wiring

function wire() {
  // Opened alone (from inside a zip, say), the page has no cipher: it says
  // so rather than do nothing.
  if (!self.QUELM_MODULES || !self.QUELM_WORKER_SOURCE || !self.QUELM_READER_SOURCE) {
    $("alone").textContent = TEXTS.incomplete;
    $("alone").classList.add("shown");
    for (const control of $("form").querySelectorAll("input, button")) control.disabled = true;
    return;
  }
  $("file").addEventListener("change", () => chooseFile($("file").files[0]));
  $("key-file").addEventListener("change", () => {
    keyFile = $("key-file").files[0] || null;
    $("phrase").value = "";
    $("phrase-again").value = "";
    refresh();
  });
  $("key-clear").addEventListener("click", () => {
    keyFile = null;
    $("key-file").value = "";
    refresh();
    $("phrase").focus();
  });
  for (const id of ["encrypt", "decrypt"]) $(id).addEventListener("change", refresh);
  $("form").addEventListener("submit", start);
  $("cancel").addEventListener("click", cancel);
  const area = $("drop");
  area.addEventListener("dragover", (event) => {
    event.preventDefault();
    area.classList.add("dragging");
  });
  area.addEventListener("dragleave", () => area.classList.remove("dragging"));
  area.addEventListener("drop", (event) => {
    event.preventDefault();
    area.classList.remove("dragging");
    if (job || event.dataTransfer.files.length === 0) return;
    $("file").files = event.dataTransfer.files;
    chooseFile(event.dataTransfer.files[0]);
  });
  pool = startPool();
  refresh();
}

wire();
