#pragma once
// The template part of lib/files/files.h; include that header, not this one.

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

namespace files::detail {

// The one implementation behind both atomic_replace overloads; `recheck` may be empty.
void atomic_replace_checked(const std::filesystem::path& destination, std::string_view bytes,
                            const std::function<void()>& recheck);

}  // namespace files::detail

namespace files {

template <typename Recheck>
void atomic_replace(const std::filesystem::path& destination, std::string_view bytes,
                    Recheck&& recheck) {
  detail::atomic_replace_checked(destination, bytes,
                                 [&recheck] { std::invoke(std::forward<Recheck>(recheck)); });
}

}  // namespace files
