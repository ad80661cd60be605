// Updates against a feed and packages on a local HTTPS server, signed while the test runs by
// the minisign program with a throwaway key; the install conditions and the file swap.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "apps/desktop/update_verify.h"
#include "apps/desktop/updater.h"
#include "core/try.h"
#include "engine/open_engine.h"
#include "engine/settings/secrets.h"
#include "engine/settings/settings_table.h"
#include "testing/db_files.h"
#include "testing/fake_store_server.h"
#include "testing/log_capture.h"
#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

using nlohmann::json;
using quorvix::testing::read_file;
using quorvix::testing::Response;
using quorvix::testing::write_file;

// Standard Base64 with padding, written out here so that expected values do not come from the code
// under test. Three bytes make 24 bits, cut into four groups of six: "old" becomes "b2xk". The
// loop stops when fewer than three bytes are left.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended, which would set high bits and
    // push the index v >> 18 past the alphabet.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  // One byte left over fills two letters and two "=" signs; two bytes fill three letters and one.
  // An input whose length divides by three, or an empty one, gets no padding.
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// A minisign key pair made in a folder of the test; both files as the program reads them.
struct SigningKey {
  // The -W option makes a key without a password, so minisign does not stop to ask for one.
  // public_key is the Base64 of the whole key file, comment line included, not just of the key
  // line in it.
  explicit SigningKey(const std::filesystem::path& dir) : dir(dir) {
    std::filesystem::create_directories(dir);
    const std::string command = fmt::format("minisign -G -W -p '{}' -s '{}' >/dev/null 2>&1",
                                            (dir / "key.pub").string(), (dir / "key.sec").string());
    EXPECT_EQ(std::system(command.c_str()), 0) << "the minisign program is missing";
    public_key = base64(read_file(dir / "key.pub"));
  }
  // The Base64 of the signature file of the bytes with this trusted comment.
  std::string sign(std::string_view bytes, std::string_view comment) const {
    // Each call overwrites the same "package" and "package.minisig", so a test that wants the
    // signature file itself must read it before signing again. The comment is put between single
    // quotes in a shell command and must not contain one.
    write_file(dir / "package", bytes);
    const std::string command = fmt::format(
        "minisign -S -s '{}' -m '{}' -t '{}' -x '{}' >/dev/null 2>&1", (dir / "key.sec").string(),
        (dir / "package").string(), comment, (dir / "package.minisig").string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    return base64(read_file(dir / "package.minisig"));
  }
  std::filesystem::path dir;
  std::string public_key;
};

// Reports that there is no window and only counts restarts, so an install can run to its end
// inside the test process. Emitted events are kept for comparison.
class RecordingHost : public WindowHost {
 public:
  bool has_window() override { return false; }
  std::expected<void, std::string> set_zoom(double) override { return {}; }
  void show_window() override {}
  void destroy_window() override {}
  void exit(int) override {}
  void restart() override { ++restarts; }
  void emit(const json& payload) override {
    std::lock_guard lock(mutex);
    emitted.push_back(payload);
  }
  int restarts = 0;
  std::mutex mutex;
  std::vector<json> emitted;
};

// Holds control bytes besides text, so a download that is compared with it also shows that such
// bytes come through unchanged. It has no zero byte, at which the view made from the literal would
// end.
constexpr std::string_view kPackage = "the new program's bytes\n\x01\x02\x03";

// A shell with a real engine whose feed address leads to the local server. It is given the public
// half of key; other is a second pair it knows nothing of. The member order counts: tmp must exist
// before the keys are made in it, and the shell goes before the host it points to.
struct UpdateFixture : ::testing::Test {
  UpdateFixture() : key(tmp / "key"), other(tmp / "other") {
    ShellParts parts;
    parts.update.public_key = key.public_key;
    parts.update.feed_base = "https://updates.test";
    parts.update.connect_to = server.connect_to_entries();
    parts.update.ca_pem = server.ca_pem();
    shell = std::make_unique<Shell>(std::move(parts));
    shell->data_dir = tmp / "data";
    shell->host = &host;
    auto opened = engine::open_engine(
        shell->data_dir, engine::EngineParts{std::make_shared<engine::MemorySecretStore>()});
    EXPECT_TRUE(opened);
    if (opened) shell->set_engine(*opened);
  }
  ~UpdateFixture() override {
    if (auto e = shell->engine()) engine::stop_engine(*e);
  }

