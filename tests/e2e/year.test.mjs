// The year page in Chromium: a sequence block dragged to another week (and refused on a
// holiday week), the keyboard's Actions menu and "Déplacer la séquence…" dialog, each taken
// back with "Annuler le déplacement", the plan carried into the next school year (a sequence
// that cannot follow left unticked, the carry taken back), and the calendar file exported from
// the page.
//
// With VELUMO_SCREENSHOTS set to a folder, the tests also leave screenshots of the year there.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { browserAndVelumo, openSession } from "./harness.mjs";

const screenshots = process.env.VELUMO_SCREENSHOTS || "";

async function shoot(page, name) {
  if (!screenshots) return;
  for (const width of [1000, 1400]) {
    await page.setViewportSize({ width, height: 900 });
    await page.screenshot({ path: path.join(screenshots, `${name}-${width}.png`), fullPage: true });
  }
}

// Vaud 2026: week 8 (5 to 9 October) is the last before the autumn holidays, week 9 (26 to 30
// October) the first after them.
const LESSONS = {
  "frac-1": {
    title: "Les fractions", subject: "Mathématiques", sequence: "Fractions", lesson_number: "1",
    week_number: "8", planning_day: "tuesday", planning_period: "3",
  },
  "frac-2": {
    title: "Fractions équivalentes", subject: "Mathématiques", sequence: "Fractions",
    lesson_number: "2",
  },
  "geo-1": {
    title: "Le relief", subject: "Géographie", sequence: "La Suisse", lesson_number: "1",
    week_number: "3", planning_day: "friday", planning_period: "2",
  },
  "geo-2": {
    title: "Les cantons", subject: "Géographie", sequence: "La Suisse", lesson_number: "2",
  },
  // Week 39, the last of 2026–2027: 2027–2028 has only 38 school weeks.
  "bilan-1": {
    title: "Bilan de l’année", subject: "Français", sequence: "Bilan", lesson_number: "1",
    week_number: "39", planning_day: "monday", planning_period: "1",
  },
  "dictee": {
    title: "Dictée des sons", subject: "Français", week_number: "5", planning_day: "monday",
    planning_period: "1",
  },
};

function weekOf(server, slug) {
  const text = readFileSync(path.join(server.dataDir, "lessons", slug + ".yaml"), "utf8");
  if (text.startsWith("{")) return JSON.parse(text).general.week_number;
  const match = /^ {2}week_number: ?'?([^'\n]*)'?$/m.exec(text);
  return match ? match[1] : undefined;
}

const block = (page, sequence) => page.locator(`.year-block[data-sequence="${sequence}"]`).first();
const row = (page, monday) => page.locator(`tr.year-row[data-monday="${monday}"] > th`);

async function notice(page) {
  await page.locator("#move-notice").waitFor({ state: "visible" });
  await page.waitForFunction(() => document.getElementById("move-notice-text").textContent !== "");
  return (await page.textContent("#move-notice-text")).trim();
}

