// A conflict copy left by a sync client, as a teacher meets it: the home notice and badge, the
// list, the field-by-field comparison used with the keyboard, and the merged lesson saved with
// both sides' changes while the copy goes to the archives.

import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { browserAndVelumo, lessonText, openSession } from "./harness.mjs";

const COPY = "chant.sync-conflict-20261217-101500-ABCDEF1.yaml";

function chant(title, objective, closing) {
  const lesson = JSON.parse(lessonText({ title, subject: "Musique" }));
  lesson.launch.objective = objective;
  lesson.summary.closing = closing;
  return JSON.stringify(lesson, null, 2) + "\n";
}

// Both computers archived the same base as they saved their own change over it.
const BASE = chant("Chant", "Chanter juste", "Au revoir");
const FILES = {
  "lessons/chant.yaml": chant("Chant d’hiver", "Chanter à deux voix", "Au revoir"),
  ["lessons/" + COPY]: chant("Chant de Noël", "Chanter juste", "Un canon pour finir"),
  "archives/modification-20261217-090000-000000/chant.yaml": BASE,
  "archives/modification-20261217-091500-000000/chant.yaml": BASE,
};

describe("conflits de synchronisation", () => {
  const shared = browserAndVelumo({ files: FILES });

  test("de l’accueil à la fiche fusionnée, au clavier", async () => {
    const { browser, server } = shared;
    const { context, page } = await openSession(browser, server);
    // The editor of the lesson says so at the top, with a link to the comparison.
    await page.goto(server.origin + "/lesson/chant");
    assert.equal(await page.getAttribute("#editor-conflict a", "href"),
                 "/conflits/" + encodeURIComponent(COPY).replaceAll("(", "%28").replaceAll(")", "%29"));
    await page.goto(server.origin + "/");
    assert.equal((await page.textContent("#conflict-notice")).trim(),
                 "1 conflit de synchronisation à résoudre");
    assert.equal(await page.locator(".badge-conflict").count(), 1);
    assert.equal(await page.getByText("Fichier illisible").count(), 0);

    await Promise.all([page.waitForURL(server.origin + "/conflits"), page.click("#conflict-notice a")]);
    assert.match(await page.textContent("main"), /Copie de Syncthing/);
    await Promise.all([page.waitForURL(/\/conflits\/.+/), page.click("text=Comparer")]);
    await page.waitForSelector("#conflict[aria-busy=false]");
    assert.equal(await page.textContent("h1"), "Deux versions de « Chant d’hiver »");

    // The title changed on both sides asks; the objective and the closing merged by themselves.
    const title = page.getByRole("group", { name: "Titre" });
    assert.equal(await title.getByRole("radio", { checked: true }).count(), 0);
    assert.ok(await page.getByRole("group", { name: "Mise en route · Objectif" })
      .getByRole("radio", { name: /Version de ce dossier/, checked: true }).isVisible());
    assert.ok(await page.getByRole("group", { name: "Synthèse · Clôture / suite" })
      .getByRole("radio", { name: /Version en conflit \(Syncthing/, checked: true }).isVisible());
    assert.equal(await title.locator("mark").first().textContent(), "d’hiver");

    // Saving with a choice missing says so and leads to it.
    await page.click("#save-merge");
    await page.waitForSelector("#conflict-message:not([hidden])");
    assert.match(await page.textContent("#conflict-message"), /champ encore en conflit/);
    const focused = await page.evaluate(() => document.activeElement.closest("fieldset").dataset.path);
    assert.equal(focused, "general.title");
    // The keyboard alone: the arrow picks the copy's title, then Tab reaches the buttons.
    await page.keyboard.press("ArrowDown");
    assert.ok(await title.getByRole("radio", { name: /Version en conflit/, checked: true }).isVisible());
    await page.focus("#save-merge");
    await Promise.all([page.waitForURL(server.origin + "/"), page.keyboard.press("Enter")]);
    await page.waitForSelector("#home-message:not([hidden])");
    assert.match(await page.textContent("#home-message"), /Version fusionnée de « chant\.yaml »/);
    assert.equal(await page.locator("#conflict-notice").count(), 0);

    await page.goto(server.origin + "/lesson/chant");
    const saved = JSON.parse(await page.evaluate(() => document.getElementById("editor-data").textContent));
    assert.equal(saved.lesson.general.title, "Chant de Noël");
    assert.equal(saved.lesson.launch.objective, "Chanter à deux voix");
    assert.equal(saved.lesson.summary.closing, "Un canon pour finir");
    assert.equal(await page.locator("#editor-conflict").count(), 0);

    // The copy is in the archives, byte for byte, as a version of its own kind.
    const lessons = readdirSync(path.join(server.dataDir, "lessons"));
    assert.deepEqual(lessons, ["chant.yaml"]);
    const acts = readdirSync(path.join(server.dataDir, "archives")).filter((n) => n.startsWith("conflit-"));
    assert.equal(acts.length, 1);
    assert.equal(readFileSync(path.join(server.dataDir, "archives", acts[0], "chant.yaml"), "utf8"),
                 FILES["lessons/" + COPY]);
    await context.close();
  });
});
