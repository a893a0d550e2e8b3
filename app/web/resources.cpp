/*
 * Picks the resource folder: a non-empty environment override first, then an installed
 * share/velumo beside the executable when it holds templates, else the build-time source tree.
 */
#include "app/web/resources.h"

#include <cstdlib>
#include <system_error>

namespace velumo::web {

std::filesystem::path find_resource_dir() {
  if (const char* configured = std::getenv("VELUMO_RESOURCE_DIR");
      configured != nullptr && *configured != '\0') {
    return configured;
  }
  std::error_code error;
  // When this link cannot be read, the installed layout is skipped and the source tree is used.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed =
        executable.parent_path().parent_path() / "share" / "velumo";
    if (std::filesystem::is_directory(installed / "templates", error)) return installed;
  }
  return VELUMO_SOURCE_TREE;
}

}  // namespace velumo::web
