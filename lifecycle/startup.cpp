#include "lifecycle/startup.h"

namespace velmora {

int run_program(const ProgramParts& parts, std::ostream& errors) {
  RegisteredFacilities facilities = parts.register_facilities();

  Result<Configuration> config = parts.build_configuration();
  if (!config) {
    errors << "falha ao montar a configuração do VELMORA IA: " << config.error().message()
           << std::endl;
    return kExitStartupFailed;
  }

  AppHandle app = Application::create(std::move(config).value(), std::move(facilities),
                                      TaskRuntime::instance());

  auto fail_startup = [&](const Error& error) {
    errors << "falha ao iniciar o VELMORA IA: " << error.message() << std::endl;
    app->pre_exit_cleanup();
    return kExitStartupFailed;
  };

  for (const auto& facility : app->facilities()) {
    Result<StartupContinuation> outcome = facility->initialise(*app);
    if (!outcome) return fail_startup(outcome.error());
    if (*outcome == StartupContinuation::HandedOver) {
      app->pre_exit_cleanup();
      return kExitOk;
    }
  }

  auto shell = parts.create_shell(app->config());
  if (!shell) return fail_startup(shell.error());
  app->attach_shell(std::move(shell).value());
  for (const auto& facility : app->facilities()) {
    if (auto* observer = dynamic_cast<platform::WindowCreationObserver*>(facility.get())) {
      app->shell()->add_window_creation_observer(observer);
    }
  }

  // The application outlives its shell (detach_shell below), so the shell
  // may hold it by plain pointer.
  app->shell()->on_session_end([running = app.get()] { running->exiting(); });

  bool setup_failed = false;
  const int status = app->shell()->run([&]() -> Result<void> {
    Result<void> result = parts.setup(app);
    if (!result) {
      setup_failed = true;
      errors << "Failed to setup app: " << result.error().message() << std::endl;
    }
    return result;
  });
  // The facilities' exit work (the window-state file) belongs to the exit
  // that follows a quit; a start that failed leaves what it found as it was
  // and only lets go of what it holds.
  if (setup_failed) {
    app->pre_exit_cleanup();
  } else {
    app->exiting();
  }
  app->detach_shell();
  return status;
}

}  // namespace velmora
