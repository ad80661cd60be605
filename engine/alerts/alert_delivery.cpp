/*
 * Moves pending alert events out to their channels and then marks them as sent. For each remote
 * channel the events are packed into outbox messages, while the computer gets a single notice that
 * sums them all up. The order matters: messages are queued first, the events are marked next, and
 * the notice goes out last. A failure before the marking therefore leaves all the events pending
 * for the next call.
 */
#include "engine/alerts/alert_delivery.h"
#include "core/try.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/short_name.h"
#include "db/alert_events.h"
#include "db/outbox.h"
#include "engine/alerts/alert_text.h"

namespace quorvix::engine {

namespace {

using nlohmann::json;

// The channels that go through the outbox; "computer" is served by notice_of instead.
constexpr std::array<std::string_view, 2> kRemoteChannels = {"email", "telegram"};

bool goes_to(const db::PendingAlert& alert, std::string_view channel) {
  return std::ranges::find(alert.channels, channel) != alert.channels.end();
}

// The messages of one channel, each at most kAlertsPerMessage events in id order. The first
// keeps the plain key so that a repeated delivery of the same events is queued once; the
// others add their number.
std::expected<void, ApiError> queue_channel(Engine& engine, std::string_view channel,
                                            std::span<const db::PendingAlert> pending,
                                            std::string_view kind, std::int64_t newest_id) {
  // Points into the caller's events, which must outlive this call.
  std::vector<const db::PendingAlert*> events;
  for (const db::PendingAlert& alert : pending) {
    if (goes_to(alert, channel)) events.push_back(&alert);
  }
  if (events.empty()) return {};
  // Read again: the user may have switched remote alerts off since the events were read.
  if (!engine.settings.copy().remote_alerts) return {};
  const std::int64_t now = engine.clock();
  // With 250 events and 100 per message, the rounds cover 0 to 99, 100 to 199 and 200 to 249.
  for (std::size_t first = 0, n = 1; first < events.size(); first += kAlertsPerMessage, ++n) {
    const std::size_t last = std::min(events.size(), first + kAlertsPerMessage);
    json batch = json::array();
    for (std::size_t i = first; i < last; ++i) batch.push_back(events[i]->event);
    const json payload = {{"channel", channel}, {"events", std::move(batch)}, {"kind", kind}};
    // For newest id 900 on "email" the keys are "alerts-email-900", "alerts-email-900-2" and so
    // on.
    const std::string idem = n == 1 ? fmt::format("alerts-{}-{}", channel, newest_id)
                                    : fmt::format("alerts-{}-{}-{}", channel, newest_id, n);
    if (auto queued = db::enqueue_outbox(*engine.db, "alerts", payload, idem, now); !queued) {
      return std::unexpected(user_error_text(std::move(queued.error())));
    }
  }
  return {};
}

// One notice for all computer events: the first one's texts, and how many more there are.
std::optional<json> notice_of(std::span<const db::PendingAlert> pending) {
  const db::PendingAlert* first = nullptr;
  std::size_t others = 0;
  for (const db::PendingAlert& alert : pending) {
    if (!goes_to(alert, "computer")) continue;
    if (first) {
      ++others;
    } else {
      first = &alert;
    }
  }
  if (!first) return std::nullopt;
  AlertText text = alert_text(first->event, AlertTextForm::Markup);
  // With three computer events the body is the first one's text followed by ". And 2 more."
  std::string body =
      others == 0 ? std::move(text.body) : fmt::format("{}. And {} more.", text.body, others);
  return json{{"type", "notify"},
              {"title", std::move(text.title)},
              {"body", std::move(body)},
              {"productId", first->product_id ? json(*first->product_id) : json(nullptr)}};
}

}  // namespace

std::expected<void, ApiError> dispatch_alerts(Engine& engine, bool digest) {
  const std::string when = engine.settings.copy().alerts.when;
  QUORVIX_TRY_LET(pending, from_db(db::pending_alerts(*engine.db)));
  if (!pending.empty() && (digest || when == "now")) {
    // Relies on the events being in id order, so that the last one has the highest id.
    const std::int64_t newest_id = pending.back().id;
    for (std::string_view channel : kRemoteChannels) {
      if (auto queued = queue_channel(engine, channel, pending, when, newest_id); !queued) {
        return queued;
      }
    }
    std::optional<json> notice = notice_of(pending);
    std::vector<std::int64_t> ids;
    ids.reserve(pending.size());
    // All pending events are marked, including those whose remote messages were held back because
    // remote alerts are off. They do not go out later when the user switches these on.
    for (const db::PendingAlert& alert : pending) ids.push_back(alert.id);
    if (auto marked = db::mark_alerts_sent(*engine.db, ids, engine.clock()); !marked) {
      return std::unexpected(user_error_text(std::move(marked.error())));
    }
    // Sent only once the marking has succeeded; otherwise the next call would show the same notice
    // again.
    if (notice) engine.events.send(std::move(*notice));
  }
  engine.server_wake.notify();
  return {};
}

// The places fit the event type: 11 lies outside the top 10 and 7 inside it.
json sample_alert_event() {
  return {{"type", "entered_top"},
          {"app", core::short_name("Your app: a test").name},
          {"keyword", "habit tracker"},
          {"country", "de"},
          {"from", 11},
          {"to", 7},
          {"top", 10}};
}

}  // namespace quorvix::engine
