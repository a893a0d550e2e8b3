/*
 * Checks `mustache::Template` against the kainjow mustache library, used as the reference
 * renderer. JSON is converted into the reference's data under the same truth and printing rules
 * the templates use, both renderers run, and a refused template becomes an "error: …" string on
 * either side, so output and error messages are compared as plain text. A table of named cases,
 * some pinned to a literal result, comes first. Then come randomly generated templates with
 * matching data, and finally a check that rendering appends to an existing string.
 */
#include "lib/mustache/mustache.h"

#include <gtest/gtest.h>

#include <kainjow/mustache.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
namespace reference = kainjow::mustache;

// The data the reference renders: the JSON read the way the templates read it.
reference::data to_reference(const Json& value) {
  // Objects and lists are converted recursively. Null and any other type become false.
  switch (value.type()) {
    case Json::value_t::object: {
      reference::data object{reference::data::type::object};
      for (const auto& [key, member] : value.items()) object[key] = to_reference(member);
      return object;
    }
    case Json::value_t::array: {
      reference::data list{reference::data::type::list};
      for (const auto& item : value) list.push_back(to_reference(item));
      return list;
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // An empty string becomes false, so `{{#e}}` skips it and `{{^e}}` shows, matching the
      // "false values" and "inverted sections" cases.
      return text.empty() ? reference::data(false) : reference::data(text);
    }
    case Json::value_t::boolean:
      return reference::data(value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Numbers become their JSON text: 2.5 prints "2.5", and 0 becomes the non-empty text "0",
      // which is truthy, so `{{#i}}yes{{/i}}` renders for `"i": 0`.
      return reference::data(value.dump());
    default:
      return reference::data(false);
  }
}

// What the reference renders, or "error: …" when it refuses the template.
std::string reference_render(const std::string& text, const Json& data) {
  // Validity is checked before rendering for parse errors and again after, for failures the
  // reference only reports while rendering.
  reference::mustache page(text);
  if (!page.is_valid()) return "error: " + page.error_message();
  const std::string out = page.render(to_reference(data));
  return page.is_valid() ? out : "error: " + page.error_message();
}

// Only `SyntaxError` is turned into text. The whole string is compared, so an error message must
// match the reference's message word for word.
std::string render(const std::string& text, const Json& data) {
  try {
    return mustache::Template(text).render(data);
  } catch (const mustache::SyntaxError& error) {
    return std::string("error: ") + error.what();
  }
}

struct Case {
  const char* name;
  const char* text;
  const char* data;
  // When this is null, the case is checked against the reference only.
  const char* expected;  // checked as well as the reference, where the case states a rule
};

TEST(Mustache, RendersAsTheReferenceDoes) {
  const std::vector<Case> cases = {
      {"escaped and raw", "{{a}}|{{{a}}}|{{&a}}", R"({"a": "<b> & \"c\" 'd'"})",
       "&lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;|<b> & \"c\" 'd'|<b> & \"c\" 'd'"},
      {"numbers print their JSON text", "{{i}} {{f}} {{#i}}yes{{/i}}", R"({"i": 0, "f": 2.5})",
       "0 2.5 yes"},
      {"false values", "[{{#n}}n{{/n}}{{#f}}f{{/f}}{{#e}}e{{/e}}{{#l}}l{{/l}}{{#m}}m{{/m}}]",
       R"({"n": null, "f": false, "e": "", "l": []})", "[]"},
      {"inverted sections",
       "[{{^n}}n{{/n}}{{^f}}f{{/f}}{{^e}}e{{/e}}{{^l}}l{{/l}}{{^m}}m{{/m}}"
       "{{^t}}t{{/t}}{{^o}}o{{/o}}]",
       R"({"n": null, "f": false, "e": "", "l": [], "t": true, "o": {}})", "[nfelm]"},
      {"lists and the item itself", "{{#l}}<{{.}}>{{/l}}", R"({"l": ["x", 1, "", true]})",
       "<x><1><><>"},
      {"inner contexts first, then outer", "{{#o}}{{a}}{{b}}{{#p}}{{a}}{{c}}{{/p}}{{/o}}",
       R"({"a": "A", "b": "B", "o": {"a": "a", "p": {"c": "c"}}})", "aBac"},
      {"dotted names", "{{o.p.q}}|{{#o}}{{p.q}}{{/o}}|{{o.x}}|{{o.}}|{{.o}}",
       R"({"o": {"p": {"q": "Q"}}})", "Q|Q|||"},
      {"a dotted name tried in each context", "{{#o}}{{a.b}}{{/o}}",
       R"({"a": {"b": "outer"}, "o": {"a": {"c": 1}}})", "outer"},
      {"a standalone section line is left out", "a\n  {{#t}}\nb\n  {{/t}}\nc\n", R"({"t": true})",
       "a\nb\nc\n"},
      {"a false section keeps its blank line", "a\n  {{#f}}\nb\n  {{/f}}\nc\n", R"({"f": false})",
       "a\n  \nc\n"},
      {"only the line of the section tag is left out", "{{#l}}\n  {{x}}\n{{/l}}end",
       R"({"l": [1, 2], "x": ""})", "  \n  \nend"},
      {"text on a section line stays", "a {{#t}}b{{/t}} c\n", R"({"t": true})", "a b c\n"},
      {"carriage returns", "{{#t}}\r\nx\r\n{{/t}}\r\ny\rz", R"({"t": true})", "x\r\ny\rz"},
      {"comments and set delimiters", "{{! note }}a{{=<% %>=}}<% b %>{{b}}<%={{ }}=%>{{b}}",
       R"({"b": "B"})", "aB{{b}}B"},
      {"no triple braces under other delimiters", "{{=| |=}}|{b}|", R"({"{b}": "x"})", nullptr},
      {"a partial renders a value's text", "a{{> p}}b", R"({"p": "{{q}}!", "q": "Q"})", "aQ!b"},
      {"names are trimmed", "{{ a }}{{# t }}x{{/ t }}{{{ a }}}", R"({"a": "A", "t": 1})", "AxA"},
      {"the empty name", "[{{}}]", R"({"": "e"})", "[e]"},
      {"objects and lists print nothing", "[{{o}}{{l}}{{t}}]", R"({"o": {}, "l": [1], "t": true})",
       "[]"},
      {"unicode passes through", "{{a}}", R"({"a": "Leçon « 7 » — été"})", "Leçon « 7 » — été"},
      {"unclosed tag", "a {{b", "{}", nullptr},
      {"unopened section", "{{/a}}", "{}", nullptr},
      {"unclosed section", "{{#a}}", "{}", nullptr},
      {"wrong end tag, outer reported first", "{{#a}}{{#b}}{{/c}}{{/d}}", "{}", nullptr},
      {"bad set delimiter", "{{=<%=}}", "{}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json data = Json::parse(c.data);
    const std::string expected = reference_render(c.text, data);
    EXPECT_EQ(render(c.text, data), expected);
    // Pinned cases must match both the reference and the literal, so the rule holds even if the
    // two renderers drift together.
    if (c.expected) {
      EXPECT_EQ(render(c.text, data), c.expected);
    }
  }
}

