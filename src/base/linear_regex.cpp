/*
 * Keeps RE2 behind an opaque engine that compile() builds and search() uses; without
 * TARNWICK_HAVE_RE2, compile() always fails.
 */
#include "base/linear_regex.hpp"

#ifdef TARNWICK_HAVE_RE2
#include <re2/re2.h>
#endif

namespace tarnwick {

#ifdef TARNWICK_HAVE_RE2

struct LinearRegex::Engine {
  explicit Engine(std::string_view pattern) : re(pattern, options()) {}
  static RE2::Options options() {
    RE2::Options o;
    // RE2 would otherwise log a bad pattern itself; compile() returns the reason instead.
    o.set_log_errors(false);
    // Generous enough for any pattern a schema plausibly holds; a bigger program is refused.
    o.set_max_mem(32 << 20);
    return o;
  }
  RE2 re;
};

Expected<LinearRegex, std::string> LinearRegex::compile(std::string_view pattern) {
  auto engine = std::make_shared<const Engine>(pattern);
  // RE2 reports a bad pattern through ok(), not by throwing. The message is copied, so it outlives
  // the engine.
  if (!engine->re.ok()) return unexpected(engine->re.error());
  return LinearRegex(std::move(engine));
}

// Needs a live engine_: a moved-from object holds null.
bool LinearRegex::search(std::string_view text) const { return RE2::PartialMatch(text, engine_->re); }

bool LinearRegex::available() { return true; }

#else

struct LinearRegex::Engine {};

Expected<LinearRegex, std::string> LinearRegex::compile(std::string_view) {
  return unexpected(std::string("this build has no linear-time regular expression engine"));
}

bool LinearRegex::search(std::string_view) const { return false; }

bool LinearRegex::available() { return false; }

#endif

}  // namespace tarnwick
