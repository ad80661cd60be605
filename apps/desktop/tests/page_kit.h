#pragma once

// Driving the real page as a person does: finding what is shown by its role and name,
// clicking, typing, and waiting until the page shows something. The page runs elsewhere
// (the window in this process, or the program's window in another); `run` reaches it.

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "apps/desktop/tests/gui_support.h"

namespace quorvix::desktop::testing {

// In scope of every body the driver runs: `kit`.
inline constexpr const char* kPageKit = R"(
const kit = {
  roles: {
    button: 'button,[role=button]', heading: 'h1,h2,h3,h4,[role=heading]', radio: '[role=radio]',
    switch: '[role=switch]', option: '[role=option]', row: '[role=row],tr', link: 'a',
    tab: '[role=tab]', listbox: '[role=listbox]', dialog: '[role=dialog],[role=alertdialog]',
  },
  name: (e) => (e.getAttribute('aria-label') || e.textContent || '').replace(/\s+/g, ' ').trim(),
  shown: (e) => e.getClientRects().length > 0,
  all: (role, within) =>
    [...(within || document).querySelectorAll(kit.roles[role] || role)].filter(kit.shown),
  find: (role, name, within) =>
    kit.all(role, within).find((e) => (typeof name === 'string' ? kit.name(e) === name : name.test(kit.name(e)))),
  field: (name) => {
    for (const label of document.querySelectorAll('label')) {
      if (kit.name(label) === name && label.control) return label.control;
    }
    return [...document.querySelectorAll('input,textarea')].find((e) => e.getAttribute('aria-label') === name);
  },
  // Types the text into the field as React hears it; false while there is no such field.
  fill: (name, text) => {
    const e = kit.field(name);
    if (!e) return false;
    e.focus();
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(e), 'value').set.call(e, text);
    e.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  },
  press: (name, key) => {
    const e = kit.field(name);
    if (!e) return false;
    e.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    return true;
  },
  // Clicks the element once it is shown and enabled; false until then.
  click: (role, name, within) => {
    const e = kit.find(role, name, within);
    if (!e || e.disabled || e.getAttribute('aria-disabled') === 'true') return false;
    e.click();
    return true;
  },
  has: (text) => document.body.innerText.includes(text),
  // Once the fonts are in, the animations that end have ended and two frames were drawn.
  settle: async () => {
    await document.fonts.ready;
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => undefined)));
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    return true;
  },
  call: (method, args) => window.quorvixShell.invoke('call', { method, args: args || {} }),
};
)";

class PageDriver {
 public:
  // Runs an async function body in the page and answers its value as JSON text, or
  // "error: …".
  using Runner = std::function<std::string(const std::string& body)>;
  explicit PageDriver(Runner run) : run_(std::move(run)) {}

  std::string eval(const std::string& body) { return run_(std::string(kPageKit) + body); }

  // Waits until the expression holds in the page, evaluating it again and again; an
  // expression with an effect (kit.click, kit.fill) has it once, when it first holds.
  bool until(const std::string& expression,
             std::chrono::seconds limit = std::chrono::seconds(120)) {
    last_ = {};
    return pump_until(
        [&] {
          last_ = eval("return !!(await (async () => " + expression + ")());");
          return last_ == "true";
        },
        limit);
  }

  // What the last `until` heard, for a failure's message.
  const std::string& last() const { return last_; }

 private:
  Runner run_;
  std::string last_;
};

}  // namespace quorvix::desktop::testing
