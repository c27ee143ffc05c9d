#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lifecycle/exit_status.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_web_window.h"
#include "platform/gtk/page_services.h"
#include "platform/gtk/software_painting.h"
#include "platform/gtk/status_notifier_item.h"
#include "platform/gtk/web_environment.h"

namespace velmora::gtk {
namespace {

class GtkWindowShell final : public platform::WindowShell {
 public:
  GtkWindowShell(const Configuration& config, std::shared_ptr<const platform::Folders> folders,
                 std::shared_ptr<const platform::FileReplacer> files,
                 std::unique_ptr<EglVendorsHidden> egl_vendors_hidden)
      : config_(config),
        folders_(std::move(folders)),
        files_(std::move(files)),
        egl_vendors_hidden_(std::move(egl_vendors_hidden)) {}

  int run(std::function<Result<void>()> setup) override {
    setup_ = std::move(setup);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkWindowShell*>(data);
          if (!self->setup_()) {
            // Nothing created before the error may survive it.
            self->windows_.clear();
            self->request_exit(kExitStartupFailed);
          }
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // A session that ends (logout, shutdown) asks politely: treat it as quit,
    // so the exit work (the window-state file) still happens.
    std::vector<guint> signal_sources;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources.push_back(g_unix_signal_add(
          signal_number,
          [](gpointer data) -> gboolean {
            static_cast<GtkWindowShell*>(data)->request_exit(0);
            return G_SOURCE_CONTINUE;
          },
          this));
    }
    {
      std::lock_guard lock(posted_mutex_);
      accepting_posts_ = true;
    }
    running_ = true;
    gtk_main();
    running_ = false;
    handle_delivered_events();
    drop_pending_tasks();
    // The shell may be destroyed next; no source may point at it then.
    for (guint source : signal_sources) g_source_remove(source);
    return exit_status_;
  }

  bool request_exit(int status) override {
    if (!running_) return false;
    exit_status_ = status;
    gtk_main_quit();
    return true;
  }

  bool post(std::function<void()> task) override {
    auto* pending = new PendingTask{this, std::move(task), 0};
    std::lock_guard lock(posted_mutex_);
    if (!accepting_posts_) {
      delete pending;
      return false;
    }
    // An idle source on the default context: safe from any thread, and always
    // run after the caller has returned, never re-entrantly. It is attached
    // under the lock so that the loop's end sees every source it must drop.
    pending->source_id =
        g_idle_add_full(G_PRIORITY_DEFAULT, run_pending_task, pending,
                        [](gpointer data) { delete static_cast<PendingTask*>(data); });
    pending_.insert(pending->source_id);
    return true;
  }

  Result<platform::WebWindow*> create_web_window(const platform::WebWindowSettings& settings,
                                                 platform::WebViewHooks hooks) override {
    if (!context_) {
      context_ = TRY(create_web_context(config_, *folders_, std::move(egl_vendors_hidden_)));
      page_services_ = TRY(PageServices::create(context_.get(), config_, *folders_, files_));
    }
    windows_.push_back(
        GtkWebWindow::create(context_.get(), settings, std::move(hooks), observers_));
    windows_.back()->attach_page_services(*page_services_);
    return windows_.back().get();
  }

  platform::WebWindow* find_window(std::string_view label) override {
    for (const auto& window : windows_) {
      if (window->label() == label) return window.get();
    }
    return nullptr;
  }

  Result<platform::Tray*> create_tray(platform::TrayIconSettings settings) override {
    tray_ = TRY(StatusNotifierItem::create(std::move(settings)));
    return static_cast<platform::Tray*>(tray_.get());
  }

  void pre_exit_cleanup() override {
    if (tray_) tray_->remove();
  }

  void restore_after_cleanup() override {
    if (tray_) tray_->restore();
  }

  void add_window_creation_observer(platform::WindowCreationObserver* observer) override {
    observers_.push_back(observer);
  }

 private:
  // The loop may end while the window system's events are still queued: a
  // quit right after the user maximized a window would otherwise leave the
  // exit work a window state older than the one on the screen.
  static void handle_delivered_events() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    using EventPtr = std::unique_ptr<GdkEvent, decltype(&gdk_event_free)>;
    while (EventPtr event{gdk_display_get_event(display), &gdk_event_free}) {
      gtk_main_do_event(event.get());
    }
  }

  struct PendingTask {
    GtkWindowShell* shell;
    std::function<void()> task;
    guint source_id;
  };

  static gboolean run_pending_task(gpointer data) {
    auto* pending = static_cast<PendingTask*>(data);
    {
      std::lock_guard lock(pending->shell->posted_mutex_);
      pending->shell->pending_.erase(pending->source_id);
    }
    pending->task();
    return G_SOURCE_REMOVE;
  }

  // After the loop nothing runs posted work: refuse new tasks and destroy the
  // queued ones, which wakes any thread waiting on what they hold.
  void drop_pending_tasks() {
    std::set<guint> dropped;
    {
      std::lock_guard lock(posted_mutex_);
      accepting_posts_ = false;
      dropped.swap(pending_);
    }
    for (guint id : dropped) g_source_remove(id);
  }

  const Configuration& config_;
  std::shared_ptr<const platform::Folders> folders_;
  std::shared_ptr<const platform::FileReplacer> files_;
  std::function<Result<void>()> setup_;
  // Until the web context is made; see create_window_shell.
  std::unique_ptr<EglVendorsHidden> egl_vendors_hidden_;
  GRefPtr<WebKitWebContext> context_;
  // Outlives the windows, which hold parts of it.
  std::unique_ptr<PageServices> page_services_;
  std::vector<std::unique_ptr<GtkWebWindow>> windows_;
  std::unique_ptr<StatusNotifierItem> tray_;
  std::vector<platform::WindowCreationObserver*> observers_;
  bool running_ = false;
  int exit_status_ = 0;
  std::mutex posted_mutex_;
  bool accepting_posts_ = false;
  std::set<guint> pending_;
};

}  // namespace

Result<std::unique_ptr<platform::WindowShell>> create_window_shell(
    const Configuration& config, std::shared_ptr<const platform::Folders> folders,
    std::shared_ptr<const platform::FileReplacer> files) {
  // The desktop matches windows to their launcher by these names: the X11
  // window class, the Wayland application id and the desktop file's
  // StartupWMClass all carry the application identifier, as the installed
  // desktop file and icon are named after it.
  const std::string app_id(config.app_id());
  // Where no GPU can render, the view paints in software and this process
  // never draws with OpenGL, yet the engine opens an EGL display here as it
  // makes the web context: on such a machine that brings the software
  // rasteriser and its code generator into the window process, 28 MiB of
  // memory and tens of milliseconds before the first page can start. The
  // list of EGL vendors is emptied until the context exists, and emptied
  // now, before the toolkit and the engine start threads that read the
  // environment beside us.
  std::unique_ptr<EglVendorsHidden> egl_vendors_hidden;
  if (!gpu_render_node_present()) egl_vendors_hidden = std::make_unique<EglVendorsHidden>();
  g_set_prgname(app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
  // Set after start-up, which derives a class of its own from the name.
  gdk_set_program_class(app_id.c_str());
  gtk_window_set_default_icon_name(app_id.c_str());
  return std::unique_ptr<platform::WindowShell>(std::make_unique<GtkWindowShell>(
      config, std::move(folders), std::move(files), std::move(egl_vendors_hidden)));
}

}  // namespace velmora::gtk
