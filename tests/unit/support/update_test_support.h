/*
 * Creates real keys, signatures, certificates and a running TLS server for a test, by starting
 * external programs and exchanging files with them. Data moves by path: a test makes a TempFolder,
 * has keys and certificates written into it, signs a package file there and starts FixtureServer
 * with the certificates. The structs returned here hold paths and not contents, so the folder has
 * to outlive whatever was made in it. Failed commands and writes are reported by exceptions, while
 * run() returns a status and read_file() an empty string.
 */
#pragma once

// Helpers shared by the update client's tests: temporary folders, running
// the real tools (minisign, openssl, zip, python3), signing packages and the
// HTTPS fixture server on 127.0.0.1.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is passed to each spawn so that children
// inherit the test's environment, PATH included.
extern char** environ;

namespace velmora::update_test {

namespace fs = std::filesystem;

// A new folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempFolder {
 public:
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and path_ is
  // taken only after the call.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "velmora-update-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The error_code overload keeps a failed removal from throwing, since an exception leaving a
  // destructor would end the process.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Two objects with one path would each remove the folder, the first while the other still uses
  // it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A file that cannot be opened gives an empty string, just as an empty file does. Tests that must
// tell the two apart have to check that the file exists.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<uint8_t> read_bytes(const fs::path& path) {
  const std::string text = read_file(path);
  return {text.begin(), text.end()};
}

inline void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers a missing
  // folder as well as a failed write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The test process's python, without depending on a user's shims.
