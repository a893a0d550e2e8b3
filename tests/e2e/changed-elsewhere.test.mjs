// The editor while its lesson file changes on disk (the other computer through the sync client,
// another window): the notice within 5 s while typing, a save that merges at once when the two
// sides changed different fields, a field changed on both sides chosen with the keyboard, and a
// file gone meanwhile.
//
// With VELUMO_SCREENSHOTS set to a folder, the tests also leave screenshots of the pages there.

import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { browserAndVelumo, lessonText, openSession } from "./harness.mjs";

const screenshots = process.env.VELUMO_SCREENSHOTS || "";

async function shoot(page, name) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, name), fullPage: true });
}

const CHANT = { title: "Chant de Noël", subject: "Musique", level: "5H" };
const LESSONS = {
  "chant-a": CHANT,
  "chant-b": CHANT,
  "chant-c": CHANT,
  "chant-d": CHANT,
};

function lessonPath(server, slug) {
  return path.join(server.dataDir, "lessons", slug + ".yaml");
}

// Writes the lesson as the other computer would, with `general` and `launch` changes.
function changeElsewhere(server, slug, general, launch = {}) {
  const lesson = JSON.parse(lessonText({ ...CHANT, ...general }));
  Object.assign(lesson.launch, launch);
  writeFileSync(lessonPath(server, slug), JSON.stringify(lesson, null, 2) + "\n");
}

function archivedFiles(server) {
  const archives = path.join(server.dataDir, "archives");
  if (!existsSync(archives)) return [];
  return readdirSync(archives).sort().flatMap((folder) =>
    readdirSync(path.join(archives, folder)).map((file) => path.join(archives, folder, file)));
}

