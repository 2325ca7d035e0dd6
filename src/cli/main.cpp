// The tarnwick command: reads one input, runs one conversion, writes the result to standard output
// (parse and check read and write as the input arrives).
// Exit status 0 on success, 1 for input that does not convert, 2 for a usage error or an input or
// output that cannot be read or written. Every error is one line on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/check_command.hpp"
#include "cli/commands.hpp"
#include "cli/input.hpp"
#include "cli/pretty_json.hpp"
#include "cli/stream_command.hpp"
#include "calls/grammar.hpp"
#include "convert/conversions.hpp"
#include "convert/toolbox.hpp"

namespace {

using tarnwick::cli::Command;

constexpr int kOk = 0;
constexpr int kInvalidInput = 1;
// Also returned when memory runs out, so 1 is left to mean that the input itself was refused or
// does not convert.
constexpr int kUsage = 2;

constexpr std::string_view kHelp =
    "Usage: tarnwick COMMAND [--pretty] [FILE]\n"
    "       tarnwick check --catalogue CATALOGUE [REPLY]\n"
    "       tarnwick check --tools DEFINITIONS [REPLY]\n"
    "       tarnwick catalogue [--json-schema] [--pretty] [FILE]\n"
    "       tarnwick grammar [--syntax gbnf|lark] [--json-schema] [--prose] [FILE]\n"
    "       tarnwick grammar [--syntax gbnf|lark] [--prose] --tools DEFINITIONS\n"
    "\n"
    "Converts between tarnwick notation and JSON. Reads FILE, or standard input when FILE is\n"
    "missing or \"-\", and writes the result to standard output.\n"
    "\n"
    "Commands:\n"
    "  parse      notation -> JSON array of its messages (value form)\n"
    "  serialize  JSON of one message (value form) -> its notation block\n"
    "  to-json    notation -> JSON document (records nested where they are linked)\n"
    "  from-json  JSON document -> notation\n"
    "  check      exit 0 when the notation reads; else print the error with its line.\n"
    "             With --catalogue: check the calls in an agent's reply (prose and code\n"
    "             fences allowed) against the tools CATALOGUE offers; print a one-line\n"
    "             summary, or the error to send back to the agent\n"
    "  catalogue  JSON Schema tool definitions (one, or a JSON array; MCP and function-\n"
    "             calling shapes) -> the catalogue offering them in the notation.\n"
    "             With --json-schema: a catalogue in notation -> JSON array of definitions\n"
    "  grammar    a catalogue in notation (JSON Schema definitions with --json-schema) ->\n"
    "             the grammar of its calls, for constrained decoding: GBNF (llama.cpp) or\n"
    "             Lark. With --prose, free text may come before the first call\n"
    "\n"
    "Options:\n"
    "  --pretty   indent the JSON output of parse, to-json and catalogue --json-schema\n"
    "  --json-schema  catalogue reads notation and writes JSON Schema definitions;\n"
    "             grammar reads JSON Schema definitions\n"
    "  --syntax SYNTAX  gbnf (the default) or lark, for grammar\n"
    "  --prose    the grammar accepts free text before the first call\n"
    "  --catalogue CATALOGUE  notation offering the tools, for check\n"
    "  --tools DEFINITIONS  JSON Schema tool definitions (one or an array), for check and\n"
    "             grammar: check prints one JSON line per call, its arguments or its error\n"
    "             {\"code\",\"path\",\"message\"}, and exits with 1 when any call is refused\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "JSON output is compact, followed by one line break. Exit status: 0 success, 1 input that\n"
    "does not convert (invalid notation, JSON or UTF-8), 2 usage error, unreadable file or\n"
    "unwritable output.\n"
    "\n"
    "parse and check (without --catalogue) read the input as it arrives, in constant memory,\n"
    "and parse writes as it reads: when an error is found after output has begun, that output\n"
    "stays, cut anywhere.\n";

// The result of fwrite is dropped here because a failed write leaves the stream's error flag set;
// callers that report output errors call std::fflush and std::ferror once after their last write.
// The length is passed because a view need not end in a null byte.
void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// One line on standard error. Control bytes (a lone CR from the input, an escape sequence) are
// shown as \xNN so that the message stays one harmless line.
int report(int status, std::string_view message) {
  std::string line = "tarnwick: ";
  for (const char c : message) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test; as
    // unsigned they fall through and UTF-8 text stays readable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      constexpr char kHex[] = "0123456789abcdef";
      // For the byte 0x1b, the high half 1 and the low half 11 select '1' and 'b', giving \x1b.
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xf];
    } else {
      line += c;
    }
  }
  // Added after the loop, so it is the one line break that is not escaped.
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  return status;
}

