#include "update/update_checks.h"

namespace velmora {

// The manual check with its dialogs arrives with the update checker; until
// then the tray entry that calls this does nothing.
void start_manual_update_check(const AppHandle&) {}

}  // namespace velmora
