// Parsing and serializing batches of application records (bench/records.drune)
// with the classes generated for speed, against the same type as a dynamic
// message, which goes through reflection. Batches hold 1, 100 and 10,000
// records; bytes processed are those of the encoded batch.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "record_batch.h"
#include "records.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace {

std::string EncodedBatch(int count) {
  ::bench::RecordBatch batch;
  FillBatch(count, &batch);
  std::string bytes;
  batch.SerializeToString(&bytes);
  return bytes;
}

// Parses the encoded batch into `message` again and again.
void Parse(benchmark::State& state, Message* message) {
  // The generated class makes the input outside the timed loop even when `message` is dynamic, so
  // both kinds parse identical bytes.
  const std::string bytes = EncodedBatch(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!message->ParseFromString(bytes)) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(message);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Serializes `message`, holding the encoded batch, again and again.
void Serialize(benchmark::State& state, Message* message) {
  const std::string bytes = EncodedBatch(static_cast<int>(state.range(0)));
  // Parsing is how a message of either kind gets its content without separate code to fill it.
  if (!message->ParseFromString(bytes)) {
    state.SkipWithError("parse failed");
    return;
  }
  // Reused between iterations, so its memory need not be allocated anew each time.
  std::string output;
  for (auto _ : state) {
    message->SerializeToString(&output);
    benchmark::DoNotOptimize(output.data());
  }
  // Checked once after the loop, outside the timing: both kinds of message must reproduce the
  // generated class's bytes exactly.
  if (output != bytes) state.SkipWithError("serialized bytes differ");
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64>(bytes.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::unique_ptr<Message> NewDynamicBatch() {
  // Created on the first call and never deleted, so the prototype and the messages made from it
  // stay usable until the process ends.
  static DynamicMessageFactory* factory = new DynamicMessageFactory;
  return std::unique_ptr<Message>(
      factory->GetPrototype(::bench::RecordBatch::descriptor())->New());
}

void BM_ParseGenerated(benchmark::State& state) {
  ::bench::RecordBatch batch;
  Parse(state, &batch);
}

void BM_ParseDynamic(benchmark::State& state) {
  std::unique_ptr<Message> batch = NewDynamicBatch();
  Parse(state, batch.get());
}

void BM_SerializeGenerated(benchmark::State& state) {
  ::bench::RecordBatch batch;
  Serialize(state, &batch);
}

void BM_SerializeDynamic(benchmark::State& state) {
  std::unique_ptr<Message> batch = NewDynamicBatch();
  Serialize(state, batch.get());
}

// The argument is the number of records, which Parse and Serialize read as state.range(0).
BENCHMARK(BM_ParseGenerated)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_ParseDynamic)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_SerializeGenerated)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_SerializeDynamic)->Arg(1)->Arg(100)->Arg(10000);

}  // namespace
}  // namespace kelvane
}  // namespace zentara

BENCHMARK_MAIN();