// An input that does not convert: where, and the error's text.
int invalid_input(const std::string& source, const tarnwick::Error& error) {
  const std::string line = error.line != 0 ? ":" + std::to_string(error.line) : "";
  return report(kInvalidInput, source + line + ": " + error.text());
}

// Reads errno, so it must follow the failing call directly, before another library call changes
// it.
int output_failed() { return report(kUsage, std::string("cannot write output: ") + std::strerror(errno)); }

// parse and check, read as the input arrives. An error found after output has begun leaves that
// output in place, cut anywhere.
int run_streaming(Command command, std::string_view path, const std::string& source, bool pretty) {
  using Kind = tarnwick::cli::StreamOutcome::Kind;
  // The outcome decides the exit status: only Invalid gives 1, while a failed read or write gives
  // 2 with the reason the outcome carries.
  const auto outcome = tarnwick::cli::run_streaming(command, path, pretty, stdout);
  switch (outcome.kind) {
    case Kind::Invalid: return invalid_input(source, outcome.error);
    case Kind::CannotRead: return report(kUsage, "cannot read " + source + ": " + outcome.reason);
    case Kind::CannotWrite: return report(kUsage, "cannot write output: " + outcome.reason);
    case Kind::Done: break;
  }
  // Bytes may still sit in stdio's buffer, so a full disk may show only at this flush; ferror also
  // catches a write that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return output_failed();
  return kOk;
}

int usage_error(std::string_view message) {
  return report(kUsage, std::string(message) + "; see 'tarnwick --help'");
}

// check --catalogue: the catalogue must read (its errors name its line); the reply's calls are
// then checked, and a refusal is the one line meant for the agent.
int check_calls(std::string_view catalogue_path, std::string_view reply_path) {
  // The catalogue is read and parsed before the reply is opened, so a bad catalogue is reported
  // under its own name and the reply stays unread.
  const auto catalogue_text = tarnwick::cli::read_input(catalogue_path);
  const std::string catalogue_source = catalogue_path == "-" ? "<stdin>" : std::string(catalogue_path);
  if (!catalogue_text) return report(kUsage, "cannot read " + catalogue_source + ": " + catalogue_text.error());
  const auto catalogue = tarnwick::read_catalogue_text(catalogue_text.value());
  if (!catalogue) {
    return report(kInvalidInput,
                  catalogue_source + ":" + std::to_string(catalogue.error().line) + ": " + catalogue.error().text());
  }
  const std::string source = reply_path == "-" ? "<stdin>" : std::string(reply_path);
  const auto reply = tarnwick::cli::read_input(reply_path);
  if (!reply) return report(kUsage, "cannot read " + source + ": " + reply.error());
  const auto summary = tarnwick::cli::check_reply(catalogue.value(), reply.value());
  if (!summary) {
    const std::string line = summary.error().line != 0 ? ":" + std::to_string(summary.error().line) : "";
    // A refused reply goes to standard error with status 1, and nothing is written to standard
    // output.
    return report(kInvalidInput, source + line + ": " + summary.error().text());
  }
  write_out(summary.value());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return report(kUsage, std::string("cannot write output: ") + std::strerror(errno));
  }
  return kOk;
}

