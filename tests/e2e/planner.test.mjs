// The weekly planner in Chromium: moving between weeks, cantons and years, the settings
// dialog, the lesson cards, the PDF export and the error page.
//
// With VELUMO_SCREENSHOTS set to a folder, the tests also leave screenshots of the pages there.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { browserAndVelumo, openSession } from "./harness.mjs";

const screenshots = process.env.VELUMO_SCREENSHOTS || "";

async function shoot(page, name) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, name), fullPage: true });
}

// Week 6 of Vaud 2026 (21 to 25 September) starts with the Lundi du Jeûne.
const WEEK_SIX = {
  "les-fractions": {
    title: "Les fractions", subject: "Mathématiques", sequence: "Fractions", lesson_number: "1",
    week_number: "6", planning_day: "tuesday", planning_period: "1",
  },
  "fractions-equivalentes": {
    title: "Fractions équivalentes", subject: "Mathématiques", sequence: "Fractions",
    lesson_number: "2", week_number: "6", planning_day: "thursday", planning_period: "2",
  },
  "poesie-d-automne": {
    title: "Poésie d’automne", subject: "Français", sequence: "Poésie", lesson_number: "3",
    week_number: "6", planning_day: "tuesday", planning_period: "1",
  },
  "le-cycle-de-l-eau": {
    title: "Le cycle de l’eau", subject: "Sciences", sequence: "L’eau", lesson_number: "1",
    week_number: "6", planning_day: "wednesday", planning_period: "2",
  },
  "les-helvetes": {
    title: "Les Helvètes", subject: "Histoire", week_number: "6", planning_day: "friday",
    planning_period: "5",
  },
  "colours": {
    title: "Colours and shapes", subject: "Anglais", sequence: "Unit 2", lesson_number: "4",
    week_number: "6", planning_day: "thursday", planning_period: "3",
  },
  "chant": { title: "Chant du Jeûne", subject: "Musique", week_number: "6" },
  "gym": {
    title: "Agrès", subject: "Éducation physique", week_number: "6", planning_day: "wednesday",
    planning_period: "5",
  },
  "lundi": {
    title: "Dictée du lundi", subject: "Français", week_number: "6", planning_day: "monday",
    planning_period: "1",
  },
};

function weekOf(url) {
  const query = new URL(url).searchParams;
  return { canton: query.get("canton"), year: query.get("year"), week: query.get("week") };
}

describe("semainier", () => {
  const velumo = browserAndVelumo({ lessons: WEEK_SIX });

  test("montre la semaine : cartes, jour férié, leçons à placer", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    const reply = await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=6");
    assert.equal(reply.status(), 200);
    await assert.doesNotReject(page.waitForSelector("#week-grid"));
    assert.equal(await page.textContent("h1"), "Semaine 6 sur 39");
    assert.match(await page.textContent("#planner-range"), /Du lundi 21 au vendredi 25 septembre 2026/);

    // Two lessons share Tuesday's first period.
    const tuesday = page.locator('td.slot[data-day="tuesday"][data-period="1"] .lesson-card');
    assert.deepEqual(await tuesday.locator(".card-title").allTextContents(),
      ["Les fractions", "Poésie d’automne"]);
    // The holiday fills Monday, and the Monday lesson waits among the lessons to place.
    assert.match(await page.textContent('td.span-cell.closed[data-day="monday"]'), /Lundi du Jeûne/);
    const reasons = await page.locator(".to-place-item").allTextContents();
    assert.equal(reasons.length, 3);
    assert.ok(reasons.some((text) => text.includes("Dictée du lundi") && text.includes("Lundi du Jeûne")));
    assert.ok(reasons.some((text) => text.includes("Chant du Jeûne") && text.includes("Jour ou période à préciser")));
    assert.ok(reasons.some((text) => text.includes("Agrès") && text.includes("Mercredi après-midi désactivé")));
    await shoot(page, "semainier-semaine.png");
    await page.setViewportSize({ width: 1000, height: 680 });
    await shoot(page, "semainier-1000x680.png");
    await context.close();
  });

  test("navigue entre les semaines, les cantons et les années", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=1");
    assert.equal(await page.getAttribute("#previous-week", "aria-disabled"), "true");

    await Promise.all([page.waitForURL(/week=2$/), page.click("#next-week")]);
    assert.equal(await page.textContent("h1"), "Semaine 2 sur 39");

    await Promise.all([page.waitForURL(/week=9$/), page.selectOption("#week-select", "9")]);
    assert.match(await page.textContent("#planner-range"), /Du lundi 26 au vendredi 30 octobre 2026/);

    await Promise.all([page.waitForURL(/canton=fr/), page.selectOption("#canton-select", "fr")]);
    assert.deepEqual(weekOf(page.url()), { canton: "fr", year: "2026", week: "9" });
    assert.equal(await page.getAttribute("#canton-flag", "src"), "/static/flags/fr.svg");

    // Keyboard: Alt+PageUp goes back one week.
    await page.locator("h1").click();
    await Promise.all([page.waitForURL(/week=8$/), page.keyboard.press("Alt+PageUp")]);

    // Vaud 2027 has only 38 weeks: week 39 of 2026 becomes week 38.
    await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=39");
    assert.equal(await page.getAttribute("#next-week", "aria-disabled"), "true");
    await Promise.all([page.waitForURL(/year=2027/), page.selectOption("#year-select", "2027")]);
    assert.deepEqual(weekOf(page.url()), { canton: "vd", year: "2027", week: "38" });
    assert.equal(await page.textContent("h1"), "Semaine 38 sur 38");
    await context.close();
  });

  test("une carte mène à l’éditeur de sa leçon", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=6");
    await Promise.all([
      page.waitForURL(/\/lesson\/colours$/),
      page.click('.lesson-card[data-slug="colours"]'),
    ]);
    assert.equal(await page.inputValue("#general-title-field"), "Colours and shapes");
    await context.close();
  });

  test("exporte la semaine en PDF", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=6");
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#export-button")]);
    assert.equal(download.suggestedFilename(), "semainier-vd-2026-semaine-6.pdf");
    await page.waitForSelector('#planner-message[data-kind="success"]');
    assert.match(await page.textContent("#planner-message"), /semainier-vd-2026-semaine-6\.pdf/);
    const stored = path.join(velumo.server.dataDir, "exports", "semainier-vd-2026-semaine-6.pdf");
    assert.ok(existsSync(stored));
    assert.equal(readFileSync(stored).subarray(0, 5).toString(), "%PDF-");
    await context.close();
  });

  test("exporte le dossier de la semaine, puis la séquence depuis l’accueil et l’éditeur",
    async () => {
      const { context, page } = await openSession(velumo.browser, velumo.server);
      const exports = path.join(velumo.server.dataDir, "exports");
      const download = async (selector, name, message) => {
        const [file] = await Promise.all([page.waitForEvent("download"), page.click(selector)]);
        assert.equal(file.suggestedFilename(), name);
        await page.waitForSelector(`#${message}[data-kind="success"]`);
        assert.ok(existsSync(path.join(exports, name)));
        assert.equal(readFileSync(path.join(exports, name)).subarray(0, 5).toString(), "%PDF-");
      };

      await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=6");
      await download("#folder-button", "dossier-semaine-6-vd-2026.pdf", "planner-message");

      await page.goto(velumo.server.origin + "/");
      await download('[data-export-sequence="Fractions"][data-subject="Mathématiques"]',
        "sequence-fractions.pdf", "home-message");

      await page.goto(velumo.server.origin + "/lesson/fractions-equivalentes");
      await download("#booklet-button", "sequence-fractions-2.pdf", "editor-message");
      // A lesson without sequence has no booklet to offer.
      await page.goto(velumo.server.origin + "/lesson/gym");
      assert.equal(await page.locator("#booklet-button").count(), 0);
      await context.close();
    });

  test("la page d’erreur explique et propose les années", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    const reply = await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2027&week=39");
    assert.equal(reply.status(), 400);
    assert.match(await page.textContent("#planner-error-message"),
      /Semaine scolaire hors calendrier \(38 semaines en 2027–2028\)\./);
    await shoot(page, "semainier-erreur.png");
    await Promise.all([page.waitForURL(/year=2026$/), page.click("text=Année scolaire 2026–2027")]);
    assert.equal(await page.locator("#week-grid").count(), 1);
    await context.close();
  });
});

