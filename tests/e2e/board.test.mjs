// The semainier as a planning board in Chromium: a lesson dragged to another cell, the
// keyboard's Actions menu and "Déplacer" dialog, a sequence shifted across the autumn holidays,
// and each taken back with "Annuler le déplacement".
//
// With VELUMO_SCREENSHOTS set to a folder, the tests also leave screenshots of the board there.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { browserAndVelumo, openSession } from "./harness.mjs";

const screenshots = process.env.VELUMO_SCREENSHOTS || "";

async function shoot(page, name) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, name), fullPage: true });
}

// Vaud 2026: week 8 (5 to 9 October) is the last before the autumn holidays, week 9 (26 to 30
// October) the first after them.
const LESSONS = {
  "dictee": {
    title: "Dictée des sons", subject: "Français", week_number: "8", planning_day: "monday",
    planning_period: "1",
  },
  "geo-1": {
    title: "Le relief", subject: "Géographie", sequence: "La Suisse", lesson_number: "1",
    week_number: "8", planning_day: "friday", planning_period: "2",
  },
  "geo-2": {
    title: "Les cantons", subject: "Géographie", sequence: "La Suisse", lesson_number: "2",
  },
  "frac-1": {
    title: "Les fractions", subject: "Mathématiques", sequence: "Fractions", lesson_number: "1",
    week_number: "8", planning_day: "tuesday", planning_period: "3",
  },
  "frac-2": {
    title: "Fractions équivalentes", subject: "Mathématiques", sequence: "Fractions",
    lesson_number: "2",
  },
};

function weekPage(server, week) {
  return server.origin + "/semainier?canton=vd&year=2026&week=" + week;
}

function general(server, slug) {
  // The test writes its lessons as JSON; the program writes YAML, where the planning fields
  // are plain lines of the general section.
  const text = readFileSync(path.join(server.dataDir, "lessons", slug + ".yaml"), "utf8");
  if (text.startsWith("{")) {
    const fields = JSON.parse(text).general;
    return { week: fields.week_number, day: fields.planning_day, period: fields.planning_period };
  }
  const field = (key) => {
    const match = new RegExp("^  " + key + ": ?'?([^'\\n]*)'?$", "m").exec(text);
    return match ? match[1] : undefined;
  };
  return { week: field("week_number"), day: field("planning_day"), period: field("planning_period") };
}

const card = (page, slug) => page.locator(`.card-wrap[data-slug="${slug}"]`);
const cell = (page, day, period) => page.locator(`td.slot[data-day="${day}"][data-period="${period}"]`);

async function notice(page) {
  const box = page.locator("#move-notice");
  await box.waitFor({ state: "visible" });
  await page.waitForFunction(() => document.getElementById("move-notice-text").textContent !== "");
  return (await page.textContent("#move-notice-text")).trim();
}

