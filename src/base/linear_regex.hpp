// Regular expressions from outside (a tool's schema) matched against values from outside (an
// agent's reply): only an engine whose time is linear in the text will do, so a hostile pattern
// cannot stall a check. Built without one, every pattern is refused, never let through.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace tarnwick {

class LinearRegex {
 public:
  // The pattern in ECMA-262 syntax; fails with the engine's reason when it holds what a linear
  // engine cannot run (look-around, back-references) or does not read.
  static Expected<LinearRegex, std::string> compile(std::string_view pattern);

  // Whether the pattern matches anywhere in text (UTF-8), as JSON Schema's "pattern" asks.
  bool search(std::string_view text) const;

  // Whether this build can check patterns at all.
  static bool available();

 private:
  struct Engine;
  explicit LinearRegex(std::shared_ptr<const Engine> engine) : engine_(std::move(engine)) {}
  std::shared_ptr<const Engine> engine_;  // immutable once compiled, so copies and threads share it
};

}  // namespace tarnwick
