#pragma once

// Entry points of the GTK window shell. Nothing outside platform/gtk/ sees a
// GTK or WebKit type.

#include <memory>

#include "base/result.h"
#include "config/configuration.h"
#include "platform/file_replacer.h"
#include "platform/folders.h"
#include "platform/url_opener.h"
#include "platform/window_shell.h"

namespace velmora::gtk {

// Opens the display and creates the shell. `config` must outlive the shell: the
// local origin answers from its asset table.
[[nodiscard]] Result<std::unique_ptr<platform::WindowShell>> create_window_shell(
    const Configuration& config, std::shared_ptr<const platform::Folders> folders,
    std::shared_ptr<const platform::FileReplacer> files);

// Hands URLs to the desktop's default handler through GIO.
[[nodiscard]] std::unique_ptr<platform::UrlOpener> create_url_opener();

}  // namespace velmora::gtk
