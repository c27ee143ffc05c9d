#include "platform/gtk/downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include <libsoup/soup.h>

#include "platform/gtk/glib_ptr.h"
#include "web/download_names.h"

namespace velmora::gtk {
namespace {

// A download that is still running after this long shows its progress.
constexpr gint64 kProgressAfterMicroseconds = G_USEC_PER_SEC;
// Progress notices change at most this often, so a fast download does not
// flood the desktop.
constexpr gint64 kProgressEveryMicroseconds = G_USEC_PER_SEC / 2;
// Enough numbered names for any folder a person keeps.
constexpr unsigned kMostNumberedNames = 10'000;
// The notices of finished downloads whose actions still work; older ones
// stay on the desktop but open nothing.
constexpr size_t kFinishedNoticesKept = 32;

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::string random_tag() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 6; ++i) tag += kLetters[g_random_int_range(0, sizeof kLetters - 1)];
  return tag;
}

// Gives `from` the name `to` only when nothing has that name: two downloads
// of the same name finishing together must not overwrite each other.
bool rename_without_replacing(const std::string& from, const std::string& to, int& error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails too when the
  // name is taken.
  if (link(from.c_str(), to.c_str()) != 0) {
    error = errno;
    return false;
  }
  unlink(from.c_str());
  return true;
}

void open_with_desktop(const std::string& path) {
  const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  GErrorOut error;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, error.out_param())) {
    std::cerr << error.to_error("cannot open " + path + ": ").message() << "\n";
  }
}

// Shows the saved file selected in its folder through the desktop's file
// manager, or opens the folder when no file manager answers on the bus (or
// the file has gone). The file itself is never opened: a page chose its
// name and its contents, and its type's handler could run it.
void show_in_folder(const std::string& path, const std::string& folder,
                    std::string_view activation_token) {
  const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  GErrorOut error;
  const GRefPtr<GDBusConnection> bus =
      adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out_param()));
  if (!uri || !bus || !exists(path)) {
    open_with_desktop(folder);
    return;
  }
  const char* uris[] = {uri.get(), nullptr};
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, std::string(activation_token).c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::string> fallback(static_cast<std::string*>(data));
        GErrorOut failure;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, failure.out_param());
        if (reply) {
          g_variant_unref(reply);
          return;
        }
        std::cerr << failure.to_error("no file manager shows the download: ").message() << "\n";
        open_with_desktop(*fallback);
      },
      new std::string(folder));
}

std::string quoted(const std::string& name) {
  return "\u201c" + name + "\u201d";
}

}  // namespace

struct Downloads::Job {
  Downloads* owner = nullptr;
  GRefPtr<WebKitDownload> download;
  std::vector<gulong> handlers;
  std::string folder;
  std::string name;     // The safe name the server suggested.
  std::string partial;  // Where the engine writes until the download is complete.
  gint64 started = 0;
  gint64 last_progress = 0;
  bool failed = false;
  std::shared_ptr<Notice> notice;
};

bool response_is_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

std::string download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // GLib answers the home folder itself when the desktop names none.
  if (configured && *configured && g_strcmp0(configured, g_get_home_dir()) != 0) {
    return configured;
  }
  return std::string(g_get_home_dir()) + "/Downloads";
}

std::unique_ptr<Downloads> Downloads::create(WebKitWebContext* context,
                                             std::shared_ptr<DesktopNotifications> desktop) {
  std::unique_ptr<Downloads> self(new Downloads());
  self->context_ = context;
  self->desktop_ = std::move(desktop);
  self->started_handler_ =
      g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), self.get());
  return self;
}

Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, started_handler_);
  for (const auto& job : jobs_) {
    for (gulong handler : job->handlers) g_signal_handler_disconnect(job->download.get(), handler);
    webkit_download_cancel(job->download.get());
    if (!job->partial.empty()) unlink(job->partial.c_str());
  }
}

void Downloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  auto started = std::make_unique<Job>();
  Job* raw = started.get();
  started->owner = self;
  started->download = GRefPtr<WebKitDownload>(download);
  started->started = g_get_monotonic_time();
  started->notice = self->desktop_->make_notice(nullptr);
  self->jobs_.push_back(std::move(started));

  raw->handlers.push_back(g_signal_connect(
      download, "decide-destination",
      G_CALLBACK(+[](WebKitDownload* item, const char* suggested, gpointer job_data) -> gboolean {
        auto* job = static_cast<Job*>(job_data);
        job->folder = download_folder();
        if (g_mkdir_with_parents(job->folder.c_str(), 0700) != 0) {
          std::cerr << "cannot create the download folder " << job->folder << ": "
                    << g_strerror(errno) << "\n";
        }
        job->name = safe_download_name(suggested ? suggested : "");
        do {
          job->partial = job->folder + "/" + partial_download_name(job->name, random_tag());
        } while (exists(job->partial));
        // The engine refuses to write over anything, and writes only under
        // the temporary name; the final name appears when it is complete.
        webkit_download_set_allow_overwrite(item, FALSE);
        webkit_download_set_destination(item, job->partial.c_str());
        return TRUE;
      }),
      raw));

  raw->handlers.push_back(g_signal_connect(
      download, "received-data", G_CALLBACK(+[](WebKitDownload* item, guint64, gpointer job_data) {
        auto* job = static_cast<Job*>(job_data);
        const gint64 now = g_get_monotonic_time();
        if (now - job->started < kProgressAfterMicroseconds) return;
        if (now - job->last_progress < kProgressEveryMicroseconds) return;
        job->last_progress = now;
        WebKitURIResponse* response = webkit_download_get_response(item);
        const guint64 total = response ? webkit_uri_response_get_content_length(response) : 0;
        const guint64 received = webkit_download_get_received_data_length(item);
        NoticeContent content;
        content.summary = "Baixando " + quoted(job->name);
        content.body = download_progress_text(received, total);
        if (total > 0 && received <= total) {
          content.progress = static_cast<int>(received * 100 / total);
        }
        job->notice->show(content);
      }),
      raw));

  raw->handlers.push_back(g_signal_connect(
      download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer job_data) {
        auto* job = static_cast<Job*>(job_data);
        job->failed = true;
        if (!job->partial.empty()) unlink(job->partial.c_str());
        std::cerr << "download of " << job->name << " failed: " << error->message << "\n";
        NoticeContent content;
        content.summary = "Falha no download";
        content.body = "N\u00e3o foi poss\u00edvel baixar " +
                       (job->name.empty() ? std::string("o arquivo") : quoted(job->name)) + ".";
        job->notice->show(content);
      }),
      raw));

  // The engine says "finished" after a failure too.
  raw->handlers.push_back(g_signal_connect(download, "finished",
                                           G_CALLBACK(+[](WebKitDownload*, gpointer job_data) {
                                             auto* job = static_cast<Job*>(job_data);
                                             job->owner->finish(job);
                                           }),
                                           raw));
}

void Downloads::finish(Job* job) {
  if (!job->failed) {
    std::string final_path;
    int error = 0;
    for (unsigned attempt = 0; attempt < kMostNumberedNames && final_path.empty(); ++attempt) {
      const std::string candidate = job->folder + "/" + numbered_download_name(job->name, attempt);
      if (rename_without_replacing(job->partial, candidate, error)) {
        final_path = candidate;
      } else if (error != EEXIST) {
        break;
      }
    }
    NoticeContent content;
    if (final_path.empty()) {
      unlink(job->partial.c_str());
      std::cerr << "cannot name the download " << job->name << ": " << g_strerror(error) << "\n";
      content.summary = "Falha no download";
      content.body = "N\u00e3o foi poss\u00edvel salvar " + quoted(job->name) + ".";
    } else {
      const std::string saved = final_path.substr(job->folder.size() + 1);
      content.summary = "Download conclu\u00eddo";
      content.body = saved + " \u2014 salvo em " + job->folder;
      content.actions = {{"default", "Mostrar na pasta"}, {"pasta", "Abrir pasta"}};
      content.resident = true;
      // The notice that showed the progress now tells the end; its actions
      // outlive this download's record.
      job->notice->set_handler(
          [final_path, folder = job->folder](std::string_view action, std::string_view token) {
            if (action == "pasta") {
              open_with_desktop(folder);
            } else if (action == "default") {
              show_in_folder(final_path, folder, token);
            }
          });
      finished_notices_.push_back(job->notice);
      if (finished_notices_.size() > kFinishedNoticesKept) {
        finished_notices_.erase(finished_notices_.begin());
      }
    }
    job->notice->show(content);
  }

  for (gulong handler : job->handlers) g_signal_handler_disconnect(job->download.get(), handler);
  std::erase_if(jobs_, [job](const auto& held) { return held.get() == job; });
}

}  // namespace velmora::gtk
