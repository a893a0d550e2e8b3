// A draft taken back after a crash, in Chromium: Ctrl+S saves it as "Enregistrer" does, and
// no draft outlives the save that made it useless, whichever of the draft's write and the save
// reaches the program first.

import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, openSession, startVelumo } from "./harness.mjs";

async function until(condition, limit, what) {
  const start = Date.now();
  while (!(await condition())) {
    assert.ok(Date.now() - start < limit, what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function saved(page) {
  await page.waitForFunction(
    () =>
      document.getElementById("save-state").dataset.state === "saved" &&
      !window.Velumo.isDirty(),
    null,
    { timeout: 8000 },
  );
}

describe("brouillon repris puis enregistré", () => {
  let browser;
  let server;
  before(async () => {
    browser = await launchBrowser();
    server = await startVelumo({
      lessons: {
        dictee: { title: "Dictée du lundi", subject: "Français" },
        ode: { title: "Ode", subject: "Français" },
      },
    });
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  function draftFile(slug) {
    const home = path.join(server.home, ".local", "share", "velumo", "brouillons");
    if (!existsSync(home)) return null;
    for (const folder of readdirSync(home)) {
      const file = path.join(home, folder, slug + ".json");
      if (existsSync(file)) return file;
    }
    return null;
  }

  function lessonFile(slug) {
    return readFileSync(path.join(server.dataDir, "lessons", slug + ".yaml"), "utf8");
  }

  // Types `title`, waits for its draft, kills the program, starts it again and opens the
  // lesson, whose page offers the draft. `prepare(page)` runs before "Reprendre le brouillon"
  // is clicked; the resumed page is returned once it shows the draft's title, as soon as its
  // text is there (its scripts may still be loading).
  async function resumeAfterCrash(slug, title, prepare = async () => {}) {
    let { context, page } = await openSession(browser, server);
    await page.goto(server.origin + "/lesson/" + slug);
    await page.fill("#general-title-field", title);
    await until(() => draftFile(slug) !== null, 4000, "aucun brouillon après la frappe");
    await context.close();
    await server.kill();
    server = await startVelumo({ again: server.base });
    ({ context, page } = await openSession(browser, server));
    await page.goto(server.origin + "/lesson/" + slug);
    await page.waitForSelector("#draft-offer:not([hidden])");
    await prepare(page);
    await Promise.all([
      page.waitForURL("**/lesson/" + slug + "?brouillon=1", { waitUntil: "commit" }),
      page.click("#draft-take"),
    ]);
    await page.waitForSelector("#general-title-field");
    assert.equal(await page.inputValue("#general-title-field"), title);
    return { context, page };
  }

  // A request of `page` to `url` held until `release()`; `seen` resolves once it was made.
  async function hold(page, url, method = "GET") {
    let release;
    const released = new Promise((resolve) => {
      release = resolve;
    });
    let seen;
    const made = new Promise((resolve) => {
      seen = resolve;
    });
    await page.route(url, async (route) => {
      if (route.request().method() !== method) return route.fallback();
      seen();
      await released;
      await route.continue();
    });
    return { seen: made, release };
  }

  test("Ctrl+S pressé avant que le script de la page reprise ait démarré enregistre", async () => {
    // A slow machine: the page shows the draft while its script is still on its way.
    let script;
    const { context, page } = await resumeAfterCrash("dictee", "Dictée du mardi", async (p) => {
      script = await hold(p, "**/static/editor.js");
    });
    await script.seen;
    const saving = page.waitForResponse((reply) =>
      reply.url().endsWith("/api/lessons") && reply.request().method() === "POST");
    await page.keyboard.press("Control+s");
    script.release();
    await saving;
    await saved(page);
    assert.match(lessonFile("dictee"), /title: Dictée du mardi/);
    await until(() => draftFile("dictee") === null, 4000, "le brouillon reste après l’enregistrement");
    await context.close();
  });

  test("le brouillon écrit après l’enregistrement ne reste pas", async () => {
    let write;
    const { context, page } = await resumeAfterCrash("ode", "Ode à la pluie", async (p) => {
      write = await hold(p, "**/api/drafts", "POST");
    });
    // The page's draft, a second after it resumed, waits on its way; the save overtakes it.
    await write.seen;
    await page.keyboard.press("Control+s");
    await saved(page);
    assert.match(lessonFile("ode"), /title: Ode à la pluie/);
    // The page goes before it can send its own removal.
    await page.route("**/api/drafts/discard", (route) => route.abort());
    const written = page.waitForResponse((reply) =>
      reply.url().endsWith("/api/drafts") && reply.request().method() === "POST");
    write.release();
    await written;
    assert.equal(draftFile("ode"), null);
    await context.close();
  });
});
