// The pages without a mouse: Tab reaches every control that can be seen, always with a visible
// focus ring, and the shortcuts work (Cmd+S saves, Escape closes the folder form).

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { browserAndVelumo, openSession } from "./harness.mjs";

const LESSONS = {
  "les-fractions": {
    title: "Les fractions", subject: "Mathématiques", sequence: "Fractions", lesson_number: "1",
    planning_year: "2026", week_number: "6", planning_day: "tuesday", planning_period: "1",
  },
  "dictee": { title: "Dictée du lundi", subject: "Français" },
};

// In the page: numbers every control that a keyboard user should reach (visible, enabled,
// not taken out of the tab order; one radio button per group; only those of an open modal
// dialog) and returns how many there are.
function markControls() {
  document.querySelectorAll("[data-control]").forEach((node) => { delete node.dataset.control; });
  const radios = new Set();
  const scope = document.querySelector("dialog:modal") || document;
  const controls = Array.from(scope.querySelectorAll(
    "a[href], button, input, select, textarea, summary, [tabindex]"))
    .filter((node) => !node.disabled && node.tabIndex >= 0 &&
      node.checkVisibility({ visibilityProperty: true }))
    .filter((node) => {
      if (node.type !== "radio") return true;
      if (radios.has(node.name)) return false;
      radios.add(node.name);
      return true;
    });
  controls.forEach((node, index) => { node.dataset.control = String(index); });
  return controls.length;
}

// In the page: what has the focus, and whether a ring shows it, drawn with a contrast of at
// least 3:1 against the background around the control (what weak eyes need to find it).
function focused() {
  const node = document.activeElement;
  // A modal dialog itself holds the focus for a moment when Tab wraps round inside it.
  if (node && node.tagName === "DIALOG" && node.open) return null;
  if (!node || node === document.body || node.dataset.control === undefined) {
    return node && node !== document.body ? { control: null, name: node.outerHTML.slice(0, 80) }
                                          : null;
  }
  const channels = (colour) => (colour.match(/[\d.]+/g) || []).map(Number);
  const luminance = ([r, g, b]) => [r, g, b]
    .map((value) => value / 255)
    .map((value) => (value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4))
    .reduce((sum, value, index) => sum + value * [0.2126, 0.7152, 0.0722][index], 0);
  let around = node.parentElement;
  while (around && (channels(getComputedStyle(around).backgroundColor)[3] ?? 1) === 0) {
    around = around.parentElement;
  }
  const background = around ? channels(getComputedStyle(around).backgroundColor) : [255, 255, 255];
  const style = getComputedStyle(node);
  const outline = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 2;
  let contrast = 21;
  if (outline) {
    const [light, dark] = [luminance(channels(style.outlineColor)), luminance(background)]
      .sort((a, b) => b - a);
    contrast = (light + 0.05) / (dark + 0.05);
  }
  const ring = (outline && contrast >= 3) || (!outline && style.boxShadow !== "none");
  return { control: node.dataset.control, ring, name: node.id || node.textContent.trim() };
}

// Tabs through the page from its start; fails on a control never reached, one reached without a
// focus ring, or a focus that lands outside the marked controls. The page notes each focus as it
// happens, so that the walk costs one round trip per key.
async function expectTabReachesEverything(page, label) {
  const count = await page.evaluate(markControls);
  await page.evaluate(`
    document.activeElement?.blur();
    window.focusLog = [];
    window.focusNoter ??= () => window.focusLog.push((${focused.toString()})());
    document.addEventListener("focusin", window.focusNoter);
  `);
  // One press more than there are controls comes back to the first (or leaves the page). A date
  // field takes one press per part (day, month, year): more rounds while some control is missed.
  const missedAfter = (log) => page.evaluate((seen) => Array.from(document.querySelectorAll("[data-control]"))
    .filter((node) => !seen.includes(node.dataset.control))
    .map((node) => node.id || node.textContent.trim() || node.outerHTML.slice(0, 60)),
  [...new Set(log.filter(Boolean).map((now) => now.control))]);
  for (let step = 0; step <= count; step += 1) await page.keyboard.press("Tab");
  for (let round = 0; round < 3; round += 1) {
    if ((await missedAfter(await page.evaluate(() => window.focusLog))).length === 0) break;
    for (let step = 0; step <= count; step += 1) await page.keyboard.press("Tab");
  }
  const log = await page.evaluate(() => {
    document.removeEventListener("focusin", window.focusNoter);
    return window.focusLog;
  });
  const outside = log.filter((now) => now && now.control === null).map((now) => now.name);
  assert.deepEqual(outside, [], `${label} : le focus arrive hors des contrôles`);
  const withoutRing = [...new Set(log.filter((now) => now && !now.ring).map((now) => now.name))];
  const missed = await missedAfter(log);
  assert.deepEqual(missed, [], `${label} : contrôles jamais atteints`);
  assert.deepEqual(withoutRing, [], `${label} : focus invisible`);
}

describe("clavier", () => {
  const velumo = browserAndVelumo({ lessons: LESSONS });

  test("Tab atteint chaque contrôle de chaque page, focus visible", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    for (const [address, label] of [["/", "accueil"], ["/lesson/les-fractions", "éditeur"],
                                    ["/semainier?canton=vd&year=2026&week=6", "semainier"]]) {
      await page.goto(velumo.server.origin + address);
      await expectTabReachesEverything(page, label);
    }
    // Inside the settings dialog, Tab stays in the dialog and reaches all of it.
    await page.click("#settings-button");
    await page.waitForSelector("#settings-dialog[open]");
    await expectTabReachesEverything(page, "réglages du semainier");
    await context.close();
  });

  test("Cmd+S enregistre aussi et l’annonce ; Entrée suit un lien de leçon", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/");
    await page.focus('a.lesson-link[href="/lesson/les-fractions"]');
    await Promise.all([page.waitForURL(/\/lesson\/les-fractions$/), page.keyboard.press("Enter")]);
    await page.fill("#launch-objective", "Partager en parts égales");
    await page.keyboard.press("Meta+s");
    await page.waitForFunction(() => !window.Velumo.isDirty() &&
      document.getElementById("save-state").dataset.state === "saved");
    // A screen reader hears it without looking for the badge.
    await page.waitForFunction(() =>
      document.getElementById("velumo-status").textContent === "Leçon enregistrée.");
    await context.close();
  });

  // Last: it moves the velumo.server to another folder.
  test("le dossier de données se change au clavier, Échap referme le formulaire", async () => {
    const { context, page } = await openSession(velumo.browser, velumo.server);
    await page.goto(velumo.server.origin + "/");
    await page.focus("#change-folder");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement.id), "folder-path");
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#folder-form"), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), "change-folder");

    // An empty path is refused in place; a new folder empties the home page.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute("#folder-path", "aria-invalid"), "true");
    assert.match(await page.textContent("#folder-message"), /Indiquez le chemin/);
    const elsewhere = path.join(path.dirname(velumo.server.dataDir), "ailleurs");
    await page.keyboard.type(elsewhere);
    await Promise.all([page.waitForEvent("load"), page.keyboard.press("Enter")]);
    await page.waitForSelector("#empty-title");
    assert.equal(await page.textContent("#data-folder-path"), elsewhere);
    assert.match(await page.textContent("#home-message"), /Nouveau dossier de données/);
    assert.ok(existsSync(path.join(elsewhere, "lessons")));
    await context.close();
  });
});
