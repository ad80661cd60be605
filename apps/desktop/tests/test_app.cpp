// The program as the tests start it: the same shell, its engine's outside world faked.

#include "apps/desktop/app.h"
#include "apps/desktop/switches.h"
#include "apps/desktop/tests/fake_parts.h"

int main(int argc, char** argv) {
  quorvix::testing::FakeStoreServer store(quorvix::stores::store_test_hosts());
  quorvix::testing::CompressedTime time;
  quorvix::desktop::AppParts parts;
  parts.shell.launch = quorvix::desktop::testing::fake_launch_parts(store, time);
  return quorvix::desktop::run_main(quorvix::desktop::arguments_of(argc, argv), std::move(parts));
}
