// Records per second through the JSON and compact forms, for a small record
// (a push progress event: two numbers) and a large one (a revision-tree add
// batch of 1,000 entries, each with a name and an address). The floor is a
// plain copy of the same encoded bytes, measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/any_record.hpp"
#include "murv-revision/src/interface/schema/records.hpp"

namespace {

using namespace murv::revision;
using namespace murv::revision::interface;

constexpr std::size_t kLargeEntries = 1000;

AnyRecord small_record() {
  AnyRecord record(describe<MurvBranchPushFragmentEndEventData>());
  auto* event = static_cast<MurvBranchPushFragmentEndEventData*>(record.get());
  event->fragments = 1234;
  event->bytesTransferred = 987654321;
  return record;
}

AnyRecord large_record() {
  AnyRecord record(describe<MurvRevisionTreeAddArgs>());
  auto* args = static_cast<MurvRevisionTreeAddArgs*>(record.get());
  args->batch_id = 7;
  args->handle.handle_id = 3;
  auto* entries = static_cast<MurvRevisionTreeAddEntry*>(std::calloc(kLargeEntries, sizeof(MurvRevisionTreeAddEntry)));
  for (std::size_t k = 0; k < kLargeEntries; ++k) {
    auto& entry = entries[k];
    entry.entry_id = k;
    entry.parent_node_id = 0;
    entry.kind = 1;
    entry.mode = 0644;
    entry.size = 4096 + k;
    const std::string name = "source-file-" + std::to_string(k) + ".cpp";
    char* text = static_cast<char*>(std::malloc(name.size() + 1));
    std::memcpy(text, name.c_str(), name.size() + 1);
    entry.name = MurvCString{text, name.size()};
    for (int b = 0; b < 32; ++b) entry.address.hash[b] = static_cast<std::uint8_t>(k * 31 + b);
  }
  args->entries = MurvArray<MurvRevisionTreeAddEntry>{entries, kLargeEntries};
  return record;
}

AnyRecord make(int which) { return which == 0 ? small_record() : large_record(); }

std::string as_json(const AnyRecord& record) {
  std::string out;
  json::Writer writer(out);
  (void)write_json(*record.desc(), record.get(), writer);
  return out;
}

std::string as_binary(const AnyRecord& record) {
  std::string out;
  binary::Encoder encoder(out);
  (void)encode_binary(*record.desc(), record.get(), encoder);
  return out;
}

void finish(benchmark::State& state, std::size_t bytes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_JsonWrite(benchmark::State& state) {
  const AnyRecord record = make(static_cast<int>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::Writer writer(out);
    benchmark::DoNotOptimize(write_json(*record.desc(), record.get(), writer));
  }
  finish(state, out.size());
}

void BM_JsonRead(benchmark::State& state) {
  const AnyRecord record = make(static_cast<int>(state.range(0)));
  const std::string text = as_json(record);
  for (auto _ : state) {
    AnyRecord read(*record.desc());
    json::Reader reader(text);
    benchmark::DoNotOptimize(read_json(*record.desc(), reader, read.get()));
  }
  finish(state, text.size());
}

void BM_BinaryWrite(benchmark::State& state) {
  const AnyRecord record = make(static_cast<int>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    binary::Encoder encoder(out);
    benchmark::DoNotOptimize(encode_binary(*record.desc(), record.get(), encoder));
  }
  finish(state, out.size());
}

void BM_BinaryRead(benchmark::State& state) {
  const AnyRecord record = make(static_cast<int>(state.range(0)));
  const std::string bytes = as_binary(record);
  for (auto _ : state) {
    AnyRecord read(*record.desc());
    binary::Decoder decoder(bytes);
    benchmark::DoNotOptimize(decode_binary(*record.desc(), decoder, read.get()));
  }
  finish(state, bytes.size());
}

// Floor: copying the JSON text of the record once.
void BM_CopyFloor(benchmark::State& state) {
  const std::string text = as_json(make(static_cast<int>(state.range(0))));
  std::string copy;
  for (auto _ : state) {
    copy.assign(text);
    benchmark::DoNotOptimize(copy.data());
  }
  finish(state, text.size());
}

// Argument 0: small record; 1: large record.
BENCHMARK(BM_JsonWrite)->Arg(0)->Arg(1);
BENCHMARK(BM_JsonRead)->Arg(0)->Arg(1);
BENCHMARK(BM_BinaryWrite)->Arg(0)->Arg(1);
BENCHMARK(BM_BinaryRead)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyFloor)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
