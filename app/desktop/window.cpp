#include "app/desktop/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <list>

#include "lib/threads/mutex.h"

namespace velumo::desktop {
namespace {

constexpr char kTitle[] = "Velumo";
constexpr int kWidth = 1440;
constexpr int kHeight = 920;
constexpr int kMinWidth = 1000;
constexpr int kMinHeight = 680;
constexpr char kBackground[] = "#eef2f4";

constexpr char kQuitQuestion[] = "Quitter sans enregistrer les modifications de cette leçon ?";
constexpr char kOk[] = "OK";
constexpr char kCancel[] = "Annuler";
constexpr char kQuit[] = "Quitter";
constexpr char kChooseFolder[] = "Choisir le dossier";

constexpr char kMessageHandler[] = "velumo";

// Injected before any page script runs: the pages see exactly one operation.
constexpr char kBridgeScript[] = R"JS(
(function () {
  var channel = window.webkit.messageHandlers.velumo;
  var bridge = Object.freeze({
    setDirty: function (value) { channel.postMessage(value); }
  });
  Object.defineProperty(window, "velumoBridge", { value: bridge, writable: false, configurable: false });
})();
)JS";

std::filesystem::path documents_folder() {
  if (const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
    if (std::filesystem::is_directory(docs)) return docs;
  }
  std::filesystem::path home = g_get_home_dir();
  if (std::filesystem::is_directory(home / "Documents")) return home / "Documents";
  return home;
}

}  // namespace

void WindowState::set_dirty_from_script(bool is_boolean, bool value) {
  if (is_boolean) set_dirty(value);
}

void WindowState::set_dirty(bool value) {
  if (has_window_.load()) dirty_.store(value);
}

bool load_window_toolkit() {
  // The program name stays "velumo": WebKit names its storage folders after it. The class
  // (X11's WM_CLASS) and, on Wayland, the application id are the desktop entry's name, so
  // that a desktop shell shows the window under the menu entry with its icon.
  g_set_prgname("velumo");
  g_set_application_name(kTitle);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // After the start of GTK, which sets the class from the program name.
  gdk_set_program_class(VELUMO_APP_ID);
  gtk_window_set_default_icon_name(VELUMO_APP_ID);
  return true;
}

struct DesktopWindow::Impl {
  std::string start_url;
  std::string origin;  // "http://127.0.0.1:PORT", no trailing slash
  WindowState state;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;

  // Folder requests from request threads, answered on the main thread.
  struct FolderRequest {
    std::optional<std::filesystem::path> start;
    std::optional<std::string> answer;
    bool done = false;
    guint source = 0;  // the idle call that shows the dialog, until it runs
  };
  threads::Mutex mutex;  // also guards each pending request's answer, `done` and `source`
  std::condition_variable answered;
  std::list<std::shared_ptr<FolderRequest>> pending GUARDED_BY(mutex);
  bool closed GUARDED_BY(mutex) = false;
  // Threads inside choose_folder. They wait on `mutex` and `answered`, both members: the
  // window is destroyed only once the last of them has left.
  int callers GUARDED_BY(mutex) = 0;
  std::condition_variable left;

  bool is_own_address(const char* uri) const {
    if (uri == nullptr) return false;
    std::string_view u(uri);
    if (u == "about:blank") return true;
    if (u.substr(0, origin.size()) != origin) return false;
    return u.size() == origin.size() || u[origin.size()] == '/' || u[origin.size()] == '?';
  }

  void finish(const std::shared_ptr<FolderRequest>& request, std::optional<std::string> answer) {
    const threads::MutexLock lock(mutex);
    request->answer = std::move(answer);
    request->done = true;
    pending.remove(request);
    answered.notify_all();
  }

  // Answers nothing to every request still waiting, now and from now on (main thread). An
  // idle call that has not run yet is dropped, as it would reach a window that is gone.
  void close_folder_requests() {
    const threads::MutexLock lock(mutex);
    closed = true;
    for (const std::shared_ptr<FolderRequest>& request : pending) {
      request->done = true;
      if (request->source != 0) g_source_remove(request->source);
      request->source = 0;
    }
    pending.clear();
    answered.notify_all();
  }

  void show_folder_dialog(const std::shared_ptr<FolderRequest>& request) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        kChooseFolder, GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, kCancel,
        GTK_RESPONSE_CANCEL, kChooseFolder, GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    std::filesystem::path start = request->start && std::filesystem::is_directory(*request->start)
                                      ? *request->start
                                      : documents_folder();
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
    std::optional<std::string> answer;
    // Escape answers GTK_RESPONSE_DELETE_EVENT: everything but ACCEPT is a cancellation.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* chosen = gtk_file_chooser_get_filename(chooser)) {
        answer = chosen;
        g_free(chosen);
      }
    }
    gtk_widget_destroy(dialog);
    finish(request, std::move(answer));
  }

  bool confirm_quit() {
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", kQuitQuestion);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), kCancel, GTK_RESPONSE_CANCEL, kQuit,
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), kTitle);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
  }

  // alert() and confirm() of the pages, with French buttons.
  bool script_dialog(WebKitScriptDialog* script) {
    const auto type = webkit_script_dialog_get_dialog_type(script);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM &&
        type != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      return false;  // prompt(): WebKit's own dialog
    }
    const char* message = webkit_script_dialog_get_message(script);
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL,
                                               question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_NONE, "%s", message ? message : "");
    if (question) {
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), kCancel, GTK_RESPONSE_CANCEL, kOk, GTK_RESPONSE_OK,
                             nullptr);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(dialog), kOk, GTK_RESPONSE_OK);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), kTitle);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (question) webkit_script_dialog_confirm_set_confirmed(script, response == GTK_RESPONSE_OK);
    return true;
  }
};

