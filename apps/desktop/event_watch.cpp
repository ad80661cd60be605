/*
 * Moves engine events from a subscribed receiver to the user on a background task. Each pass may
 * raise a notice and remember its page, forwards the event, and then decides whether the tray is
 * due. A wait that ends without an event still makes a pass, so the periodic tray refresh does not
 * depend on traffic. The task holds the Shell by reference, so the Shell must outlive it.
 */
#include "apps/desktop/event_watch.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include <fmt/format.h>

namespace quorvix::desktop {

namespace {

using nlohmann::json;

std::string text_field(const json& event, std::string_view key) {
  const auto found = event.find(key);
  return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool tray_relevant(const json& event) {
  const std::string type = text_field(event, "type");
  return type == "slowed" || type == "library" || type == "network" || type == "finished";
}

}  // namespace

EventWatcher::EventWatcher(Shell& shell, WatchParts parts)
    : shell_(shell), parts_(std::move(parts)), last_tray_ms_(shell.monotonic_ms()) {}

void EventWatcher::pass(const std::optional<engine::EngineEvent>& event) {
  if (event && event->is_object() && text_field(*event, "type") == "notify") {
    const auto product = event->find("productId");
    if (product != event->end() && (product->is_number_integer())) {
      // The id is formatted as a signed 64-bit number, so an unsigned one above INT64_MAX is
      // passed over; 42 gives /app/42/keywords.
      const bool fits =
          product->is_number_unsigned() ? product->get<std::uint64_t>() <= INT64_MAX : true;
      if (fits) {
        NextPage next{json{{"to", fmt::format("/app/{}/keywords", product->get<std::int64_t>())}},
                      shell_.monotonic_ms()};
        shell_.next.set(std::move(next));
      }
    }
    if (parts_.notify) parts_.notify(text_field(*event, "title"), text_field(*event, "body"));
  }
  if (event && parts_.emit) parts_.emit(*event);
  maybe_refresh_tray(event);
}

void EventWatcher::maybe_refresh_tray(const std::optional<engine::EngineEvent>& event) {
  // A relevant event 400 ms after the last refresh is skipped, not queued; the change shows up
  // with a later pass that is due.
  const std::int64_t since = shell_.monotonic_ms() - last_tray_ms_;
  const bool due =
      (event && event->is_object() && tray_relevant(*event) && since >= kTrayBurstMs) ||
      since >= kTrayEveryMs;
  if (!due || !parts_.refresh_tray) return;
  // A false result leaves the time as it was, so the wait does not start again for a refresh that
  // did not happen.
  if (parts_.refresh_tray()) last_tray_ms_ = shell_.monotonic_ms();
}

void EventWatcher::run(engine::EventReceiver& receiver, std::stop_token stop) {
  while (!stop.stop_requested()) {
    const std::uint64_t lost_before = receiver.lost();
    auto event = receiver.recv_until(
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietWaitMs), stop);
    if (stop.stop_requested()) return;
    if (receiver.lost() != lost_before) pass(json{{"type", "library"}});
    pass(event);
  }
}

WatchParts program_watch_parts(Shell& shell) {
  WatchParts parts;
  parts.emit = [&shell](const json& payload) {
    if (shell.host) shell.host->emit(payload);
  };
  parts.notify = [&shell](const std::string& title, const std::string& body) {
    shell.desktop().notify(title, body);
  };
  parts.refresh_tray = shell.refresh_tray;
  return parts;
}

void start_event_watcher(Shell& shell, engine::Engine& engine) {
  // Subscribing here and not inside the task keeps the events that arrive before the task gets to
  // run.
  auto receiver = std::make_shared<engine::EventReceiver>(engine.events.subscribe());
  shell.tasks().spawn([&shell, receiver](std::stop_token stop) {
    EventWatcher watcher(shell, program_watch_parts(shell));
    watcher.run(*receiver, stop);
  });
}

void go_to_page(Shell& shell, const json& page) {
  // Stored before the host test, so the page is remembered even when there is no host to send it
  // to.
  shell.next.set(NextPage{page, shell.monotonic_ms()});
  if (!shell.host) return;
  shell.host->show_window();
  shell.host->emit(json{{"type", "go"}, {"page", page}});
}

}  // namespace quorvix::desktop
