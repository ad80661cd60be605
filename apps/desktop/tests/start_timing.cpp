// Start-up timing of the program under a display, five starts each with an empty data folder
// and with a library of 5,000 keywords: from a new process to the page's first "boot" answer,
// to the first screen drawn (a heading in the page), to the overview drawn complete, and the
// CPU of all the program's processes (the web view's included) in their first 10 s, in all and
// for the program's own, the page's and the network process; then the running program's CPU
// over 60 s with nothing due, and its resident memory with the web view's processes.
// Run under a display, with room past the runner's limit for a hung test:
//   QUORVIX_GUI_LIMIT=3600 apps/desktop/tests/gui-run quorvix-start-timing [--keywords N] <path>
//
// With --fling [folder]: the frames of a fling through the keywords table of 5,000 keywords
// with 90 days of answers each (the Chromium benches' library, made into the folder when it
// has none yet, so that it is made once for many runs), five starts, each flinging three
// times at ten rows a frame and once at three, 300 and 200 frames long (under the 60 s that a
// script in the page may take), as the page's benches do in Chromium.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "apps/bridge/history_maker.h"
#include "apps/desktop/app.h"
#include "apps/desktop/tests/fake_parts.h"
#include "apps/desktop/tests/gui_support.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "engine/api/dispatch.h"
#include "engine/open_engine.h"
#include "stores/limiter.h"
#include "testing/temp_folder.h"

