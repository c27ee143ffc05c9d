/*
 * Tests the update checks and their dialogs without a network, a window or a real clock.
 * FakeEnvironment supplies scripted check outcomes and dialog answers, and records what was shown,
 * installed and scheduled. A test fills the scripts, starts a check, then calls run_next to play
 * the waiting tasks one at a time and reads the records. An outcome must be queued before each
 * round that manages to prepare a client. The dialog texts are compared whole, since users read
 * them exactly as built.
 */
#include "update/update_checks.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/log.h"

namespace velmora {
namespace {

using platform::DialogIcon;
using platform::DialogRequest;
using platform::LabelledButtons;
using std::chrono::seconds;

// Builds an update in which only the version and notes vary. The URL and signature are fixed,
// because the fake session never downloads or verifies anything.
UpdateRecord record(std::string version, std::optional<std::string> notes = std::nullopt) {
  UpdateRecord update;
  update.version = std::move(version);
  update.notes = std::move(notes);
  update.download_url = "https://example.test/pacote.deb";
  update.signature = "assinatura";
  return update;
}

using CheckOutcome = Result<std::optional<UpdateRecord>>;

// The update client and the application as the checks see them: each prepare
// gives a session with the next scripted outcome, dialogs are answered from a
// script (false once it runs out), and detached tasks wait in a list until
// the test runs them, so no test waits for real time.
class FakeEnvironment final : public UpdateCheckEnvironment,
                              public std::enable_shared_from_this<FakeEnvironment> {
 public:
  // The delay is stored rather than waited for, so a test can assert a six-hour interval
  // instantly.
  struct Scheduled {
    seconds delay;
    std::function<void()> task;
  };

  std::deque<CheckOutcome> outcomes;
  bool prepare_fails = false;
  std::deque<bool> answers;
  // Installing fails unless a test sets another result, so an accepted offer leads to a failure
  // dialog by default.
  Result<void> install_result = Error("Download request failed with status: `404 Not Found`");

  int prepared = 0;
  std::vector<DialogRequest> shown;
  std::vector<std::string> installed_versions;
  std::vector<Scheduled> scheduled;

  Result<std::unique_ptr<UpdateSession>> prepare() override {
    // Counted before the failure branch, so refused attempts are included in prepared.
    ++prepared;
    if (prepare_fails) return Error("Updater does not have any endpoints set.");
    // Moved out before the pop destroys the queue's element. The queue must not be empty here;
    // prepare_fails returns earlier, so tests that set it need no outcomes.
    CheckOutcome outcome = std::move(outcomes.front());
    outcomes.pop_front();
    return std::unique_ptr<UpdateSession>(std::make_unique<Session>(*this, std::move(outcome)));
  }

  bool ask(const DialogRequest& request) override {
    // Recorded before the answer is looked up, so a question that meets an empty script still
    // appears in shown, as a declined one.
    shown.push_back(request);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

  // An immediate task is queued with a zero delay instead of being called, which lets a test see
  // that the caller returned before the check ran.
  void spawn(std::function<void()> task) override { scheduled.push_back({seconds(0), task}); }
  void spawn_after(seconds delay, std::function<void()> task) override {
    scheduled.push_back({delay, std::move(task)});
  }

  // Runs the oldest waiting task and returns its delay.
  seconds run_next() {
    // The task is moved out and erased before it runs, because a background round schedules its
    // successor into this same vector. Running it in place could leave it in reallocated storage,
    // and the erase afterwards would have to allow for the new entry.
    Scheduled next = std::move(scheduled.front());
    scheduled.erase(scheduled.begin());
    next.task();
    return next.delay;
  }

 private:
  // Plays one client with one fixed outcome. It refers to the environment without owning it, so it
  // must not outlive the environment; installs are recorded there because the session itself is
  // gone when the test looks.
  class Session final : public UpdateSession {
   public:
    Session(FakeEnvironment& environment, CheckOutcome outcome)
        : environment_(environment), outcome_(std::move(outcome)) {}
    CheckOutcome check() override { return outcome_; }
    Result<void> download_and_install(const UpdateRecord& update) override {
      environment_.installed_versions.push_back(update.version);
      return environment_.install_result;
    }

   private:
    FakeEnvironment& environment_;
    CheckOutcome outcome_;
  };
};

TEST(UpdateDialogs, UpToDateNamesTheRunningProgramsOwnVersion) {
  // Several versions, one of them with pre-release and build parts, show that the text takes the
  // version it is given, whole, and not a fixed one.
  for (const char* version : {"5.5.4", "5.6.0", "6.0.0-beta.2+build.7"}) {
    EXPECT_EQ(up_to_date_dialog(version).text,
              std::string("O VELMORA IA ") + version + " já é a versão mais recente.");
  }
}

TEST(UpdateDialogs, TextsTitlesIconsAndButtons) {
  // Called without an argument, the dialog names version 5.5.4, the default the program runs with
  // in these tests.
  EXPECT_EQ(up_to_date_dialog(),
            (DialogRequest{"Atualizações", "O VELMORA IA 5.5.4 já é a versão mais recente.",
                           DialogIcon::Information, std::nullopt}));
  EXPECT_EQ(check_failed_dialog(Error("Could not fetch a valid release JSON from the remote")),
            (DialogRequest{"Atualizações",
                           "Não foi possível verificar atualizações: Could not fetch a valid "
                           "release JSON from the remote",
                           DialogIcon::Warning, std::nullopt}));
  EXPECT_EQ(update_failed_dialog(Error("The signature verification failed")),
            (DialogRequest{"Atualização", "A atualização falhou: The signature verification failed",
                           DialogIcon::Error, std::nullopt}));

  const DialogRequest offer = update_offer_dialog(record("5.6.0", "Correções"));
  EXPECT_EQ(offer.title, "Atualização disponível \u2014 VELMORA IA");
  EXPECT_EQ(offer.icon, DialogIcon::Information);
  // The offer alone has labelled buttons. The other three dialogs carry nullopt, since they inform
  // and ask nothing.
  EXPECT_EQ(offer.buttons, (LabelledButtons{"Atualizar", "Depois"}));
}

TEST(UpdateDialogs, OfferTextWithAndWithoutNotes) {
  const std::string without =
      "Uma nova versão do VELMORA IA (5.6.0) está disponível.\n\nAtualizar agora?";
  EXPECT_EQ(update_offer_dialog(record("5.6.0")).text, without);
  // Empty notes must read like absent ones; otherwise the text would have an empty paragraph
  // between the announcement and the question.
  EXPECT_EQ(update_offer_dialog(record("5.6.0", "")).text, without);
  // Notes are passed on unchanged: line breaks, markup-like characters and all.
  EXPECT_EQ(update_offer_dialog(record("5.6.0-beta.1+7", "Linha 1\nLinha <b>2</b> & 3")).text,
            "Uma nova versão do VELMORA IA (5.6.0-beta.1+7) está disponível.\n\n"
            "Linha 1\nLinha <b>2</b> & 3\n\nAtualizar agora?");
}

TEST(ManualUpdateCheck, ShowsOneDialogForEachOutcome) {
  struct Case {
    const char* name;
    CheckOutcome outcome;
    std::vector<DialogRequest> expected;
  };
  // The message contains a URL and parentheses, and the same error builds the expected dialog, so
  // the text has to arrive unaltered.
  const Error failure("error sending request for url (https://host/downloads/latest.json)");
  std::vector<Case> cases;
  cases.push_back({"no update", std::optional<UpdateRecord>(), {up_to_date_dialog()}});
  cases.push_back({"check fails", failure, {check_failed_dialog(failure)}});
  // No answer is scripted for this case, so the offer is declined and neither an install nor a
  // second dialog may follow.
  cases.push_back({"update declined",
                   std::optional<UpdateRecord>(record("5.6.0", "Notas")),
                   {update_offer_dialog(record("5.6.0", "Notas"))}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto environment = std::make_shared<FakeEnvironment>();
    environment->outcomes.push_back(std::move(c.outcome));
    start_manual_update_check(environment);
    // The check runs as a task of its own, not in the caller.
    EXPECT_TRUE(environment->shown.empty());
    // Asserted rather than expected, because run_next takes the front of this list and must not be
    // called while it is empty.
    ASSERT_EQ(environment->scheduled.size(), 1u);
    EXPECT_EQ(environment->run_next(), seconds(0));
    EXPECT_EQ(environment->shown, c.expected);
    EXPECT_TRUE(environment->installed_versions.empty());
    // A manual check is a single round: unlike the background check, it leaves no successor
    // waiting.
    EXPECT_TRUE(environment->scheduled.empty());
  }
}

TEST(ManualUpdateCheck, ClientThatCannotBePreparedShowsNothing) {
  auto environment = std::make_shared<FakeEnvironment>();
  environment->prepare_fails = true;
  // Calls the check body directly instead of through the scheduler, so everything has happened
  // when it returns.
  run_manual_update_check(*environment);
  EXPECT_EQ(environment->prepared, 1);
  EXPECT_TRUE(environment->shown.empty());
}

TEST(UpdateOffer, AcceptedUpdateInstallsAndReportsAFailure) {
  auto environment = std::make_shared<FakeEnvironment>();
  environment->outcomes.push_back(std::optional<UpdateRecord>(record("5.6.0")));
  // One yes for the offer. The failure dialog that follows finds the script empty and gets false,
  // which changes nothing.
  environment->answers = {true};
  run_manual_update_check(*environment);
  EXPECT_EQ(environment->installed_versions, std::vector<std::string>{"5.6.0"});
  EXPECT_EQ(
      environment->shown,
      (std::vector<DialogRequest>{
          update_offer_dialog(record("5.6.0")),
          update_failed_dialog(Error("Download request failed with status: `404 Not Found`"))}));
}

TEST(UpdateOffer, InstallThatReturnsWithoutErrorShowsNothingMore) {
  auto environment = std::make_shared<FakeEnvironment>();
  environment->install_result = ok();
  environment->answers = {true};
  environment->outcomes.push_back(std::optional<UpdateRecord>(record("6.0.0")));
  run_manual_update_check(*environment);
  EXPECT_EQ(environment->installed_versions, std::vector<std::string>{"6.0.0"});
  // The one dialog is the offer itself; a successful install adds none.
  EXPECT_EQ(environment->shown.size(), 1u);
}

// The sink passed to install_log_sink captures nothing, so the lines go to a static that both the
// sink and the test can reach. It outlives a test and has to be cleared before use.
std::vector<std::string>& logged_lines() {
  static std::vector<std::string> lines;
  return lines;
}

TEST(BackgroundUpdateCheck, ChecksAfterSixSecondsThenEverySixHoursSilently) {
  logged_lines().clear();
  install_log_sink([](LogLevel, std::string_view line) { logged_lines().emplace_back(line); });
  auto environment = std::make_shared<FakeEnvironment>();
  // Three rounds: nothing found, a failure, nothing found. The third proves that a failure does
  // not stop the series.
  environment->outcomes.push_back(std::optional<UpdateRecord>());
  environment->outcomes.push_back(Error("Could not fetch a valid release JSON from the remote"));
  environment->outcomes.push_back(std::optional<UpdateRecord>());
  start_background_update_check(environment);
  // Starting only schedules the first round; no client is prepared until its delay has passed.
  EXPECT_EQ(environment->prepared, 0);

  // The first delay is 6 seconds and the later ones are 6 × 3600 = 21600 seconds. Each round adds
  // the next, which the following run_next then plays.
  EXPECT_EQ(environment->run_next(), seconds(6));
  EXPECT_EQ(environment->run_next(), seconds(21600));
  EXPECT_EQ(environment->run_next(), seconds(21600));
  // A new client for every round, and neither nothing found nor a failure is
  // ever shown.
  EXPECT_EQ(environment->prepared, 3);
  EXPECT_TRUE(environment->shown.empty());
  // Only the failed round leaves a line, for whoever reads the log.
  install_log_sink(nullptr);
  EXPECT_EQ(logged_lines(),
            std::vector<std::string>{"background update check failed: Could not fetch a valid "
                                     "release JSON from the remote"});
  // After three rounds a fourth is already waiting, at the normal interval. Left in the list, it
  // would keep the shared environment alive for good, hence the clearing at the end.
  ASSERT_EQ(environment->scheduled.size(), 1u);
  EXPECT_EQ(environment->scheduled.front().delay, seconds(21600));
  // The waiting round holds the environment that holds it.
  environment->scheduled.clear();
}

TEST(BackgroundUpdateCheck, EndsAfterAnOfferWhateverTheAnswer) {
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted, install failed" : "declined");
    auto environment = std::make_shared<FakeEnvironment>();
    // The first round finds nothing and so must schedule the second, which makes the offer. The
    // end of the series therefore comes from the offer and not from its being the first round.
    environment->outcomes.push_back(std::optional<UpdateRecord>());
    environment->outcomes.push_back(std::optional<UpdateRecord>(record("5.5.5", "Notas")));
    environment->answers = {accept};
    start_background_update_check(environment);
    environment->run_next();
    environment->run_next();
    ASSERT_FALSE(environment->shown.empty());
    EXPECT_EQ(environment->shown.front(), update_offer_dialog(record("5.5.5", "Notas")));
    // Declined, the offer is the sole dialog. Accepted, the default install result fails and adds
    // the failure dialog, giving two.
    EXPECT_EQ(environment->shown.size(), accept ? 2u : 1u);
    EXPECT_EQ(environment->installed_versions.size(), accept ? 1u : 0u);
    // No further round is waiting, so the user is not asked again every six hours about an update
    // already offered.
    EXPECT_TRUE(environment->scheduled.empty());

    // A manual check afterwards still offers again.
    environment->outcomes.push_back(std::optional<UpdateRecord>(record("5.5.5", "Notas")));
    // The answer script was used up by the first offer, so this one is declined, and the offer is
    // the last dialog in both cases.
    start_manual_update_check(environment);
    environment->run_next();
    EXPECT_EQ(environment->shown.back(), update_offer_dialog(record("5.5.5", "Notas")));
  }
}

TEST(BackgroundUpdateCheck, EndsWhenNoClientCanBePrepared) {
  auto environment = std::make_shared<FakeEnvironment>();
  environment->prepare_fails = true;
  start_background_update_check(environment);
  environment->run_next();
  EXPECT_EQ(environment->prepared, 1);
  // A failed check is tried again later, but a client that cannot be prepared ends the series. No
  // outcome is queued because prepare fails before it would take one.
  EXPECT_TRUE(environment->scheduled.empty());
  EXPECT_TRUE(environment->shown.empty());
}

}  // namespace
}  // namespace velmora
