// An update as a maker ships it and a user takes it: a throwaway key pair made here, the new
// program signed by the project's own script, its feed entry served on 127.0.0.1, and the
// test build of the program, started from a folder of its own, taking it through its page's
// "Restart now" and starting again as the new program. Where the folder is not the user's
// own, the program stays as it is and its page tells how to install the update by hand.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/desktop/tests/app_control.h"
#include "apps/desktop/tests/gui_support.h"
#include "apps/desktop/tests/page_kit.h"
#include "apps/desktop/tests/program.h"
#include "testing/db_files.h"
#include "testing/fake_store_server.h"
#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

using nlohmann::json;
using quorvix::testing::read_file;
using quorvix::testing::write_file;
using namespace std::chrono_literals;
using quorvix::testing::Response;
using testing::PageDriver;
using testing::Program;

int run(const std::string& command) { return std::system(command.c_str()); }

// The new version: a program that says it started, with what arguments.
constexpr std::string_view kNewProgram =
    "#!/bin/sh\n"
    "# Quorvix 0.2.0\n"
    "echo \"Quorvix 0.2.0 $#\" > \"$QUORVIX_TEST_STARTED\"\n";

class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto keys = tmp_ / "maker";
    std::filesystem::create_directories(keys);
    ASSERT_EQ(run(fmt::format("minisign -G -W -p '{}' -s '{}' >/dev/null 2>&1",
                              (keys / "key.pub").string(), (keys / "key.sec").string())),
              0)
        << "the minisign program is missing";
    // What the maker publishes: the signed program and its feed entry.
    const auto release = tmp_ / "release" / "quorvix";
    std::filesystem::create_directories(release.parent_path());
    write_file(release, kNewProgram);
    ASSERT_EQ(run(fmt::format(
                  "'{}/scripts/sign-update' --key '{}' --pub '{}' --version 0.2.0 "
                  "--url https://updates.test/quorvix-0.2.0 --out '{}' '{}' 2>/dev/null",
                  QUORVIX_SOURCE_DIR, (keys / "key.sec").string(), (keys / "key.pub").string(),
                  (tmp_ / "feed.json").string(), release.string())),
              0);
    server_.on("GET", "/v1/update", Response::text(read_file(tmp_ / "feed.json")));
    server_.on("GET", "/quorvix-0.2.0", Response::text(std::string(kNewProgram)));

    // The program built with the maker's public key (through the test build's parts), its
    // feed at the server above.
    const std::string pub = read_file(keys / "key.pub");
    std::string key(sodium_base64_ENCODED_LEN(pub.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(key.data(), key.size(), reinterpret_cast<const unsigned char*>(pub.data()),
                      pub.size(), sodium_base64_VARIANT_ORIGINAL);
    key.resize(key.find('\0'));
    write_file(tmp_ / "ca.pem", server_.ca_pem());
    setenv("QUORVIX_TEST_UPDATE_KEY", key.c_str(), 1);
    setenv("QUORVIX_TEST_UPDATE_FEED", "https://updates.test", 1);
    setenv("QUORVIX_TEST_UPDATE_CONNECT", server_.connect_to_entries().front().c_str(), 1);
    setenv("QUORVIX_TEST_UPDATE_CA", (tmp_ / "ca.pem").c_str(), 1);
    setenv("QUORVIX_TEST_STARTED", (tmp_ / "started").c_str(), 1);

    // Installed where the user may change it: a copy of the test build in a folder of its own.
    std::filesystem::create_directories(program_.parent_path());
    std::filesystem::copy_file(QUORVIX_TEST_APP, program_);
  }
  void TearDown() override {
    for (const char* name :
         {"QUORVIX_TEST_UPDATE_KEY", "QUORVIX_TEST_UPDATE_FEED", "QUORVIX_TEST_UPDATE_CONNECT",
          "QUORVIX_TEST_UPDATE_CA", "QUORVIX_TEST_STARTED"}) {
      unsetenv(name);
    }
  }

  // Started from its copy, past the first steps, with the page's top band in view.
  std::unique_ptr<Program> start() {
    auto program = std::make_unique<Program>(tmp_.path(), std::vector<std::string>{}, program_);
    EXPECT_TRUE(
        page_.until("location.protocol === 'quorvix:' && document.readyState === "
                    "'complete' && !!window.quorvixShell",
                    180s))
        << page_.last();
    page_.eval("await kit.call('settings.set', { onboarded: true }); return true;");
    page_.eval(
        "window.leaving = true; setTimeout(() => location.assign('/overview'), 0); "
        "return true;");
    EXPECT_TRUE(
        page_.until("!window.leaving && location.pathname === '/overview' && "
                    "kit.find('heading', 'Overview')"))
        << page_.last();
    return program;
  }

  // "Check for updates" as the page asks it; the version that became ready.
  std::string look_update() {
    return page_.eval("return await window.quorvixShell.invoke('look_update', {});");
  }

  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/quorvix-0.2.0";
    return n;
  }

  quorvix::testing::TempFolder tmp_;
  quorvix::testing::FakeStoreServer server_{{"updates.test"}};
  std::filesystem::path program_ = tmp_ / "home" / ".local" / "bin" / "quorvix";
  PageDriver page_ = testing::program_page();
};