describe("réglages du semainier", () => {
  const velumo = browserAndVelumo({ lessons: WEEK_SIX });

  const rows = (page) => page.locator("#week-grid tbody tr").count();

  test("Échap ferme la boîte, une erreur s’affiche sur place, l’enregistrement redessine la grille",
    async () => {
      const { context, page } = await openSession(velumo.browser, velumo.server);
      await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=6");
      assert.equal(await rows(page), 6);
      const settingsFile = path.join(velumo.server.dataDir, "semainier.json");

      await page.click("#settings-button");
      assert.equal(await page.locator("#settings-dialog").evaluate((d) => d.open), true);
      await page.keyboard.press("Escape");
      assert.equal(await page.locator("#settings-dialog").evaluate((d) => d.open), false);
      assert.equal(await page.evaluate(() => document.activeElement.id), "settings-button");

      // Too many periods: the French message in the dialog, the field marked, nothing saved.
      await page.click("#settings-button");
      await page.fill("#settings-morning", "11");
      await page.click("#settings-save");
      await page.waitForSelector('#settings-message[data-kind="error"]:not([hidden])');
      assert.equal(await page.textContent("#settings-message"),
        "Indiquez entre 0 et 10 périodes par demi-journée.");
      assert.equal(await page.getAttribute("#settings-morning", "aria-invalid"), "true");
      assert.equal(await page.getAttribute("#settings-afternoon", "aria-invalid"), null);
      assert.equal(existsSync(settingsFile), false);
      await shoot(page, "semainier-reglages-erreur.png");

      // Five mornings, three afternoons, Wednesday afternoon taught.
      await page.fill("#settings-morning", "5");
      await page.fill("#settings-afternoon", "3");
      await page.check("#settings-wednesday");
      await Promise.all([page.waitForEvent("load"), page.click("#settings-save")]);
      await page.waitForSelector('#planner-message[data-kind="success"]');
      assert.equal(await rows(page), 8);
      assert.deepEqual(weekOf(page.url()), { canton: "vd", year: "2026", week: "6" });
      assert.equal(await page.locator("td.span-cell.off").count(), 0);
      // The Wednesday lesson of period 5 now has its place.
      assert.equal(await page.locator('td.slot[data-day="wednesday"][data-period="5"] .lesson-card').count(), 1);
      assert.equal(readFileSync(settingsFile, "utf8"),
        '{\n  "morning": 5,\n  "afternoon": 3,\n  "wednesday_afternoon": true,\n  "canton": "vd"\n}');

      // A new opening canton is shown at once.
      await page.click("#settings-button");
      await page.check('input[name="canton"][value="fr"]');
      await Promise.all([page.waitForURL(/canton=fr/), page.click("#settings-save")]);
      assert.deepEqual(weekOf(page.url()), { canton: "fr", year: "2026", week: "6" });
      await page.goto(velumo.server.origin + "/semainier?year=2026&week=3");
      assert.equal(await page.inputValue("#canton-select"), "fr");
      await context.close();
    });
});
