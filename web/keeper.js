// The page's keeper of a download: holds the parts of one output as blobs,
// as the cipher workers hand them over, reads each back (a browser that
// cannot hold a part says so only when it is read), and at the end makes
// the one blob the download is made of. A worker of its own, so that
// ending it lets go of everything the download held at once: blobs held
// by the page's own thread go only when its garbage is collected, which
// may be long after the next run needs the room.
"use strict";

let parts = [];
let have = 0;
let finishing = null;  // the page's word that every part is made, once it comes
let broken = false;

function readsBack(blob) {
  return blob.size === 0 ? Promise.resolve() : blob.slice(blob.size - 1).arrayBuffer().then(() => undefined);
}

function failed() {
  if (broken) return;
  broken = true;
  parts = [];
  postMessage({ type: "failed" });
}

// The parts come from the cipher workers and the word to finish from the
// page, on other channels: the last parts may come after it.
function keep({ index, blob }) {
  parts[index] = blob;
  have++;
  readsBack(blob).catch(failed);
  if (finishing && have === finishing.count) finish(finishing);
}

// Every part read back again, now that all are in: one that the browser
// dropped on the way would break the whole download. The address is
// made here where the page may use it (on http and https); the blob goes
// to the page, which then holds it, where it may not (a file:// page).
async function finish({ count, address }) {
  finishing = null;
  try {
    await Promise.all(parts.slice(0, count).map(readsBack));
  } catch {
    return failed();
  }
  if (broken) return;
  const whole = new Blob(parts.slice(0, count), { type: "application/octet-stream" });
  parts = [];
  if (address) {
    postMessage({ type: "whole", url: URL.createObjectURL(whole) });
  } else {
    postMessage({ type: "whole", blob: whole });
  }
}

onmessage = ({ data, ports }) => {
  if (data.type === "ports") {
    for (const port of ports) port.onmessage = onmessage;
  } else if (data.type === "part") {
    if (!broken) keep(data);
  } else if (data.type === "finish") {
    if (have === data.count) finish(data);
    else finishing = data;
  }
};
