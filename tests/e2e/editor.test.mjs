// The lesson editor in Chromium: saving with Ctrl+S and finding the change after a reload,
// creating a lesson, reordering activities, a conflict with a change made elsewhere, the A4
// preview, the PDF export and the deletion.
//
// With VELUMO_SCREENSHOTS set to a folder, the tests also leave screenshots of the pages there.

import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { browserAndVelumo, lessonText, openSession } from "./harness.mjs";

const screenshots = process.env.VELUMO_SCREENSHOTS || "";

async function shoot(page, name) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, name), fullPage: true });
}

const LESSONS = {
  dictee: { title: "Dictée du lundi", subject: "Français", couleur: "bleu" },
  "pizza-1": {
    title: "Partager une pizza", subject: "Mathématiques", sequence: "Fractions",
    lesson_number: "1", week_number: "8", planning_year: "2026", planning_day: "tuesday",
    planning_period: "2",
  },
  conflit: { title: "Conflit", subject: "Français" },
  "a-supprimer": { title: "À supprimer", subject: "Musique" },
};

function lessonFile(server, slug) {
  return readFileSync(path.join(server.dataDir, "lessons", slug + ".yaml"), "utf8");
}

async function saved(page) {
  await page.waitForFunction(() =>
    document.getElementById("save-state").dataset.state === "saved" &&
    !window.Velumo.isDirty());
}

