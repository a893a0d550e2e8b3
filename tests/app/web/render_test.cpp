/*
 * Checks render_template, which fills a Mustache template read from a folder with values from an
 * ordered JSON object, and script_json, which writes JSON meant to sit inside a script element.
 * The fixture writes each template as page.html in a fresh temporary folder, so every render call
 * replaces the previous page, while partials written under partials/ stay for the whole test.
 * Failures of any kind are expected as std::runtime_error.
 */
#include "app/web/render.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;
using support::TempDir;
using support::write_file;

class RenderTest : public ::testing::Test {
 protected:
  // Renders `text` as a page template of its own.
  std::string render(const std::string& text, const Json& values) {
    // Overwriting the same name lets one fixture serve many cases; the folder and its partials
    // subfolder persist across calls within one test.
    write_file(dir_ / "page.html", text);
    return render_template(dir_.path(), "page.html", values);
  }

  TempDir dir_;
};

TEST_F(RenderTest, EscapesValuesUnlessTripleBraced) {
  // The value mixes the five characters that HTML escaping replaces with accented letters that
  // must pass through unchanged.
  const Json values = {{"title", "<script>alert(\"x\")</script> & l'été"}};
  // Double braces give named entities, including &apos; for the apostrophe, while é stays as
  // UTF-8.
  EXPECT_EQ(render("{{title}}", values),
            "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; l&apos;été");
  // Triple braces emit the raw string, markup included.
  EXPECT_EQ(render("{{{title}}}", values), values["title"].get<std::string>());
}

TEST_F(RenderTest, TurnsJsonIntoMustacheValues) {
  struct Case {
    std::string template_text;
    Json values;
    std::string expected;
  } cases[] = {
      {"{{n}}", {{"n", 0}}, "0"},
      {"{{n}}", {{"n", 42u}}, "42"},
      {"{{n}}", {{"n", -3}}, "-3"},
      {"{{n}}", {{"n", 2.5}}, "2.5"},
      {"{{#n}}yes{{/n}}", {{"n", 0}}, "yes"},
      {"{{#b}}yes{{/b}}{{^b}}no{{/b}}", {{"b", true}}, "yes"},
      {"{{#b}}yes{{/b}}{{^b}}no{{/b}}", {{"b", false}}, "no"},
      {"{{#e}}[{{e}}]{{/e}}{{^e}}none{{/e}}", {{"e", ""}}, "none"},
      {"{{#e}}[{{e}}]{{/e}}{{^e}}none{{/e}}", {{"e", "oups"}}, "[oups]"},
      {"{{#e}}x{{/e}}{{^e}}null{{/e}}", {{"e", nullptr}}, "null"},
      {"{{e}}|", {{"e", nullptr}}, "|"},
      {"{{#list}}{{.}},{{/list}}{{^list}}vide{{/list}}", {{"list", {"a", "b"}}}, "a,b,"},
      {"{{#list}}{{.}},{{/list}}{{^list}}vide{{/list}}", {{"list", Json::array()}}, "vide"},
      {"{{#rows}}{{name}}={{count}};{{/rows}}",
       {{"rows", {{{"name", "Lecture"}, {"count", 3}}, {{"name", "Dictée"}, {"count", 1}}}}},
       "Lecture=3;Dictée=1;"},
      {"{{lesson.general.title}}",
       {{"lesson", {{"general", {{"title", "Fractions"}}}}}},
       "Fractions"},
      {"{{missing}}.", Json::object(), "."},
  };
  // Rows show that 0 and a non-empty string open a section while false, null, the empty string and
  // an empty array open the inverted one, that null and a missing key print nothing, and that
  // dotted names descend through nested objects; the message names the template and values of a
  // failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.template_text, c.values), c.expected)
        << c.template_text << " with " << c.values.dump();
  }
}

