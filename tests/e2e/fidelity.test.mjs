// What a teacher did not touch stays as it was, through the editor in Chromium: a lesson whose
// texts hold line ends, tabs and invisible characters that the form's controls would rewrite
// (a text area turns CR LF and a lone CR into LF, a one-line field drops line breaks) is saved
// unchanged, then with one field changed, and read back from its file each time.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { browserAndVelumo, openSession } from "./harness.mjs";

const NBSP = "\u00a0";
const ZWJ = "\u200d";

// Every text that a control could rewrite, one or more per kind of control.
const LESSON = {
  version: 1,
  general: {
    title: "Titre\nsur deux lignes",
    duration: "45\tmin",
    subject: "Français ",
    subdomain: "Lecture" + ZWJ,
    level: "7H" + NBSP,
    lesson_number: "1\r\n",
  },
  launch: {
    previous_link: "Ligne A\r\nLigne B\r\n",
    objective: "Avant\rAprès",
    task_announcement: "\tIndenté  \nfin  ",
  },
  activities: [
    {
      title: "Activité\ttabulée",
      duration: "10 min ",
      procedure: "Étape 1\r\nÉtape 2\rÉtape 3\n",
      resources: "a" + NBSP + "b",
      exercises: "p. 3\r",
    },
  ],
  summary: {
    key_learnings: "👩" + ZWJ + "🏫 enseigne",
    challenges: "CRLF\r\nmêlé\nLF\r",
    strategies: "espaces   ",
    closing: "",
  },
  metacognition: [],
};

// The lesson as the program read it from its file for the page just loaded.
async function lessonOnPage(page) {
  return page.evaluate(() => {
    const data = JSON.parse(document.getElementById("editor-data").textContent);
    const lesson = data.lesson;
    // The sequence field shows a display name; the file's own value is given beside it.
    if (data.sequence_as_read === null || data.sequence_as_read === undefined) {
      delete lesson.general.sequence;
    } else {
      lesson.general.sequence = data.sequence_as_read;
    }
    return lesson;
  });
}

async function saved(page) {
  await page.waitForFunction(
    () =>
      document.getElementById("save-state").dataset.state === "saved" &&
      !window.Velumo.isDirty(),
  );
}

describe("fidélité des textes dans l’éditeur", () => {
  const velumo = browserAndVelumo({});

  test("enregistrer sans rien toucher, puis en changeant un champ, garde tout le reste", async () => {
    const server = velumo.server;
    writeFileSync(path.join(server.dataDir, "lessons", "lignes.yaml"),
                  JSON.stringify(LESSON, null, 2) + "\n");
    const { context, page } = await openSession(velumo.browser, server);
    await page.goto(server.origin + "/lesson/lignes");
    assert.deepEqual(await lessonOnPage(page), LESSON);

    // Nothing touched: the save writes the file again, every value as it was.
    await page.keyboard.press("Control+s");
    await saved(page);
    await page.reload();
    assert.deepEqual(await lessonOnPage(page), LESSON);

    // One field changed: only that one.
    await page.fill("#summary-closing", "Bilan à deux voix.");
    await page.click("#save-button");
    await saved(page);
    await page.reload();
    const expected = structuredClone(LESSON);
    expected.summary.closing = "Bilan à deux voix.";
    assert.deepEqual(await lessonOnPage(page), expected);

    // A field changed, saved, then typed back as the page first showed it, without a reload
    // between: the second save writes it back too.
    await page.fill("#summary-strategies", "Autre stratégie");
    await page.keyboard.press("Control+s");
    await saved(page);
    await page.fill("#summary-strategies", LESSON.summary.strategies);
    await page.keyboard.press("Control+s");
    await saved(page);
    await page.reload();
    assert.deepEqual(await lessonOnPage(page), expected);
    await context.close();
  });
});
