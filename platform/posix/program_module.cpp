#include "platform/posix/program_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "platform/posix/posix_platform.h"

namespace velmora::posix {

Result<void*> load_program_module(const std::vector<std::string>& folders, std::string_view file,
                                  const char* symbol) {
  const std::filesystem::path program = TRY(executable_path());
  std::filesystem::path found;
  for (const std::string& folder : folders) {
    const std::filesystem::path candidate = program.parent_path() / folder / file;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) {
      found = candidate.lexically_normal();
      break;
    }
  }
  if (found.empty()) {
    return Error("no " + std::string(file) + " beside " + program.string() +
                 " nor in its library folder");
  }
  // Every library the module needs is bound now, so a missing one is
  // reported here rather than as a crash later; RTLD_LOCAL keeps the
  // module's symbols away from anything loaded after it.
  void* module = dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Error(dlerror());
  void* entry = dlsym(module, symbol);
  if (entry == nullptr) return Error(found.string() + " has no " + symbol);
  return entry;
}

}  // namespace velmora::posix
