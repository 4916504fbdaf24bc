// The page's reader: reads the slices of the file that the page asks for
// and hands each straight to the cipher worker the page names, in order,
// with the ciphertext block before it where a decryption asks for it. A
// thread of its own, since a thread busy in the cipher or in saving would
// hold its reads up; several reads at once, since one at a time a browser
// reads a file at a fraction of the speed (measured: about 290 MB/s one
// 4 MiB slice at a time, 550 and more with several under way).
"use strict";

let file = null;
let ciphers = [];
let lastBlock = null;  // the last 8 bytes of the slice handed on before
let delivered = Promise.resolve();
let run = 0;  // the page's number for the file's run, on every message
let shrank = "";  // the program's reason for a file that became shorter, from the page

function failed(error) {
  postMessage({ type: "failed", run, message: String(error && error.message ? error.message : error) });
}

onmessage = ({ data, ports }) => {
  if (data.type === "ports") {
    ciphers = ports;
  } else if (data.type === "file") {
    file = data.file;
    run = data.run;
    shrank = data.shrank;
    lastBlock = null;
    delivered = Promise.resolve();
  } else if (data.type === "read") {
    if (data.run !== run) return;
    const reading = file.slice(data.from, data.to).arrayBuffer();
    delivered = delivered.then(() => reading).then((bytes) => {
      if (bytes.byteLength !== data.to - data.from) throw new Error(shrank);
      const before = data.resume ? lastBlock : null;
      lastBlock = bytes.slice(bytes.byteLength - 8);
      ciphers[data.worker].postMessage({ type: "slice", run: data.run, bytes, index: data.index, before }, [bytes]);
    }).catch(failed);
  }
};
