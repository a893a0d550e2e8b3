#include "app/web/config.h"

namespace velumo::web {

DataFolders DataFolders::under(const std::filesystem::path& root) {
  return DataFolders{root, root / "lessons", root / "exports"};
}

Config::Config(const std::filesystem::path& root, std::filesystem::path schema_path)
    : folders_(std::make_shared<const DataFolders>(DataFolders::under(root))),
      schema_path_(std::move(schema_path)) {}

DataFolders Config::folders() const {
  std::shared_ptr<const DataFolders> current;
  {
    std::lock_guard lock(mutex_);
    current = folders_;
  }
  return *current;
}

void Config::switch_root(const std::filesystem::path& root) {
  auto next = std::make_shared<const DataFolders>(DataFolders::under(root));
  std::lock_guard lock(mutex_);
  folders_ = std::move(next);
}

}  // namespace velumo::web
