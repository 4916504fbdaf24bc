// The page: takes the file, the direction, the pass phrase and the new
// name, checks them as the program does, and lets the worker do the
// cipher; saves what it hands back straight into a chosen file where the
// browser can, else as one download made of its parts.
"use strict";

const PASS_PHRASE_MAX = 256;
const SHORT_PHRASE = 6;
const TEXTS = {
  noFile: "Choose a file to encrypt or decrypt.",
  noName: "Give the new file a name.",
  required: "Pass phrase required to encrypt or decrypt.",
  mismatch: "The pass phrases do not match.",
  tooLong: "Pass phrase is too long (at most 256 bytes).",
  short: "WARNING: PASS PHRASE IS TOO SHORT FOR SECURITY!",
  blank: "WARNING: the pass phrase begins or ends with a blank.",
  lineEnd: (name) => `WARNING: key file ${name} ends with a line end, which is part of the pass phrase.`,
  noKey: (name) => `No key read from file ${name}`,
  cantOpen: (name) => `Can't open ${name}`,
  errorReading: (name) => `Error reading ${name}`,
  errorWriting: (name) => `Error writing to ${name}`,
  cancelled: "Cancelled: nothing was saved.",
  notSaved: "Nothing was saved.",
};

const $ = (id) => document.getElementById(id);
let file = null;
let keyFile = null;
let workers = [];
let reader = null;
// Decryption's slices are shared among this many cipher workers (the page
// may be given another number after # in its address, for measurements);
// encryption is one chain and takes one.
const ciphers = Array.from({ length: cipherWorkers() });
let job = null;
let saveUrl = null;
let sliceSize = 4 << 20;  // the module's, once the worker is ready
// Slices read and not yet saved, at most: the reading and the cipher keep
// busy while the saving catches up, and memory stays at a few slices.
const AHEAD = 3;

function cipherWorkers() {
  const asked = /^#workers=(\d+)$/.exec(location.hash);
  if (asked) return Math.min(Math.max(Number(asked[1]), 1), 16);
  return Math.min(Math.max((navigator.hardwareConcurrency || 2) - 1, 1), 4);
}

// ---- The workers, from the page's own text (a page opened from disk may
// not start one from a file): the reader hands slices straight to the
// cipher's worker, which hands them here.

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

function startWorkers() {
  const channels = ciphers.map(() => new MessageChannel());
  workers = channels.map((channel, n) => {
    const started = startWorker(self.QUELM_WORKER_SOURCE, ({ data }) => {
      if (data.type === "ready") {
        if (n === 0) document.body.dataset.simd = String(data.simd);
        sliceSize = data.sliceSize;
      } else if (job) {
        onWork(job, data);
      }
    });
    started.postMessage({ type: "load", modules: self.QUELM_MODULES }, [channel.port1]);
    return started;
  });
  reader = startWorker(self.QUELM_READER_SOURCE, ({ data }) => {
    if (job && data.type === "failed") fail(job, [TEXTS.errorReading(job.file.name), data.message]);
  });
  reader.postMessage({ type: "ports" }, channels.map((channel) => channel.port2));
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
  $("name").value = suggestedName();
}

function chooseFile(chosen) {
  file = chosen || null;
  $("file-info").textContent = file ? `${file.name}: ${file.size.toLocaleString("en")} bytes` : "";
  refresh();
}

function isBlank(byte) {
  return byte === 0x20 || byte === 0x09;
}

// The pass phrase's bytes, or null after an error message: a key file's
// first 256 bytes as they are, or the typed text as UTF-8, asked twice to
// encrypt. Warnings are shown on the way; the run goes on after them.
async function passPhrase(encrypt) {
  let bytes;
  if (keyFile) {
    try {
      bytes = new Uint8Array(await keyFile.slice(0, PASS_PHRASE_MAX).arrayBuffer());
    } catch (error) {
      show(TEXTS.cantOpen(keyFile.name), "error");
      show(error.message || String(error), "error");
      show(TEXTS.required, "error");
      return null;
    }
    if (bytes.length === 0) {
      show(TEXTS.noKey(keyFile.name), "error");
      show(TEXTS.required, "error");
      return null;
    }
    if (bytes[bytes.length - 1] === 0x0a) show(TEXTS.lineEnd(keyFile.name), "warning");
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
    bytes = new TextEncoder().encode(typed);
    if (bytes.length > PASS_PHRASE_MAX) {
      bytes.fill(0);
      show(TEXTS.tooLong, "error");
      return null;
    }
  }
  if (isBlank(bytes[0]) || isBlank(bytes[bytes.length - 1])) show(TEXTS.blank, "warning");
  if (bytes.length < SHORT_PHRASE) show(TEXTS.short, "warning");
  return bytes;
}

// ---- A run

function setWorking(working) {
  for (const control of $("form").querySelectorAll("input, button")) control.disabled = working;
  $("cancel").disabled = !working;
  if (!working) refresh();
}

function showCount(current) {
  const seconds = (performance.now() - current.started) / 1000;
  const rate = seconds > 0 ? current.done / seconds / 1e6 : 0;
  $("progress").value = current.size ? current.done / current.size : 1;
  $("count").textContent =
    `${current.done.toLocaleString("en")} of ${current.size.toLocaleString("en")} bytes` +
    ` \u00b7 ${rate.toFixed(1)} MB/s`;
}