// Random templates over a few names, random data for those names: both renderings agree.
TEST(Mustache, RandomTemplatesRenderAsTheReferenceDoes) {
  // A fixed seed makes every run generate the same 3000 rounds, so a reported failure can be
  // reproduced.
  std::mt19937 random(20261217);
  // "." and the dotted names exercise lookup of the current item and lookup through nested
  // contexts and lists.
  const std::vector<std::string> names = {"a", "b", "l", ".", "a.b", "l.a"};
  // Line endings and blanks exercise the standalone-line rules, "<&>" exercises escaping, and
  // "{{b}}" used as data lets a partial render a tag.
  const std::vector<std::string> texts = {"x", " ", "\t", "\n", "\r\n", "<&>", "é", "{{b}}"};
  const auto pick = [&](const auto& options) {
    return options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(random)];
  };
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  // Kinds 0–1 add text, 2 an escaped tag, 3 a triple tag, 4 a section, 5 an inverted section, and
  // 6 a partial or comment. A section opens and closes with the same name, so the tags are
  // balanced. At depth 3, kinds 4–5 add nothing, which caps the nesting.
  std::function<std::string(int)> fragment = [&](int depth) {
    std::string out;
    const int parts = std::uniform_int_distribution<int>(1, 5)(random);
    for (int i = 0; i < parts; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 6)(random);
      const std::string name = pick(names);
      if (kind <= 1) {
        out += pick(texts);
      } else if (kind == 6) {
        out += chance(50) ? "{{> " + name + "}}" : "{{! " + name + " }}";
      } else if (kind == 2) {
        out += "{{" + name + "}}";
      } else if (kind == 3) {
        out += "{{{" + name + "}}}";
      } else if (depth < 3) {
        const std::string sigil = kind == 4 ? "#" : "^";
        out += "{{" + sigil + name + "}}" + fragment(depth + 1) + "{{/" + name + "}}";
      }
    }
    return out;
  };
  std::function<Json(int)> value = [&](int depth) -> Json {
    // Below depth 2 the draw covers 0–7, including objects (5–6) and lists (7); deeper levels draw
    // only scalars (0–4), so the data stays shallow.
    switch (std::uniform_int_distribution<int>(0, depth < 2 ? 7 : 4)(random)) {
      case 0:
        return nullptr;
      case 1:
        return chance(50);
      case 2:
        // Empty strings come up 30% of the time to exercise the rule that an empty string counts
        // as false.
        return chance(30) ? "" : pick(texts);
      case 3:
        return std::uniform_int_distribution<int>(-3, 30)(random);
      case 4:
        return 0.5;
      case 5:
      case 6: {
        Json object = Json::object();
        for (const char* key : {"a", "b", "l"}) {
          if (chance(60)) object[key] = value(depth + 1);
        }
        return object;
      }
      default: {
        Json list = Json::array();
        for (int n = std::uniform_int_distribution<int>(0, 3)(random); n > 0; --n) {
          list.push_back(value(depth + 1));
        }
        return list;
      }
    }
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = fragment(0);
    Json data = Json::object();
    for (const char* key : {"a", "b", "l"}) {
      // Each top-level name is left out 20% of the time, so missing names are exercised too.
      if (chance(80)) data[key] = value(0);
    }
    // `ASSERT` stops at the first disagreement and prints the template as a JSON string, so
    // control characters stay visible.
    ASSERT_EQ(render(text, data), reference_render(text, data))
        << "template: " << Json(text).dump() << "\ndata: " << data.dump();
  }
}

TEST(Mustache, RenderAppendsAndLeavesWhatWasThere) {
  // Both section lines are standalone and dropped, leaving "A\n". It is appended after "before\n
  // ", and the trailing blanks already in `out` are neither removed nor treated as part of the
  // template's first line.
  const mustache::Template page("  {{#t}}\n{{a}}\n  {{/t}}\n");
  std::string out = "before\n  ";
  page.render(Json{{"t", true}, {"a", "A"}}, out);
  EXPECT_EQ(out, "before\n  A\n");
}

}  // namespace
