// The page's worker: reads the chosen file a slice at a time, runs each
// slice through the cipher module and hands it to the page. It never has
// more than a few slices of the file in memory, whatever the file's size.
"use strict";

// The smallest module that uses a SIMD instruction: it validates only
// where the browser runs WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
  65, 0, 253, 15, 253, 98, 11,
]);

// Slices handed to the page and not yet written: the reading runs ahead
// of the writing by this many at most.
const AHEAD = 2;

let cipher = null;
let credit = AHEAD;
let wake = null;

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
  postMessage({ type: "ready", simd: Boolean(cipher.uses_simd()) });
}

function memory(at, length) {
  return new Uint8Array(cipher.memory.buffer, at, length);
}

async function waitForCredit() {
  while (credit === 0) await new Promise((resolve) => (wake = resolve));
  credit--;
}

async function run({ file, direction, phrase }) {
  const at = cipher.slice_address();
  const size = cipher.slice_size();
  memory(cipher.pass_phrase_address(), phrase.length).set(phrase);
  phrase.fill(0);
  cipher.stream_begin(phrase.length);
  const transform = direction === "encrypt" ? cipher.encrypt_slice : cipher.decrypt_slice;
  const started = performance.now();
  let done = 0;
  // The next slice is read while this one is transformed.
  const read = (from) => file.slice(from, Math.min(from + size, file.size)).arrayBuffer();
  let next = done < file.size ? read(0) : null;
  while (next) {
    const input = new Uint8Array(await next);
    if (input.length === 0 && done < file.size) throw new Error("The file became shorter while it was read.");
    const following = done + input.length;
    next = following < file.size ? read(following) : null;
    memory(at, input.length).set(input);
    transform(input.length);
    const output = memory(at, input.length).slice();
    done = following;
    await waitForCredit();
    postMessage({ type: "part", bytes: output.buffer, done }, [output.buffer]);
  }
  cipher.stream_end();
  postMessage({ type: "done", done, seconds: (performance.now() - started) / 1000 });
}

onmessage = async ({ data }) => {
  try {
    if (data.type === "load") await load(data.modules);
    else if (data.type === "run") await run(data);
    else if (data.type === "written") {
      credit++;
      if (wake) {
        wake();
        wake = null;
      }
    }
  } catch (error) {
    if (cipher) cipher.stream_end();
    postMessage({ type: "failed", message: String(error && error.message ? error.message : error) });
  }
};