namespace {

using namespace quorvix;
using Clock = std::chrono::steady_clock;

// Notes, from the document's start, the wall-clock time of the first frame that shows a
// heading of the page, and of the first that shows the overview complete: its title, its
// numbers' side and no placeholder left in the screen.
constexpr const char* kDrawnWatch = R"(
window.__drawn = {};
let asked = false;
// Looked at in the frame after each change, so that the watch itself costs no frames.
const look = () => {
  asked = false;
  const now = performance.timeOrigin + performance.now();
  if (!window.__drawn.first && document.querySelector('#root h1, #root h2')) window.__drawn.first = now;
  const screen = document.querySelector('.d-frame .d-layout');
  if (!window.__drawn.overview && screen && screen.querySelector('h1') &&
      screen.querySelector('.d-spread, .d-greeting, .a-empty') &&
      !screen.querySelector('.a-loader, .a-skeleton, .d-wait')) window.__drawn.overview = now;
};
new MutationObserver(() => {
  if (!asked) requestAnimationFrame(look);
  asked = true;
}).observe(document, { childList: true, subtree: true, attributes: true });
)";

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string read_source(const char* path) {
  std::ifstream in(std::filesystem::path(QUORVIX_SOURCE_DIR) / path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Opens the keywords tab of "Sleep Well" from inside the page, as a click in the sidebar does,
// and flings its table: three times at ten rows a frame, once at three. Answers the lists of
// frame intervals, and the table's visible size.
std::string fling_in(WebKitWebView* view) {
  const std::string fling = read_source("ui/bench/fling.js");
  const std::string opened = desktop::testing::run_in_page(view, R"(
    const library = await quorvixShell.invoke('call', { method: 'library', args: {} });
    const product = library.products.find((p) => p.name === 'Sleep Well');
    if (!product) return 'no product';
    window.history.pushState({}, '', `/app/${product.id}/keywords`);
    window.dispatchEvent(new PopStateEvent('popstate'));
    return 'opened';
  )");
  if (opened != "\"opened\"") return "failed " + opened;
  desktop::testing::pump_until(
      [&] {
        return desktop::testing::run_in_page(
                   view, "return document.querySelectorAll('.a-vtable-row').length > 10") == "true";
      },
      std::chrono::seconds(60));
  // Settled: the answer drawn and nothing else arriving.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  desktop::testing::pump_until([] { return false; }, std::chrono::seconds(1));
  std::string runs;
  for (int px : {450, 450, 450, 135}) {
    const std::string frames = desktop::testing::run_in_page(
        view, fmt::format("try {{ return await ({})({}, {}); }} catch (e) {{ return `${{e}}`; }}",
                          fling, px, px < 450 ? 200 : 300));
    if (frames.empty() || frames[0] != '[') return "failed " + frames;
    runs += (runs.empty() ? "" : ",") + frames;
  }
  const std::string size =
      desktop::testing::run_in_page(view,
                                    "const el = document.querySelector('.a-vtable'); return "
                                    "`${el.clientWidth}x${el.clientHeight}`");
  return "fling " + size + " [" + runs + "]";
}

// The child: the program with its stores faked; prints "boot <ms> <ms> <ms>" (epoch ms of
// the first boot answer, the first heading drawn and the overview drawn), and ends 10.5 s
// after its start, so that the parent can count its first 10 s. In the fling mode it prints
// what `fling_in` answers instead, and ends when the flings are done.
int child(const std::string& data_home, int out, const std::string& mode) {
  const bool overview = mode == "overview";
  const auto started = Clock::now();
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  // The web view draws as it does for a user (the window tests turn this renderer off).
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  quorvix::testing::FakeStoreServer store(stores::store_test_hosts());
  quorvix::testing::CompressedTime time;
  desktop::AppParts parts;
  parts.shell.launch = desktop::testing::fake_launch_parts(store, time);
  // The stores' own pace, as the program keeps it: at compressed time the checks of 5,000
  // keywords would run flat out against the fake store, which no start of the program does.
  parts.shell.launch.fetcher.limiter_hooks = stores::real_limiter_hooks();
  parts.after_setup = [out, started, overview, mode](desktop::App& app) {
    WebKitWebView* view = desktop::window_of(app).view();
    // Before the web process has the document: the watch runs from its start.
    WebKitUserScript* script =
        webkit_user_script_new(kDrawnWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
    desktop::testing::pump_until([&] { return view && !webkit_web_view_is_loading(view); });
    if (mode == "fling") {
      const std::string line = fling_in(view) + "\n";
      (void)!write(out, line.data(), line.size());
      desktop::quit_app(app, 0);
      return;
    }
    const std::string answer = desktop::testing::run_in_page(
        view, "return typeof (await quorvixShell.invoke('call', {method: 'boot', args: {}}))");
    const double booted = epoch_ms();
    std::string drawn;
    desktop::testing::pump_until(
        [&] {
          drawn = desktop::testing::run_in_page(
              view, std::string("await new Promise((done) => setTimeout(done, 50));"
                                "const d = window.__drawn || {};") +
                        (overview ? "return d.overview ? `${d.first} ${d.overview}` : ''"
                                  : "return d.first ? `${d.first} -1` : ''"));
          return drawn.size() > 2;
        },
        std::chrono::seconds(30));
    if (drawn.size() > 2) drawn = drawn.substr(1, drawn.size() - 2);
    const std::string line = answer == "\"object\"" && !drawn.empty()
                                 ? fmt::format("boot {:.1f} {}\n", booted, drawn)
                                 : "failed " + answer + " " + drawn + "\n";
    (void)!write(out, line.data(), line.size());
    desktop::testing::pump_until(
        [&] { return Clock::now() - started > std::chrono::milliseconds(10500); },
        std::chrono::seconds(20));
    desktop::quit_app(app, 0);
  };
  return desktop::run_main({"quorvix"}, std::move(parts));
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
  // Past the first-start steps: the program opens on the overview.
  (void)engine::api::dispatch(**engine, engine::Caller::page(), "settings.set",
                              nlohmann::json{{"onboarded", true}});
  engine::stop_engine(**engine);
}

struct Usage {
  double cpu_seconds = 0;
  double own_cpu_seconds = 0;      // of the program's own process
  double web_cpu_seconds = 0;      // of the web view's page process alone
  double network_cpu_seconds = 0;  // of the web view's network process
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
    if (fields.size() > 12) {
      const double cpu = (std::stod(fields[11]) + std::stod(fields[12])) / tick;
      usage.cpu_seconds += cpu;
      if (pid == root) usage.own_cpu_seconds += cpu;
      if (text.find("(WebKitWebProces") != std::string::npos) usage.web_cpu_seconds += cpu;
      if (text.find("(WebKitNetworkP") != std::string::npos) usage.network_cpu_seconds += cpu;
    }
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) usage.rss_kib += std::stol(line.substr(6));
    }
  }
  return usage;
}