inline std::string python() {
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs a program with its standard input closed and its output discarded,
// and returns its exit status (or -1 when it did not exit normally).
inline int run(const std::vector<std::string>& argv) {
  // These pointers refer to the strings in argv, which must stay unchanged until the spawn
  // returns. The const_cast only satisfies the C signature, and the list has to end with a null
  // pointer.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // A name without a slash is looked up in PATH. The error comes back as the return value and not
  // through errno.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // There is no time limit here, so a program that never ends blocks the test. An exit with 3
  // returns 3, and death by a signal returns -1.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// argv needs at least two elements because the message reads argv[1], as in "command failed:
// openssl req".
inline void run_or_throw(const std::vector<std::string>& argv) {
  if (run(argv) != 0) throw std::runtime_error("command failed: " + argv[0] + " " + argv[1]);
}

inline std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: byte 0xC3 would otherwise extend to
    // 0xFFFFFFC3 and spoil the bits of its neighbours. For "sig" the 24 bits split into 28, 54, 37
    // and 39, which gives "c2ln".
    const uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) |
                       (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  // One or two bytes are left over when the size is no multiple of three, and the missing bits
  // stay zero. "to" becomes "dG8=" and "k" becomes "aw==". Empty input skips both parts and gives
  // an empty string.
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The development key pair that signs test packages.
inline fs::path dev_secret_key() {
  return fs::path(VELMORA_FIXTURES_DIR) / "update-dev-key/minisign.key";
}
inline fs::path dev_public_key() {
  return fs::path(VELMORA_FIXTURES_DIR) / "update-dev-key/minisign.pub";
}

// The configuration's form of a public key: the ".pub" file in base64.
inline std::string pubkey_setting(const fs::path& pub_file) {
  // The whole text of the file is encoded, comment line and line breaks included, not just the
  // line with the key.
  return base64_encode(read_file(pub_file));
}

// Prehashed signs a hash of the file and is what minisign does by default here; Legacy signs the
// file's own bytes and has to be asked for.
enum class SignatureFormat { Prehashed, Legacy };

// Signs `file` with the real minisign and returns the manifest's form of the
// signature: the signature file in base64.
inline std::string sign_with_minisign(const fs::path& file, const fs::path& secret_key,
                                      const std::string& trusted_comment,
                                      SignatureFormat format = SignatureFormat::Prehashed) {
  // The signature lands beside the signed file, so p.zip gets p.zip.minisig, and that folder must
  // be writable.
  const fs::path signature = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S",           "-s", secret_key.string(),
                                   "-m",       file.string(),  "-x", signature.string(),
                                   "-t",       trusted_comment};
  // Position 2 is right after "-S", giving "minisign -S -l -s ...". A later position could
  // separate an option from its value.
  if (format == SignatureFormat::Legacy) argv.insert(argv.begin() + 2, "-l");
  run_or_throw(argv);
  return base64_encode(read_file(signature));
}

struct KeyPair {
  fs::path public_key;
  fs::path secret_key;
};

// A new key pair without a password, made by minisign.
inline KeyPair make_key_pair(const fs::path& folder, const std::string& name) {
  // The folder must already exist. The name "other" gives other.pub and other.key, and -W is
  // needed because run() offers no input from which a password could be read.
  KeyPair keys{folder / (name + ".pub"), folder / (name + ".key")};
  run_or_throw(
      {"minisign", "-G", "-W", "-p", keys.public_key.string(), "-s", keys.secret_key.string()});
  return keys;
}

// A certificate authority and a server certificate for 127.0.0.1 signed by
// it, made by openssl.
struct TestAuthority {
  fs::path ca_certificate;
  fs::path server_certificate;
  fs::path server_key;
};

// server_names is written as the certificate's subjectAltName, which clients match against the
// host they connect to. Passing only "DNS:other.test" gives a certificate that does not fit
// 127.0.0.1.
inline TestAuthority make_test_authority(
    const fs::path& folder, const std::string& name,
    const std::string& server_names = "IP:127.0.0.1,DNS:localhost") {
  TestAuthority out{folder / (name + "-ca.pem"), folder / (name + "-server.pem"),
                    folder / (name + "-server.key")};
  const fs::path ca_key = folder / (name + "-ca.key");
  const fs::path request = folder / (name + "-server.csr");
  const fs::path extensions = folder / (name + "-server.ext");
  // openssl x509 -req does not carry extensions over from the request by default, so the names are
  // supplied in a file when signing.
  write_file(extensions, "subjectAltName=" + server_names +
                             "\nbasicConstraints=CA:FALSE\n"
                             "extendedKeyUsage=serverAuth\n");
  // The authority comes first because its key signs the server's request below. -nodes leaves keys
  // without a passphrase, which could not be entered under run(), and keyCertSign lets the
  // certificate act as an issuer.
  run_or_throw({"openssl",
                "req",
                "-x509",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:prime256v1",
                "-nodes",
                "-keyout",
                ca_key.string(),
                "-out",
                out.ca_certificate.string(),
                "-days",
                "2",
                "-subj",
                "/CN=Velmora update test CA " + name,
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
  run_or_throw({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", out.server_key.string(),
                "-out", request.string(), "-subj", "/CN=127.0.0.1"});
  run_or_throw({"openssl", "x509", "-req", "-in", request.string(), "-CA",
                out.ca_certificate.string(), "-CAkey", ca_key.string(), "-CAcreateserial", "-out",
                out.server_certificate.string(), "-days", "2", "-extfile", extensions.string()});
  return out;
}

// The HTTPS fixture server (tests/fixtures/update_server.py) on 127.0.0.1.
class FixtureServer {
 public:
  FixtureServer(const TestAuthority& authority, const fs::path& folder)
      : routes_(folder / "routes.json"), log_(folder / "requests.log") {
    // Both files exist before the server starts, so neither it nor request_log() depends on who
    // gets there first.
    write_file(routes_, "{}");
    write_file(log_, "");
    int to_child[2];
    int from_child[2];
    // O_CLOEXEC keeps the original pipe ends out of spawned programs. The copies made by dup2
    // below lose the flag, so the server keeps just its descriptors 0 and 1.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    const std::vector<std::string> argv = {
        python(),   fs::path(VELMORA_FIXTURES_DIR) / "update_server.py",
        "--cert",   authority.server_certificate.string(),
        "--key",    authority.server_key.string(),
        "--routes", routes_.string(),
        "--log",    log_.string()};
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the server's ends. If it kept from_child[1], the read loop
    // would never see end of file when the server dies before printing.
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    if (spawned != 0) throw std::runtime_error("cannot start the fixture server");
    std::string line;
    // The read blocks until the server prints its port, so the constructor returns only after
    // that. The line "43817" sets port_ to 43817, and end of file without text means that the
    // start failed.
    char c = 0;
    while (read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
    close(from_child[0]);
    if (line.empty()) throw std::runtime_error("the fixture server did not start");
    port_ = std::stoi(line);
  }

  // Input is closed first, then the process is asked to stop, then it is reaped, so no child is
  // left when the next test starts. The wait lasts until the server has really ended.
  ~FixtureServer() {
    close(stdin_);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  [[nodiscard]] std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Replaces every route; `routes_json` is the routes file's whole text.
  void set_routes(const std::string& routes_json) { write_file(routes_, routes_json); }

  [[nodiscard]] std::string request_log() const { return read_file(log_); }

 private:
  fs::path routes_;
  fs::path log_;
  // The destructor runs only after a successful start, so it never sees this 0, which would make
  // kill() signal the test's own process group.
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace velmora::update_test
