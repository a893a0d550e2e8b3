// Every page in its main states, checked by axe-core: no serious or critical violation.
//
// With VELUMO_SCREENSHOTS set to a folder, each state is also photographed in a small window
// (1000 × 680) and on a large screen (1600 × 1000), for looking at the pages.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { accessibilityViolations, launchBrowser, lessonText, openSession, startVelumo } from "./harness.mjs";

function lessonTextFor(title) {
  return lessonText({ title, subject: "Anglais", sequence: "Unit 2", lesson_number: "1" });
}

const screenshots = process.env.VELUMO_SCREENSHOTS || "";
const SIZES = [{ width: 1000, height: 680 }, { width: 1600, height: 1000 }];

// Checks the page and each of its visible frames as it stands (the preview's empty frame waits
// hidden in its closed dialog), then photographs it when asked.
async function check(page, state) {
  const problems = [];
  for (const frame of page.frames()) {
    if (frame !== page.mainFrame() && !(await (await frame.frameElement()).isVisible())) continue;
    for (const line of await accessibilityViolations(frame)) {
      problems.push((frame === page.mainFrame() ? "" : "[cadre] ") + line);
    }
  }
  assert.deepEqual(problems, [], state);
  if (!screenshots) return;
  const initial = page.viewportSize();
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: path.join(screenshots, `${state}-${size.width}.png`) });
  }
  await page.setViewportSize(initial);
}

// Week 6 of Vaud 2026 starts with a holiday on Monday: a grid with cards, a closed day, lessons
// still to place and a warning; four domains on the home page.
const LESSONS = {
  "fractions-equivalentes": {
    title: "Fractions équivalentes", subject: "Mathématiques", sequence: "Fractions",
    lesson_number: "2", subdomain: "Nombres", planning_day: "thursday", planning_period: "2",
  },
  "comparer-des-fractions": {
    title: "Comparer des fractions", subject: "Mathématiques", sequence: "Fractions",
    lesson_number: "3", subdomain: "Nombres",
  },
  "poesie": {
    title: "Poésie d’automne", subject: "Français", sequence: "Poésie", lesson_number: "1",
    planning_year: "2026", week_number: "6", planning_day: "tuesday", planning_period: "1",
  },
  "le-cycle-de-l-eau": {
    title: "Le cycle de l’eau", subject: "Sciences de la nature", sequence: "L’eau",
    lesson_number: "1", planning_year: "2026", week_number: "6", planning_day: "wednesday",
    planning_period: "2",
  },
  "les-helvetes": {
    title: "Les Helvètes", subject: "Histoire", planning_year: "2026", week_number: "6",
    planning_day: "friday", planning_period: "3",
  },
  "colours": {
    title: "Colours and shapes", subject: "Anglais", sequence: "Unit 2", lesson_number: "1",
    planning_year: "2026", week_number: "6", planning_day: "thursday", planning_period: "3",
  },
  "chant": { title: "Chant du Jeûne", subject: "Musique", planning_year: "2026", week_number: "6" },
  "lundi": {
    title: "Dictée du lundi", subject: "Français", planning_year: "2026", week_number: "6",
    planning_day: "monday", planning_period: "1",
  },
  "perdue": { title: "Semaine perdue", subject: "Histoire", planning_year: "2026", week_number: "x" },
};

