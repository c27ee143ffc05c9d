/*
 * Keeps the permission answers in memory, backed by a file. create() loads the file into store_
 * and then listens for the engine's request for notification permissions, which is served from
 * that store. Lookups read memory only, while remember() updates the store and then rewrites the
 * file from it.
 */
#include "platform/gtk/site_permissions.h"

#include <iostream>

#include "platform/gtk/glib_ptr.h"

namespace velmora::gtk {
namespace {

// A GList of security origins, freed with its origins.
struct OriginList {
  // A null pointer is GLib's empty list, so no origins needs no special case, here or when
  // freeing.
  GList* list = nullptr;
  ~OriginList() {
    g_list_free_full(list, [](gpointer origin) {
      webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(origin));
    });
  }
};

OriginList origin_list(const std::vector<std::string>& origins) {
  OriginList result;
  for (const std::string& origin : origins) {
    // Prepending takes constant time, where appending would walk the list. The result is in
    // reverse order: {a, b} becomes b, a.
    result.list = g_list_prepend(result.list, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  return result;
}

}  // namespace

std::unique_ptr<SitePermissions> SitePermissions::create(
    WebKitWebContext* context, std::string path,
    std::shared_ptr<const platform::FileReplacer> files) {
  std::unique_ptr<SitePermissions> self(
      new SitePermissions(context, std::move(path), std::move(files)));
  gchar* contents = nullptr;
  gsize length = 0;
  GErrorOut error;
  if (g_file_get_contents(self->path_.c_str(), &contents, &length, error.out_param())) {
    // Takes over the buffer GLib allocated, so it is freed on both the parsed and the failed path.
    const GCharPtr owned(contents);
    Result<PermissionStore> read = PermissionStore::parse(std::string_view(contents, length));
    if (read) {
      // The store is replaced only after a full parse; otherwise it stays as it was constructed.
      self->store_ = std::move(*read);
    } else {
      std::cerr << "the sites' permissions in " << self->path_
                << " are unreadable; every site is asked again: " << read.error().message() << "\n";
    }
  } else if (!g_error_matches(*error.out_param(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    std::cerr << error.to_error("every site is asked again: ").message() << "\n";
  }
  // Connected after the file is read, so the handler finds the loaded answers.
  self->initialize_handler_ =
      g_signal_connect(context, "initialize-notification-permissions",
                       G_CALLBACK(on_initialize_notification_permissions), self.get());
  return self;
}

SitePermissions::~SitePermissions() {
  // The context must still be alive here, since the handler is removed from it.
  if (initialize_handler_) g_signal_handler_disconnect(context_, initialize_handler_);
}

void SitePermissions::on_initialize_notification_permissions(WebKitWebContext* context,
                                                             gpointer data) {
  auto* self = static_cast<SitePermissions*>(data);
  // Both lists live until the function returns, so they outlast the call that takes them.
  const OriginList allowed =
      origin_list(self->store_.origins(PermissionKind::Notifications, PermissionAnswer::Allow));
  const OriginList blocked =
      origin_list(self->store_.origins(PermissionKind::Notifications, PermissionAnswer::Block));
  webkit_web_context_initialize_notification_permissions(context, allowed.list, blocked.list);
}

std::optional<PermissionAnswer> SitePermissions::answer(
    const std::string& origin, const std::vector<PermissionKind>& kinds) const {
  return store_.answer(origin, kinds);
}

void SitePermissions::remember(const std::string& origin, const std::vector<PermissionKind>& kinds,
                               PermissionAnswer answer) {
  // All kinds are stored before the single write: an answer for microphone and camera makes two
  // updates and one file replacement.
  for (PermissionKind kind : kinds) store_.remember(origin, kind, answer);
  // The answer holds for this run even when it cannot be kept.
  if (Result<void> written = files_->replace(path_, store_.serialize()); !written) {
    std::cerr << "cannot keep the sites' permissions: " << written.error().message() << "\n";
  }
}

}  // namespace velmora::gtk
