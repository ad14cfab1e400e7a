#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace tavrolin::platform {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close-on-exec and above the standard descriptors, so that moving them onto
// 0, 1 and 2 in the child cannot overwrite one another even when the parent was started
// with some of its standard descriptors closed.
int make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  Fd ends[2] = {Fd(fds[0]), Fd(fds[1])};
  for (Fd& end : ends) {
    if (end.get() > 2) continue;
    int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return errno;
    end.reset(moved);
  }
  p.read = std::move(ends[0]);
  p.write = std::move(ends[1]);
  return 0;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
  }

  int prepare(int in, int out, int err) {
    if (!actions_ok_ || !attr_ok_) return ENOMEM;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, in, 0)) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, out, 1)) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(&actions_, err, 2)) return rc;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors the parent opened without close-on-exec stay out of the child.
    if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return rc;
#endif
    // The child starts with no blocked signals and default dispositions, whatever the
    // parent inherited (an ignored SIGPIPE, say).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int rc = ::posix_spawnattr_setsigmask(&attr_, &none)) return rc;
    if (int rc = ::posix_spawnattr_setsigdefault(&attr_, &all)) return rc;
    return ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool actions_ok_ = false;
  bool attr_ok_ = false;
};

struct Stream {
  Fd fd;
  std::string* sink;
  std::size_t limit;
  bool* truncated;
};

// Reads both streams as data arrives until each reaches its end; a child blocked on a
// full stderr pipe while the parent waits on stdout can therefore never happen.
int drain(Stream (&streams)[2]) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    Stream* polled[2];
    for (Stream& s : streams) {
      if (!s.fd.valid()) continue;
      fds[count] = pollfd{s.fd.get(), POLLIN, 0};
      polled[count++] = &s;
    }
    if (count == 0) return 0;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Stream& s = *polled[i];
      ssize_t n = ::read(s.fd.get(), buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // End of the stream, or an error reading it: either way nothing more comes.
        s.fd.reset();
        continue;
      }
      std::size_t got = static_cast<std::size_t>(n);
      std::size_t room = s.limit - std::min(s.limit, s.sink->size());
      std::size_t keep = std::min(room, got);
      s.sink->append(buffer.data(), keep);
      if (keep < got) *s.truncated = true;
    }
  }
}

int wait_for(pid_t pid, ProcessResult& result) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) break;
    if (errno != EINTR) return errno;
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return 0;
}

}  // namespace

ProcessResult run_process(const std::string& program, std::span<const std::string> args,
                          CaptureLimits limits) {
  ProcessResult result;
  // The system takes C strings: a NUL inside one would silently run something else.
  auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (has_nul(program) || std::ranges::any_of(args, has_nul)) {
    result.error = EINVAL;
    return result;
  }
  Pipe in;
  Pipe out;
  Pipe err;
  for (Pipe* p : {&in, &out, &err}) {
    if ((result.error = make_pipe(*p)) != 0) return result;
  }

  SpawnSetup setup;
  if ((result.error = setup.prepare(in.read.get(), out.write.get(), err.write.get())) != 0)
    return result;

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec (a missing program, say) through this return value.
  result.error =
      ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  if (result.error != 0) return result;

  // The child holds its own copies; closing ours gives it an empty standard input and
  // lets its output streams end when it (and whatever inherited them) is done.
  in.read.reset();
  in.write.reset();
  out.write.reset();
  err.write.reset();

  Stream streams[2] = {
      {std::move(out.read), &result.out, limits.out, &result.out_truncated},
      {std::move(err.read), &result.err, limits.err, &result.err_truncated},
  };
  int drain_error = drain(streams);
  // Reap the child even when reading failed, so it never lingers as a zombie.
  for (Stream& s : streams) s.fd.reset();
  int wait_error = wait_for(pid, result);
  result.error = drain_error != 0 ? drain_error : wait_error;
  return result;
}

std::string system_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

}  // namespace tavrolin::platform