namespace {

using Impl = DesktopWindow::Impl;

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only a real boolean counts: 1, "true" and null change nothing.
  const bool is_boolean = value != nullptr && jsc_value_is_boolean(value);
  impl->state.set_dirty_from_script(is_boolean, is_boolean && jsc_value_to_boolean(value));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(data)->state.set_dirty(false);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);  // never a download
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (!impl->is_own_address(webkit_uri_request_get_uri(request))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links meant for a new window open in this one.
    webkit_web_view_load_request(impl->view, request);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (!impl->state.dirty()) return FALSE;
  return impl->confirm_quit() ? FALSE : TRUE;
}

#ifdef GDK_WINDOWING_WAYLAND
// Without a GtkApplication, GTK gives Wayland the program name as the application id. The
// toplevel exists once the window is mapped, before its first frame is drawn.
void on_mapped(GtkWidget* widget, gpointer) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (GDK_IS_WAYLAND_WINDOW(surface)) {
    gdk_wayland_window_set_application_id(surface, VELUMO_APP_ID);
  }
}
#endif

void on_destroy(GtkWidget*, gpointer data) {
  static_cast<Impl*>(data)->window = nullptr;
  gtk_main_quit();
}

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C in the terminal) end the run as
// closing the window does, without the question: the page keeps a draft of unsaved changes.
// Open dialogs are answered first, so that their nested loops return; the window goes once
// they have.
gboolean on_stop_signal(gpointer data) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_DIALOG(item->data)) {
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
    }
  }
  g_list_free(windows);
  g_idle_add(
      [](gpointer impl) -> gboolean {
        auto* state = static_cast<Impl*>(impl);
        if (state->window != nullptr) gtk_widget_destroy(state->window);
        return G_SOURCE_REMOVE;
      },
      data);
  return G_SOURCE_CONTINUE;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  return static_cast<Impl*>(data)->script_dialog(dialog) ? TRUE : FALSE;
}

}  // namespace

DesktopWindow::DesktopWindow(std::string start_url, std::string origin)
    : impl_(std::make_unique<Impl>()) {
  impl_->start_url = std::move(start_url);
  impl_->origin = std::move(origin);

  // Downloads and file addresses are switched off before the window exists.
  WebKitWebContext* context = webkit_web_context_get_default();
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::velumo", G_CALLBACK(on_script_message),
                   impl_.get());
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  impl_->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The pages are plain documents; GPU compositing only risks a blank window on machines whose
  // OpenGL is missing or software-only (remote desktops, virtual machines).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA background;
  gdk_rgba_parse(&background, kBackground);
  webkit_web_view_set_background_color(impl_->view, &background);

  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(on_decide_policy), impl_.get());
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(on_load_changed), impl_.get());
  g_signal_connect(impl_->view, "script-dialog", G_CALLBACK(on_script_dialog), impl_.get());

  impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(impl_->window);
  gtk_window_set_title(window, kTitle);
#ifdef GDK_WINDOWING_WAYLAND
  g_signal_connect_after(impl_->window, "map", G_CALLBACK(on_mapped), nullptr);
#endif
  gtk_window_set_default_size(window, kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = std::string("window { background-color: ") + kBackground + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(impl_->window),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  impl_->state.set_window_exists();
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(on_delete_event), impl_.get());
  g_signal_connect(impl_->window, "destroy", G_CALLBACK(on_destroy), impl_.get());

  webkit_web_view_load_uri(impl_->view, impl_->start_url.c_str());
  gtk_widget_show_all(impl_->window);
}

DesktopWindow::~DesktopWindow() {
  // Also when run() never ran: a request thread may be waiting for a dialog that will never
  // come. Each one takes the mutex again to return, so the mutex and the condition variables
  // must live until the last has left.
  impl_->close_folder_requests();
  {
    const threads::MutexLock lock(impl_->mutex);
    impl_->mutex.await(impl_->left, [&]() REQUIRES(impl_->mutex) { return impl_->callers == 0; });
  }
  if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

void DesktopWindow::run() {
  const guint stop_sources[] = {g_unix_signal_add(SIGTERM, on_stop_signal, impl_.get()),
                                g_unix_signal_add(SIGINT, on_stop_signal, impl_.get()),
                                g_unix_signal_add(SIGHUP, on_stop_signal, impl_.get())};
  gtk_main();
  for (const guint source : stop_sources) g_source_remove(source);
  // Requests still waiting for a dialog get no folder once the window is gone.
  impl_->close_folder_requests();
}

std::optional<std::string> DesktopWindow::choose_folder(
    const std::optional<std::filesystem::path>& start) {
  struct Call {
    Impl* impl;
    std::shared_ptr<Impl::FolderRequest> request;
  };
  auto request = std::make_shared<Impl::FolderRequest>();
  request->start = start;
  const threads::MutexLock lock(impl_->mutex);
  if (impl_->closed) return std::nullopt;
  ++impl_->callers;
  impl_->pending.push_back(request);
  // Added under the lock, so that closing the window finds the source to drop.
  request->source = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        bool still_pending;
        {
          const threads::MutexLock call_lock(call->impl->mutex);
          call->request->source = 0;
          still_pending = !call->request->done && call->impl->window != nullptr;
        }
        if (still_pending) call->impl->show_folder_dialog(call->request);
        return G_SOURCE_REMOVE;
      },
      new Call{impl_.get(), request}, [](gpointer data) { delete static_cast<Call*>(data); });
  impl_->mutex.await(impl_->answered, [&]() REQUIRES(impl_->mutex) { return request->done; });
  std::optional<std::string> answer = std::move(request->answer);
  if (--impl_->callers == 0) impl_->left.notify_all();
  return answer;
}

WindowState& DesktopWindow::state() { return impl_->state; }

}  // namespace velumo::desktop
