// Scaling of the document export and import with the number of records: each size is ten times
// the last, so linear work shows as time growing ten-fold per step.
#include <benchmark/benchmark.h>

#include <string>

#include "document/document_export.hpp"
#include "document/document_import.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/reader.hpp"

namespace {

using namespace tarnwick;

// Customers at the top; orders nested under their customer through a link field, each
// referencing one of 100 products. About `records` records in all.
std::string make_orders_notation(std::size_t records) {
  const std::size_t customers = records / 10 + 1;
  std::string text = "[SCHEMA:Product]\ncode:str|name:str|price:float\n[DATA]\n";
  for (int p = 0; p < 100; ++p) text += "p" + std::to_string(p) + "|Product " + std::to_string(p) + "|9.5\n";
  text += "[SCHEMA:Customer]\nID:int|name:str\n[DATA]\n";
  for (std::size_t c = 1; c <= customers; ++c) text += std::to_string(c) + "|Customer\n";
  text += "[SCHEMA:Order]\nID:int|@Customer.ID:int|product:@Product.code|qty:int\n[DATA]\n";
  for (std::size_t o = 1; o + customers + 100 <= records; ++o) {
    text += std::to_string(o) + '|' + std::to_string(o % customers + 1) + "|p" + std::to_string(o % 100) + "|2\n";
  }
  return text;
}

// Orders with a nested customer object and an array of two lines: four records per order.
std::string make_orders_json(std::size_t records) {
  std::string json = "{\"shop\":\"north\",\"orders\":[";
  for (std::size_t o = 1; o * 4 <= records; ++o) {
    if (o > 1) json += ',';
    json += "{\"ID\":" + std::to_string(o) + ",\"total\":19.5,\"customer\":{\"name\":\"Ann\",\"tier\":\"gold\"}," +
            "\"lines\":[{\"sku\":\"a1\",\"qty\":1},{\"sku\":\"b2\",\"qty\":3}]}";
  }
  json += "]}";
  return json;
}

void BM_export(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  auto messages = parse_messages(make_orders_notation(records));
  if (!messages || !messages_to_document(messages.value())) {
    state.SkipWithError("generated notation does not export");
    return;
  }
  for (auto _ : state) {
    auto document = messages_to_document(messages.value());
    benchmark::DoNotOptimize(document);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}
BENCHMARK(BM_export)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_import(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const auto document = read_json(make_orders_json(records));
  if (!document || document_to_messages(*document).value().size() != 8) {
    state.SkipWithError("generated document does not import as four tables");
    return;
  }
  for (auto _ : state) {
    auto messages = document_to_messages(*document);
    benchmark::DoNotOptimize(messages);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}
BENCHMARK(BM_import)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
