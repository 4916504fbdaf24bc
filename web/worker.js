// The page's cipher worker: runs each slice of the file that the reader
// worker hands it through the cipher module and hands it to the page.
// Encryption is one chain, so one worker takes every slice, in order; a
// decryption's slices may be shared out among several, each slice with
// the ciphertext block before it. Reading and saving go on in other
// threads meanwhile.
"use strict";

// The smallest module that uses a SIMD instruction: it validates only
// where the browser runs WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
  65, 0, 253, 15, 253, 98, 11,
]);

let cipher = null;
let transform = null;

function bytesOf(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

async function load(modules) {
  const simd = WebAssembly.validate(SIMD_PROBE);
  const { instance } = await WebAssembly.instantiate(bytesOf(simd ? modules.simd : modules.plain), {});
  cipher = instance.exports;
  cipher.__wasm_call_ctors();
  postMessage({ type: "ready", simd: Boolean(cipher.uses_simd()), sliceSize: cipher.slice_size() });
}

function memory(at, length) {
  return new Uint8Array(cipher.memory.buffer, at, length);
}

let keeper = null;  // the download's keeper, when the run saves no file
let run = 0;  // the page's number for the run under way, on every message

function begin({ direction, phrase, run: given }, port) {
  keeper = port || null;
  run = given;
  memory(cipher.pass_phrase_address(), phrase.length).set(phrase);
  phrase.fill(0);
  cipher.stream_begin(phrase.length);
  transform = direction === "encrypt" ? cipher.encrypt_slice : cipher.decrypt_slice;
}

// The slice is transformed in the module's memory and copied back into
// its own buffer, which goes back to the page.
function slice({ bytes, index, before, run: of }) {
  // A slice of another run than this worker's: nothing to do with it.
  if (of !== run || !transform) return;
  const at = cipher.slice_address();
  const data = new Uint8Array(bytes);
  if (before) {
    memory(cipher.resume_block_address(), 8).set(new Uint8Array(before));
    cipher.decrypt_resume();
  }
  memory(at, data.length).set(data);
  transform(data.length);
  // A decryption's first slice holds the bytes the judge looks at.
  const random = index === 0 && transform === cipher.decrypt_slice && Boolean(cipher.slice_looks_random(data.length));
  data.set(memory(at, data.length));
  // A download's part becomes a blob here and goes straight to the
  // keeper: the copy a blob takes runs beside the other workers', not in
  // turn on the page's thread, and the page's thread never holds it.
  if (keeper) {
    keeper.postMessage({ type: "part", blob: new Blob([data]), index });
    postMessage({ type: "part", run, length: data.length, index, random });
  } else {
    postMessage({ type: "part", run, bytes, length: data.length, index, random }, [bytes]);
  }
}

function end() {
  cipher.stream_end();
  transform = null;
  if (keeper) keeper.close();
  keeper = null;
}

// A run may be begun as soon as the worker is started: every message
// waits for the module, in the order it came.
let loaded = null;

onmessage = async ({ data, ports }) => {
  try {
    if (data.type === "load") {
      loaded = load(data.modules);
      ports[0].onmessage = onmessage;
      return await loaded;
    }
    await loaded;
    if (data.type === "begin") begin(data, ports[0]);
    else if (data.type === "slice") slice(data);
    else if (data.type === "end" && data.run === run) end();
  } catch (error) {
    if (cipher) cipher.stream_end();
    postMessage({ type: "failed", run, message: String(error && error.message ? error.message : error) });
  }
};
