// The YAML loader on arbitrary bytes. Besides crashes and undefined behaviour, it checks that
// whatever loads also writes, and that the written text reads back as the same document:
// writing the reloaded document gives the same bytes (compared as text, so NaN compares too).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/yaml/yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  yaml::Document doc;
  try {
    doc = yaml::load(bytes);
  } catch (const yaml::SyntaxError&) {
    return 0;
  }
  std::string written;
  try {
    written = yaml::dump(doc);
  } catch (const std::invalid_argument&) {
    // Only binary values that are not timestamps are refused, and the loader makes none.
    std::fprintf(stderr, "a loaded document could not be written\n");
    std::abort();
  }
  yaml::Document again;
  try {
    again = yaml::load(written);
  } catch (const yaml::SyntaxError& error) {
    std::fprintf(stderr, "written YAML does not load: %s\n---\n%s\n---\n", error.what(),
                 written.c_str());
    std::abort();
  }
  const std::string rewritten = yaml::dump(again);
  if (rewritten != written) {
    std::fprintf(stderr, "round trip changed the document:\n---\n%s\n---\n%s\n---\n",
                 written.c_str(), rewritten.c_str());
    std::abort();
  }
  return 0;
}
