#include "single_instance/launch_claim.h"

#include <mutex>
#include <vector>

#include "base/log.h"
#include "single_instance/second_launch_message.h"

namespace velmora {

LaunchRole claim_or_hand_over(SecondLaunchTransport& transport,
                              const SecondLaunchObjectNames& names) {
  const Result<MutexClaim> claim = transport.claim_mutex(names);
  // A guard that cannot make its mutex must not keep the program from
  // starting: this process then runs as an ordinary one.
  if (!claim) {
    log_warning("single-instance lock unavailable, running as an ordinary process: " +
                claim.error().message());
    return LaunchRole::Ordinary;
  }
  if (*claim == MutexClaim::Owned) return LaunchRole::FirstInstance;

  const SecondLaunch launch = transport.current_launch();
  const HandOver outcome = transport.send_to_running(
      names, kSecondLaunchMessageId,
      encode_second_launch_data(launch.working_directory, launch.arguments));
  // A running process that was found but failed to answer still gets the
  // launch: starting a second window next to it would be worse.
  if (outcome != HandOver::NoMessageWindow) return LaunchRole::HandedOver;
  return LaunchRole::Ordinary;
}

namespace {

class PreclaimedTransport final : public SecondLaunchTransport {
 public:
  PreclaimedTransport(std::unique_ptr<SecondLaunchTransport> claimed, LaunchRole role,
                      const SecondLaunchObjectNames& names)
      : claimed_(std::move(claimed)), role_(role) {
    if (role_ != LaunchRole::FirstInstance) return;
    // The message window opens now, before the window shell is loaded, so a
    // launch made meanwhile finds it and is kept until the guard takes over;
    // otherwise it would find the mutex held and nothing to talk to.
    window_ = claimed_->create_message_window(names, [this](ReceivedCopyData message) {
      std::unique_lock lock(mutex_);
      if (receiver_) {
        CopyDataReceiver receiver = receiver_;
        lock.unlock();
        return receiver(std::move(message));
      }
      const std::int64_t answer = handle_copy_data(message.dw_data, message.data, [](auto) {});
      waiting_.push_back(std::move(message));
      return answer;
    });
  }

  Result<MutexClaim> claim_mutex(const SecondLaunchObjectNames& names) override {
    // Once released (a failed installer start gives the lock back and then
    // takes it again), the launcher's claim is gone: claims are real ones.
    if (released_) return claimed_->claim_mutex(names);
    switch (role_) {
      case LaunchRole::FirstInstance:
        return MutexClaim::Owned;
      case LaunchRole::HandedOver:
        return MutexClaim::HeldElsewhere;
      case LaunchRole::Ordinary:
        break;
    }
    // Reported as a failed claim, which is what makes the guard run this
    // process as an ordinary one without trying the hand-over again.
    return Error("the launcher found no running process to hand this launch to");
  }

  HandOver send_to_running(const SecondLaunchObjectNames& names, std::uint64_t id,
                           std::string_view data) override {
    if (released_) return claimed_->send_to_running(names, id, data);
    // The launcher already delivered it (or found no message window).
    return role_ == LaunchRole::HandedOver ? HandOver::Delivered : HandOver::NoMessageWindow;
  }

  Result<void> create_message_window(const SecondLaunchObjectNames& names,
                                     CopyDataReceiver receiver) override {
    if (released_) return claimed_->create_message_window(names, std::move(receiver));
    if (!window_) return window_;
    std::vector<ReceivedCopyData> waiting;
    {
      const std::lock_guard lock(mutex_);
      receiver_ = receiver;
      waiting.swap(waiting_);
    }
    for (ReceivedCopyData& message : waiting) (void)receiver(std::move(message));
    return ok();
  }

  SecondLaunch current_launch() const override { return claimed_->current_launch(); }

  void release() override {
    claimed_->release();
    released_ = true;
  }

 private:
  std::unique_ptr<SecondLaunchTransport> claimed_;
  LaunchRole role_;
  bool released_ = false;
  Result<void> window_ = Error("no message window: this process does not own the mutex");
  std::mutex mutex_;
  CopyDataReceiver receiver_;
  std::vector<ReceivedCopyData> waiting_;
};

}  // namespace

std::unique_ptr<SecondLaunchTransport> make_preclaimed_transport(
    std::unique_ptr<SecondLaunchTransport> claimed, LaunchRole role,
    const SecondLaunchObjectNames& names) {
  return std::make_unique<PreclaimedTransport>(std::move(claimed), role, names);
}

}  // namespace velmora
