// A teacher's first afternoon with Velumo, from the first start on a new machine: choosing the
// data folder, writing a sequence of three lessons from the home page, placing lesson 1 and
// seeing the others follow in the semainier, exporting both kinds of PDF, a conflict between two
// tabs kept by duplicating, and deletions that land in the archives.
//
// Every week is named explicitly (school year 2026–2027), so the run never depends on today.

import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, openSession, startVelumo } from "./harness.mjs";

// Files under `folder` and its sub-folders, as paths relative to it.
function filesUnder(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(folder, path.join(entry.parentPath ?? entry.path, entry.name)))
    .sort();
}

async function saved(page) {
  await page.waitForFunction(() =>
    document.getElementById("save-state").dataset.state === "saved" &&
    !window.Velumo.isDirty());
}

async function saveWithShortcut(page) {
  await page.keyboard.press("Control+s");
  await saved(page);
}

// The titles of the cards in one cell of the shown week.
function cell(page, day, period) {
  return page.locator(`td.slot[data-day="${day}"][data-period="${period}"] .card-title`)
    .allTextContents();
}

describe("premier après-midi avec Velumo", () => {
  let browser;
  let server;
  let page;
  let context;

  before(async () => {
    browser = await launchBrowser();
    server = await startVelumo({ firstStart: true });
    ({ context, page } = await openSession(browser, server));
  });

  after(async () => {
    await context?.close();
    await browser?.close();
    await server?.stop();
  });

  test("le premier démarrage mène au choix du dossier, puis à l’accueil vide", async () => {
    assert.equal(new URL(page.url()).pathname, "/setup");
    // Every other page waits until a folder is chosen.
    await page.goto(server.origin + "/semainier");
    assert.equal(new URL(page.url()).pathname, "/setup");

    await page.fill("#folder-path", server.dataDir);
    await Promise.all([page.waitForURL(server.origin + "/"), page.press("#folder-path", "Enter")]);
    assert.match(await page.textContent("#empty-title"), /Aucune leçon/);
    assert.equal(await page.textContent("#data-folder-path"), server.dataDir);
    assert.ok(existsSync(path.join(server.dataDir, "lessons")));
    const settings = JSON.parse(readFileSync(path.join(server.settingsDir, "settings.json"), "utf8"));
    assert.equal(settings.data_directory, server.dataDir);
  });

  test("une séquence de trois leçons se crée depuis l’accueil", async () => {
    await Promise.all([page.waitForURL(/\/new$/), page.click("text=Créer ma première leçon")]);
    await page.fill("#general-title-field", "Partager une pizza");
    await page.fill("#general-subject", "Mathématiques");
    await page.fill("#general-sequence", "Fractions");
    assert.equal(await page.inputValue("#general-lesson-number"), "1");
    await saveWithShortcut(page);
    assert.equal(new URL(page.url()).pathname, "/lesson/partager-une-pizza");

    // Each following lesson starts from the sequence card, at the next number.
    for (const [number, title] of [["2", "Demis et quarts"], ["3", "Comparer des fractions"]]) {
      await page.goto(server.origin + "/");
      await Promise.all([
        page.waitForURL(/\/new\?/),
        page.click('[data-card]:has([data-delete-sequence="Fractions"]) >> text=Ajouter une leçon'),
      ]);
      assert.equal(await page.inputValue("#general-sequence"), "Fractions");
      assert.equal(await page.inputValue("#general-subject"), "Mathématiques");
      assert.equal(await page.inputValue("#general-lesson-number"), number);
      await page.fill("#general-title-field", title);
      await saveWithShortcut(page);
    }

    await page.goto(server.origin + "/");
    const card = page.locator('[data-card]:has([data-delete-sequence="Fractions"])');
    assert.deepEqual(await card.locator(".lesson-title").allTextContents(),
      ["Partager une pizza", "Demis et quarts", "Comparer des fractions"]);
    assert.deepEqual(filesUnder(path.join(server.dataDir, "lessons")),
      ["comparer-des-fractions.yaml", "demis-et-quarts.yaml", "partager-une-pizza.yaml"]);
  });

  test("placer la leçon 1 place les leçons 2 et 3 aux semaines suivantes", async () => {
    await page.goto(server.origin + "/lesson/partager-une-pizza");
    await page.fill("#planning-week", "6");
    await page.selectOption("#planning-year", "2026");
    await page.selectOption("#planning-day", "tuesday");
    await page.fill("#planning-period", "2");
    await saveWithShortcut(page);

    // Lesson 3 says where it now falls, and shows what it receives from lesson 1.
    await page.goto(server.origin + "/lesson/comparer-des-fractions");
    assert.equal(await page.textContent("#placement-text"),
      "Placement : semaine scolaire 8, 2026–2027 · Vaud · Mardi · période 2.");
    assert.equal(await page.getAttribute("#planning-week", "placeholder"), "8 · reçue de la leçon 1");

    for (const [week, title] of [["6", "Partager une pizza"], ["7", "Demis et quarts"],
                                 ["8", "Comparer des fractions"]]) {
      await page.goto(server.origin + `/semainier?canton=vd&year=2026&week=${week}`);
      assert.equal(await page.textContent("h1"), `Semaine ${week} sur 39`);
      assert.deepEqual(await cell(page, "tuesday", "2"), [title], `semaine ${week}`);
    }
    // The files of lessons 2 and 3 hold nothing of what they receive.
    assert.doesNotMatch(readFileSync(path.join(server.dataDir, "lessons", "demis-et-quarts.yaml"),
                                     "utf8"), /week_number: '?\d/);
  });

  test("les deux exports PDF arrivent dans le dossier exports", async () => {
    // The week of lesson 3 is still on screen.
    const [planner] = await Promise.all([page.waitForEvent("download"),
                                         page.click("#export-button")]);
    assert.equal(planner.suggestedFilename(), "semainier-vd-2026-semaine-8.pdf");

    await page.goto(server.origin + "/lesson/partager-une-pizza");
    const [sheet] = await Promise.all([page.waitForEvent("download"), page.click("#export-button")]);
    assert.equal(sheet.suggestedFilename(), "partager-une-pizza.pdf");
    await page.waitForSelector('#editor-message[data-kind="success"]');

    const exports = path.join(server.dataDir, "exports");
    assert.deepEqual(filesUnder(exports),
      ["partager-une-pizza.pdf", "semainier-vd-2026-semaine-8.pdf"]);
    for (const name of filesUnder(exports)) {
      assert.equal(readFileSync(path.join(exports, name)).subarray(0, 5).toString(), "%PDF-", name);
    }
  });

  test("deux onglets sur la même leçon : le second garde son travail en dupliquant",
    async () => {
      const other = await context.newPage();
      await other.goto(server.origin + "/lesson/demis-et-quarts");
      await page.goto(server.origin + "/lesson/demis-et-quarts");

      await page.fill("#launch-objective", "Version du premier onglet");
      await saveWithShortcut(page);

      await other.fill("#launch-objective", "Version du second onglet");
      await other.keyboard.press("Control+s");
      await other.waitForSelector("#merge:not([hidden])");
      assert.match(await other.textContent("#merge-text"), /modifié des deux côtés/);
      await Promise.all([other.waitForURL(/\/lesson\/demis-et-quarts-copie$/),
                         other.click("#merge-duplicate")]);
      assert.equal(await other.inputValue("#launch-objective"), "Version du second onglet");
      await other.close();

      const lessons = path.join(server.dataDir, "lessons");
      assert.match(readFileSync(path.join(lessons, "demis-et-quarts.yaml"), "utf8"),
        /Version du premier onglet/);
      const copy = readFileSync(path.join(lessons, "demis-et-quarts-copie.yaml"), "utf8");
      assert.match(copy, /Version du second onglet/);
      assert.match(copy, /title: Demis et quarts — copie/);
    });

  test("supprimer une leçon puis la séquence range les fiches dans les archives", async () => {
    const archives = path.join(server.dataDir, "archives");
    const lessons = path.join(server.dataDir, "lessons");
    // The lesson files archived by one kind of act, told apart by their folder's name.
    const archived = (kind) => filesUnder(archives)
      .filter((file) => path.dirname(file).replace(/-\d.*$/, "") === kind)
      .map((file) => path.basename(file)).sort();

    await page.goto(server.origin + "/lesson/comparer-des-fractions");
    await page.click("#delete-button");
    await Promise.all([page.waitForURL(server.origin + "/"), page.click("#confirm-button")]);
    await page.waitForSelector("#home-message:not([hidden])");
    assert.match(await page.textContent("#home-message"), /Comparer des fractions/);
    assert.deepEqual(archived("suppression"), ["comparer-des-fractions.yaml"]);

    // The sequence now holds lessons 1 and 2 and the copy made in the second tab.
    await page.click('[data-delete-sequence="Fractions"]');
    assert.match(await page.textContent("#confirm-text"), /3 leçons/);
    await page.click("#confirm-button");
    await page.waitForSelector("#empty-title");
    assert.deepEqual(filesUnder(lessons), []);
    assert.deepEqual(archived("suppression-sequence"),
      ["demis-et-quarts-copie.yaml", "demis-et-quarts.yaml", "partager-une-pizza.yaml"]);
    // Every save that replaced a file kept the version before it.
    assert.ok(archived("modification").includes("partager-une-pizza.yaml"));
  });
});