  // Serves a feed entry in the form with a "platforms" table. FeedAnswersDecideWhatHappens uses
  // the flat form, with url and signature at the top level, so both forms stay covered. Tests call
  // this again to put a new offer in place of the last.
  void offer(std::string version, std::string signature) {
    server.on("GET", "/v1/update",
              Response::text(json{
                  {"version", version},
                  {"platforms",
                   {{"linux-x86_64",
                     {{"url", "https://updates.test/pkg"}, {"signature", std::move(signature)}}}}}}
                                 .dump()));
  }
  // Counts requests for the package alone; feed requests go to the same server.
  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/pkg";
    return n;
  }

  quorvix::testing::TempFolder tmp;
  quorvix::testing::FakeStoreServer server{{"updates.test"}};
  SigningKey key, other;
  RecordingHost host;
  std::unique_ptr<Shell> shell;
};

TEST_F(UpdateFixture, AGoodPackageBecomesReadyOnceAndTellsThePage) {
  // The trusted comment may say more than the version: the "file:" part after it must not disturb
  // the check.
  offer("0.2.0", key.sign(kPackage, "version:0.2.0 file:quorvix"));
  server.on("GET", "/pkg", Response::text(std::string(kPackage)));
  auto checked = check_for_update(*shell);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(*checked, "0.2.0");
  EXPECT_EQ(ready_update_version(*shell), "0.2.0");
  EXPECT_EQ(*shell->ready.copy()->package, kPackage);
  EXPECT_EQ(host.emitted, (std::vector<json>{{{"type", "update"}, {"version", "0.2.0"}}}));

  checked = check_for_update(*shell);  // the same version again: no second download
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, "0.2.0");
  EXPECT_EQ(downloads(), 1u);
  // The query names the running version, so this text has to change whenever the program's version
  // does.
  const auto feed = server.requests().front().target;
  EXPECT_TRUE(feed.starts_with("/v1/update?target=linux-x86_64&version=0.1.12&id=")) << feed;
}

TEST_F(UpdateFixture, PackagesThatDoNotVerifyAreRefusedAndNotKept) {
  struct Case {
    std::string name;
    std::string offered;
    std::string package;
    std::string signature;
    std::string error;
  };
  std::string flipped(kPackage);
  // Changes the space after "the" from 0x20 to 0x21. The length stays the same, so only the
  // signature can tell the difference.
  flipped[3] ^= 0x01;
  // The trusted comment changed after signing: its global signature no longer holds.
  (void)key.sign(kPackage, "version:0.2.0");
  // Reads the file the call above has just left, before the signing in the case list overwrites
  // it.
  const std::string sig_file = read_file(key.dir / "package.minisig");
  const std::string forged_comment = [&] {
    std::string text = sig_file;
    // Both texts are 13 characters long. Only the words of the comment change; the two signatures
    // in the file stay as minisign wrote them.
    text.replace(text.find("version:0.2.0"), 13, "version:0.3.0");
    return base64(text);
  }();
  // The changed comment is offered as 0.3.0, the version it now claims, so the version check can
  // not be what refuses it. In the last case both signatures are good, but the comment says 0.1.5
  // while the feed says 0.3.0: a feed can not pass off an old package as a new one.
  const std::vector<Case> cases = {
      {"a flipped byte", "0.2.0", flipped, key.sign(kPackage, "version:0.2.0"),
       "the package's signature does not verify"},
      {"another key", "0.2.0", std::string(kPackage), other.sign(kPackage, "version:0.2.0"),
       "the package is signed with another key"},
      {"a changed trusted comment", "0.3.0", std::string(kPackage), forged_comment,
       "the trusted comment's signature does not verify"},
      {"an old version under a new number", "0.3.0", std::string(kPackage),
       key.sign(kPackage, "version:0.1.5"), "the signature is not for version 0.3.0"},
  };
  for (const auto& c : cases) {
    offer(c.offered, c.signature);
    server.on("GET", "/pkg", Response::text(c.package));
    auto checked = check_for_update(*shell);
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), c.error) << c.name;
    // All cases share one shell, so a package kept from an earlier case would show up here too.
    EXPECT_FALSE(ready_update_version(*shell)) << c.name;
  }
  EXPECT_TRUE(host.emitted.empty());
}