describe("fiche modifiée ailleurs pendant l’édition", () => {
  const velumo = browserAndVelumo({ lessons: LESSONS });

  test("l’avis paraît en moins de 5 s sans rien perdre de la frappe", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/chant-a");
    await page.click("#launch-objective");
    await page.keyboard.type("Chanter ");
    changeElsewhere(velumo.server, "chant-a", { level: "7H" });
    const changed = Date.now();
    // Typing goes on while the page asks the server.
    const typing = (async () => {
      for (const word of ["à ", "deux ", "voix."]) {
        await page.keyboard.type(word, { delay: 20 });
        await page.waitForTimeout(300);
      }
    })();
    await page.waitForSelector("#elsewhere:not([hidden])", { timeout: 5000 });
    const seconds = (Date.now() - changed) / 1000;
    await typing;
    assert.ok(seconds < 5, `avis après ${seconds} s`);
    assert.equal(await page.textContent("#elsewhere-text"),
      "Cette fiche vient d’être modifiée ailleurs.");
    assert.equal(await page.isVisible("#elsewhere-diff"), true);
    assert.equal(await page.inputValue("#launch-objective"), "Chanter à deux voix.");
    assert.equal(await page.evaluate(() => document.activeElement.id), "launch-objective");
    assert.equal(await page.evaluate(() => window.Velumo.isDirty()), true);
    await shoot(page, "editeur-modifiee-ailleurs.png");
    console.log(`avis de modification après ${seconds.toFixed(1)} s`);
    await context.close();
  });

  test("enregistrer fusionne aussitôt deux changements de champs différents", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/chant-b");
    await page.fill("#launch-objective", "Chanter à deux voix.");
    const before = readFileSync(lessonPath(velumo.server, "chant-b"), "utf8");
    changeElsewhere(velumo.server, "chant-b", { level: "7H" });
    const elsewhere = readFileSync(lessonPath(velumo.server, "chant-b"), "utf8");
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() =>
      document.getElementById("editor-message")?.textContent ===
        "Fusionnée avec la version modifiée ailleurs.");
    // The page shows the lesson as merged, and holds nothing unsaved.
    assert.equal(await page.inputValue("#launch-objective"), "Chanter à deux voix.");
    assert.equal(await page.inputValue("#general-level"), "7H");
    assert.equal(await page.evaluate(() => window.Velumo.isDirty()), false);
    assert.equal(await page.isVisible("#elsewhere"), false);
    const file = readFileSync(lessonPath(velumo.server, "chant-b"), "utf8");
    assert.match(file, /objective: Chanter à deux voix\./);
    assert.match(file, /level: '7H'/);
    // The version written elsewhere went to the archives when the merge replaced it; the one
    // the page loaded was never on disk since.
    const archived = archivedFiles(velumo.server).map((name) => readFileSync(name, "utf8"));
    assert.ok(archived.includes(elsewhere));
    assert.ok(!archived.includes(before));
    await shoot(page, "editeur-fusionnee.png");
    await context.close();
  });

  test("un champ modifié des deux côtés se choisit au clavier", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/chant-c");
    await page.fill("#launch-objective", "Ma version de l’objectif");
    await page.fill("#general-title-field", "Chant de Noël à deux voix");
    changeElsewhere(velumo.server, "chant-c", { level: "7H" },
      { objective: "L’objectif écrit ailleurs" });
    await page.waitForSelector("#elsewhere:not([hidden])", { timeout: 5000 });
    await page.click("#elsewhere-diff");
    await page.waitForSelector("#merge:not([hidden])");
    assert.equal(await page.evaluate(() => document.activeElement.id), "merge-title");
    assert.match(await page.textContent("#merge-text"), /^Un champ a été modifié des deux côtés/);
    // One choice, named by its field; the other changes are listed as merged.
    const panel = page.locator("#merge");
    const group = panel.getByRole("group", { name: "Objectif" });
    assert.equal(await group.count(), 1);
    assert.equal(await panel.getByRole("group").count(), 1);
    assert.equal(await group.getByRole("radio", { name: /Votre version/ }).isChecked(), true);
    const merged = await page.$$eval(".merge-auto li", (items) => items.map((i) => i.textContent));
    assert.deepEqual(merged, [
      "Titre de la leçon — votre version : Chant de Noël à deux voix",
      "Niveau — version modifiée ailleurs : 7H",
    ]);
    // The sheet cannot take typing while the choice is open.
    assert.equal(await page.evaluate(() => document.querySelector(".editor-layout").inert), true);
    await shoot(page, "editeur-fusion-choix.png");

    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.value), "ours");
    await page.keyboard.press("ArrowDown");
    assert.equal(await group.getByRole("radio", { name: /Version modifiée ailleurs/ }).isChecked(),
      true);
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "merge-save");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      document.getElementById("editor-message")?.textContent ===
        "Fusionnée avec la version modifiée ailleurs.");
    assert.equal(await page.inputValue("#launch-objective"), "L’objectif écrit ailleurs");
    assert.equal(await page.inputValue("#general-title-field"), "Chant de Noël à deux voix");
    assert.equal(await page.inputValue("#general-level"), "7H");
    const file = readFileSync(lessonPath(velumo.server, "chant-c"), "utf8");
    assert.match(file, /objective: L’objectif écrit ailleurs/);
    assert.match(file, /title: Chant de Noël à deux voix/);
    await context.close();
  });

  test("une fiche disparue : l’enregistrement propose de la dupliquer, rien n’est perdu", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/chant-d");
    await page.fill("#launch-objective", "Mon travail");
    rmSync(lessonPath(velumo.server, "chant-d"));
    await page.waitForSelector("#elsewhere:not([hidden])", { timeout: 5000 });
    assert.match(await page.textContent("#elsewhere-text"), /n’existe plus sur le disque/);
    assert.equal(await page.isVisible("#elsewhere-diff"), false);
    await page.keyboard.press("Control+s");
    await page.waitForSelector("#conflict:not([hidden])");
    assert.match(await page.textContent("#conflict-text"), /n’existe plus/);
    assert.equal(await page.isVisible("#conflict-reload"), false);
    assert.equal(await page.evaluate(() => window.Velumo.isDirty()), true);
    await page.click("#conflict-duplicate");
    await page.waitForURL(/\/lesson\/chant-de-no%C3%ABl-copie$/);
    assert.equal(await page.inputValue("#launch-objective"), "Mon travail");
    await context.close();
  });
});
