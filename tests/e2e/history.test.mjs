// History in Chromium: restoring an archived version (the version it replaces goes to the
// archives), restoring a deleted sequence, a deleted lesson whose name was taken meanwhile, and
// a draft that survives SIGKILL of the program.
//
// With VELUMO_SCREENSHOTS set to a folder, the tests also leave screenshots of the dialog, the
// page of deleted lessons and the draft offer there.

import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { browserAndVelumo, launchBrowser, lessonText, openSession, startVelumo } from "./harness.mjs";

const screenshots = process.env.VELUMO_SCREENSHOTS || "";

async function shoot(page, name) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, name) });
}

const FRENCH_DATE =
  /^(lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche) (1er|\d{1,2}) [a-zéû]+ \d{4} à \d{1,2} h \d{2}$/;

function read(server, name) {
  return readFileSync(path.join(server.dataDir, name), "utf8");
}

// "{folder}/{file}" for every file of the archives, sorted.
function archived(server) {
  const archives = path.join(server.dataDir, "archives");
  if (!existsSync(archives)) return [];
  return readdirSync(archives).sort().flatMap((folder) =>
    readdirSync(path.join(archives, folder)).sort().map((file) => folder + "/" + file));
}

async function saved(page) {
  await page.waitForFunction(() =>
    document.getElementById("save-state").dataset.state === "saved" && !window.Velumo.isDirty());
}

// Waits until `condition()` holds, at most `limit` ms.
async function until(condition, limit, what) {
  const start = Date.now();
  while (!condition()) {
    assert.ok(Date.now() - start < limit, what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function post(page, url, body) {
  const reply = await page.request.post(url, { data: body });
  assert.equal(reply.status(), 200, await reply.text());
  return reply.json();
}

describe("historique", () => {
  const velumo = browserAndVelumo({
    lessons: {
      dictee: { title: "Dictée du lundi", subject: "Français" },
      "fractions-1": { title: "Partager", subject: "Mathématiques", sequence: "Fractions",
                       lesson_number: "1" },
      "fractions-2": { title: "Comparer", subject: "Mathématiques", sequence: "Fractions",
                       lesson_number: "2" },
      chant: { title: "Chant", subject: "Musique" },
    },
  });

  test("restaurer une version : la version remplacée part aux archives", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/dictee");
    await page.fill("#general-title-field", "Dictée revue");
    await page.keyboard.press("Control+s");
    await saved(page);

    await page.click("#versions-button");
    await page.waitForSelector("#versions-dialog[open]");
    const entries = page.locator("#versions-list > li");
    assert.equal(await entries.count(), 1);
    assert.match(await entries.locator(".version-date").innerText(), FRENCH_DATE);
    assert.equal(await entries.locator(".version-kind").innerText(), "avant une modification");
    assert.equal(await entries.locator(".version-title").innerText(), "« Dictée du lundi »");
    await shoot(page, "versions.png");

    // Escape closes the dialog and gives the focus back to its button.
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.activeElement.id === "versions-button");
    assert.equal(await page.locator("#versions-dialog[open]").count(), 0);

    // The version in the A4 preview, read-only.
    await page.click("#versions-button");
    await page.getByRole("button", { name: "Aperçu", exact: true }).click();
    await page.waitForSelector("#preview-dialog[open]");
    assert.equal(await page.frameLocator("#preview-frame").locator("h1").innerText(),
                 "Dictée du lundi");
    assert.match(await page.locator("#preview-title").innerText(), /lecture seule/);
    await page.click("#preview-close");

    await page.getByRole("button", { name: "Restaurer cette version" }).click();
    await page.waitForSelector("#confirm-dialog[open]");
    await Promise.all([page.waitForURL("**/lesson/dictee"), page.click("#confirm-button")]);
    await page.waitForSelector("#editor-message:not([hidden])");
    assert.equal(await page.inputValue("#general-title-field"), "Dictée du lundi");
    assert.match(read(velumo.server, "lessons/dictee.yaml"), /title: Dictée du lundi/);
    // The archives now hold both: the first version, and the one it replaced.
    const files = archived(velumo.server);
    assert.equal(files.length, 2);
    assert.match(read(velumo.server, "archives/" + files[1]), /title: Dictée revue/);
    await context.close();
  });

  test("restaurer une séquence supprimée, puis une leçon dont le nom a été pris", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/");
    assert.equal(await page.locator("#trash-link").count(), 0);
    await post(page, velumo.server.origin + "/api/sequences/delete", { sequence: "Fractions" });
    await post(page, velumo.server.origin + "/api/lessons/chant/delete", {});

    await page.goto(velumo.server.origin + "/");
    assert.equal(await page.locator("#trash-link").innerText(), "Leçons supprimées (3)");
    await page.click("#trash-link");
    await page.waitForURL("**/corbeille");
    assert.equal(await page.locator("h1").innerText(), "Leçons supprimées");
    const acts = page.locator("[data-act]");
    assert.equal(await acts.count(), 2);
    assert.equal(await acts.nth(0).locator(".trash-name").innerText(), "Chant");
    assert.equal(await acts.nth(1).locator(".trash-name").innerText(), "Fractions");
    assert.equal(await acts.nth(1).locator(".trash-lessons li").count(), 2);
    await shoot(page, "corbeille.png");

    // The name "chant" is taken while the page is open.
    writeFileSync(path.join(velumo.server.dataDir, "lessons", "chant.yaml"),
                  lessonText({ title: "Autre chant", subject: "Musique" }));

    await acts.nth(1).getByRole("button", { name: "Restaurer" }).click();
    const sequence = acts.nth(1).locator(".trash-result");
    await sequence.waitFor();
    assert.match(await sequence.innerText(), /2 leçons restaurées : fractions-1\.yaml, fractions-2\.yaml/);
    assert.match(read(velumo.server, "lessons/fractions-2.yaml"), /"title": "Comparer"/);

    await acts.nth(0).getByRole("button", { name: "Restaurer" }).click();
    const lone = acts.nth(0).locator(".trash-result");
    await lone.waitFor();
    assert.match(await lone.innerText(), /« chant » était déjà pris .* « chant-2 »/);
    assert.match(read(velumo.server, "lessons/chant.yaml"), /Autre chant/);
    assert.match(read(velumo.server, "lessons/chant-2.yaml"), /"title": "Chant"/);
    await shoot(page, "corbeille-restauree.png");

    await page.goto(velumo.server.origin + "/");
    assert.equal(await page.locator("#trash-link").count(), 0);
    assert.equal(archived(velumo.server).length, 2 + 3);  // the earlier test's two, untouched
    await context.close();
  });
});

