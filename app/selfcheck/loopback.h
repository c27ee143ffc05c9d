#pragma once

// Loopback endpoints that tell the self-check what the engine sent where: a
// listener that counts every connection made to it, and a port that refuses
// connections. Nothing leaves 127.0.0.1.

#include <cstdint>
#include <memory>

#include "base/result.h"

namespace velmora::selfcheck {

class Winsock {
 public:
  [[nodiscard]] static Result<std::unique_ptr<Winsock>> start();
  ~Winsock();
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;

 private:
  Winsock() = default;
};

// A listener on 127.0.0.1 that is never answered: any connection to it means
// a request was sent to an address that should have been stopped first.
class ConnectionTrap {
 public:
  [[nodiscard]] static Result<std::unique_ptr<ConnectionTrap>> open();
  ~ConnectionTrap();
  ConnectionTrap(const ConnectionTrap&) = delete;
  ConnectionTrap& operator=(const ConnectionTrap&) = delete;

  [[nodiscard]] unsigned short port() const { return port_; }
  // Every connection made so far; connections wait in the listener's queue
  // until this takes them.
  [[nodiscard]] int connections();

 private:
  ConnectionTrap(std::uintptr_t listener, unsigned short port) : listener_(listener), port_(port) {}

  // A Winsock SOCKET, kept as its integer so that this header does not have
  // to come before every other Windows header.
  std::uintptr_t listener_;
  unsigned short port_;
  int connections_ = 0;
};

// A loopback port that nothing listens on, found by binding one and letting
// it go: a connection to it is refused at once.
[[nodiscard]] Result<unsigned short> refused_port();

}  // namespace velmora::selfcheck