// check --tools: the definitions must compile; then one line per call of the reply.
int check_calls_by_tools(std::string_view tools_path, std::string_view reply_path) {
  const std::string tools_source = tools_path == "-" ? "<stdin>" : std::string(tools_path);
  const auto definitions = tarnwick::cli::read_input(tools_path);
  if (!definitions) return report(kUsage, "cannot read " + tools_source + ": " + definitions.error());
  const auto toolbox = tarnwick::Toolbox::from_definitions(definitions.value());
  if (!toolbox) return invalid_input(tools_source, toolbox.error());
  const std::string source = reply_path == "-" ? "<stdin>" : std::string(reply_path);
  const auto reply = tarnwick::cli::read_input(reply_path);
  if (!reply) return report(kUsage, "cannot read " + source + ": " + reply.error());
  // The first * takes the value out of the Expected, the second follows the pointer it holds.
  const auto checked = tarnwick::cli::check_reply_lines(**toolbox, reply.value());
  if (!checked) return invalid_input(source, checked.error());
  // Lines are written even when some calls were refused, since each refusal is a JSON entry among
  // them and is not repeated on standard error.
  write_out(checked->lines);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return output_failed();
  // Output failure is tested first, so 2 wins over the 1 for a refused call.
  return checked->all_checked ? kOk : kInvalidInput;
}

// grammar --tools: the grammar of the toolbox the definitions make.
int tools_grammar(std::string_view tools_path, std::string_view syntax, bool prose) {
  const std::string source = tools_path == "-" ? "<stdin>" : std::string(tools_path);
  const auto definitions = tarnwick::cli::read_input(tools_path);
  if (!definitions) return report(kUsage, "cannot read " + source + ": " + definitions.error());
  const auto toolbox = tarnwick::Toolbox::from_definitions(definitions.value());
  if (!toolbox) return invalid_input(source, toolbox.error());
  // run has already checked syntax with grammar_syntax; an error here is blamed on the
  // definitions, the only input.
  const auto grammar = (*toolbox)->grammar(syntax, prose);
  if (!grammar) return invalid_input(source, grammar.error());
  write_out(grammar.value());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return output_failed();
  return kOk;
}

