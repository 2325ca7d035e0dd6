// parse and check as they stream: the bytes written are those of the one-shot command (compact
// and indented), for small inputs and for one large enough to be written in many pieces; a fault
// is the one-shot command's, and output written before a late fault is a prefix of the good part's.
#include "cli/stream_command.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/pretty_json.hpp"

namespace tarnwick::cli {
namespace {

// A file holding text, removed when the test ends.
class InputFile {
 public:
  // The temporary ofstream is destroyed at the end of the statement, so the text is flushed and
  // the file closed before a reader opens it. Binary mode keeps each CR LF as written. The name is
  // fixed, so two live objects would share one file.
  explicit InputFile(const std::string& text) : path_(testing::TempDir() + "stream_command_input.twk") {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~InputFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Output is kept whatever the outcome, so a test can also look at what was written before a fault.
struct Streamed {
  StreamOutcome outcome;
  std::string output;
};

// Runs the command on a real file, with an anonymous temporary file as its output, then reads that
// back. The input file lives until this returns.
Streamed stream(Command command, const std::string& text, bool pretty) {
  const InputFile input(text);
  std::FILE* out = std::tmpfile();
  Streamed result{run_streaming(command, input.path(), pretty, out), {}};
  // Writing left the position at the end; without this the loop would read nothing. A stream open
  // for update also needs a reposition between writing and reading.
  std::rewind(out);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) result.output.append(buffer, n);
  std::fclose(out);
  return result;
}

// A text of every block kind, with CR LF, non-ASCII text and long rows: about 3 MB.
std::string large_text() {
  std::string text = "[SCHEMA:Order]\nID:int|customer:str|note:str\n[DATA]\n";
  for (int i = 0; i < 40000; ++i) {
    // Quotes and a backslash need escaping in JSON, and the two- and three-byte characters can
    // straddle a buffer edge. Notes cycle from 0 to 96 letters, so row 0 ends in an empty value
    // and row 96 has the longest.
    text += std::to_string(i) + "|Zo\xc3\xab \"Z\" \\ \xe6\x9d\xb1\xe4\xba\xac|" + std::string(i % 97, 'n') + "\r\n";
  }
  // The blank line ends the data block before the next header.
  text += "\n[FUNCTIONS]\n";
  for (int i = 0; i < 2000; ++i) {
    text += "[f" + std::to_string(i) + "]\nDESC[d]\nIN[a:int*|b:@Order.ID]\nOUT[r:float]\n";
  }
  text += "[CALL]\n[f1]\n";
  for (int i = 0; i < 5000; ++i) text += "k" + std::to_string(i) + ":v:w\n";
  text += "[RESULT]\n[n:int|s:str]\n";
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + "|_\n";
  text += "[STATUS:str]\nERROR\n[ERROR:str]\nboom\n";
  return text;
}

TEST(StreamCommand, WritesTheOneShotBytes) {
  const std::string texts[] = {
      "",
      "\n  \nstray line\n",
      "[CALL]\r\n[get_user]\r\nuser_id:1\r\nnote:a:b",
      "[RESULT]\n[]\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
      large_text(),
  };
  for (const std::string& text : texts) {
    // Only the first 40 characters, so that a failure doesn't print the large text.
    SCOPED_TRACE(text.substr(0, 40));
    const auto compact = run_command(Command::Parse, text);
    ASSERT_TRUE(compact);
    for (const bool pretty : {false, true}) {
      const Streamed parsed = stream(Command::Parse, text, pretty);
      EXPECT_EQ(parsed.outcome.kind, StreamOutcome::Kind::Done);
      // The streamed form ends with a newline that the one-shot result lacks.
      EXPECT_EQ(parsed.output, (pretty ? indent_json(*compact) : *compact) + "\n") << "pretty " << pretty;
    }
    const Streamed checked = stream(Command::Check, text, false);
    EXPECT_EQ(checked.outcome.kind, StreamOutcome::Kind::Done);
    EXPECT_EQ(checked.output, "");
  }
}

TEST(StreamCommand, FaultsAreTheOneShotFaults) {
  const std::string texts[] = {
      "[SCHEMA:T]\nx:int|y:int\n[DATA]\n1\n",
      "[CALL]\ngetWeather\n",
      "[CALL]\n[f\xff]\n",
      "[RESULT]\n[]\n1\n",
      large_text() + "[DATA]\n\xe6\x97\n",
      large_text() + "[SCHEMA:T]\n\n",
  };
  for (const std::string& text : texts) {
    // The large texts begin alike, so the trace shows the tail. The guard stops the unsigned
    // subtraction from wrapping: the 18-byte getWeather text starts at 0, not at 18 - 20.
    SCOPED_TRACE(text.substr(text.size() < 20 ? 0 : text.size() - 20));
    const auto whole = run_command(Command::Parse, text);
    ASSERT_FALSE(whole);
    for (const Command command : {Command::Parse, Command::Check}) {
      const Streamed streamed = stream(command, text, false);
      ASSERT_EQ(streamed.outcome.kind, StreamOutcome::Kind::Invalid);
      EXPECT_EQ(streamed.outcome.error.text(), whole.error().text());
      EXPECT_EQ(streamed.outcome.error.line, whole.error().line);
      EXPECT_EQ(streamed.outcome.error.offset, whole.error().offset);
      // Parsing a large text may write output before reaching its fault, so emptiness is required
      // only of short texts and of Check, which writes no output.
      if (text.size() < 100 || command == Command::Check) {
        EXPECT_EQ(streamed.output, "");
      }
    }
  }
}

TEST(StreamCommand, OutputBeforeALateFaultIsAPrefix) {
  const std::string good = large_text();
  const auto whole = run_command(Command::Parse, good);
  ASSERT_TRUE(whole);
  for (const bool pretty : {false, true}) {
    const Streamed streamed = stream(Command::Parse, good + "[CALL]\nnope\n", pretty);
    EXPECT_EQ(streamed.outcome.kind, StreamOutcome::Kind::Invalid);
    // An empty output would pass the prefix comparison below, so at least 1 MiB is demanded first.
    EXPECT_GT(streamed.output.size(), std::size_t{1} << 20);  // most of it had been written
    const std::string expected = pretty ? indent_json(*whole) : *whole;
    // Compares only as many characters as were streamed; output longer than the expected text
    // would also give a nonzero result.
    EXPECT_EQ(expected.compare(0, streamed.output.size(), streamed.output), 0) << "pretty " << pretty;
  }
}

TEST(StreamCommand, UnreadableInput) {
  std::FILE* out = std::tmpfile();
  // The parent directory doesn't exist, so opening the input fails before there is anything to
  // parse.
  const StreamOutcome outcome = run_streaming(Command::Parse, testing::TempDir() + "no/such/file", false, out);
  std::fclose(out);
  EXPECT_EQ(outcome.kind, StreamOutcome::Kind::CannotRead);
  EXPECT_EQ(outcome.reason, "No such file or directory");
}

}  // namespace
}  // namespace tarnwick::cli