struct Start {
  double boot = -1, first = -1, overview = -1;  // ms after the exec
  Usage usage;                                  // in the first 10 s
};

Start start_once(const char* self, const std::string& data_home, bool overview) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const double start_epoch = epoch_ms();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    execl(self, self, "--child", data_home.c_str(), std::to_string(fds[1]).c_str(),
          overview ? "overview" : "first", nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buffer[256] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  Start result;
  double boot = 0, first = 0, drawn = 0;
  if (n > 0 && std::sscanf(buffer, "boot %lf %lf %lf", &boot, &first, &drawn) == 3) {
    result.boot = boot - start_epoch;
    result.first = first - start_epoch;
    result.overview = drawn < 0 ? -1 : drawn - start_epoch;
  } else {
    fmt::print(stderr, "the child answered: {}\n", std::string(buffer, n > 0 ? n : 0));
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(10));
  result.usage = usage_of_tree(pid);
  waitpid(pid, nullptr, 0);
  return result;
}

void idle(const std::string& program) {
  quorvix::testing::TempFolder home;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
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

// The frames of one list of intervals: p95, mean and the share of late frames (over one
// refresh and a bit), as the page's benches count them.
struct Frames {
  double p95 = 0, mean = 0, late = 0;
  size_t count = 0;
};

Frames frames_of(std::vector<double> v) {
  Frames f;
  f.count = v.size();
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.p95 = v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(0.95 * v.size())) - 1)];
  for (double d : v) {
    f.mean += d / v.size();
    if (d > 17.5) f.late += 1.0 / v.size();
  }
  return f;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

int flings(const char* self, const std::string& kept) {
  std::optional<quorvix::testing::TempFolder> temp;
  if (kept.empty()) temp.emplace();
  const std::filesystem::path home = kept.empty() ? temp->path() : std::filesystem::path(kept);
  const auto made = home / "fling-library-made";
  if (!std::filesystem::exists(made)) {
    const auto started = Clock::now();
    const std::string failed = bridge::make_history(home / "app.quorvix.app",
                                                    {std::make_shared<engine::MemorySecretStore>()},
                                                    {.keywords = 5000, .days = 90, .reviews = 0});
    if (!failed.empty()) {
      fmt::print(stderr, "the library could not be made: {}\n", failed);
      return 1;
    }
    std::ofstream(made) << "5000 keywords, 90 days\n";
    fmt::print("library of 5,000 keywords × 90 days made in {:.0f} s\n",
               std::chrono::duration<double>(Clock::now() - started).count());
  }
  // Past the first-start steps: the program opens on the overview.
  auto engine = engine::open_engine(home / "app.quorvix.app",
                                    {std::make_shared<engine::MemorySecretStore>()});
  if (!engine) return 1;
  (void)engine::api::dispatch(**engine, engine::Caller::page(), "settings.set",
                              nlohmann::json{{"onboarded", true}});
  engine::stop_engine(**engine);
  std::vector<double> fling_p95, fling_late, steady_p95, steady_late;
  for (int start = 0; start < 5; ++start) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      execl(self, self, "--child", home.c_str(), std::to_string(fds[1]).c_str(), "fling", nullptr);
      _exit(127);
    }
    close(fds[1]);
    const std::string answer = read_all(fds[0]);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    const auto open = answer.find('[');
    if (!answer.starts_with("fling ") || open == std::string::npos) {
      fmt::print(stderr, "the child answered: {}\n", answer.substr(0, 400));
      return 1;
    }
    const auto runs = nlohmann::json::parse(answer.substr(open), nullptr, false);
    if (!runs.is_array() || runs.size() != 4) {
      fmt::print(stderr, "the child answered: {}\n", answer.substr(0, 400));
      return 1;
    }
    fmt::print("start {}, table {}:\n", start + 1, answer.substr(6, open - 7));
    for (size_t run = 0; run < runs.size(); ++run) {
      const Frames f = frames_of(runs[run].get<std::vector<double>>());
      const bool steady = run == 3;
      fmt::print(
          "  {} ({} rows a frame): {} frames, p95 {:.1f} ms, mean {:.1f} ms, {:.1f} % late\n",
          steady ? "steady" : "fling", steady ? 3 : 10, f.count, f.p95, f.mean, f.late * 100);
      (steady ? steady_p95 : fling_p95).push_back(f.p95);
      (steady ? steady_late : fling_late).push_back(f.late * 100);
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  fmt::print(
      "keywords table in the window, 5,000 keywords, median of 5 starts (aim p95 16.7 ms, at "
      "most 2 % late):\n  fling (10 rows a frame, 15 runs): p95 {:.1f} ms, {:.1f} % late\n"
      "  steady (3 rows a frame, 5 runs): p95 {:.1f} ms, {:.1f} % late\n",
      median(fling_p95), median(fling_late), median(steady_p95), median(steady_late));
  return 0;
}

}  // namespace