async function start(event) {
  event.preventDefault();
  if (job) return;
  $("messages").replaceChildren();
  setState("", "");
  $("save").hidden = true;
  if (saveUrl) URL.revokeObjectURL(saveUrl);
  saveUrl = null;
  const name = $("name").value;
  if (!file) return show(TEXTS.noFile, "error");
  if (name === "") return show(TEXTS.noName, "error");
  const encrypt = direction() === "encrypt";
  const phrase = await passPhrase(encrypt);
  if (!phrase) return setState("refused", "");

  const current = {
    direction: direction(), name, file, size: file.size, sent: 0, done: 0, written: 0, parts: [],
    asked: 0, next: 0, arrived: new Map(), workers: 1,
    writer: null, handle: null, writing: Promise.resolve(), started: 0,
  };
  if (typeof self.showSaveFilePicker === "function") {
    try {
      current.handle = await self.showSaveFilePicker({ suggestedName: name });
      current.writer = await current.handle.createWritable();
      current.name = current.handle.name;
    } catch (error) {
      phrase.fill(0);
      if (error.name !== "AbortError") show(`${TEXTS.errorWriting(name)}\n${error.message}`, "error");
      return setState("refused", TEXTS.notSaved);
    }
  }
  job = current;
  setWorking(true);
  setState("working", "");
  current.started = performance.now();
  showCount(current);
  current.workers = current.direction === "encrypt" ? 1 : workers.length;
  for (let n = 0; n < current.workers; n++) {
    const copy = phrase.slice();
    const blobs = !current.writer && current.workers > 1;
    workers[n].postMessage({ type: "begin", direction: current.direction, phrase: copy, blobs }, [copy.buffer]);
  }
  phrase.fill(0);
  reader.postMessage({ type: "file", file });
  if (current.size === 0) ended(current);
  else pump(current);
}

// Asks for slices of the file ahead of the cipher, at most AHEAD slices
// that are not yet saved (two more than the workers, when there are more),
// so that a file of any size never sits in memory.
function pump(current) {
  const ahead = Math.max(AHEAD, current.workers + 2);
  while (current.sent < current.size && current.sent - current.written < ahead * sliceSize) {
    const from = current.sent;
    const to = Math.min(from + sliceSize, current.size);
    const index = current.asked++;
    current.sent = to;
    // Slices go round the workers; a decryption's slice that a worker
    // takes after another's starts from the ciphertext block before it.
    const worker = index % current.workers;
    reader.postMessage({ type: "read", from, to, index, worker, resume: current.workers > 1 && index > 0 });
  }
}

// Parts may come back out of order from several workers: each is saved
// once all before it are.
function onWork(current, data) {
  if (data.type === "part") {
    current.arrived.set(data.index, data);
    current.done += data.length;
    while (current.arrived.has(current.next)) {
      const part = current.arrived.get(current.next);
      current.arrived.delete(current.next++);
      const saved = () => {
        current.written += part.length;
        pump(current);
      };
      if (current.writer) {
        current.writing = current.writing.then(() => current.writer.write(part.bytes)).then(saved);
      } else {
        current.parts.push(part.blob || new Blob([part.bytes]));
        saved();
      }
    }
    if (current.done === current.size) ended(current);
    showCount(current);
  } else if (data.type === "failed") {
    fail(current, [TEXTS.errorReading(current.file.name), data.message]);
  }
}

// Every part is in: the workers wipe their keys, and the run ends once
// the last part is saved.
function ended(current) {
  for (let n = 0; n < current.workers; n++) workers[n].postMessage({ type: "end" });
  current.writing.then(() => finish(current), (error) =>
    fail(current, [TEXTS.errorWriting(current.name), error.message || String(error)]));
}

async function finish(current) {
  if (job !== current) return;
  if (current.writer) {
    try {
      await current.writer.close();
    } catch (error) {
      return fail(current, [TEXTS.errorWriting(current.name), error.message || String(error)]);
    }
  } else {
    saveUrl = URL.createObjectURL(new Blob(current.parts, { type: "application/octet-stream" }));
    current.parts = [];
    const link = $("save");
    link.href = saveUrl;
    link.download = current.name;
    link.textContent = `Save ${current.name} again`;
    link.hidden = false;
    link.click();
  }
  job = null;
  // From the click to the last byte handed to the file or the download.
  const seconds = (performance.now() - current.started) / 1000;
  const rate = seconds > 0 ? current.size / seconds / 1e6 : 0;
  $("progress").value = 1;
  $("result").dataset.seconds = String(seconds);
  $("count").textContent =
    `${current.size.toLocaleString("en")} bytes in ${seconds.toFixed(2)} s \u00b7 ${rate.toFixed(1)} MB/s`;
  setState("done", `${current.size} bytes ${current.direction}ed into ${current.name}.`);
  setWorking(false);
}

// Stops the worker where it is and drops what it made: its memory and
// the key in it go with it. A file chosen to save into is discarded.
function stop(current) {
  job = null;
  for (const each of workers) each.terminate();
  reader.terminate();
  startWorkers();
  current.parts = [];
  if (current.writer) {
    current.writer.abort().catch(() => {})
      .then(() => current.handle.remove && current.handle.remove())
      .catch(() => {});
  }
  $("progress").value = 0;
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
  startWorkers();
  refresh();
}

wire();