describe("programme annuel", () => {
  const velumo = browserAndVelumo({ lessons: LESSONS });

  test("glisser une séquence sur une autre semaine, refus pendant les vacances, annulation",
    async () => {
      const { context, page } = await openSession(velumo.browser, velumo.server);
      const server = velumo.server;
      await page.goto(server.origin + "/annee?canton=vd&year=2026");
      await shoot(page, "annee");

      // The autumn holidays take no sequence: nothing written, and the page says why.
      await block(page, "Fractions").dragTo(row(page, "2026-10-12"));
      await page.locator("#year-message").waitFor({ state: "visible" });
      assert.match(await page.textContent("#year-message"), /Vacances d’automne/);
      assert.equal(weekOf(server, "frac-1"), "8");

      // Week 12 (16 November) is four school weeks after week 8, the holidays skipped.
      await Promise.all([page.waitForEvent("load"),
                         block(page, "Fractions").dragTo(row(page, "2026-11-16"))]);
      assert.equal(await notice(page),
                   "La séquence « Fractions » a été décalée de 4 semaines plus tard (1 leçon modifiée).");
      assert.equal(weekOf(server, "frac-1"), "12");
      assert.match(await block(page, "Fractions").getAttribute("aria-label"),
                   /^Fractions, Mathématiques, semaines 12 à 13$/);
      await shoot(page, "annee-apres-deplacement");

      await Promise.all([page.waitForEvent("load"), page.click("#undo-move")]);
      assert.match(await notice(page), /^Déplacement annulé/);
      assert.equal(weekOf(server, "frac-1"), "8");
      await context.close();
    });

  test("au clavier : Actions, « Déplacer la séquence… », semaine de la leçon 1", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    const server = velumo.server;
    await page.goto(server.origin + "/annee?canton=vd&year=2026");
    await block(page, "La Suisse").locator(".year-block-actions").focus();
    await page.keyboard.press("Enter");
    await page.waitForSelector("#block-menu:not([hidden])");
    assert.equal(await page.evaluate(() => document.activeElement.textContent),
                 "Déplacer la séquence…");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#shift-dialog[open]");
    assert.equal(await page.inputValue("#shift-week"), "3");
    await shoot(page, "annee-dialogue");
    await page.selectOption("#shift-week", "10");
    await Promise.all([page.waitForEvent("load"), page.click("#shift-submit")]);
    assert.equal(await notice(page),
                 "La séquence « La Suisse » a été décalée de 7 semaines plus tard (1 leçon modifiée).");
    assert.equal(weekOf(server, "geo-1"), "10");
    // The undo button has the focus: Enter takes the move back.
    await Promise.all([page.waitForEvent("load"), page.keyboard.press("Enter")]);
    assert.match(await notice(page), /^Déplacement annulé/);
    assert.equal(weekOf(server, "geo-1"), "3");
    await context.close();
  });

  test("reprendre dans l’année suivante : dates, séquence bloquée, reprise et annulation",
    async () => {
      const { context, page } = await openSession(velumo.browser, velumo.server);
      const server = velumo.server;
      await page.goto(server.origin + "/annee?canton=vd&year=2026");
      await page.click("#carry-button");
      await page.waitForSelector("#carry-dialog[open] .carry-item");
      const boxes = await page.$$eval("#carry-list input", (inputs) =>
        inputs.map((input) => [input.dataset.sequence, input.checked, input.disabled]));
      assert.deepEqual(boxes.sort(), [["Bilan", false, true], ["Fractions", true, false],
                                      ["La Suisse", true, false]]);
      // Week 8 of 2027–2028 begins on 25 October: lesson 1 keeps its Tuesday and period.
      const fractions = page.locator(".carry-item", { hasText: "Fractions" });
      assert.match(await fractions.textContent(), /L1 · S8 · mardi 26\.10\.2027, période 3/);
      assert.match(await page.locator(".carry-item", { hasText: "Bilan" }).textContent(),
                   /Semaine 39 : après la dernière semaine d’école de 2027–2028 \(semaine 38\)/);
      // Listed in the order of their first week; the first that can be ticked has the focus.
      assert.equal(await page.evaluate(() => document.activeElement.dataset.sequence),
                   "La Suisse");
      await shoot(page, "annee-reprendre");

      await Promise.all([page.waitForURL(/year=2027/), page.click("#carry-submit")]);
      assert.equal(await notice(page),
                   "2 séquences ont été reprises en 2027–2028 (2 leçons modifiées).");
      assert.match(await block(page, "Fractions").getAttribute("aria-label"),
                   /^Fractions, Mathématiques, semaines 8 à 9$/);
      const file = readFileSync(path.join(server.dataDir, "lessons", "frac-1.yaml"), "utf8");
      assert.match(file, /planning_year: '?2027'?/);
      assert.equal(weekOf(server, "frac-1"), "8");

      await Promise.all([page.waitForEvent("load"), page.click("#undo-move")]);
      assert.match(await notice(page), /^Déplacement annulé/);
      assert.doesNotMatch(readFileSync(path.join(server.dataDir, "lessons", "frac-1.yaml"), "utf8"),
                          /planning_year/);
      await context.close();
    });

  test("reprendre depuis la dernière année connue : le bouton dit pourquoi", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/annee?canton=vd&year=2027");
    await page.click("#carry-button");
    await page.locator("#year-message").waitFor({ state: "visible" });
    assert.equal((await page.textContent("#year-message")).trim(),
                 "Le calendrier 2028–2029 n’est pas encore disponible.");
    assert.equal(await page.locator("#carry-dialog[open]").count(), 0);
    await context.close();
  });

  test("exporter le calendrier (.ics) depuis la page de l’année", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    const server = velumo.server;
    await page.goto(server.origin + "/annee?canton=vd&year=2026");
    await page.click("#ics-button");
    await page.locator("#year-message").waitFor({ state: "visible" });
    assert.match(await page.textContent("#year-message"), /semainier-vd-2026\.ics/);
    const file = path.join(server.dataDir, "exports", "semainier-vd-2026.ics");
    assert.ok(existsSync(file));
    assert.match(readFileSync(file, "utf8"), /SUMMARY:P3 · Mathématiques · Fractions\\, leçon 1/);
    await context.close();
  });
});