TEST_F(UpdateWindowTest, ASignedUpdateIsInstalledAndTheProgramStartsAgainAsTheNewVersion) {
  ::chmod(program_.parent_path().c_str(), 0700);
  auto program = start();
  EXPECT_EQ(look_update(), "\"0.2.0\"");
  ASSERT_TRUE(page_.until("kit.find('button', 'Restart now')")) << page_.last();
  page_.eval("return await kit.settle()");
  EXPECT_TRUE(testing::program_screenshot("window-update-ready-light.png"));
  page_.eval("setTimeout(() => kit.click('button', 'Restart now'), 0); return true;");

  // The same process runs the new program file, with the arguments of the first start.
  EXPECT_EQ(program->wait(120s), 0);
  EXPECT_EQ(read_file(tmp_ / "started"), "Quorvix 0.2.0 0\n");
  EXPECT_EQ(read_file(program_), kNewProgram);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program_.parent_path()), {}), 1);
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.front().target.starts_with("/v1/update?target=linux-x86_64&version=0.1.12"))
      << requests.front().target;
  EXPECT_EQ(downloads(), 1u);
}

TEST_F(UpdateWindowTest, AnUpdateThatCannotInstallKeepsTheProgramRunningAndSaysWhatToDo) {
  // As in a system-wide install: others may change the folder, so the program may not.
  ::chmod(program_.parent_path().c_str(), 0775);
  auto program = start();
  EXPECT_EQ(look_update(), "\"0.2.0\"");
  ASSERT_TRUE(page_.until("kit.click('button', 'Restart now')")) << page_.last();
  ASSERT_TRUE(page_.until("kit.has('Quorvix 0.2.0 can not install itself here')")) << page_.last();
  EXPECT_TRUE(page_.until("kit.has('put it in place of " + program_.string() + " yourself')"))
      << page_.last();
  page_.eval("return await kit.settle()");
  EXPECT_TRUE(testing::program_screenshot("window-update-by-hand-light.png"));

  // Looking again neither downloads nor installs: the program runs on, as it was.
  EXPECT_EQ(look_update(), "null");
  EXPECT_TRUE(program->running());
  EXPECT_EQ(downloads(), 1u);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "started"));
  EXPECT_EQ(read_file(program_), read_file(QUORVIX_TEST_APP));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "share" / "app.quorvix.app" / "open-quietly"));
  // One log line for the version.
  std::string log;
  for (const auto& file :
       std::filesystem::directory_iterator(tmp_ / "share" / "app.quorvix.app" / "logs")) {
    log += read_file(file.path());
  }
  std::size_t lines = 0;
  for (std::size_t at = log.find("update 0.2.0: "); at != std::string::npos;
       at = log.find("update 0.2.0: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_EQ(program->stop(), 0);
  ::chmod(program_.parent_path().c_str(), 0700);
}

}  // namespace
}  // namespace quorvix::desktop
