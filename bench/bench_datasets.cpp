// Throughput of the four C conversions on the benchmark data sets (bench/make_datasets.py), in
// bytes of input per second, and of the C reader fed the same notation in 4 KiB and 1-byte pieces. The data folder comes from TARNWICK_BENCH_DATA (default bench/data).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tarnwick.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The C result as a string, released at once; empty when the call failed.
std::string call(char* (*function)(const char*), const std::string& input) {
  char* result = function(input.c_str());
  std::string text = result != nullptr ? result : "";
  tarnwick_free_string(result);
  return text;
}

// The largest message of a notation text in value form, for the one-message serialize.
std::string largest_message(const std::string& notation) {
  const std::string list = call(tarnwick_parse, notation);
  // Messages are the top-level objects of the array; find the longest by brace depth.
  std::string best;
  int depth = 0;
  bool in_string = false;
  std::size_t start = 0;
  for (std::size_t i = 1; i + 1 < list.size(); ++i) {
    const char c = list[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '{' && depth++ == 0) start = i;
    if (c == '}' && --depth == 0 && i + 1 - start > best.size()) best = list.substr(start, i + 1 - start);
  }
  return best;
}

void run(benchmark::State& state, char* (*function)(const char*), const std::string& input) {
  if (input.empty() || call(function, input).empty()) {
    state.SkipWithError("input missing or rejected");
    return;
  }
  for (auto _ : state) {
    char* result = function(input.c_str());
    benchmark::DoNotOptimize(result);
    tarnwick_free_string(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The C reader fed the text in pieces of `piece` bytes, every result freed: against
// tarnwick_parse on the same text, the cost of reading as the text arrives.
void run_reader(benchmark::State& state, const std::string& input, std::size_t piece) {
  if (input.empty() || call(tarnwick_parse, input).empty()) {
    state.SkipWithError("input missing or rejected");
    return;
  }
  for (auto _ : state) {
    tarnwick_reader* reader = tarnwick_reader_new();
    for (std::size_t at = 0; at < input.size(); at += piece) {
      char* result = tarnwick_reader_feed(reader, input.data() + at, std::min(piece, input.size() - at));
      benchmark::DoNotOptimize(result);
      tarnwick_free_string(result);
    }
    char* rest = tarnwick_reader_finish(reader);
    benchmark::DoNotOptimize(rest);
    tarnwick_free_string(rest);
    tarnwick_reader_free(reader);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = std::getenv("TARNWICK_BENCH_DATA");
  const std::string data = folder != nullptr ? folder : "bench/data";
  for (const char* name : {"catalogue", "wide", "nested", "varied"}) {
    const std::string notation = read_file(data + "/" + name + ".twk");
    const std::string document = notation.empty() ? "" : call(tarnwick_to_json, notation);
    const std::string message = notation.empty() ? "" : largest_message(notation);
    const std::string prefix = std::string(name) + "/";
    benchmark::RegisterBenchmark((prefix + "tarnwick_parse").c_str(), run, tarnwick_parse, notation);
    benchmark::RegisterBenchmark((prefix + "tarnwick_serialize").c_str(), run, tarnwick_serialize, message);
    benchmark::RegisterBenchmark((prefix + "tarnwick_to_json").c_str(), run, tarnwick_to_json, notation);
    benchmark::RegisterBenchmark((prefix + "tarnwick_from_json").c_str(), run, tarnwick_from_json, document);
    benchmark::RegisterBenchmark((prefix + "tarnwick_reader_4k").c_str(), run_reader, notation, 4096);
    benchmark::RegisterBenchmark((prefix + "tarnwick_reader_1b").c_str(), run_reader, notation, 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
