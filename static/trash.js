/*
 * Velumo — leçons supprimées : « Restaurer » recrée les fiches d’une suppression.
 */
(function () {
  "use strict";

  var tools = window.Velumo;

  function restore(button) {
    var act = button.closest("[data-act]");
    var result = act.querySelector(".trash-result");
    tools.setBusy(button, true, "Restauration…");
    tools.postJson("/api/trash/restore", { version: button.dataset.restore }).then(function (reply) {
      if (!reply.ok || !reply.data || !Array.isArray(reply.data.slugs)) {
        tools.setBusy(button, false);
        tools.showMessage(result, reply.error, "error");
        return;
      }
      var slugs = reply.data.slugs;
      var links = document.createDocumentFragment();
      var renamed = Array.isArray(reply.data.renamed) ? reply.data.renamed : [];
      links.appendChild(document.createTextNode(
        slugs.length === 1 ? "Leçon restaurée : " : slugs.length + " leçons restaurées : "));
      slugs.forEach(function (slug, index) {
        if (index > 0) links.appendChild(document.createTextNode(", "));
        var link = document.createElement("a");
        link.href = "/lesson/" + encodeURIComponent(slug);
        link.textContent = slug + ".yaml";
        links.appendChild(link);
      });
      links.appendChild(document.createTextNode("."));
      renamed.forEach(function (pair) {
        links.appendChild(document.createTextNode(
          " Le nom « " + pair.from + " » était déjà pris : la leçon est revenue sous le nom « " +
          pair.to + " », sans rien remplacer."));
      });
      result.textContent = "";
      result.appendChild(links);
      result.dataset.kind = "success";
      result.hidden = false;
      button.remove();
      act.classList.add("is-restored");
      tools.announce(result.textContent);
      var first = result.querySelector("a");
      if (first) first.focus();
    });
  }

  function init() {
    if (!tools) return;
    document.querySelectorAll("[data-restore]").forEach(function (button) {
      button.addEventListener("click", function () { restore(button); });
    });
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", init);
  } else {
    init();
  }
})();
