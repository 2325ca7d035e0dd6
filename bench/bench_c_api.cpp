// Throughput of the C entry points on generated notation text, in bytes of input per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "tarnwick.h"

namespace {

// A conversation of about target_bytes: a function catalogue, then a wide table of mixed
// int/float/str cells (some non-ASCII), a call and a result. Seeded, so every run reads the same.
std::string make_notation(std::size_t target_bytes) {
  std::mt19937 random(20261216);
  std::string text = "[FUNCTIONS]\n";
  for (int f = 0; f < 20; ++f) {
    text += "[tool_" + std::to_string(f) + "]\nDESC[Looks up orders for a customer]\nIN[customer:int*|since:str]\n";
    text += "OUT[order:@Order.ID|total:float]\n\n";
  }
  text += "[SCHEMA:Order]\nID:int|customer:int|total:float|city:str|note:str\n[DATA]\n";
  const char* cities[] = {"Oslo", "Zürich", "São Paulo", "Kraków", "Lyon", "東京"};
  // Size is tested before each row, so the text can pass the target by part of a row and the
  // closing blocks. The catalogue alone exceeds 2,000 bytes, so the 1 << 10 argument adds no rows.
  for (int id = 1; text.size() < target_bytes; ++id) {
    text += std::to_string(id) + '|' + std::to_string(random() % 100000) + '|' +
            std::to_string(random() % 100000) + '.' + std::to_string(random() % 100) + '|' +
            cities[random() % 6] + "|delivered to the front desk\n";
  }
  text += "[CALL]\n[tool_1]\ncustomer:42\nsince:2026-01-01\n";
  text += "[RESULT]\n[order:@Order.ID|total:float]\n1|9.5\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
  return text;
}

void BM_parse(benchmark::State& state) {
  const std::string text = make_notation(static_cast<std::size_t>(state.range(0)));
  // One untimed call first: a NULL result skips the benchmark, so the loop never times a rejection
  // as if it were a parse.
  char* check = tarnwick_parse(text.c_str());
  if (check == nullptr) {
    state.SkipWithError("generated text does not parse");
    return;
  }
  tarnwick_free_string(check);
  for (auto _ : state) {
    char* json = tarnwick_parse(text.c_str());
    benchmark::DoNotOptimize(json);
    // Freeing inside the loop keeps memory flat over many iterations, and counts the release in
    // the measured time.
    tarnwick_free_string(json);
  }
  // Uses the real text length, since the argument is only a target.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_parse)->Arg(1 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

void BM_serialize(benchmark::State& state) {
  std::string json = R"({"Data":{"schema_label":"Order","records":[)";
  for (int i = 0; i < state.range(0); ++i) {
    if (i > 0) json += ',';
    // The raw strings supply the brackets and quotes: i = 3 gives
    // ["3","42","9.5","Zürich","delivered to the front desk"], with each cell a JSON string,
    // numbers included.
    json += R"([")" + std::to_string(i) + R"(","42","9.5","Zürich","delivered to the front desk"])";
  }
  json += "]}}";
  char* check = tarnwick_serialize(json.c_str());
  if (check == nullptr) {
    state.SkipWithError("generated message does not serialize");
    return;
  }
  tarnwick_free_string(check);
  for (auto _ : state) {
    char* text = tarnwick_serialize(json.c_str());
    benchmark::DoNotOptimize(text);
    tarnwick_free_string(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
// These arguments count records, not bytes as in BM_parse; throughput still comes from
// json.size().
BENCHMARK(BM_serialize)->Arg(10)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
