#include "platform/gtk/software_painting.h"

#include <glib.h>

#include <memory>

namespace velmora::gtk {
namespace {

// The vendor list of the EGL loader the desktop's drivers go through; an
// empty file lists none.
constexpr const char* kEglVendorList = "__EGL_VENDOR_LIBRARY_FILENAMES";

bool find_gpu_render_node() {
  const std::unique_ptr<GDir, decltype(&g_dir_close)> folder(g_dir_open("/dev/dri", 0, nullptr),
                                                             g_dir_close);
  if (!folder) return false;
  while (const char* name = g_dir_read_name(folder.get())) {
    if (g_str_has_prefix(name, "renderD")) return true;
  }
  return false;
}

}  // namespace

bool gpu_render_node_present() {
  // Asked once: the web context is made without an EGL display on this
  // answer, and a view that later composited on a GPU found meanwhile would
  // need the display the context went without.
  static const bool present = find_gpu_render_node();
  return present;
}

EglVendorsHidden::EglVendorsHidden() {
  if (const char* value = g_getenv(kEglVendorList)) previous_ = value;
  g_setenv(kEglVendorList, "/dev/null", TRUE);
}

EglVendorsHidden::~EglVendorsHidden() {
  if (previous_) {
    g_setenv(kEglVendorList, previous_->c_str(), TRUE);
  } else {
    g_unsetenv(kEglVendorList);
  }
}

}  // namespace velmora::gtk
