// Loopback connections made by hand, for clients no library would be: idle, slow, partial,
// or thousands at once. Header-only, so the benchmarks take it too.
//
// Thread-safety: the functions touch only the descriptors they make or are given.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace fvtest {

// A connection to 127.0.0.1:`port` that has sent nothing; -1 when it could not be made.
inline int connectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when all of `text` was sent; a peer that has closed is a false, not a SIGPIPE.
inline bool sendAll(int fd, const std::string& text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace fvtest
