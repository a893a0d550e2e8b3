// `velumo --self-test` run as a user runs it: the printed line, the exit status, the folders
// it leaves behind, and the failures of a damaged installation.

#include "app/desktop/self_test.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// status is the shell's exit status; out and err are the bytes the binary wrote to stdout and
// stderr.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class SelfTestRun : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(sandbox_ / "tmp"); }

  // Runs the binary with TMPDIR in the sandbox and, when given, another resource folder.
  Outcome run(const std::string& resource_dir = "") {
    const fs::path out = sandbox_ / "out.txt";
    const fs::path err = sandbox_ / "err.txt";
    // `env -u` removes any inherited VELUMO_RESOURCE_DIR, so only the folder passed here can steer
    // the binary. Output goes to files that slurp reads back after std::system returns.
    std::string command = "env -u VELUMO_RESOURCE_DIR TMPDIR='" + (sandbox_ / "tmp").string() + "'";
    if (!resource_dir.empty()) command += " VELUMO_RESOURCE_DIR='" + resource_dir + "'";
    command += " '" VELUMO_BINARY "' --self-test >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return {WEXITSTATUS(status), slurp(out), slurp(err)};
  }

  // A copy of the source tree's resources, to damage.
  fs::path resource_copy() {
    const fs::path copy = sandbox_ / "resources";
    fs::create_directories(copy);
    // Copies only these three folders from the source tree. Each case gets a new copy, which it
    // removes at the end.
    for (const char* folder : {"templates", "static", "schema"}) {
      fs::copy(fs::path(VELUMO_SOURCE_DIR) / folder, copy / folder, fs::copy_options::recursive);
    }
    return copy;
  }

  bool leaves_no_folder() const {
    for (const auto& entry : fs::directory_iterator(sandbox_ / "tmp")) {
      // A leftover folder with this prefix means the self-test did not clean up its working
      // folder.
      if (entry.path().filename().string().starts_with("velumo-self-test-")) return false;
    }
    return true;
  }

  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // temp_ is declared before sandbox_, so it is constructed first; sandbox_'s initializer reads
  // temp_.path().
  const velumo::support::TempDir temp_{"velumo-selftest-sandbox-"};
  const fs::path sandbox_ = temp_.path();
};

TEST_F(SelfTestRun, SucceedsWithOneExactLine) {
  const Outcome result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  // The expected output is exact, down to the spacing after each colon and the final newline.
  EXPECT_EQ(result.out,
            "{\"ok\": true, \"checks\": [\"window assets\", \"YAML save/load\", "
            "\"revision and archive\", \"lesson PDF\", \"weekly PDF\", \"cantonal calendars\"]}\n");
  EXPECT_TRUE(leaves_no_folder());
}

TEST_F(SelfTestRun, DamagedInstallationsFailAtTheirStep) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no flag", [](const fs::path& r) { fs::remove(r / "static/flags/vd.svg"); },
       "Autotest échoué : drapeaux\n"},
      {"schema refusing planning_year",
       [](const fs::path& r) {
         const fs::path schema = r / "schema/lesson.schema.json";
         nlohmann::ordered_json document = nlohmann::ordered_json::parse(slurp(schema));
         // A JSON Schema of false rejects every value, so any lesson that has a planning_year
         // fails validation.
         document["properties"]["general"]["properties"]["planning_year"] = false;
         std::ofstream(schema) << document.dump(2);
       },
       "Autotest échoué : création de fiche\n"},
  };
  for (const Case& c : cases) {
    const fs::path resources = resource_copy();
    c.damage(resources);
    const Outcome result = run(resources.string());
    // Each damage must fail at its own step: the status is nonzero, stdout is empty, stderr holds
    // exactly that step's message, and no folder is left behind.
    EXPECT_NE(result.status, 0) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, c.message) << c.name;
    EXPECT_TRUE(leaves_no_folder()) << c.name;
    // fs::copy without overwrite options fails on files that already exist, so the copy is removed
    // before the next case copies again.
    fs::remove_all(resources);
  }
}

// check(true, ...) must not throw. check(false, label) must throw runtime_error whose text is the
// French prefix followed by the label; FAIL is reached only if nothing was thrown.
TEST(SelfTestCheck, FailsWithTheLabel) {
  EXPECT_NO_THROW(velumo::desktop::check(true, "accueil"));
  try {
    velumo::desktop::check(false, "accueil");
    FAIL() << "check(false) must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Autotest échoué : accueil");
  }
}

}  // namespace