// Lesson 1 of the fractions written out in full, as a teacher would.
const FULL_LESSON = JSON.stringify({
  version: 1,
  general: {
    title: "Les fractions", subject: "Mathématiques", sequence: "Fractions", lesson_number: "1",
    subdomain: "Nombres", level: "6H", duration: "2 × 45 min", planning_year: "2026",
    week_number: "6", planning_day: "tuesday", planning_period: "1",
  },
  launch: {
    previous_link: "Partager une tablette de chocolat entre quatre amis.",
    objective: "Nommer et représenter une demie, un tiers et un quart.",
    task_announcement: "Plier des bandes de papier en parts égales et les nommer.",
  },
  activities: [
    { title: "Bandes de papier", duration: "20 min",
      procedure: "Par deux, plier une bande en 2, en 3 puis en 4 parts égales.\nColorier une part.",
      resources: "Bandes de papier, crayons de couleur", exercises: "Fiche 1" },
    { title: "Mise en commun", duration: "15 min",
      procedure: "Comparer les bandes au tableau : quelle part est la plus grande ?",
      resources: "Tableau", exercises: "" },
  ],
  summary: { key_learnings: "Plus on partage, plus les parts sont petites.", challenges: "",
             strategies: "", closing: "" },
  metacognition: [{ category: "Ce que j’ai appris", content: "Nommer une fraction." }],
}, null, 2);

