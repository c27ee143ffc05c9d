#pragma once

// How the web engine paints on a machine without a GPU.

#include <optional>
#include <string>

namespace velmora::gtk {

// Whether the machine has a GPU that can render for the web process. Without
// one, accelerated compositing draws through a software OpenGL on the
// processor: on virtual machines and remote desktops that costs about 40 MiB
// and seconds of processor time at every start, for pages that plain
// software painting shows just as well. The answer is the same for the whole
// run of the process.
[[nodiscard]] bool gpu_render_node_present();

// While it lives, the EGL loader finds no vendor library to load; what the
// variable held before is put back when it goes. The loader reads the list
// once, at a process's first use of EGL: a first use in its lifetime leaves
// this process without EGL for good, and a process that used EGL before is
// unaffected. Processes started in its lifetime inherit the empty list.
//
// Made before threads that read the environment start: hiding the list can
// add a variable, which may move the environment's array and free the old
// one under a reader. Putting it back never moves the array (the variable is
// removed in place, or its value replaced in place), so it may go while the
// toolkit's and the engine's threads run.
class EglVendorsHidden {
 public:
  EglVendorsHidden();
  ~EglVendorsHidden();
  EglVendorsHidden(const EglVendorsHidden&) = delete;
  EglVendorsHidden& operator=(const EglVendorsHidden&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace velmora::gtk
