#pragma once

// The test's end of the test build's control (test_control.h): the program's page and
// window driven from outside, over the session bus, waiting on the test's main loop.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "apps/desktop/tests/fake_tray_host.h"
#include "apps/desktop/tests/page_kit.h"
#include "apps/desktop/tests/test_control.h"

namespace quorvix::desktop::testing {

inline constexpr const char* kAppName = "app.quorvix.app";

// The unique name of the connection that holds the program's bus name; none while nobody
// holds it.
inline std::optional<std::string> app_owner() {
  auto reply = call_on_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", g_variant_new("(s)", kAppName), G_VARIANT_TYPE("(s)"),
                           std::chrono::seconds(10));
  if (!reply) return std::nullopt;
  const char* owner = nullptr;
  g_variant_get(*reply, "(&s)", &owner);
  std::string out = owner;
  g_variant_unref(*reply);
  return out;
}

// The process behind a connection on the bus.
inline std::optional<std::uint32_t> pid_of(const std::string& connection) {
  auto reply = call_on_bus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", connection.c_str()),
                           G_VARIANT_TYPE("(u)"), std::chrono::seconds(10));
  if (!reply) return std::nullopt;
  std::uint32_t pid = 0;
  g_variant_get(*reply, "(u)", &pid);
  g_variant_unref(*reply);
  return pid;
}

// The program's page: the body's value as JSON text, "error: …" when it threw or the
// program did not answer.
inline std::string run_in_program(const std::string& body) {
  auto reply = call_on_bus(kAppName, kControlPath, kControlInterface, "Run",
                           g_variant_new("(s)", body.c_str()), G_VARIANT_TYPE("(s)"),
                           std::chrono::seconds(120));
  if (!reply) return "error: no answer";
  const char* text = nullptr;
  g_variant_get(*reply, "(&s)", &text);
  std::string out = text;
  g_variant_unref(*reply);
  return out;
}

inline bool program_window_shown() {
  auto reply = call_on_bus(kAppName, kControlPath, kControlInterface, "Shown", nullptr,
                           G_VARIANT_TYPE("(b)"), std::chrono::seconds(30));
  if (!reply) return false;
  gboolean shown = FALSE;
  g_variant_get(*reply, "(b)", &shown);
  g_variant_unref(*reply);
  return shown != FALSE;
}

inline bool program_screenshot(const std::string& name) {
  auto reply = call_on_bus(kAppName, kControlPath, kControlInterface, "Shot",
                           g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                           std::chrono::seconds(60));
  if (!reply) return false;
  gboolean written = FALSE;
  g_variant_get(*reply, "(b)", &written);
  g_variant_unref(*reply);
  return written != FALSE;
}

// A driver of the program's page.
inline PageDriver program_page() { return PageDriver(run_in_program); }

}  // namespace quorvix::desktop::testing
