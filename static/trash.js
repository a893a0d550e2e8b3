/*
 * Velumo — leçons supprimées : « Restaurer » recrée les fiches d’une suppression.
 */
import * as tools from "./teaching-tools.js";

function restore(button) {
  const act = button.closest("[data-act]");
  const result = act.querySelector(".trash-result");
  tools.setBusy(button, true, "Restauration…");
  tools.postJson("/api/trash/restore", { version: button.dataset.restore }).then(function (reply) {
    if (!reply.ok || !reply.data || !Array.isArray(reply.data.slugs)) {
      tools.setBusy(button, false);
      tools.showMessage(result, reply.error, "error");
      return;
    }
    const slugs = reply.data.slugs;
    const links = document.createDocumentFragment();
    const renamed = Array.isArray(reply.data.renamed) ? reply.data.renamed : [];
    links.appendChild(
      document.createTextNode(
        slugs.length === 1 ? "Leçon restaurée : " : slugs.length + " leçons restaurées : ",
      ),
    );
    slugs.forEach(function (slug, index) {
      if (index > 0) links.appendChild(document.createTextNode(", "));
      const link = document.createElement("a");
      link.href = "/lesson/" + encodeURIComponent(slug);
      link.textContent = slug + ".yaml";
      links.appendChild(link);
    });
    links.appendChild(document.createTextNode("."));
    renamed.forEach(function (pair) {
      links.appendChild(
        document.createTextNode(
          " Le nom « " +
            pair.from +
            " » était déjà pris : la leçon est revenue sous le nom « " +
            pair.to +
            " », sans rien remplacer.",
        ),
      );
    });
    result.textContent = "";
    result.appendChild(links);
    result.dataset.kind = "success";
    result.hidden = false;
    button.remove();
    act.classList.add("is-restored");
    tools.announce(result.textContent);
    const first = result.querySelector("a");
    if (first) first.focus();
  });
}

function init() {
  document.querySelectorAll("[data-restore]").forEach(function (button) {
    button.addEventListener("click", function () {
      restore(button);
    });
  });
}

// A module runs once the document is parsed.
init();