describe("semainier comme tableau de planification", () => {
  const velumo = browserAndVelumo({ lessons: LESSONS });

  test("glisser une carte sur une autre case, refus sur place, annulation", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    const server = velumo.server;
    await page.goto(weekPage(server, 8));

    // The Wednesday afternoon is not taught: refused on the spot, nothing written.
    await card(page, "dictee").dragTo(page.locator('td.span-cell.off[data-day="wednesday"]'));
    await page.waitForSelector('#planner-message[data-kind="error"]:not([hidden])');
    assert.match(await page.textContent("#planner-message"), /Mercredi après-midi sans cours/);
    assert.deepEqual(general(server, "dictee"), { week: "8", day: "monday", period: "1" });

    await Promise.all([page.waitForEvent("load"),
                       card(page, "dictee").dragTo(cell(page, "thursday", 3))]);
    assert.equal(await notice(page), "« Dictée des sons » est déplacée en semaine 8, jeudi 08.10, période 3.");
    assert.equal(await cell(page, "thursday", 3).locator('.card-wrap[data-slug="dictee"]').count(), 1);
    assert.deepEqual(general(server, "dictee"), { week: "8", day: "thursday", period: "3" });
    await shoot(page, "tableau-deplacement.png");

    await Promise.all([page.waitForEvent("load"), page.click("#undo-move")]);
    assert.equal(await notice(page), "Déplacement annulé : la leçon a retrouvé sa place.");
    assert.equal(await page.locator("#undo-move").isVisible(), false);
    assert.deepEqual(general(server, "dictee"), { week: "8", day: "monday", period: "1" });
    assert.equal(await cell(page, "monday", 1).locator('.card-wrap[data-slug="dictee"]').count(), 1);
    await context.close();
  });

  test("au clavier : menu Actions, boîte « Déplacer », noms des cases et des cartes", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    const server = velumo.server;
    await page.goto(weekPage(server, 9));

    // Names that a screen reader gives: the cell by day, date and period, the card by title.
    assert.equal(await page.getByRole("cell", { name: "Mardi 27.10, période 3", exact: true }).count(), 1);
    const link = page.getByRole("link", { name: /^Les cantons/ });
    assert.equal(await link.count(), 1);

    // Tab from the card's link to its Actions button, then the menu with the keyboard.
    await link.focus();
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Actions");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#card-menu:not([hidden])");
    const items = await page.locator("#card-menu li:not([hidden]) [role=menuitem]").allTextContents();
    assert.deepEqual(items, ["Déplacer…", "Décaler la séquence d’une semaine plus tard",
                             "Décaler la séquence d’une semaine plus tôt"]);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Déplacer…");
    await shoot(page, "tableau-menu.png");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("#card-menu").isHidden(), true);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Actions");

    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#move-dialog[open]");
    assert.equal(await page.evaluate(() => document.activeElement.id), "move-week");
    assert.equal(await page.textContent("#move-week-dates"), "26.10 – 30.10.2026");
    await page.selectOption("#move-week", "10");
    assert.equal(await page.textContent("#move-week-dates"), "02.11 – 06.11.2026");
    await page.keyboard.press("Tab");
    await page.selectOption("#move-day", "friday");
    await page.selectOption("#move-period", "1");
    await shoot(page, "tableau-dialogue.png");
    await page.focus("#move-submit");
    await Promise.all([page.waitForEvent("load"), page.keyboard.press("Enter")]);
    assert.equal(await notice(page),
      "« Les cantons » est déplacée en semaine 10, vendredi 06.11, période 1. " +
      "Cette leçon ne suivra plus la leçon 1 de « La Suisse ».");
    assert.deepEqual(general(server, "geo-2"), { week: "10", day: "friday", period: "1" });
    await shoot(page, "tableau-confirmation.png");

    // A lesson changed elsewhere meanwhile is left alone by the undo, which says so.
    const file = path.join(server.dataDir, "lessons", "geo-2.yaml");
    const { writeFileSync } = await import("node:fs");
    writeFileSync(file, readFileSync(file, "utf8").replace("Les cantons", "Les cantons suisses"));
    await Promise.all([page.waitForEvent("load"), page.click("#undo-move")]);
    assert.match(await notice(page), /« Les cantons suisses » a été modifiée ailleurs entre-temps/);
    assert.deepEqual(general(server, "geo-2"), { week: "10", day: "friday", period: "1" });
    await context.close();
  });

  test("décaler une séquence d’une semaine par-dessus les vacances, puis annuler", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    const server = velumo.server;
    await page.goto(weekPage(server, 8));
    await card(page, "frac-1").locator(".card-actions").click();
    await Promise.all([page.waitForEvent("load"),
                       page.click("#card-menu >> text=Décaler la séquence d’une semaine plus tard")]);
    assert.equal(await notice(page),
      "La séquence « Fractions » a été décalée d’une semaine plus tard (1 leçon modifiée).");
    assert.equal(await card(page, "frac-1").count(), 0);
    assert.deepEqual(general(server, "frac-1"), { week: "9", day: "tuesday", period: "3" });

    // Week 9 opens after the holidays; lesson 2 follows one school week later.
    const after = await context.newPage();
    await after.goto(weekPage(server, 9));
    assert.equal(await cell(after, "tuesday", 3).locator('.card-wrap[data-slug="frac-1"]').count(), 1);
    await after.goto(weekPage(server, 10));
    assert.equal(await cell(after, "tuesday", 3).locator('.card-wrap[data-slug="frac-2"]').count(), 1);
    await after.close();

    await Promise.all([page.waitForEvent("load"), page.click("#undo-move")]);
    assert.equal(await notice(page), "Déplacement annulé : la leçon a retrouvé sa place.");
    assert.deepEqual(general(server, "frac-1"), { week: "8", day: "tuesday", period: "3" });
    assert.equal(await cell(page, "tuesday", 3).locator('.card-wrap[data-slug="frac-1"]').count(), 1);
    await context.close();
  });
});