// Partials are looked up as partials/<name>.html; a name whose only file has another extension is
// not found.
TEST_F(RenderTest, FindsPartialsInTheirFolder) {
  write_file(dir_ / "partials" / "top.html", "<h1>{{title}}</h1>");
  write_file(dir_ / "partials" / "notes.txt", "ignored");
  // Inside the items section the same partial resolves title from the item, and its value is
  // escaped like any other: A&B becomes A&amp;B.
  EXPECT_EQ(render("{{> top}}<p>{{#items}}{{> top}}{{/items}}</p>",
                   {{"title", "A&B"}, {"items", {{{"title", "x"}}}}}),
            "<h1>A&amp;B</h1><p><h1>x</h1></p>");
  // notes exists only as notes.txt, so the tag yields nothing rather than an error.
  EXPECT_EQ(render("[{{> notes}}]", Json::object()), "[]");

  // Partials within partials, on the caller's line and in the caller's context.
  write_file(dir_ / "partials" / "row.html", "<li>{{>top}}{{#tags}}{{.}} {{/tags}}</li>");
  // Spaces around the partial name are allowed, as in {{>top}} and {{> row }}; the second item has
  // no tags, so its inner section renders nothing.
  EXPECT_EQ(render("<ul>{{#items}}{{> row }}{{/items}}</ul>",
                   {{"items", {{{"title", "a"}, {"tags", {"x", "y"}}}, {{"title", "b"}}}}}),
            "<ul><li><h1>a</h1>x y </li><li><h1>b</h1></li></ul>");
  // A partial that includes itself is an error, not an endless page.
  write_file(dir_ / "partials" / "loop.html", "again {{> loop}}");
  EXPECT_THROW(render("{{> loop}}", Json::object()), std::runtime_error);
}

TEST_F(RenderTest, FailuresThrowInsteadOfRenderingHalfAPage) {
  // A missing top template is an error, not an empty page.
  EXPECT_THROW(render_template(dir_.path(), "absent.html", Json::object()), std::runtime_error);
  write_file(dir_ / "ok.html", "fine");
  // Only a bare file name in the folder itself is accepted: a parent step, a subfolder, an empty
  // name, .. alone and a backslash are each refused although ok.html exists.
  for (const char* name : {"../ok.html", "sub/ok.html", "", "..", "a\\b.html"}) {
    EXPECT_THROW(render_template(dir_.path(), name, Json::object()), std::runtime_error) << name;
  }
  // An unclosed section is a parse error.
  EXPECT_THROW(render("{{#open}}never closed", Json::object()), std::runtime_error);
  // The values must be an object: an array at the top throws.
  EXPECT_THROW(render("{{x}}", Json::array()), std::runtime_error);

  write_file(dir_ / "partials" / "broken.html", "{{#a}}");
  // A parse error inside a partial fails the whole rendering, so none of the surrounding text is
  // returned.
  EXPECT_THROW(render("before {{> broken}} after", Json::object()), std::runtime_error);
  // A broken partial spoils nothing for later renderings once it is fixed.
  write_file(dir_ / "partials" / "broken.html", "fixed");
  EXPECT_EQ(render("before {{> broken}} after", Json::object()), "before fixed after");
}

// The output must hold none of <, > or &, nor U+2028, yet still parse back to the same document.
TEST(ScriptJson, CannotCloseTheScriptElement) {
  const Json doc = {{"title", "</script><script>alert(1)</script>"},
                    {"note", "a & b > c"},
                    {"sep", "x\u2028y\u2029z"},
                    {"accent", "Leçon"}};
  const std::string text = script_json(doc);
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_EQ(text.find('>'), std::string::npos);
  EXPECT_EQ(text.find('&'), std::string::npos);
  EXPECT_EQ(text.find("\u2028"), std::string::npos);
  // Non-ASCII letters are left as they are rather than escaped.
  EXPECT_NE(text.find("Leçon"), std::string::npos);
  // Equality after parsing shows the removed characters were written as JSON escapes, not dropped.
  EXPECT_EQ(Json::parse(text), doc);
}

}  // namespace
}  // namespace velumo::web