describe("accessibilité", () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  // A sync client's conflict copy beside its lesson: the home notice, the list, the comparison
  // (one field to choose, others merged) and the editor's notice; then a copy whose lesson is
  // gone.
  test("conflits de synchronisation : accueil, liste, comparaison, éditeur", async () => {
    const copy = "chant (conflicted copy 2026-12-17 101500).yaml";
    const base = lessonText({ title: "Chant", subject: "Musique" });
    const server = await startVelumo({
      files: {
        "lessons/chant.yaml": lessonText({ title: "Chant d’hiver", subject: "Musique", level: "5P" }),
        ["lessons/" + copy]: lessonText({ title: "Chant de Noël", subject: "Musique" }),
        "lessons/fini 2.yaml": lessonText({ title: "Fini", subject: "Histoire" }),
        "archives/modification-20261217-090000-000000/chant.yaml": base,
        "archives/modification-20261217-091500-000000/chant.yaml": base,
      },
    });
    try {
      const { context, page } = await openSession(browser, server);
      await page.goto(server.origin + "/");
      await page.waitForSelector("#conflict-notice");
      await check(page, "accueil-conflits");
      await page.goto(server.origin + "/conflits");
      await check(page, "conflits");
      await page.goto(server.origin + "/conflits/" + encodeURIComponent(copy));
      await page.waitForSelector("#conflict[aria-busy=false]");
      await check(page, "conflit-comparaison");
      await page.click("#save-merge");
      await page.waitForSelector("#conflict-message:not([hidden])");
      await check(page, "conflit-comparaison-choix-manquant");
      await page.goto(server.origin + "/conflits/" + encodeURIComponent("fini 2.yaml"));
      await page.waitForSelector("#conflict[aria-busy=false]");
      await check(page, "conflit-fiche-disparue");
      await page.goto(server.origin + "/lesson/chant");
      await page.waitForSelector("#editor-conflict");
      await check(page, "editeur-conflit");
      await context.close();
    } finally {
      await server.stop();
    }
  });

  // The folder remembered from an earlier start is gone (an unplugged disk): the setup page
  // says so; once another folder is chosen it reads as on a first start.
  test("choix du dossier : dossier disparu, puis accueil vide, puis page de choix", async () => {
    const server = await startVelumo({ firstStart: true, remembered: "/nulle-part/velumo" });
    try {
      const { context, page } = await openSession(browser, server);
      assert.equal(new URL(page.url()).pathname, "/setup");
      assert.match(await page.textContent(".message-error"), /dossier précédent est introuvable/);
      await check(page, "choix-du-dossier-manquant");

      await page.fill("#folder-path", server.dataDir);
      await Promise.all([page.waitForURL(server.origin + "/"), page.click("#choose-folder")]);
      await page.waitForSelector("#empty-title");
      await check(page, "accueil-vide");

      await page.goto(server.origin + "/setup");
      assert.equal(await page.locator(".message-error").count(), 0);
      await check(page, "choix-du-dossier");
      // An empty path is refused in place, announced and marked on the field.
      await page.fill("#folder-path", "");
      await page.click("#choose-folder");
      await page.waitForSelector("#setup-message:not([hidden])");
      assert.equal(await page.getAttribute("#folder-path", "aria-invalid"), "true");
      await check(page, "choix-du-dossier-erreur");
      await context.close();
    } finally {
      await server.stop();
    }
  });

  describe("avec des leçons", () => {
    let server;
    before(async () => {
      server = await startVelumo({
        lessons: LESSONS,
        files: {
          "lessons/les-fractions.yaml": FULL_LESSON,
          "lessons/illisible.yaml": "title: [pas fermé\n",
          // Two versions of the fractions, a deleted sequence and a deleted lone lesson.
          "archives/modification-20261215-143207-118223/les-fractions.yaml":
            FULL_LESSON.replace('"Les fractions"', '"Les fractions (première version)"'),
          "archives/modification-20261216-081500-000000/les-fractions.yaml": "title: [pas fermé\n",
          "archives/suppression-sequence-20261214-101500-000000/volcans-1.yaml":
            lessonText({ title: "Les volcans", subject: "Géographie", sequence: "Volcans" }),
          "archives/suppression-sequence-20261214-101500-000000/volcans-2.yaml":
            lessonText({ title: "Les séismes", subject: "Géographie", sequence: "Volcans" }),
          "archives/suppression-20261201-080000-000000/comptine.yaml":
            lessonText({ title: "Comptine", subject: "Musique" }),
        },
      });
    });
    after(async () => { await server?.stop(); });

    test("accueil rempli, recherche sans résultat, confirmation de suppression", async () => {
      const { context, page } = await openSession(browser, server);
      await page.goto(server.origin + "/");
      await check(page, "accueil");
      await page.fill("#lesson-search", "fractions");
      await page.waitForSelector("#fulltext-results:not([hidden]) mark");
      await page.keyboard.press("ArrowDown");
      await check(page, "accueil-recherche-plein-texte");
      await page.fill("#lesson-search", "introuvable");
      await page.waitForSelector("#search-empty:not([hidden])");
      await check(page, "accueil-recherche-vide");
      await page.fill("#lesson-search", "");
      await page.click('[data-delete-sequence="Fractions"]');
      await page.waitForSelector("#confirm-dialog[open]");
      await check(page, "accueil-confirmation");
      await context.close();
    });

    test("éditeur : nouvelle leçon, leçon existante, erreurs, conflit, aperçu", async () => {
      const { context, page } = await openSession(browser, server);
      await page.goto(server.origin + "/new?sequence=Fractions&subject=Math%C3%A9matiques&number=3");
      await check(page, "editeur-nouvelle");

      await page.goto(server.origin + "/lesson/les-fractions");
      await check(page, "editeur");

      // The server's validation message, as it lists problems of several fields.
      await page.route("**/api/lessons", (route) => route.fulfill({
        status: 400,
        contentType: "application/json",
        body: JSON.stringify({
          ok: false,
          error: "activities.0.procedure: doit être un texte\ngeneral.title: doit être un texte",
        }),
      }));
      await page.keyboard.press("Control+s");
      await page.waitForSelector("#validation:not([hidden])");
      await check(page, "editeur-erreurs");
      await page.unroute("**/api/lessons");

      // The file changed elsewhere: the refusal and its two ways out.
      await page.route("**/api/lessons", (route) => route.fulfill({
        status: 409,
        contentType: "application/json",
        body: JSON.stringify({ ok: false, conflict: true,
                               error: "Cette leçon a été modifiée ailleurs depuis son ouverture." }),
      }));
      await page.keyboard.press("Control+s");
      await page.waitForSelector("#conflict:not([hidden])");
      await check(page, "editeur-conflit");
      await page.unroute("**/api/lessons");

      await page.click("#preview-button");
      await page.waitForSelector("#preview-dialog[open]");
      await page.frameLocator("#preview-frame").locator("h1").waitFor();
      await check(page, "editeur-apercu");
      await context.close();
    });

    test("historique : versions de la leçon, leçons supprimées, brouillon", async () => {
      const { context, page } = await openSession(browser, server);
      await page.goto(server.origin + "/lesson/les-fractions");
      await page.click("#versions-button");
      await page.waitForSelector("#versions-dialog[open] .version");
      await check(page, "editeur-versions");
      await page.keyboard.press("Escape");

      await page.goto(server.origin + "/corbeille");
      await check(page, "corbeille");

      // A draft of the lesson, as the editor keeps it while the teacher types.
      const reply = await page.request.post(server.origin + "/api/drafts", {
        data: { slug: "colours", revision: "",
                lesson: JSON.parse(lessonTextFor("Colours and shapes (brouillon)")) },
      });
      assert.equal(reply.status(), 200);
      await page.goto(server.origin + "/lesson/colours");
      await page.waitForSelector("#draft-offer:not([hidden])");
      await check(page, "editeur-brouillon");
      await page.request.post(server.origin + "/api/drafts/discard", { data: { slug: "colours" } });
      await context.close();
    });

    // 320 pixels is a 1280-pixel window zoomed to 400 %: the pages reflow into one column and
    // only the week's grid scrolls sideways, within its own box.
    test("zoomées à 400 %, les pages ne défilent pas de côté", async () => {
      const { context, page } = await openSession(browser, server, { width: 320, height: 640 });
      const wide = [];
      for (const address of ["/", "/lesson/les-fractions", "/new", "/corbeille",
                             "/semainier?canton=vd&year=2026&week=6",
                             "/semainier?canton=vd&year=2031&week=1",
                             "/annee?canton=vd&year=2026"]) {
        await page.goto(server.origin + address);
        const width = await page.evaluate(() => document.documentElement.scrollWidth);
        if (width > 320) wide.push(`${address} : ${width} pixels`);
      }
      assert.deepEqual(wide, []);
      await context.close();
    });

    test("semainier : grille avec cartes, réglages ouverts, page d’erreur", async () => {
      const { context, page } = await openSession(browser, server);
      await page.goto(server.origin + "/semainier?canton=vd&year=2026&week=6");
      await page.waitForSelector(".lesson-card");
      await check(page, "semainier");

      await page.click("#settings-button");
      await page.waitForSelector("#settings-dialog[open]");
      await check(page, "semainier-reglages");
      await page.keyboard.press("Escape");

      // A card's Actions menu, then its "Déplacer" dialog.
      await page.locator(".card-wrap .card-actions").first().click();
      await page.waitForSelector("#card-menu:not([hidden])");
      await check(page, "semainier-menu-actions");
      await page.keyboard.press("Enter");
      await page.waitForSelector("#move-dialog[open]");
      await check(page, "semainier-deplacer");
      await page.keyboard.press("Escape");

      const reply = await page.goto(server.origin + "/semainier?canton=vd&year=2031&week=1");
      assert.equal(reply.status(), 400);
      await check(page, "semainier-erreur");
      await context.close();
    });

    test("programme annuel : tableau, menu Actions, déplacement, reprise, page d’erreur",
      async () => {
        const { context, page } = await openSession(browser, server);
        await page.goto(server.origin + "/annee?canton=vd&year=2026");
        await page.waitForSelector(".year-block");
        await check(page, "annee");

        await page.locator(".year-block-actions").first().click();
        await page.waitForSelector("#block-menu:not([hidden])");
        await check(page, "annee-menu-actions");
        await page.keyboard.press("Enter");
        await page.waitForSelector("#shift-dialog[open]");
        await check(page, "annee-deplacer");
        await page.keyboard.press("Escape");

        await page.click("#carry-button");
        await page.waitForSelector("#carry-dialog[open] .carry-item");
        await check(page, "annee-reprendre");
        await page.keyboard.press("Escape");

        const reply = await page.goto(server.origin + "/annee?canton=vd&year=2031");
        assert.equal(reply.status(), 400);
        await check(page, "annee-erreur");
        await context.close();
      });
  });
});
