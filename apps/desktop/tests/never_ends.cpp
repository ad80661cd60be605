// A program that never ends, for the window runner's own test: the main thread waits for a
// thread that waits for nothing. The runner names both functions in the stacks it prints.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex mutex;
std::condition_variable never;

[[gnu::noinline]] void a_thread_that_waits_forever() {
  std::unique_lock lock(mutex);
  never.wait(lock, [] { return false; });
}

[[gnu::noinline]] void main_waits_for_its_thread() {
  std::thread waiter(a_thread_that_waits_forever);
  waiter.join();
}

}  // namespace

int main() { main_waits_for_its_thread(); }
