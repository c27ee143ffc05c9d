#pragma once

// Where the program looks for its modules (the window shell, the HTTP
// client) on Linux: beside the program in the build folder, in the library
// folder's velmora-ia/ once installed. Both are relative to the program's own
// folder; the build defines VELMORA_SHELL_MODULE_RELATIVE_INSTALL_DIR for the
// launcher and the shell, the two that open modules.

#include <string>
#include <vector>

namespace velmora {

inline std::vector<std::string> program_module_folders() {
  return {".", VELMORA_SHELL_MODULE_RELATIVE_INSTALL_DIR};
}

}  // namespace velmora
