#include "platform/gtk/page_services.h"

#include "config/build_settings.h"

namespace velmora::gtk {

Result<std::unique_ptr<PageServices>> PageServices::create(
    WebKitWebContext* context, const Configuration& config, const platform::Folders& folders,
    std::shared_ptr<const platform::FileReplacer> files) {
  const std::string folder = TRY(folders.app_data_folder(config.app_id()));
  std::unique_ptr<PageServices> self(new PageServices());
  self->desktop_ =
      DesktopNotifications::create(std::string(build::kProductName), config.default_icon());
  self->permissions_ = SitePermissions::create(
      context, folder + "/" + std::string(kPermissionFileName), std::move(files));
  self->downloads_ = Downloads::create(context, self->desktop_);
  self->spelling_ = Spelling::create(context);
  return self;
}

std::unique_ptr<WindowPageServices> PageServices::attach(
    WebKitWebView* view, GtkBox* bar_area, std::function<void(std::string_view)> bring_forward) {
  auto services = std::make_unique<WindowPageServices>();
  services->questions = PermissionQuestions::create(view, bar_area, *permissions_);
  services->notifications = PageNotifications::create(view, desktop_, std::move(bring_forward));
  services->spelling = spelling_->watch(view);
  return services;
}

}  // namespace velmora::gtk
