// The school's own calendar in the settings of the semainier: its closure days and a school
// year added from the canton's iCalendar file, with the keyboard, and the accessibility check
// of the dialog in each state; then a plan of 2027–2028 carried into the added year.
//
// With VELUMO_SCREENSHOTS set to a folder, the tests also leave screenshots there.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { accessibilityViolations, browserAndVelumo, openSession } from "./harness.mjs";

const screenshots = process.env.VELUMO_SCREENSHOTS || "";

async function shoot(page, name) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, name), fullPage: true });
}

// A lesson on Tuesday 6 October 2026 (week 8 of Vaud), the day of the course d'école.
const LESSONS = {
  "la-foret": {
    title: "La forêt", subject: "Sciences", sequence: "Forêt", lesson_number: "1",
    planning_year: "2026", week_number: "8", planning_day: "tuesday", planning_period: "1",
  },
  "les-saisons": {
    title: "Les saisons", subject: "Sciences", sequence: "Saisons", lesson_number: "1",
    planning_year: "2027", week_number: "9", planning_day: "monday", planning_period: "2",
  },
};

function allDay(uid, first, after, summary) {
  return `BEGIN:VEVENT\r\nUID:${uid}\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:${first}\r\n` +
    `DTEND;VALUE=DATE:${after}\r\nSUMMARY:${summary}\r\nEND:VEVENT\r\n`;
}

const ICS = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Canton//FR\r\n" +
  allDay("1", "20280701", "20280821", "Vacances d’été") +
  allDay("2", "20281014", "20281030", "Vacances d’automne") +
  allDay("3", "20290630", "20290820", "Vacances d’été") + "END:VCALENDAR\r\n";

async function noViolations(page, state) {
  assert.deepEqual(await accessibilityViolations(page), [], state);
}

describe("calendrier de mon établissement", () => {
  const velumo = browserAndVelumo({
    lessons: LESSONS,
    settings: { morning: 5, afternoon: 3, wednesday_afternoon: true, canton: "vd" },
  });

  test("un jour sans école se saisit au clavier et grise son jour", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=8");
    await page.click("#settings-button");
    await page.waitForSelector("#closures-section");
    await noViolations(page, "réglages ouverts");

    await page.focus("#closure-add");
    await page.keyboard.press("Enter");
    assert.match(await page.evaluate(() => document.activeElement.id), /^closure-\d+-first$/);
    // The date fields' own segments depend on the browser's language: their values are set
    // directly, the rest goes through the keyboard.
    const first = await page.evaluate(() => document.activeElement.id);
    await page.fill("#" + first, "2026-10-06");
    await page.fill("#" + first.replace(/first$/, "last"), "2026-10-06");
    await page.focus("#" + first.replace(/first$/, "name"));
    await page.keyboard.type("Course d’école");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Retirer");
    await noViolations(page, "jour sans école saisi");
    await shoot(page, "own-closures-dialog.png");
    await page.focus("#closures-save");
    await Promise.all([page.waitForEvent("load"), page.keyboard.press("Enter")]);

    const saved = JSON.parse(readFileSync(path.join(velumo.server.dataDir, "semainier.json"), "utf8"));
    assert.deepEqual(saved, {
      morning: 5, afternoon: 3, wednesday_afternoon: true, canton: "vd",
      closures: [{ canton: "vd", first: "2026-10-06", last: "2026-10-06", name: "Course d’école" }],
    });
    const tuesday = await page.locator("#week-grid").textContent();
    assert.match(tuesday, /Course d’école/);
    // The lesson of that day waits beside the grid with the closure's name.
    assert.match(await page.locator("body").textContent(), /La forêt[\s\S]*Course d’école|Course d’école[\s\S]*La forêt/);
    await shoot(page, "own-closures-week.png");

    // The dialog shows them again; an empty name is refused in place.
    await page.click("#settings-button");
    await page.waitForSelector("#closure-rows .closure-row");
    await page.fill("#closure-rows .closure-row input[type=text]", "");
    await page.click("#closures-save");
    await page.waitForSelector('#closures-message[data-kind="error"]:not([hidden])');
    assert.equal(await page.textContent("#closures-message"), "Fermeture n° 1 : un nom est attendu.");
    await noViolations(page, "erreur de saisie");
    await context.close();
  });

  test("une année lue du fichier du canton se voit avant d’être ajoutée", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2026&week=8");
    await page.click("#settings-button");
    await page.setInputFiles("#year-ics", {
      name: "vacances-vd.ics", mimeType: "text/calendar", buffer: Buffer.from(ICS),
    });
    await page.focus("#year-preview");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#year-preview-area:not([hidden])");
    const preview = await page.textContent("#year-preview-area");
    assert.match(preview, /Vaud · 2028–2029 : du 21\.08\.2028 au 29\.06\.2029, 43 semaines d’école/);
    assert.match(preview, /Semaine 9 · lundi 30\.10\.2028/);
    assert.match(preview, /Vacances d’automne : du 14\.10\.2028 au 29\.10\.2028/);
    assert.equal(existsSync(path.join(velumo.server.dataDir, "calendriers.json")), false);
    await noViolations(page, "aperçu de l’année");
    await shoot(page, "own-year-preview.png");

    await page.focus("#year-confirm");
    await Promise.all([page.waitForEvent("load"), page.keyboard.press("Enter")]);
    assert.equal(existsSync(path.join(velumo.server.dataDir, "calendriers.json")), true);
    const years = await page.locator("#year-select option").allTextContents();
    assert.deepEqual(years.map((y) => y.trim()), ["2026–2027", "2027–2028", "2028–2029"]);
    await page.goto(velumo.server.origin + "/semainier?canton=vd&year=2028&week=9");
    assert.match(await page.textContent("body"), /30\.10/);
    await shoot(page, "own-year-week.png");

    // The plan of 2027–2028 carried into the added year: week 9 follows its autumn holidays.
    await page.goto(velumo.server.origin + "/annee?canton=vd&year=2027");
    await page.click("#carry-button");
    await page.waitForSelector("#carry-dialog[open] .carry-item");
    assert.match(await page.textContent("#carry-list"), /L1 · S9 · lundi 30\.10\.2028, période 2/);
    await Promise.all([page.waitForURL(/year=2028/), page.click("#carry-submit")]);
    await page.waitForFunction(() => document.getElementById("move-notice-text").textContent);
    assert.equal((await page.textContent("#move-notice-text")).trim(),
                 "La séquence « Saisons » a été reprise en 2028–2029 (1 leçon modifiée).");
    assert.match(readFileSync(path.join(velumo.server.dataDir, "lessons", "les-saisons.yaml"),
                              "utf8"), /planning_year: '?2028'?/);
    await context.close();
  });
});
