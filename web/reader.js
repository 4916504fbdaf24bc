// The page's reader: reads the slices of the file that the page asks for,
// in order, and hands each straight to the cipher's worker. A thread of
// its own, since a read waits on the disk and a thread busy in the cipher
// or in saving would hold it up.
"use strict";

let file = null;
let cipherPort = null;
const reader = new FileReaderSync();

onmessage = ({ data, ports }) => {
  if (data.type === "port") {
    cipherPort = ports[0];
  } else if (data.type === "file") {
    file = data.file;
  } else if (data.type === "read") {
    try {
      const bytes = reader.readAsArrayBuffer(file.slice(data.from, data.to));
      if (bytes.byteLength !== data.to - data.from) throw new Error("The file became shorter while it was read.");
      cipherPort.postMessage({ type: "slice", bytes }, [bytes]);
    } catch (error) {
      postMessage({ type: "failed", message: String(error && error.message ? error.message : error) });
    }
  }
};
