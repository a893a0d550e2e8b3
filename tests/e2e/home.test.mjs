// The home page in Chromium: the instant search, the confirmed deletions and the links that
// start a new lesson.
//
// With VELUMO_SCREENSHOTS set to a folder, the tests also leave screenshots of the page there.

import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, lessonText, openSession, startVelumo } from "./harness.mjs";

const screenshots = process.env.VELUMO_SCREENSHOTS || "";

async function shoot(page, name) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, name), fullPage: true });
}

const LESSONS = {
  "dictee-1": { title: "Les accords", subject: "Français", sequence: "Dictée", lesson_number: "1" },
  "dictee-2": { title: "Le pluriel en -al", subject: "Français", sequence: "Dictée",
                lesson_number: "2" },
  "dictee": { title: "Dictée", subject: "Français" },
  "lecture-fr": { title: "Lire un documentaire", subject: "Français", sequence: "Lecture",
                  lesson_number: "1" },
  "lecture-de": { title: "Ein Tag in Berlin", subject: "Allemand", sequence: "Lecture",
                  lesson_number: "1" },
  "fractions-1": { title: "Demis et quarts", subject: "Mathématiques", sequence: "Fractions",
                   subdomain: "Nombres", lesson_number: "1" },
  "fractions-3": { title: "Comparer des fractions", subject: "Mathématiques",
                   sequence: "Fractions", subdomain: "Nombres", lesson_number: "3" },
  "squelette": { title: "Le squelette", subject: "Sciences de la nature",
                 sequence: "Le corps humain", lesson_number: "1" },
};

// In the page: the titles of the lesson rows and lone cards still shown, sorted; given
// `wanted`, whether they are exactly those.
function shownTitles(wanted) {
  const shown = Array.from(document.querySelectorAll(
    "[data-card]:not([hidden]) .lesson-row:not([hidden]) .lesson-title, " +
      ".sequence-card-alone:not([hidden]) .sequence-name"))
    .map((node) => node.textContent.trim()).sort();
  return wanted === undefined ? shown : JSON.stringify(shown) === JSON.stringify(wanted);
}

// Waits until the search shows exactly `titles` (the filter runs a moment after typing).
async function expectShown(page, titles, label) {
  const expected = [...titles].sort();
  await page.waitForFunction(shownTitles, expected, { timeout: 5000 }).catch(() => {});
  assert.deepEqual(await page.evaluate(shownTitles), expected, label);
}