TEST_F(UpdateFixture, FeedAnswersDecideWhatHappens) {
  struct Case {
    std::string name;
    std::optional<Response> feed;
    std::optional<Response> package;
    std::expected<std::optional<std::string>, std::string> answer;
  };
  // One signature does for all cases, because each of them ends before a package would be
  // verified.
  const std::string signature = key.sign(kPackage, "version:0.2.0");
  const auto offer_body = [&](std::string version, std::string url) {
    return Response::text(
        json{{"version", version}, {"url", url}, {"signature", signature}}.dump());
  };
  // An empty optional as the answer means there is nothing to install, which is no error: both a
  // 204 and an offer of the running version 0.1.12 give it. A nullopt package sets no new answer
  // for "/pkg", so the 404 stays in place for the later cases, which must fail before they
  // download.
  const std::vector<Case> cases = {
      {"204", Response::text("", 204), std::nullopt, std::optional<std::string>{}},
      {"not newer", offer_body("0.1.12", "https://updates.test/pkg"), std::nullopt,
       std::optional<std::string>{}},
      {"404", offer_body("0.2.0", "https://updates.test/pkg"), Response::text("gone", 404),
       std::unexpected(std::string("Download request failed with status: 404 Not Found"))},
      {"a package over http", offer_body("0.2.0", "http://updates.test/pkg"), std::nullopt,
       std::unexpected(std::string(stores::kNotHttps))},
      {"no signature", Response::text(R"({"version":"0.2.0","url":"https://updates.test/pkg"})"),
       std::nullopt, std::unexpected(std::string("the update has no signature"))},
  };
  for (const auto& c : cases) {
    if (c.feed) server.on("GET", "/v1/update", *c.feed);
    if (c.package) server.on("GET", "/pkg", *c.package);
    EXPECT_EQ(check_for_update(*shell), c.answer) << c.name;
  }
}

TEST_F(UpdateFixture, AnHttpFeedIsRefused) {
  // The address is changed after the shell was made, so this also relies on the check reading the
  // parts at the time of the call.
  shell->parts().update.feed_base = "http://updates.test";
  EXPECT_EQ(check_for_update(*shell), std::unexpected(std::string(stores::kNotHttps)));
  // The refusal has to come before any connection is made, not after an answer.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateFixture, TheUpdateIdIsKeptWhenQuotedAndReplacedWhenNot) {
  auto engine = shell->engine();
  const std::string first = update_id(*engine);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_EQ(
      first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  // The setting is stored as JSON text, that is, with its quotes.
  EXPECT_EQ(engine::get_setting(*engine->db, "update_id"), json(first).dump());
  EXPECT_EQ(update_id(*engine), first);

  // The value stored here has the right length and only allowed characters. What makes it unusable
  // is that it is written without quotes and so is not a JSON string.
  ASSERT_TRUE(engine->db->write([](db::Writer& w) -> db::DbResult<void> {
    QUORVIX_TRY(engine::put_setting(w, "update_id", "abcdefghijklmnop"));
    return {};
  }));
  // The replacement must be saved as well as returned, or the id would change with each call.
  const std::string replaced = update_id(*engine);
  EXPECT_NE(replaced, "abcdefghijklmnop");
  EXPECT_EQ(engine::get_setting(*engine->db, "update_id"), json(replaced).dump());
}

TEST(UpdateInstall, InstallsOnlyWithoutAWindowAndWithNoRunUnderWay) {
  // Two optionals, one inside the other: an empty outer one means there is no run, an empty inner
  // one a run that has not finished, and a number its finish time. The case under way therefore
  // passes a typed empty optional, since a bare nullopt would empty the outer one.
  const auto status_with = [](std::optional<std::optional<std::int64_t>> run) {
    engine::RunnerStatus status;
    if (run) {
      status.progress.run = db::Run{};
      status.progress.run->finished = *run;
    }
    return status;
  };
  struct Case {
    bool ready, window, engine_open;
    std::optional<engine::RunnerStatus> status;
    bool due;
  };
  // The first row has everything an install needs. The last four each change one input of it, and
  // each change alone is enough to hold the install back; a status that can not be read counts
  // against it too.
  const std::vector<Case> cases = {
      {true, false, true, status_with(std::nullopt), true},     // no run at all
      {true, false, true, status_with(std::int64_t{5}), true},  // the newest run finished
      {true, false, true, status_with(std::optional<std::int64_t>{}), false},  // under way
      {true, true, true, status_with(std::nullopt), false},    // a window (also hidden)
      {false, false, true, status_with(std::nullopt), false},  // nothing ready
      {true, false, false, status_with(std::nullopt), false},  // the engine is not open
      {true, false, true, std::nullopt, false},                // the status cannot be read
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(install_due(c.ready, c.window, c.engine_open, c.status), c.due) << i;
  }
}

TEST(UpdateInstall, ReplacesTheProgramInItsOwnFolderOnly) {
  quorvix::testing::TempFolder tmp;
  const auto program = tmp / "quorvix";
  write_file(program, "old");
  ASSERT_TRUE(replace_program(program, "new bytes"));
  EXPECT_EQ(read_file(program), "new bytes");
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  // Without the execute bits the program could not be started again. The mask removes the file
  // type from st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // One entry in the folder means the swap left no temporary file beside the program.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);

  ::chmod(tmp.path().c_str(), 0777);  // others could swap files in it
  auto refused = replace_program(program, "evil");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the program's folder is not this user's own");
  // The refusal must come before the file is touched, so the bytes of the first swap are still
  // there.
  EXPECT_EQ(read_file(program), "new bytes");
  ::chmod(tmp.path().c_str(), 0700);
}

// Takes one shell through three installs in a row: nothing ready, a package that no longer fits
// its signature, and a good one. No engine is set, so installing has to work without one. The
// restart count tells which of them went through.
TEST(UpdateInstall, TheReadyUpdateIsVerifiedAgainAndRestartsEvenWithNothingReady) {
  quorvix::testing::TempFolder tmp;
  SigningKey key(tmp / "key");
  const auto program = tmp / "bin" / "quorvix";
  std::filesystem::create_directories(program.parent_path());
  ::chmod(program.parent_path().c_str(), 0700);
  write_file(program, "old");
  ShellParts parts;
  parts.update.public_key = key.public_key;
  // Points the install at the file made above instead of a real program.
  parts.update.program = program;
  Shell shell(std::move(parts));
  RecordingHost host;
  shell.host = &host;

  install_ready_update(shell);  // nothing ready: a plain restart
  EXPECT_EQ(host.restarts, 1);

  const std::string signature = key.sign(kPackage, "version:0.2.0");
  // Set directly, past check_for_update: the signature is right for kPackage, but the bytes held
  // are others. Only a second check at install time can notice this.
  shell.ready.set(PendingUpdate{"0.2.0", "https://updates.test/pkg", signature,
                                std::make_shared<const std::string>("swapped in memory")});
  install_ready_update(shell);  // refused: the program runs on as it was
  EXPECT_EQ(read_file(program), "old");
  // A refused package is dropped from ready and its reason kept in refused, while the restart
  // count stays at 1.
  EXPECT_FALSE(ready_update_version(shell));
  EXPECT_EQ(host.restarts, 1);
  EXPECT_EQ(shell.refused.copy()->reason, "the package's signature does not verify");

  // The same version with the right bytes installs in spite of the refusal before it. Passing over
  // a refused version is the work of check_for_update, which this test does not call.
  shell.ready.set(PendingUpdate{"0.2.0", "https://updates.test/pkg", signature,
                                std::make_shared<const std::string>(kPackage)});
  install_ready_update(shell);
  EXPECT_EQ(read_file(program), kPackage);
  EXPECT_EQ(host.restarts, 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.parent_path()), {}), 1);
}

