// The page's reader: reads the slices of the file that the page asks for,
// in order, and hands each straight to the cipher worker the page names,
// with the ciphertext block before it where a decryption asks for it. A
// thread of its own, since a read waits on the disk and a thread busy in
// the cipher or in saving would hold it up.
"use strict";

let file = null;
let ciphers = [];
let lastBlock = null;  // the last 8 bytes of the slice read before
const reader = new FileReaderSync();

onmessage = ({ data, ports }) => {
  if (data.type === "ports") {
    ciphers = ports;
  } else if (data.type === "file") {
    file = data.file;
    lastBlock = null;
  } else if (data.type === "read") {
    try {
      const bytes = reader.readAsArrayBuffer(file.slice(data.from, data.to));
      if (bytes.byteLength !== data.to - data.from) throw new Error("The file became shorter while it was read.");
      const before = data.resume ? lastBlock : null;
      lastBlock = bytes.slice(bytes.byteLength - 8);
      ciphers[data.worker].postMessage({ type: "slice", bytes, index: data.index, before }, [bytes]);
    } catch (error) {
      postMessage({ type: "failed", message: String(error && error.message ? error.message : error) });
    }
  }
};
