#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrolin::platform {
namespace {

ProcessResult sh(const std::string& script, CaptureLimits limits = {}) {
  std::vector<std::string> args{"-c", script};
  return run_process("/bin/sh", args, limits);
}

TEST(Process, ArgumentsReachTheChildAsWrittenWithoutAShell) {
  std::vector<std::string> args{"[%s]", "a b", "\"quoted\"", "x&y", "", "$HOME", "*", "a;b"};
  ProcessResult r = run_process("printf", args);  // found through PATH
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[a b][\"quoted\"][x&y][][$HOME][*][a;b]");
  EXPECT_EQ(r.err, "");
}

// A child that fills its stderr pipe before writing stdout (and the other way round)
// blocks for good unless both pipes are read as data arrives.
TEST(Process, CapturesMegabytesOnBothStreamsInEitherOrder) {
  const std::size_t big = 6 * 1024 * 1024;
  const std::string err_then_out =
      "head -c 6291456 /dev/zero | tr '\\0' e >&2; head -c 6291456 /dev/zero | tr '\\0' o";
  const std::string out_then_err =
      "head -c 6291456 /dev/zero | tr '\\0' o; head -c 6291456 /dev/zero | tr '\\0' e >&2";
  for (const std::string& script : {err_then_out, out_then_err}) {
    ProcessResult r = sh(script);
    ASSERT_EQ(r.error, 0) << script;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(big, 'o')) << script;
    EXPECT_EQ(r.err, std::string(big, 'e')) << script;
    EXPECT_FALSE(r.out_truncated || r.err_truncated);
  }
}

TEST(Process, LimitsKeepTheStartAndStillDrainTheRest) {
  ProcessResult r = sh("head -c 3000000 /dev/zero | tr '\\0' o; echo done >&2",
                       CaptureLimits{.out = 10, .err = 0});
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "oooooooooo");
  EXPECT_TRUE(r.out_truncated);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.err_truncated);
}

TEST(Process, ExitStatusAndSignalAreReportedNotTreatedAsFailures) {
  ProcessResult exited = sh("echo partial; echo oops >&2; exit 3");
  EXPECT_EQ(exited.error, 0);
  EXPECT_EQ(exited.exit_code, 3);
  EXPECT_EQ(exited.signal, 0);
  EXPECT_EQ(exited.out, "partial\n");
  EXPECT_EQ(exited.err, "oops\n");

  ProcessResult killed = sh("kill -TERM $$");
  EXPECT_EQ(killed.error, 0);
  EXPECT_EQ(killed.exit_code, -1);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(Process, StandardInputIsEmpty) {
  ProcessResult r = run_process("cat", {});
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
}

// The child must not inherit an ignored SIGPIPE or a blocked signal from the parent.
TEST(Process, ChildStartsWithDefaultSignals) {
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigprocmask(SIG_BLOCK, &block, &old);
  std::vector<std::string> args{"-E", "^Sig(Ign|Blk):", "/proc/self/status"};
  ProcessResult r = run_process("grep", args);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  std::signal(SIGPIPE, previous);
  ASSERT_EQ(r.error, 0);
  const std::string blocked = "SigBlk:\t0000000000000000\nSigIgn:\t";
  ASSERT_EQ(r.out.substr(0, blocked.size()), blocked);
  // The C library's own signals above 31 may show as ignored; the classic ones must not.
  unsigned long long ignored = std::stoull(r.out.substr(blocked.size()), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << r.out;
}

TEST(Process, ProgramsThatCannotStartAreErrors) {
  struct Case {
    std::string program;
    int error;
  };
  const Case cases[] = {
      {"tavrolin-no-such-program", ENOENT},  // not in PATH
      {"/nonexistent-dir/soffice", ENOENT},
      {"", ENOENT},
      {"/", EACCES},  // a directory
      {std::string("/bin/true\0x", 11), EINVAL},  // would otherwise run /bin/true
  };
  for (const Case& c : cases) {
    ProcessResult r = run_process(c.program, {});
    EXPECT_EQ(r.error, c.error) << "program: '" << c.program << "'";
  }
  std::vector<std::string> nul_arg{std::string("a\0b", 3)};
  EXPECT_EQ(run_process("/bin/true", nul_arg).error, EINVAL);

  const std::string plain = testing::TempDir() + "tavrolin-not-executable";
  std::FILE* f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("#!/bin/sh\n", f);
  std::fclose(f);
  EXPECT_EQ(run_process(plain, {}).error, EACCES);
  std::remove(plain.c_str());

  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavrolin::platform
