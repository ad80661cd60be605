#pragma once

// The test build of the program as a child process of the test, with the home folders of
// the test's temporary folder.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/desktop/tests/gui_support.h"

namespace quorvix::desktop::testing {

class Program {
 public:
  // `file`: the program to start, by default the test build where it was built.
  Program(const std::filesystem::path& home, std::vector<std::string> args,
          std::filesystem::path file = QUORVIX_TEST_APP) {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      std::vector<char*> argv;
      std::string program = file.string();
      argv.push_back(program.data());
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The exit code once it ended; -1 when it did not end in time.
  int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    int status = 0;
    const bool ended = pump_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int stop() {
    kill(pid_, SIGTERM);
    return wait();
  }
  bool running() { return !exited_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

}  // namespace quorvix::desktop::testing
