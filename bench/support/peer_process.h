// The peer process of the benchmarks that call across a process boundary: forked before
// this process starts its ORB, it hands its references over a pipe, one IOR a line, and
// serves until this process ends it.
//
// Thread-safety: the benchmark's main thread, before any other thread starts.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {

struct Peer {
  pid_t pid = -1;  // -1: no peer (the pipe or the fork failed)
  std::vector<std::string> iors;
};

inline std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Forks the peer, which runs serve with the pipe's write end and never returns, and reads
// the count references it writes.
inline Peer forkPeer(int count, void (*serve)(int out_fd)) {
  Peer peer;
  int fds[2];
  if (::pipe(fds) != 0) return peer;
  peer.pid = ::fork();
  if (peer.pid == 0) {
    ::close(fds[0]);
    serve(fds[1]);
  }
  ::close(fds[1]);
  if (peer.pid < 0) {
    ::close(fds[0]);
    return peer;
  }
  for (int i = 0; i < count; ++i) peer.iors.push_back(readLine(fds[0]));
  ::close(fds[0]);
  return peer;
}

}  // namespace bench