describe("accueil", () => {
  let browser;
  let shared;  // for the tests that change nothing on disk
  before(async () => {
    browser = await launchBrowser();
    shared = await startVelumo({ lessons: LESSONS });
  });
  after(async () => {
    await browser?.close();
    await shared?.stop();
  });

  test("la recherche ignore accents et majuscules et masque les domaines vides", async () => {
    const server = shared;
    const { context, page } = await openSession(browser, server);
    await page.goto(server.origin + "/");
    await shoot(page, "accueil.png");

    await page.keyboard.press("/");
    assert.equal(await page.evaluate(() => document.activeElement.id), "lesson-search");

    const cases = [
      ["DICTEE", ["Les accords", "Le pluriel en -al", "Dictée"]],
      ["fractions", ["Demis et quarts", "Comparer des fractions"]],
      ["comparer fractions", ["Comparer des fractions"]],
      ["allemand", ["Ein Tag in Berlin"]],
      ["squelette", ["Le squelette"]],
    ];
    for (const [query, expected] of cases) {
      await page.fill("#lesson-search", query);
      await expectShown(page, expected, query);
    }
    const domains = await page.$$eval("[data-domain]:not([hidden]) h2",
                                      (nodes) => nodes.map((node) => node.textContent.trim()));
    assert.deepEqual(domains, ["Sciences, histoire et géographie"]);

    await page.fill("#lesson-search", "introuvable");
    await page.waitForSelector("#search-empty:not([hidden])");
    assert.match(await page.textContent("#search-empty"), /« introuvable »/);

    await page.keyboard.press("Escape");
    await page.waitForSelector("#search-empty", { state: "hidden" });
    await expectShown(page, Object.values(LESSONS).map((general) => general.title), "Échap");
    await context.close();
  });

  test("la recherche plein texte trouve un mot d’une activité et se parcourt au clavier",
       async () => {
    const activity = (procedure) => ({
      title: "", duration: "", procedure, resources: "", exercises: "",
    });
    const withActivities = (general, activities) =>
      JSON.stringify({ ...JSON.parse(lessonText(general)), activities }, null, 2) + "\n";
    const server = await startVelumo({
      lessons: LESSONS,
      files: {
        "lessons/hasard.yaml": withActivities(
          { title: "Jeux de hasard", subject: "Mathématiques", sequence: "Probabilités" },
          [activity("Échauffement"), activity("Tendre les ÉLASTIQUES deux fois et noter la somme.")]),
        "lessons/elastiques.yaml": withActivities(
          { title: "Les élastiques", subject: "Mathématiques" }, []),
        "lessons/casse.yaml": "general: [élastiques\n",
      },
    });
    try {
      const { context, page } = await openSession(browser, server);
      await page.goto(server.origin + "/");
      await page.keyboard.press("/");
      await page.keyboard.type("elastique");
      await page.waitForFunction(() =>
        document.getElementById("fulltext-status").textContent === "2 leçons contiennent « elastique »");
      const hits = () => page.$$eval("#fulltext-results .fulltext-hit", (links) =>
        links.map((link) => ({
          title: link.querySelector(".fulltext-title").textContent,
          where: Array.from(link.querySelectorAll(".fulltext-where"), (n) => n.textContent),
          marks: Array.from(link.querySelectorAll("mark"), (n) => n.textContent),
          href: link.getAttribute("href"),
        })));
      // The title match first; the activity's field named, the word marked as written.
      assert.deepEqual(await hits(), [
        { title: "Les élastiques", where: ["Informations générales · Titre de la leçon"],
          marks: ["élastiques"], href: "/lesson/elastiques" },
        { title: "Jeux de hasard", where: ["Activité 2 · Déroulement"], marks: ["ÉLASTIQUES"],
          href: "/lesson/hasard" },
      ]);
      await shoot(page, "accueil-recherche-plein-texte.png");

      // ↓ and ↑ move through the results and back to the box; Enter opens the one focused.
      const focused = () => page.evaluate(() =>
        document.activeElement.id || document.activeElement.getAttribute("href"));
      await page.keyboard.press("ArrowDown");
      assert.equal(await focused(), "/lesson/elastiques");
      await page.keyboard.press("ArrowDown");
      assert.equal(await focused(), "/lesson/hasard");
      await page.keyboard.press("ArrowDown");
      assert.equal(await focused(), "/lesson/hasard");
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("ArrowUp");
      assert.equal(await focused(), "lesson-search");

      // The last word as the beginning of a word, while typing.
      await page.fill("#lesson-search", "la som");
      await page.waitForFunction(() =>
        document.getElementById("fulltext-status").textContent === "1 leçon contient « la som »");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      await page.waitForURL(server.origin + "/lesson/hasard");

      await page.goto(server.origin + "/");
      await page.fill("#lesson-search", "girafe");
      await page.waitForFunction(() =>
        document.getElementById("fulltext-status").textContent ===
        "Aucune leçon ne contient « girafe ».");
      assert.equal(await page.isHidden("#fulltext-results"), true);
      await page.keyboard.press("Escape");
      await page.waitForFunction(() =>
        document.getElementById("fulltext-status").textContent === "");
      await context.close();
    } finally {
      await server.stop();
    }
  });

  test("supprimer une séquence avertit des autres disciplines et archive", async () => {
    const server = await startVelumo({ lessons: LESSONS });
    try {
      const { context, page } = await openSession(browser, server);
      await page.goto(server.origin + "/");
      const button = page.locator('[data-delete-sequence="Lecture"][data-subject="Allemand"]');

      // Cancelling changes nothing and gives the focus back.
      await button.click();
      assert.match(await page.textContent("#confirm-text"), /aussi en Français.*2 leçons en tout/);
      await shoot(page, "accueil-confirmation.png");
      await page.keyboard.press("Escape");
      assert.equal(await page.evaluate(() => document.activeElement.dataset.deleteSequence),
                   "Lecture");
      assert.ok(existsSync(path.join(server.dataDir, "lessons", "lecture-de.yaml")));

      await button.click();
      await page.click("#confirm-button");
      await page.waitForSelector("#home-message:not([hidden])");
      assert.match(await page.textContent("#home-message"), /Lecture/);
      const left = readdirSync(path.join(server.dataDir, "lessons")).sort();
      assert.ok(!left.includes("lecture-de.yaml") && !left.includes("lecture-fr.yaml"), left);
      assert.equal(await page.locator('[data-delete-sequence="Lecture"]').count(), 0);

      // A lone lesson is deleted alone, never through the shared "Sans séquence".
      await page.click('[data-delete-lesson="dictee"]');
      await page.click("#confirm-button");
      await page.waitForFunction(
        () => document.getElementById("home-message").textContent.includes("« Dictée »"));
      assert.equal(await page.locator('[data-delete-lesson="dictee"]').count(), 0);
      assert.ok(existsSync(path.join(server.dataDir, "lessons", "dictee-1.yaml")));
      assert.ok(!existsSync(path.join(server.dataDir, "lessons", "dictee.yaml")));
      await context.close();
    } finally {
      await server.stop();
    }
  });

  test("les deux actions d’une carte tiennent sur une ligne, à toutes les largeurs", async () => {
    const server = shared;
    const { context, page } = await openSession(browser, server);
    await page.goto(server.origin + "/");
    for (const width of [1000, 1280, 1600, 1920]) {
      await page.setViewportSize({ width, height: 900 });
      // The cards whose buttons sit at different heights, or whose labels break.
      const broken = await page.$$eval(".sequence-actions", (footers) => footers
        .filter((footer) => {
          const buttons = Array.from(footer.querySelectorAll(".button"));
          const tops = new Set(buttons.map((button) => Math.round(button.offsetTop)));
          const wrapped = buttons.some((button) => button.getClientRects().length !== 1 ||
            button.scrollHeight > button.clientHeight + 1 ||
            button.getBoundingClientRect().height > 2.2 * parseFloat(getComputedStyle(button).fontSize));
          return tops.size !== 1 || wrapped;
        })
        .map((footer) => footer.closest("[data-card]").dataset.search));
      assert.deepEqual(broken, [], `largeur ${width}`);
    }
    await context.close();
  });

  test("« Ajouter une leçon » ouvre l’éditeur prérempli au numéro suivant", async () => {
    const server = shared;
    const { context, page } = await openSession(browser, server);
    await page.goto(server.origin + "/");
    const href = await page.getAttribute(
      '[data-card]:has([data-delete-sequence="Fractions"]) a:text("Ajouter une leçon")', "href");
    const target = new URL(href, server.origin);
    assert.equal(target.pathname, "/new");
    assert.equal(target.searchParams.get("sequence"), "Fractions");
    assert.equal(target.searchParams.get("subject"), "Mathématiques");
    assert.equal(target.searchParams.get("subdomain"), "Nombres");
    assert.equal(target.searchParams.get("number"), "4");
    await context.close();
  });
});