// Works in three stages: the loop gathers options and words in whatever order they come, the
// checks after it refuse combinations that do not fit the command, and only then is input read. A
// mistake in the command line is thus reported before standard input is waited for. An option
// given twice keeps its last value.
int run(int argc, char** argv) {
  std::optional<std::string_view> command_word;
  std::string_view path = "-";
  // Tells an explicit "-" from the default, which path alone cannot; the check for grammar --tools
  // needs this.
  bool path_given = false;
  bool pretty = false;
  bool json_schema = false;
  bool prose = false;
  std::optional<std::string_view> syntax;
  bool options_ended = false;
  std::optional<std::string_view> catalogue_path;
  std::optional<std::string_view> tools_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" has size 1 and so counts as a word, the name for standard input; after "--",
    // words such as "-x.txt" do too.
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      // Acts as soon as it is met: later arguments are not looked at, but an unknown option before
      // it has already ended the run.
      if (arg == "--help" || arg == "-h") {
        write_out(kHelp);
        return kOk;
      }
      if (arg == "--version") {
        write_out("tarnwick " TARNWICK_VERSION "\n");
        return kOk;
      }
      if (arg == "--pretty") {
        pretty = true;
      } else if (arg == "--json-schema") {
        json_schema = true;
      } else if (arg == "--prose") {
        prose = true;
      } else if (arg == "--syntax") {
        // The next word is taken as the value whatever it looks like, so in "--syntax --prose" the
        // syntax is "--prose" and prose stays false.
        if (++i == argc) return usage_error("--syntax needs gbnf or lark");
        syntax = argv[i];
      } else if (arg == "--catalogue") {
        if (++i == argc) return usage_error("--catalogue needs a file");
        catalogue_path = argv[i];
      } else if (arg == "--tools") {
        if (++i == argc) return usage_error("--tools needs a file");
        tools_path = argv[i];
      } else if (arg == "--") {
        options_ended = true;
      } else {
        return usage_error("unknown option '" + std::string(arg) + "'");
      }
    } else if (!command_word) {
      // The first word is the command, the second the file, and a third is refused; options may
      // stand between them.
      command_word = arg;
    } else if (!path_given) {
      path = arg;
      path_given = true;
    } else {
      return usage_error("unexpected argument '" + std::string(arg) + "'");
    }
  }

  if (!command_word) return usage_error("missing command");
  std::optional<Command> command = tarnwick::cli::command_from_name(*command_word);
  if (!command) return usage_error("unknown command '" + std::string(*command_word) + "'");
  const bool grammar = *command == Command::Grammar;
  if ((syntax || prose) && !grammar) return usage_error("--syntax and --prose apply to grammar only");
  // Checked here because the value was stored unseen, and before a possibly long input is read.
  if (syntax && !tarnwick::grammar_syntax(*syntax)) return usage_error("--syntax needs gbnf or lark");
  if (json_schema && !grammar) {
    if (*command != Command::Catalogue) return usage_error("--json-schema applies to catalogue and grammar only");
    // From here on this is a command of its own; the change must come before writes_json, which is
    // false for Catalogue and true for CatalogueToJsonSchema, or --pretty would be refused.
    // Grammar keeps its command and passes json_schema on as an argument.
    command = Command::CatalogueToJsonSchema;
  }
  const bool json_output = tarnwick::cli::writes_json(*command);
  if (pretty && !json_output) {
    return usage_error("--pretty applies to parse, to-json and catalogue --json-schema only");
  }

  if (catalogue_path && *command != Command::Check) return usage_error("--catalogue applies to check only");
  if (tools_path && !grammar && *command != Command::Check) return usage_error("--tools applies to check and grammar only");
  if (tools_path && (catalogue_path || json_schema)) {
    return usage_error("--tools takes the place of --catalogue and --json-schema");
  }
  // Definitions are the whole input here, whereas check --tools still reads a reply from path.
  if (tools_path && grammar && path_given) return usage_error("grammar --tools reads no other file");
  // A check with either option must leave here, before streams sends check to the plain reading of
  // notation.
  if (catalogue_path) return check_calls(*catalogue_path, path);
  if (tools_path) {
    return grammar ? tools_grammar(*tools_path, syntax.value_or("gbnf"), prose) : check_calls_by_tools(*tools_path, path);
  }

  const std::string source = path == "-" ? "<stdin>" : std::string(path);
  if (tarnwick::cli::streams(*command)) return run_streaming(*command, path, source, pretty);
  const auto input = tarnwick::cli::read_input(path);
  if (!input) return report(kUsage, "cannot read " + source + ": " + input.error());

  // Grammar does not go through run_command, whose case for it fixes gbnf without JSON Schema
  // input or prose and would drop the options.
  const auto output = grammar ? tarnwick::catalogue_to_grammar(input.value(), syntax.value_or("gbnf"), json_schema, prose)
                              : tarnwick::cli::run_command(*command, input.value());
  if (!output) return invalid_input(source, output.error());

  if (json_output) {
    write_out(pretty ? tarnwick::cli::indent_json(output.value()) : output.value());
    // JSON output comes without a final line break, so one is added; the other outputs are written
    // as they are.
    write_out("\n");
  } else {
    write_out(output.value());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return output_failed();
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {  // the only exception the core raises; bad input never throws
    // Reached from whatever stage of run ran out of memory; output already written is not taken
    // back.
    return report(kUsage, "out of memory");
  }
}