// quorvix-start-timing [--keywords N] [path of quorvix]: with --keywords, only the starts with
// that library (0 for the empty data folder); with the program's path, its idle CPU as well.
int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child")
    return child(argv[2], std::stoi(argv[3]), argv[4]);
  if (argc >= 2 && std::string(argv[1]) == "--fling")
    return flings(argv[0], argc > 2 ? argv[2] : "");
  std::vector<int> libraries = {0, 5000};
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--keywords") {
    libraries = {std::stoi(args[1])};
    args.erase(args.begin(), args.begin() + 2);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return fmt::format("median {:.0f} (min {:.0f}, max {:.0f})", v[v.size() / 2], v.front(),
                       v.back());
  };
  const auto median_s = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return fmt::format("median {:.2f} s (min {:.2f}, max {:.2f})", v[v.size() / 2], v.front(),
                       v.back());
  };
  for (int keywords : libraries) {
    std::vector<double> boot, first, overview, cpu, own, web, network;
    for (int run = 0; run < 5; ++run) {
      quorvix::testing::TempFolder home;
      if (keywords) make_library(home.path(), keywords);
      const Start s = start_once(argv[0], home.path().string(), keywords > 0);
      if (s.boot < 0) return 1;
      boot.push_back(s.boot);
      first.push_back(s.first);
      overview.push_back(s.overview);
      cpu.push_back(s.usage.cpu_seconds);
      own.push_back(s.usage.own_cpu_seconds);
      web.push_back(s.usage.web_cpu_seconds);
      network.push_back(s.usage.network_cpu_seconds);
    }
    fmt::print("{} keywords, 5 starts:\n", keywords);
    fmt::print("  start to first boot answer: {} ms\n", median(boot));
    fmt::print("  start to first screen drawn: {} ms\n", median(first));
    if (keywords) fmt::print("  start to overview drawn complete: {} ms\n", median(overview));
    fmt::print("  CPU of all its processes in the first 10 s: {}\n", median_s(cpu));
    fmt::print("    of the program's own process: {}\n", median_s(own));
    fmt::print("    of the web process: {}\n", median_s(web));
    fmt::print("    of the network process: {}\n", median_s(network));
  }
  if (args.size() == 1) idle(args[0]);
  return 0;
}
