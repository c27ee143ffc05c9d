/*
 * Runs the manual and background update checks and words their dialogs. Both prepare a session,
 * ask it for a newer version and pass a found record to run_update_offer. They differ in the other
 * outcomes: the manual check answers with a dialog, while the background check logs a failure and
 * schedules another round. The session belongs to one run of a check and is not carried into the
 * next.
 */
#include "update/update_checks.h"

#include "base/log.h"
#include "config/build_settings.h"

namespace velmora {
namespace {

// Passes no labelled buttons, as these dialogs only inform; callers discard what ask() returns for
// them.
platform::DialogRequest single_ok(std::string title, std::string text, platform::DialogIcon icon) {
  return platform::DialogRequest{std::move(title), std::move(text), icon, std::nullopt};
}

}  // namespace

platform::DialogRequest up_to_date_dialog(std::string_view version) {
  return single_ok("Atualizações",
                   "O VELMORA IA " + std::string(version) + " já é a versão mais recente.",
                   platform::DialogIcon::Information);
}

// A release of another version tells the truth about itself; 5.5.4 reads as
// it always did.
platform::DialogRequest up_to_date_dialog() {
  return up_to_date_dialog(build::kVersion);
}

platform::DialogRequest check_failed_dialog(const Error& error) {
  return single_ok("Atualizações", "Não foi possível verificar atualizações: " + error.message(),
                   platform::DialogIcon::Warning);
}

platform::DialogRequest update_offer_dialog(const UpdateRecord& record) {
  std::string text = "Uma nova versão do VELMORA IA (" + record.version + ") está disponível.";
  // Missing and empty notes are treated alike, so the question follows the first sentence after a
  // single blank line.
  if (record.notes && !record.notes->empty()) text += "\n\n" + *record.notes;
  text += "\n\nAtualizar agora?";
  return platform::DialogRequest{"Atualização disponível \u2014 VELMORA IA", std::move(text),
                                 platform::DialogIcon::Information,
                                 platform::LabelledButtons{"Atualizar", "Depois"}};
}

platform::DialogRequest update_failed_dialog(const Error& error) {
  return single_ok("Atualização", "A atualização falhou: " + error.message(),
                   platform::DialogIcon::Error);
}

void run_update_offer(UpdateCheckEnvironment& environment, UpdateSession& session,
                      const UpdateRecord& record) {
  // A true answer counts as consent. Anything else ends the offer without a further dialog, and
  // nothing has been downloaded yet.
  if (!environment.ask(update_offer_dialog(record))) return;
  // Nothing is shown while the package downloads: the window stays usable.
  Result<void> installed = session.download_and_install(record);
  if (!installed) (void)environment.ask(update_failed_dialog(installed.error()));
}

void run_manual_update_check(UpdateCheckEnvironment& environment) {
  Result<std::unique_ptr<UpdateSession>> session = environment.prepare();
  if (!session) return;
  Result<std::optional<UpdateRecord>> outcome = (*session)->check();
  // The outer result must be tested first: only a successful check holds the optional that the
  // next branch looks into.
  if (!outcome) {
    (void)environment.ask(check_failed_dialog(outcome.error()));
  } else if (!outcome->has_value()) {
    (void)environment.ask(up_to_date_dialog());
  } else {
    run_update_offer(environment, **session, **outcome);
  }
}

// Each round schedules its successor instead of looping, so no task stays blocked through the
// wait. Returning without that call is what ends the chain.
void run_background_update_round(const std::shared_ptr<UpdateCheckEnvironment>& environment) {
  Result<std::unique_ptr<UpdateSession>> session = environment->prepare();
  if (!session) return;
  Result<std::optional<UpdateRecord>> outcome = (*session)->check();
  if (outcome && outcome->has_value()) {
    // Whatever the user answers, the background check has done its work for
    // this run; a manual check still offers again.
    run_update_offer(*environment, **session, **outcome);
    return;
  }
  // Nothing found, or the check failed: the user hears of neither.
  if (!outcome) log_warning("background update check failed: " + outcome.error().message());
  // The lambda copies the shared pointer, which keeps the environment alive through the wait. The
  // 21600 seconds, six hours, count from the end of this check, so a slow check pushes the next
  // one back.
  environment->spawn_after(kBackgroundCheckInterval,
                           [environment] { run_background_update_round(environment); });
}

// The first round waits six seconds; the later ones use the longer interval set by the round
// itself.
void start_background_update_check(std::shared_ptr<UpdateCheckEnvironment> environment) {
  environment->spawn_after(kFirstBackgroundCheckDelay,
                           [environment] { run_background_update_round(environment); });
}

void start_manual_update_check(std::shared_ptr<UpdateCheckEnvironment> environment) {
  // The task owns a copy of the pointer, so the reference passed on stays valid even if the caller
  // drops its own.
  environment->spawn([environment] { run_manual_update_check(*environment); });
}

}  // namespace velmora
