// Start-up timing of the program: from a new process to the page's first "boot" answer, with
// an empty data folder and with a library of 5,000 keywords; then the running program's CPU
// over 60 s with nothing due, and its resident memory with the web view's processes.
// Run under a display: apps/desktop/tests/gui-run quorvix-start-timing <path of quorvix>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/app.h"
#include "apps/desktop/tests/fake_parts.h"
#include "apps/desktop/tests/gui_support.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "engine/open_engine.h"
#include "testing/temp_folder.h"

namespace {

using namespace quorvix;
using Clock = std::chrono::steady_clock;

// The child: the program with its stores faked; prints "boot" once the page's first request
// answered.
int child(const std::string& data_home, int out) {
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  quorvix::testing::FakeStoreServer store(stores::store_test_hosts());
  quorvix::testing::CompressedTime time;
  desktop::AppParts parts;
  parts.shell.launch = desktop::testing::fake_launch_parts(store, time);
  parts.after_setup = [out](desktop::App& app) {
    WebKitWebView* view = desktop::window_of(app).view();
    desktop::testing::pump_until([&] { return view && !webkit_web_view_is_loading(view); });
    const std::string answer = desktop::testing::run_in_page(
        view, "return typeof (await quorvixShell.invoke('call', {method: 'boot', args: {}}))");
    const std::string line = answer == "\"object\"" ? "boot\n" : "failed " + answer + "\n";
    (void)!write(out, line.data(), line.size());
    desktop::quit_app(app, 0);
  };
  return desktop::run_main({"quorvix"}, std::move(parts));
}

double start_to_boot(const char* self, const std::string& data_home) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    execl(self, self, "--child", data_home.c_str(), std::to_string(fds[1]).c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buffer[256] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  if (n <= 0 || std::string(buffer, n) != "boot\n") {
    fmt::print(stderr, "the child answered: {}\n", std::string(buffer, n > 0 ? n : 0));
    return -1;
  }
  return ms;
}

void make_library(const std::filesystem::path& data_home, int keywords) {
  auto engine = engine::open_engine(data_home / "app.quorvix.app",
                                    {std::make_shared<engine::MemorySecretStore>()});
  if (!engine) return;
  db::NewProduct product;
  product.kind = "app";
  product.name = "Bench";
  product.countries = {"us"};
  auto id = db::add_product(*(*engine)->db, product, 1766000000);
  for (int first = 0; id && first < keywords; first += 500) {
    std::vector<std::string> texts;
    for (int i = first; i < std::min(keywords, first + 500); ++i) {
      texts.push_back(fmt::format("keyword {}", i));
    }
    const std::vector<std::string> countries = {"us"};
    (void)db::add_tracked_keywords(*(*engine)->db, *id, texts, countries, core::Platform::Iphone,
                                   "you", 1766000000);
  }
  engine::stop_engine(**engine);
}

struct Usage {
  double cpu_seconds = 0;
  long rss_kib = 0;
};

// The process and every process below it.
Usage usage_of_tree(pid_t root) {
  Usage usage;
  std::vector<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      const pid_t pid = std::stoi(name);
      if (std::find(tree.begin(), tree.end(), parent) != tree.end() &&
          std::find(tree.begin(), tree.end(), pid) == tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (pid_t pid : tree) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields((std::istream_iterator<std::string>(rest)), {});
    if (fields.size() > 12)
      usage.cpu_seconds += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) usage.rss_kib += std::stol(line.substr(6));
    }
  }
  return usage;
}

void idle(const std::string& program) {
  quorvix::testing::TempFolder home;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));  // started and settled
  const Usage before = usage_of_tree(pid);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  const Usage after = usage_of_tree(pid);
  fmt::print("idle 60 s: {:.2f} s of CPU ({:.2f} % of one core), resident {:.0f} MB in all\n",
             after.cpu_seconds - before.cpu_seconds,
             (after.cpu_seconds - before.cpu_seconds) / 60 * 100, after.rss_kib / 1024.0);
  const Usage main_only = [&] {
    Usage u;
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) u.rss_kib = std::stol(line.substr(6));
    }
    return u;
  }();
  fmt::print("resident: {:.0f} MB in the program's own process\n", main_only.rss_kib / 1024.0);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], std::stoi(argv[3]));
  for (int keywords : {0, 5000}) {
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
      quorvix::testing::TempFolder home;
      if (keywords) make_library(home.path(), keywords);
      runs.push_back(start_to_boot(argv[0], home.path().string()));
    }
    std::sort(runs.begin(), runs.end());
    fmt::print(
        "start to first boot answer, {} keywords: median {:.0f} ms (min {:.0f}, max {:.0f})\n",
        keywords, runs[runs.size() / 2], runs.front(), runs.back());
  }
  if (argc == 2) idle(argv[1]);
  return 0;
}
