// Which endings Chromium questions when the page saves a decryption
// through the real folder dialog (a probe for web/README.md, not a test;
// xdotool works the dialog): each ending's run is "done", or waits at
// "finishing" for Chromium's question.
//   QUELM_WEB_PAGE=build/web/quelm-web-VERSION xvfb-run -a node web/test/names_probe.mjs ENDING...
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import * as s from "./support.js";

const work = s.scratch("names");
const browser = await s.launchWindowed();
const server = await s.serve();
const input = join(work, "photo.sealed");
writeFileSync(input, Buffer.alloc(70000, 0x41));
for (const ending of process.argv.slice(2)) {
  const into = join(work, `into${ending}`);
  mkdirSync(into, { recursive: true });
  const page = await browser.newPage();
  await page.goto(`${server.url}index.html`);
  await page.waitForFunction(() => document.body.dataset.simd !== undefined);
  await (await page.$("#file")).uploadFile(input);
  await page.click("#decrypt");
  await page.click("#name", { clickCount: 3 });
  await page.keyboard.press("Backspace");
  await page.type("#name", `photo${ending}`);
  await page.type("#phrase", "correct horse battery");
  await page.click("#start");
  await s.pickFolder(into);
  // Done within 15 s, or held at "finishing" by Chromium's question.
  let state = "";
  for (let i = 0; i < 60 && state !== "done" && state !== "failed"; i++) {
    await new Promise((wait) => setTimeout(wait, 250));
    state = await page.$eval("#result", (r) => r.dataset.state);
    if (state === "held") await page.click("#keep");
  }
  console.log(`${ending}\t${state}\t${readdirSync(into).join(", ")}`);
  await page.close().catch(() => {});
}
await browser.close();
server.close();
rmSync(work, { recursive: true, force: true });
