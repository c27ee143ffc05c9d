#pragma once

// Native message dialogs that a task asks a question with. A dialog has no
// owner window and never blocks the event loop; the task that asks waits for
// the answer instead.

#include <future>
#include <optional>
#include <string>

namespace velmora::platform {

enum class DialogIcon { Information, Warning, Error };

// Two buttons labelled by the program: the affirmative one is shown first and
// is the default.
struct LabelledButtons {
  std::string affirmative;
  std::string negative;

  bool operator==(const LabelledButtons&) const = default;
};

struct DialogRequest {
  std::string title;
  // Plain text, shown as it is: texts from a server are never read as markup.
  std::string text;
  DialogIcon icon = DialogIcon::Information;
  // None: the single OK button that the toolkit labels.
  std::optional<LabelledButtons> buttons;

  bool operator==(const DialogRequest&) const = default;
};

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;

  // Shows the dialog from the event loop and returns at once. The future
  // receives exactly one answer: true for OK or the affirmative button; false
  // for the negative button, Esc, the close button, or a dialog that could
  // not be shown. Safe to call from any thread.
  [[nodiscard]] virtual std::future<bool> ask(DialogRequest request) = 0;
};

}  // namespace velmora::platform
