// Release tool: reads a release folder the way the update client will read
// it once published, and fails on anything the client would refuse.
//
//   velmora_release_check FOLDER BASE_URL PUBKEY_BASE64
//
// FOLDER holds latest.json and the packages it names. Every platform entry
// must point at BASE_URL + a file of FOLDER, and that file must be a package
// its platform installs, signed with the key for the announced version.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/package_kind.h"
#include "update/platform_facts.h"
#include "update/signed_version.h"

namespace {

using namespace velmora;

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file name the URL names below the base URL.
Result<std::string> file_name(std::string_view url, std::string_view base_url) {
  if (url.substr(0, base_url.size()) != base_url)
    return Error("the url " + std::string(url) + " is not below " + std::string(base_url));
  std::string_view name = url.substr(base_url.size());
  if (name.empty() || name.find_first_of("/?#%\\") != std::string_view::npos)
    return Error("the url " + std::string(url) + " names no plain file below the base url");
  return std::string(name);
}

Result<void> check_package(const std::string& folder, std::string_view base_url,
                           const std::string& pubkey, const UpdateManifest& manifest,
                           const PlatformPackage& package, OperatingSystem system) {
  const std::string name = TRY(file_name(package.url, base_url));
  const std::string bytes = TRY(read_file(folder + "/" + name));
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  TRY(installable_package_kind(data, system));
  const MinisignPublicKey key = TRY(parse_minisign_public_key(pubkey));
  const MinisignSignature signature = TRY(parse_minisign_signature(package.signature));
  TRY_VOID(verify_minisign(key, signature, data));
  if (signature.trusted_comment.find("version:") == std::string::npos)
    return Error("the signature of " + name + " names no version");
  return check_signed_version(signature.trusted_comment, manifest.version.to_string());
}

Result<int> check_release(const std::string& folder, std::string_view base_url,
                          const std::string& pubkey) {
  const std::string text = TRY(read_file(folder + "/latest.json"));
  const UpdateManifest manifest = TRY(read_update_manifest(std::string_view(text)));
  if (!manifest.platforms) return Error("latest.json has no platforms");
  int checked = 0;
  for (const PlatformFacts& facts : {linux_platform(), windows_platform(std::nullopt)}) {
    for (const std::string& key : facts.platform_keys()) {
      const auto it = manifest.platforms->find(key);
      if (it == manifest.platforms->end()) continue;
      const Result<void> result =
          check_package(folder, base_url, pubkey, manifest, it->second, facts.system);
      if (!result) return result.error().prefixed(key + ": ");
      ++checked;
    }
  }
  if (checked != static_cast<int>(manifest.platforms->size()))
    return Error("latest.json names a platform that no program of ours reads");
  return checked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: velmora_release_check FOLDER BASE_URL PUBKEY_BASE64\n";
    return 2;
  }
  const Result<int> checked = check_release(argv[1], argv[2], argv[3]);
  if (!checked) {
    std::cerr << "release check: " << checked.error().message() << "\n";
    return 1;
  }
  std::cout << "release check: " << checked.value() << " package(s) verified\n";
  return 0;
}