describe("éditeur de leçon", () => {
  const velumo = browserAndVelumo({ lessons: LESSONS });

  test("Ctrl+S enregistre, la modification reste après rechargement", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    assert.equal((await page.goto(velumo.server.origin + "/lesson/dictee")).status(), 200);
    await page.fill("#launch-objective", "Écrire sans faute les mots de la semaine.");
    assert.equal(await page.evaluate(() => window.Velumo.isDirty()), true);
    await page.keyboard.press("Control+s");
    await saved(page);

    await page.reload();
    assert.equal(await page.inputValue("#launch-objective"),
      "Écrire sans faute les mots de la semaine.");
    const file = lessonFile(velumo.server, "dictee");
    // A field that the form does not show survives, and the untouched sequence is not
    // replaced by the display name (the title of a lesson without sequence).
    assert.match(file, /couleur: bleu/);
    assert.doesNotMatch(file, /sequence: Dictée/);
    assert.doesNotMatch(file, /planning_/);
    await context.close();
  });

  test("une nouvelle leçon reçoit son adresse et garde ses activités dans l’ordre", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin +
      "/new?sequence=Fractions&subject=Math%C3%A9matiques&number=3");
    // The planning values of lesson 1 stand in the empty fields.
    assert.equal(await page.getAttribute("#planning-week", "placeholder"),
      "10 · reçue de la leçon 1");
    assert.match(await page.textContent("#placement-text"),
      /^Placement : semaine scolaire 10, 2026–2027 · Vaud · Mardi · période 2\.$/);
    await shoot(page, "editeur-nouvelle.png");

    await page.fill("#general-title-field", "Comparer des fractions");
    for (const title of ["Premier", "Deuxième", "Troisième"]) {
      await page.click("#add-activity");
      await page.keyboard.type(title);  // the new activity's title has the focus
    }
    // Move the third one up, then remove the first.
    await page.click("#activities > li:nth-child(3) [data-action=up]");
    await page.click("#activities > li:nth-child(1) [data-action=remove]");
    await page.click("#confirm-button");
    const titles = await page.$$eval("#activities [data-key=title]", (fields) =>
      fields.map((field) => field.value));
    assert.deepEqual(titles, ["Troisième", "Deuxième"]);
    assert.equal(await page.textContent("#activities > li:nth-child(1) .record-title"), "Activité 1");

    await page.click("#save-button");
    await saved(page);
    assert.equal(new URL(page.url()).pathname, "/lesson/comparer-des-fractions");
    assert.equal(await page.isVisible("#delete-button"), true);
    const file = lessonFile(velumo.server, "comparer-des-fractions");
    assert.ok(file.indexOf("Troisième") < file.indexOf("Deuxième"));
    assert.doesNotMatch(file, /Premier/);
    assert.match(file, /lesson_number: ['"]3['"]/);
    // Saved once more under its slug, the lesson is replaced, not created again.
    await page.fill("#general-level", "6H");
    await page.keyboard.press("Control+s");
    await saved(page);
    assert.match(lessonFile(velumo.server, "comparer-des-fractions"), /level: '?6H'?\n/);
    await context.close();
  });

  test("un changement fait ailleurs est signalé, et la copie garde le travail", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/conflit");
    const elsewhere = JSON.parse(lessonText({ title: "Conflit", subject: "Français" }));
    elsewhere.launch.objective = "Le travail d’ailleurs";
    writeFileSync(path.join(velumo.server.dataDir, "lessons", "conflit.yaml"),
      JSON.stringify(elsewhere));
    await page.fill("#launch-objective", "Mon travail");
    await page.keyboard.press("Control+s");
    // The same field changed on both sides: the save waits for a choice.
    await page.waitForSelector("#merge:not([hidden])");
    assert.match(await page.textContent("#merge-text"), /modifié des deux côtés/);
    assert.equal(await page.evaluate(() => window.Velumo.isDirty()), true);
    await shoot(page, "editeur-conflit.png");

    await page.click("#merge-duplicate");
    await page.waitForURL(/\/lesson\/conflit-copie$/);
    assert.equal(await page.inputValue("#launch-objective"), "Mon travail");
    assert.equal(await page.inputValue("#general-title-field"), "Conflit — copie");
    // The version written elsewhere stays as it was.
    assert.match(lessonFile(velumo.server, "conflit"), /Le travail d’ailleurs/);
    await context.close();
  });

  test("les erreurs de validation s’affichent sous les champs concernés", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/pizza-1");
    await page.click("#add-activity");
    await page.route("**/api/lessons", (route) => route.fulfill({
      status: 400,
      contentType: "application/json",
      body: JSON.stringify({
        ok: false,
        error: "activities.0.procedure: doit être un texte\ngeneral.title: doit être un texte\n" +
          "document: champ non autorisé : x",
      }),
    }));
    await page.keyboard.press("Control+s");
    await page.waitForSelector("#validation:not([hidden])");
    assert.equal(await page.getAttribute("#activity-0-procedure", "aria-invalid"), "true");
    assert.equal(await page.getAttribute("#general-title-field", "aria-invalid"), "true");
    assert.equal(await page.evaluate(() => document.activeElement.id), "activity-0-procedure");
    const items = await page.$$eval("#validation-list li", (nodes) => nodes.map((n) => n.textContent));
    assert.deepEqual(items, [
      "Activité 1 · Déroulement : doit être un texte",
      "Titre de la leçon : doit être un texte",
      "document: champ non autorisé : x",
    ]);
    assert.equal(await page.evaluate(() => window.Velumo.isDirty()), true);
    await shoot(page, "editeur-validation.png");
    // Typing in the field clears its mark.
    await page.fill("#general-title-field", "Pizza");
    assert.equal(await page.getAttribute("#general-title-field", "aria-invalid"), null);
    await context.close();
  });

  test("l’aperçu A4 s’ouvre et se ferme avec Échap", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/pizza-1");
    await page.fill("#general-title-field", "Pizza <b>& co</b>");
    await page.click("#preview-button");
    await page.waitForSelector("#preview-dialog[open]");
    const frame = page.frameLocator("#preview-frame");
    assert.equal(await frame.locator("h1").textContent(), "Pizza <b>& co</b>");
    assert.match(await frame.locator(".header-line").textContent(),
      /^Mathématiques · Leçon 1 · Semaine scolaire 8$/);
    await shoot(page, "editeur-apercu.png");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#preview-dialog:not([open])", { state: "attached" });
    assert.equal(await page.evaluate(() => document.activeElement.id), "preview-button");
    await context.close();
  });

  test("l’export PDF est téléchargé dans le navigateur", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/pizza-1");
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.click("#export-button"),
    ]);
    assert.equal(download.suggestedFilename(), "partager-une-pizza.pdf");
    assert.ok(existsSync(path.join(velumo.server.dataDir, "exports", "partager-une-pizza.pdf")));
    await context.close();
  });

  test("supprimer demande confirmation puis ramène à l’accueil", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/lesson/a-supprimer");
    await page.click("#delete-button");
    await page.click("#confirm-cancel");
    assert.ok(existsSync(path.join(velumo.server.dataDir, "lessons", "a-supprimer.yaml")));
    await page.click("#delete-button");
    await Promise.all([page.waitForURL(velumo.server.origin + "/"), page.click("#confirm-button")]);
    assert.equal(existsSync(path.join(velumo.server.dataDir, "lessons", "a-supprimer.yaml")),
      false);
    await context.close();
  });
});