// A program in a folder that is not the user's own (a system-wide install) can never replace
// itself: no restart, no stopped engine, no second download, one log line for the version,
// and the page can ask what to install by hand.
TEST_F(UpdateFixture, ARefusedInstallRunsOnAndDownloadsThatVersionNoMore) {
  const auto program = tmp / "system" / "quorvix";
  std::filesystem::create_directories(program.parent_path());
  write_file(program, "old");
  ::chmod(program.parent_path().c_str(), 0775);  // the group may write: not this user's own
  shell->parts().update.program = program;
  offer("0.2.0", key.sign(kPackage, "version:0.2.0"));
  server.on("GET", "/pkg", Response::text(std::string(kPackage)));
  quorvix::testing::LogCapture log;

  // Round 0 downloads 0.2.0, and the install is refused. Rounds 1 and 2 see the same offer, but
  // the version is now recorded as refused, so the check succeeds with an empty answer and there
  // is nothing to install.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto checked = check_for_update(*shell);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(*checked, attempt == 0 ? std::optional<std::string>("0.2.0") : std::nullopt);
    // As the loop does once something is ready (with nothing ready it would be a plain
    // restart).
    if (ready_update_version(*shell)) install_ready_update(*shell);
  }
  EXPECT_EQ(host.restarts, 0);
  // The folder has to be checked before the engine is told to stop, because the program goes on
  // using it after a refusal.
  EXPECT_FALSE(shell->engine()->stopping);
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(read_file(program), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program.parent_path()), {}), 1);
  const auto refused = shell->refused.copy();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->version, "0.2.0");
  EXPECT_EQ(refused->program, program);
  std::vector<std::string> errors;
  for (const auto& line : log.lines()) {
    // Keeps only the first line of each error entry, so the comparison does not depend on what may
    // follow it.
    if (line.starts_with("error")) errors.push_back(line.substr(0, line.find('\n')));
  }
  EXPECT_EQ(errors, std::vector<std::string>{
                        "error update 0.2.0: the program's folder is not this user's own"});

  // A newer version is looked at again (and refused again, once).
  offer("0.3.0", key.sign(kPackage, "version:0.3.0"));
  // A refusal holds for one version only: 0.3.0 is downloaded, which makes two downloads in all,
  // and its refusal takes the place of the one for 0.2.0.
  ASSERT_TRUE(check_for_update(*shell));
  install_ready_update(*shell);
  EXPECT_EQ(downloads(), 2u);
  EXPECT_EQ(shell->refused.copy()->version, "0.3.0");
  EXPECT_EQ(host.restarts, 0);
  ::chmod(program.parent_path().c_str(), 0700);
}

