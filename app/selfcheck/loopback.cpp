// Winsock before any other Windows header, which would bring its older version.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "app/selfcheck/loopback.h"

#include <string>

namespace velmora::selfcheck {
namespace {

// Reads the thread's last Winsock error, so it has to run straight after the failing call, before
// another socket call can replace the code.
Error socket_error(const std::string& what) {
  return Error(what + " (Winsock error " + std::to_string(WSAGetLastError()) + ")");
}

// A socket bound to 127.0.0.1 on a port the system picks, and that port.
Result<std::pair<SOCKET, unsigned short>> bind_loopback() {
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return socket_error("cannot make a loopback socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below then reads back which one it was.
  address.sin_port = 0;
  int length = sizeof(address);
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Built before closesocket, which could overwrite the error code that the message reports.
    Error error = socket_error("cannot bind a loopback socket");
    closesocket(socket);
    return error;
  }
  return std::pair{socket, ntohs(address.sin_port)};
}

}  // namespace

Result<std::unique_ptr<Winsock>> Winsock::start() {
  WSADATA data{};
  // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before Winsock
  // has started.
  if (const int failed = WSAStartup(MAKEWORD(2, 2), &data)) {
    return Error("cannot start Winsock (error " + std::to_string(failed) + ")");
  }
  // The object exists only after a successful start, so the destructor's WSACleanup pairs with
  // exactly one WSAStartup.
  return std::unique_ptr<Winsock>(new Winsock);
}

Winsock::~Winsock() {
  WSACleanup();
}

Result<std::unique_ptr<ConnectionTrap>> ConnectionTrap::open() {
  const auto [listener, port] = TRY(bind_loopback());
  u_long non_blocking = 1;
  // Non-blocking mode is what lets connections() drain the queue: on an empty queue accept fails
  // at once instead of hanging the calling thread.
  if (listen(listener, SOMAXCONN) != 0 || ioctlsocket(listener, FIONBIO, &non_blocking) != 0) {
    Error error = socket_error("cannot listen on a loopback socket");
    closesocket(listener);
    return error;
  }
  return std::unique_ptr<ConnectionTrap>(
      new ConnectionTrap(static_cast<std::uintptr_t>(listener), port));
}

ConnectionTrap::~ConnectionTrap() {
  closesocket(static_cast<SOCKET>(listener_));
}

// The count is kept across calls: with three connections waiting the first call answers 3, and
// after one more the next answers 4. An empty queue and any other accept failure both end the
// loop.
int ConnectionTrap::connections() {
  while (true) {
    const SOCKET taken = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (taken == INVALID_SOCKET) break;
    closesocket(taken);
    ++connections_;
  }
  return connections_;
}

Result<unsigned short> refused_port() {
  const auto [socket, port] = TRY(bind_loopback());
  closesocket(socket);
  return port;
}

}  // namespace velmora::selfcheck
