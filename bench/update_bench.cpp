// Figures for the update client, not tests: how long our signature check of a
// large package takes next to `minisign -V` on the same file and signature,
// and how much memory downloading and verifying a large package needs
// compared with the package's size. See bench/README.md.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "platform/posix/curl_http_client.h"
#include "support/update_test_support.h"
#include "update/minisign.h"
#include "update/update_client.h"

namespace velmora {
namespace {

using namespace update_test;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = 1024 * 1024;
constexpr int kRounds = 5;

// The fixed seed gives the same bytes on every run, so figures from different runs describe the
// same package. Whole MiB blocks are written, so `size` must be a multiple of kMiB for the file to
// have exactly that length.
void write_random_file(const fs::path& path, size_t size) {
  std::mt19937_64 random(20261213);
  std::vector<uint64_t> block(kMiB / sizeof(uint64_t));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t written = 0; written < size; written += kMiB) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), kMiB);
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Reads the whole file in one call, as a program that verifies a file does.
std::vector<uint8_t> read_whole_file(const fs::path& path) {
  std::vector<uint8_t> bytes(fs::file_size(path));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// Takes a copy because it sorts. Needs at least one value; with five rounds it picks index 2, and
// an even count would give the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Body>
double seconds_of(Body body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times both verifiers in alternating rounds on one file, so a change in the machine's load during
// the run touches both, and the median drops single outliers.
void compare_with_minisign(const fs::path& folder) {
  const fs::path package = folder / "pacote-100.bin";
  write_random_file(package, 100 * kMiB);
  const std::string signature = sign_with_minisign(package, dev_secret_key(), "benchmark");
  const std::string pubkey = pubkey_setting(dev_public_key());

  std::vector<double> ours_in_memory;
  std::vector<double> ours_with_read;
  std::vector<double> theirs;
  for (int round = 0; round < kRounds; ++round) {
    // Declared outside the timed bodies so that releasing 100 MiB is not counted in our figures.
    std::vector<uint8_t> bytes;
    ours_with_read.push_back(seconds_of([&] {
      bytes = read_whole_file(package);
      // The inner timing lies within the outer one: it covers parsing the key and signature and
      // verifying, while the outer one adds the file read. Both figures of a round therefore come
      // from the same verification.
      ours_in_memory.push_back(seconds_of([&] {
        const auto key = parse_minisign_public_key(pubkey);
        const auto parsed = parse_minisign_signature(signature);
        if (!key || !parsed || !verify_minisign(*key, *parsed, bytes))
          throw std::runtime_error("our verification failed");
      }));
    }));
    // This figure includes starting the minisign process and its own read of the package, so the
    // figure with the read is the closer match.
    theirs.push_back(seconds_of([&] {
      if (run({"minisign", "-V", "-q", "-p", dev_public_key().string(), "-m", package.string(),
               "-x", package.string() + ".minisig"}) != 0)
        throw std::runtime_error("minisign -V failed");
    }));
  }
  const double ours = median(ours_in_memory);
  const double ours_read = median(ours_with_read);
  const double minisign = median(theirs);
  std::printf("signature check of a 100 MiB package (prehashed), median of %d rounds\n", kRounds);
  std::printf("  ours, package in memory     %8.3f s\n", ours);
  std::printf("  ours, reading the file too  %8.3f s\n", ours_read);
  std::printf("  minisign -V                 %8.3f s\n", minisign);
  std::printf("  ours / minisign             %8.2f (in memory), %.2f (with the read)\n",
              ours / minisign, ours_read / minisign);
}

// Runs `body` in a child process and returns the child's peak resident size.
template <typename Body>
long peak_kib_of(Body body) {
  // Empties the stdio buffers before the fork, since the child would otherwise inherit a copy of
  // any pending output and could print it a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  // `_Exit` skips the atexit handlers and static destructors that the child inherited from the
  // parent. The exit code is the only result that comes back, so `body` answers true for success.
  if (child == 0) std::_Exit(body() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the measured child failed");
  // Linux reports this in KiB. It is a high-water mark for the whole life of a process and does
  // not fall again, which is why each measurement gets a child of its own.
  return usage.ru_maxrss;
}

// Runs the same client twice, once only prepared and once downloading and verifying, so that the
// difference shows what the package itself costs.
void measure_download_memory(const fs::path& folder) {
  const size_t size = 200 * kMiB;
  const fs::path package = folder / "pacote-200.bin";
  write_random_file(package, size);
  const std::string signature = sign_with_minisign(package, dev_secret_key(), "benchmark");
  const TestAuthority authority = make_test_authority(folder, "bench");
  FixtureServer server(authority, folder);
  // The path goes into the JSON unescaped, so the folder's name must hold no quote or backslash.
  server.set_routes(R"({"/pacote.bin": {"body_file": ")" + package.string() + R"("}})");

  UpdaterSettings settings;
  settings.endpoints = {server.url("/latest.json")};
  settings.pubkey = pubkey_setting(dev_public_key());
  const ProgramFacts facts{"VELMORA IA", "5.5.4", linux_platform(), {}, folder.string()};
  // The record is filled in by hand, so the measured work starts at the package download and not
  // at a search for an update.
  UpdateRecord record;
  record.version = "5.6.0";
  record.download_url = server.url("/pacote.bin");
  record.signature = signature;

  // Called inside each child, so both measurements pay for building their own client and HTTP
  // client.
  auto client = [&] {
    return UpdateClient::prepare(settings, facts, std::string("/usr/bin/velmora-ia"),
                                 make_curl_http_client({authority.ca_certificate.string()}));
  };
  const long baseline = peak_kib_of([&] { return client().has_value(); });
  const long peak = peak_kib_of([&] {
    auto prepared = client();
    if (!prepared) return false;
    auto bytes = prepared->download(record);
    // The size check keeps a short download from passing as a good figure. The bytes are still
    // held while `verify` runs, so the peak covers both steps.
    return bytes && bytes->size() == size && prepared->verify(record, *bytes).has_value();
  });
  // Brought to KiB to match the peaks: 200 MiB is 204800, so a peak of 450560 gives 2.20, and with
  // a baseline of 40960 the second ratio is 2.00.
  const double size_kib = double(size) / 1024;
  std::printf("download and verification of a 200 MiB package over HTTPS on 127.0.0.1\n");
  std::printf("  peak resident size          %8.1f MiB\n", peak / 1024.0);
  std::printf("  the same process without    %8.1f MiB\n", baseline / 1024.0);
  std::printf("  peak / package size         %8.2f\n", peak / size_kib);
  std::printf("  (peak - baseline) / size    %8.2f\n", (peak - baseline) / size_kib);
}

}  // namespace
}  // namespace velmora

// Both measurements share one folder and use different package names. A failed step throws and is
// not caught here, so the run ends without the remaining figures.
int main() {
  velmora::update_test::TempFolder folder;
  velmora::compare_with_minisign(folder.path());
  velmora::measure_download_memory(folder.path());
  return 0;
}
