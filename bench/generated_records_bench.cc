// Parsing and serializing batches of application records (bench/records.drune)
// with the classes generated for speed, against the same type as a dynamic
// message, which goes through reflection. Batches hold 1, 100 and 10,000
// records; bytes processed are those of the encoded batch.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "records.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace {

// A batch of `count` records of typical content, the same for every run.
void FillBatch(int count, ::bench::RecordBatch* batch) {
  // The draws below share one generator, so adding, removing or reordering a call changes the
  // content of all that follows it, and with it the data being timed.
  std::mt19937 random(7);
  const char* const kCountries[] = {"DE", "FR", "NL", "SE", "US"};
  const ::bench::Status kStatuses[] = {::bench::ACTIVE, ::bench::SUSPENDED,
                                       ::bench::CLOSED};
  for (int i = 0; i < count; ++i) {
    ::bench::Record* record = batch->add_record();
    record->set_id(1000000 + i);
    record->set_created_at(1700000000000LL + random() % 100000000);
    // Never earlier than the creation time, as the amount added is not negative.
    record->set_updated_at(record->created_at() + random() % 1000000);
    record->set_amount((random() % 1000000) / 100.0);
    // Ranges from -500000.00 to 499999.99, so both signs occur, in steps of a hundredth.
    record->set_balance((random() % 100000000) / 100.0 - 500000.0);
    record->set_score(static_cast<float>(random() % 1000) / 10.0f);
    record->set_ratio(static_cast<float>(random() % 100) / 100.0f);
    record->set_verified(random() % 2 == 0);
    record->set_status(kStatuses[random() % 3]);
    record->set_name("customer " + std::to_string(random() % 100000));
    record->set_email("user" + std::to_string(i) + "@example.com");
    record->set_country(kCountries[random() % 5]);
    // 0 to 5 tags, so some records have none, while positions below number 1 to 3.
    const int tags = random() % 6;
    for (int t = 0; t < tags; ++t) record->add_tags(random() % 500);
    const int positions = 1 + random() % 3;
    for (int p = 0; p < positions; ++p) {
      ::bench::Position* position = record->add_positions();
      // Gives -90 up to 89.99999; the longitude likewise runs from -180 up to 179.99999.
      position->set_latitude(-90.0 + (random() % 18000000) / 100000.0);
      position->set_longitude(-180.0 + (random() % 36000000) / 100000.0);
      position->set_accuracy(static_cast<float>(random() % 5000) / 100.0f);
    }
  }
}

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
