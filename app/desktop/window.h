#pragma once
// The native window: a GTK 3 window holding a WebKitGTK web view that shows the local
// server's pages. Everything here runs on the main thread except choose_folder(), which a
// request thread may call while the event loop runs.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velumo::desktop {

// The one object that page scripts can reach: set_dirty arms or disarms the quit
// confirmation. Scripts call it through `window.velumoBridge.setDirty(value)`.
class WindowState {
 public:
  // Arms (true) or disarms (false) the quit confirmation. Values that are not booleans and
  // calls made before the window exists are ignored. Returns nothing, never fails.
  void set_dirty_from_script(bool is_boolean, bool value);
  void set_dirty(bool value);
  bool dirty() const { return dirty_.load(); }
  void set_window_exists() { has_window_.store(true); }

 private:
  std::atomic<bool> has_window_{false};
  std::atomic<bool> dirty_{false};
};

// Loads the window toolkit. False when no display can be opened.
bool load_window_toolkit();

class DesktopWindow {
 public:
  // Creates the web view (downloads refused, only `origin` ever loaded, the bridge injected)
  // and the window, and starts loading `start_url`. Requires load_window_toolkit().
  DesktopWindow(std::string start_url, std::string origin);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Runs the event loop until the window has closed (main thread only).
  void run();

  // Shows the folder dialog "Choisir le dossier" over the window, starting in `start` (or the
  // documents folder), and returns the chosen folder, or nothing when the user cancels. May be
  // called from any thread: the dialog runs on the main thread while the caller waits. Answers
  // nothing once the window has closed.
  std::optional<std::string> choose_folder(const std::optional<std::filesystem::path>& start);

  WindowState& state();

  // The GTK side, shared with the toolkit's callbacks.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velumo::desktop
