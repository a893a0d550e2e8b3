#pragma once
// An open file descriptor owned by one scope: closed once, whatever path leaves it.
//
// Thread-safety: one owner; not shared between threads.

#include <unistd.h>

#include <cerrno>

namespace files {

class Descriptor {
 public:
  // Takes `fd`, which may be negative (a failed open): nothing is closed then.
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }

  // Closes now and reports the result, 0 or an errno value: on some file systems (NFS, FUSE
  // cloud drives) a failed write only shows up here. An interrupted close counts as done.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace files
