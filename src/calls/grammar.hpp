// The grammar of the replies that call a catalogue's tools, for engines that constrain a model's
// output to a grammar: one or more Call blocks in the writer's layout, each naming a tool of the
// catalogue, its arguments in catalogue order, each at most once, every required one present, each
// value of its type. A text the grammar accepts is one check_calls accepts, but for what the
// grammar cannot say (grammar.cpp lists it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "calls/catalogue.hpp"

namespace tarnwick {

enum class GrammarSyntax : std::uint8_t {
  Gbnf,  // llama.cpp's GBNF, start rule "root"
  Lark,  // Lark for its Earley parser, start rule "start": no imports, every terminal inline
};

// "gbnf" or "lark"; UnknownSyntax for any other name.
Expected<GrammarSyntax, Error> grammar_syntax(std::string_view name);

// prose: free text may come before the first call (lines that do not begin with "[", a fence or
// white space then one), so a model may answer in words and still only call tools that exist.
// Fails (BadDefinition) for a catalogue without tools, whose calls no text can make.
Expected<std::string, Error> catalogue_grammar(const Catalogue& catalogue, GrammarSyntax syntax, bool prose);

}  // namespace tarnwick