describe("brouillons", () => {
  let browser;
  let server;
  before(async () => {
    browser = await launchBrowser();
    server = await startVelumo({
      lessons: { dictee: { title: "Dictée du lundi", subject: "Français" },
                 ode: { title: "Ode", subject: "Français" } },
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

  test("taper, SIGKILL, redémarrer : le brouillon revient", async () => {
    let { context, page } = await openSession(browser, server);
    await page.goto(server.origin + "/lesson/dictee");
    await page.fill("#launch-objective", "Écrire les mots de la semaine sans faute.");
    // The page writes its draft one second after the typing; the margin is for a busy machine.
    await until(() => draftFile("dictee") !== null, 4000, "aucun brouillon après la frappe");
    assert.ok(!existsSync(path.join(server.dataDir, "brouillons")));
    await context.close();

    await server.kill();
    server = await startVelumo({ again: server.base });
    ({ context, page } = await openSession(browser, server));
    await page.goto(server.origin + "/lesson/dictee");
    await page.waitForSelector("#draft-offer:not([hidden])");
    assert.match(await page.locator("#draft-text").innerText(),
                 /^Un brouillon non enregistré du .+ existe\.$/);
    assert.equal(await page.evaluate(() => document.activeElement.id), "draft-take");
    await shoot(page, "brouillon.png");

    await Promise.all([page.waitForURL("**/lesson/dictee"), page.click("#draft-take")]);
    await page.waitForFunction(() => window.Velumo && window.Velumo.isDirty() &&
      document.getElementById("save-state").dataset.state === "dirty");
    assert.equal(await page.inputValue("#launch-objective"), "Écrire les mots de la semaine sans faute.");
    await page.keyboard.press("Control+s");
    await saved(page);
    assert.match(read(server, "lessons/dictee.yaml"), /objective: Écrire les mots/);
    await until(() => draftFile("dictee") === null, 4000, "le brouillon reste après l’enregistrement");
    await context.close();
  });

  test("une fiche modifiée depuis le brouillon : le brouillon revient comme copie", async () => {
    const { context, page } = await openSession(browser, server);
    await page.goto(server.origin + "/lesson/ode");
    await page.fill("#launch-objective", "Réciter la première strophe.");
    await until(() => draftFile("ode") !== null, 4000, "aucun brouillon après la frappe");
    // Another machine changes the lesson meanwhile.
    const other = lessonText({ title: "Ode", subject: "Français", level: "7H" });
    writeFileSync(path.join(server.dataDir, "lessons", "ode.yaml"), other);
    await page.evaluate(() => window.Velumo.setDirty(false));
    await page.goto(server.origin + "/lesson/ode");
    await page.waitForSelector("#draft-offer:not([hidden])");
    assert.match(await page.locator("#draft-text").innerText(), /modifiée depuis/);
    await Promise.all([page.waitForURL("**/lesson/ode-copie"), page.click("#draft-take")]);
    assert.equal(await page.inputValue("#launch-objective"), "Réciter la première strophe.");
    assert.equal(read(server, "lessons/ode.yaml"), other);
    assert.equal(draftFile("ode"), null);

    // "Abandonner les modifications" removes the draft too.
    await page.fill("#launch-objective", "Autre chose.");
    await until(() => draftFile("ode-copie") !== null, 4000, "aucun brouillon après la frappe");
    await page.click("#discard-button");
    await page.waitForSelector("#confirm-dialog[open]");
    await page.click("#confirm-button");
    await page.waitForFunction(() => window.Velumo && !window.Velumo.isDirty() &&
      document.getElementById("launch-objective").value === "Réciter la première strophe.");
    assert.equal(draftFile("ode-copie"), null);
    await context.close();
  });
});
