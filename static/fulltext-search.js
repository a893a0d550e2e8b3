/* Velumo — accueil : recherche dans tout le texte des fiches, sous la boîte de recherche. */

const DELAY_MS = 120;

function lessonCount(total, query) {
  const quoted = "« " + query + " »";
  if (total === 0) return "Aucune leçon ne contient " + quoted + ".";
  if (total === 1) return "1 leçon contient " + quoted;
  return total + " leçons contiennent " + quoted;
}

// The snippet's text with its marks, given in code points (not UTF-16 units).
function snippetNodes(snippet) {
  const chars = Array.from(snippet.text);
  const nodes = [];
  let at = 0;
  snippet.marks.forEach(function (mark) {
    if (mark[0] > at) nodes.push(document.createTextNode(chars.slice(at, mark[0]).join("")));
    const marked = document.createElement("mark");
    marked.textContent = chars.slice(mark[0], mark[1]).join("");
    nodes.push(marked);
    at = mark[1];
  });
  if (at < chars.length) nodes.push(document.createTextNode(chars.slice(at).join("")));
  return nodes;
}

function resultItem(result) {
  const item = document.createElement("li");
  const link = document.createElement("a");
  link.className = "fulltext-hit";
  link.href = "/lesson/" + encodeURIComponent(result.slug);
  const title = document.createElement("span");
  title.className = "fulltext-title";
  title.textContent = result.title;
  const meta = document.createElement("span");
  meta.className = "fulltext-meta";
  meta.textContent = [result.sequence, result.subject].filter(Boolean).join(" · ");
  link.append(title, " ", meta);
  result.snippets.forEach(function (snippet) {
    const line = document.createElement("span");
    line.className = "fulltext-snippet";
    const where = document.createElement("span");
    where.className = "fulltext-where";
    where.textContent = snippet.where;
    line.append(where, " ");
    line.append(...snippetNodes(snippet));
    link.append(" ", line);
  });
  item.append(link);
  return item;
}

// Results appear as the teacher types; ↓ and ↑ move through them, Enter or a click opens one,
// Échap goes back to the box.
export function initFullTextSearch(input) {
  const status = document.getElementById("fulltext-status");
  const list = document.getElementById("fulltext-results");
  if (!input || !status || !list) return;
  let timer = null;
  let asked = 0; // the number of the latest request; older answers are dropped

  function clear() {
    list.hidden = true;
    list.replaceChildren();
    status.textContent = "";
  }

  function show(query, reply) {
    list.replaceChildren(...reply.results.map(resultItem));
    let sentence = lessonCount(reply.total, query);
    if (reply.total > reply.results.length) {
      sentence += " (les " + reply.results.length + " premières sont affichées)";
    }
    status.textContent = sentence;
    list.hidden = reply.results.length === 0;
  }

  function run() {
    const query = input.value.trim();
    const mine = ++asked;
    if (query === "") {
      clear();
      return;
    }
    fetch("/api/search?q=" + encodeURIComponent(query), { headers: { Accept: "application/json" } })
      .then(function (response) {
        return response.json().then(function (body) {
          return { ok: response.ok, body: body };
        });
      })
      .then(function (answer) {
        if (mine !== asked) return;
        if (!answer.ok) {
          clear();
          status.textContent = answer.body.error || "La recherche a échoué.";
          return;
        }
        show(query, answer.body);
      })
      .catch(function () {
        if (mine !== asked) return;
        clear();
        status.textContent = "La recherche a échoué. Réessayez.";
      });
  }

  function links() {
    return Array.from(list.querySelectorAll("a.fulltext-hit"));
  }

  input.addEventListener("input", function () {
    window.clearTimeout(timer);
    timer = window.setTimeout(run, DELAY_MS);
  });
  input.addEventListener("keydown", function (event) {
    if (event.key === "Escape") {
      window.clearTimeout(timer);
      asked += 1;
      clear();
      return;
    }
    const hits = links();
    if (hits.length === 0) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      hits[0].focus();
    } else if (event.key === "Enter") {
      event.preventDefault();
      hits[0].click();
    }
  });
  list.addEventListener("keydown", function (event) {
    const hits = links();
    const at = hits.indexOf(document.activeElement);
    if (at === -1) return;
    if (event.key === "ArrowDown" && at + 1 < hits.length) {
      event.preventDefault();
      hits[at + 1].focus();
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      if (at === 0) input.focus();
      else hits[at - 1].focus();
    } else if (event.key === "Escape") {
      event.preventDefault();
      input.focus();
    }
  });
  if (input.value.trim() !== "") run(); // the browser restored a previous query
}