// The maker's side: the project's script signs a program with the maker's secret key and
// writes the feed entry, which the program built with the public half accepts.
TEST_F(UpdateFixture, TheSigningScriptsEntryIsAcceptedByTheProgram) {
  const auto package = tmp / "release" / "quorvix";
  std::filesystem::create_directories(package.parent_path());
  write_file(package, "#!/bin/sh\n# Quorvix 0.2.0\n");
  const auto entry = tmp / "release" / "feed.json";
  // The notes contain double quotes, which the script must escape to write valid JSON. The url
  // must end in "/pkg", the path the server answers below.
  const std::string command = fmt::format(
      "'{}/scripts/sign-update' --key '{}' --pub '{}' --version 0.2.0 --notes 'Faster \"ranks\"' "
      "--url https://updates.test/pkg --out '{}' '{}' 2>/dev/null",
      QUORVIX_SOURCE_DIR, (key.dir / "key.sec").string(), (key.dir / "key.pub").string(),
      entry.string(), package.string());
  ASSERT_EQ(std::system(command.c_str()), 0);
  const json feed = json::parse(read_file(entry));
  EXPECT_EQ(feed["notes"], "Faster \"ranks\"");
  EXPECT_TRUE(feed.contains("pub_date"));
  // The script's own entry is served, so its form, its signature and the version in its trusted
  // comment all have to suit the program.
  server.on("GET", "/v1/update", Response::text(feed.dump()));
  server.on("GET", "/pkg", Response::text(read_file(package)));
  auto checked = check_for_update(*shell);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(*checked, "0.2.0");

  // Signed with another key than the one given to check: the script refuses to write.
  const std::string wrong = fmt::format(
      "'{}/scripts/sign-update' --key '{}' --pub '{}' --version 0.2.0 "
      "--url https://updates.test/pkg --out '{}' '{}' >/dev/null 2>&1",
      QUORVIX_SOURCE_DIR, (other.dir / "key.sec").string(), (key.dir / "key.pub").string(),
      (tmp / "wrong.json").string(), package.string());
  // The secret key is other's and the public key is key's. A failed check must show in the exit
  // code and leave no entry behind that could be published.
  EXPECT_NE(std::system(wrong.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(tmp / "wrong.json"));
}

// The build carries the public-key file it was given (the build option QUORVIX_UPDATE_KEY),
// and refuses a file that is no minisign public key.
TEST(ReleaseKey, IsTheKeyFileTheBuildWasGiven) {
  EXPECT_EQ(release_key(), base64(read_file(QUORVIX_UPDATE_KEY_FILE)));
  // 152 characters of Base64 stand for 112 to 114 bytes, the whole key file with its comment line.
  EXPECT_EQ(release_key().size(), 152u);

  quorvix::testing::TempFolder tmp;
  SigningKey made(tmp / "key");
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  const std::string pub = read_file(made.dir / "key.pub");
  // Only a complete public-key file may pass. The fourth case drops the comment line and keeps the
  // key; the last cuts five characters off the end and puts a line break back, so the file still
  // has its two lines but the key is too short.
  const std::vector<Case> cases = {
      {"a key made by minisign -G", pub, true},
      {"its secret half", read_file(made.dir / "key.sec"), false},
      {"an empty file", "", false},
      {"the key line alone", pub.substr(pub.find('\n') + 1), false},
      {"a shortened key", pub.substr(0, pub.size() - 5) + "\n", false},
  };
  for (const auto& c : cases) {
    write_file(tmp / "candidate.pub", c.text);
    // CMake needs the -D definition before -P, or the script would not see KEY.
    const std::string command =
        fmt::format("'{}' -DKEY='{}' -P '{}/cmake/release_key.cmake' >/dev/null 2>&1",
                    QUORVIX_CMAKE, (tmp / "candidate.pub").string(), QUORVIX_SOURCE_DIR);
    EXPECT_EQ(std::system(command.c_str()) == 0, c.accepted) << c.name;
  }
}

TEST(UpdateVersions, OnlyAHigherSemanticVersionCounts) {
  // Numbers are compared as numbers, so 0.1.9 is below 0.1.12 although it sorts after it as text.
  // A pre-release is below its own release but above earlier ones: 0.1.13-beta.2 beats 0.1.12, and
  // 0.1.12-rc.1 does not. Build data after "+" does not count. An offer that is not a proper
  // version, with a leading "v", two parts or a leading zero, is simply not newer.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"0.2.0", "0.1.12", true},
      {"0.1.12", "0.1.12", false},
      {"0.1.9", "0.1.12", false},
      {"1.0.0", "0.99.99", true},
      {"0.1.13-beta.2", "0.1.12", true},
      {"0.1.12-rc.1", "0.1.12", false},
      {"0.1.12+build.7", "0.1.12", false},
      {"v0.2.0", "0.1.12", false},
      {"0.2", "0.1.12", false},
      {"01.2.0", "0.1.12", false},
  };
  for (const auto& [offered, running, newer] : cases) {
    EXPECT_EQ(is_newer(offered, running), newer) << offered << " over " << running;
  }
  // The rules between pre-releases: with an equal start the longer one is higher, number parts
  // compare as numbers (2 before 11), and a number is below a word.
  EXPECT_LT(compare_versions(*parse_version("1.0.0-alpha"), *parse_version("1.0.0-alpha.1")), 0);
  EXPECT_LT(compare_versions(*parse_version("1.0.0-beta.2"), *parse_version("1.0.0-beta.11")), 0);
  EXPECT_LT(compare_versions(*parse_version("1.0.0-1"), *parse_version("1.0.0-alpha")), 0);
}

}  // namespace
}  // namespace quorvix::desktop
