// Work on a large schema (the stored schema of the schema messages with its
// message types copied until the encoding passes 100 KB): building it into a
// fresh pool, parsing its text form into a schema message and into a dynamic
// message of the same type. Also the memory the pool keeps per descriptor and
// a dynamic batch of records keeps per record, counted by the global
// allocation functions of this program and reported as counters.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "schema_workloads.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/text_format.h"

namespace {

// Bytes requested from the global allocator since start-up, net of frees.
// Each block carries its size in a header so that frees can be counted.
std::atomic<long long> live_bytes{0};
// Offsetting by the strictest fundamental alignment keeps the pointer handed out as aligned as the
// one from malloc. With a 16-byte header, a request for 100 bytes takes 116 from malloc and adds
// 100 to live_bytes.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  // operator new must report failure by throwing, not by returning null. Nothing has been added to
  // live_bytes yet, so a failed request leaves the count unchanged.
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  live_bytes += static_cast<long long>(size);
  return static_cast<char*>(block) + kHeader;
}

void CountedFree(void* pointer) {
  // Deleting null is legal and must do nothing; stepping back over a header from null would read
  // an invalid address.
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  // The size has to be read before free, which ends the life of the header along with the block.
  live_bytes -= static_cast<long long>(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

// These replacements work as a set: the pointer returned lies kHeader past the start of the malloc
// block, so it must come back through CountedFree and never go to free directly.
void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* pointer) noexcept { CountedFree(pointer); }
void operator delete[](void* pointer) noexcept { CountedFree(pointer); }
// The size argument is ignored because the header already holds the size, so sized and unsized
// deletes subtract the same amount.
void operator delete(void* pointer, std::size_t) noexcept {
  CountedFree(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  CountedFree(pointer);
}

namespace zentara {
namespace kelvane {
namespace {

// Counts the message itself, its fields, its enums with their values and, by recursion, its nested
// types. Record in the schema below has 14 fields and nothing nested, so it gives 15.
int CountDescriptors(const Descriptor* type) {
  int count = 1 + type->field_count();
  for (int i = 0; i < type->nested_type_count(); ++i) {
    count += CountDescriptors(type->nested_type(i));
  }
  for (int i = 0; i < type->enum_type_count(); ++i) {
    count += 1 + type->enum_type(i)->value_count();
  }
  return count;
}

// Starts at one for the file. The records schema below gives 1 + 4 for Position + 15 for Record +
// 2 for RecordBatch + 4 for Status with its three values, 26 in total.
int CountDescriptors(const FileDescriptor* file) {
  int count = 1;
  for (int i = 0; i < file->message_type_count(); ++i) {
    count += CountDescriptors(file->message_type(i));
  }
  for (int i = 0; i < file->enum_type_count(); ++i) {
    count += 1 + file->enum_type(i)->value_count();
  }
  return count;
}

void BM_BuildLargeSchema(benchmark::State& state) {
  const FileDescriptorDrune drune = LargeSchema();
  long long bytes = 0;
  int descriptors = 0;
  for (auto _ : state) {
    DescriptorPool pool;
    // Read after the pool is constructed, so what the constructor allocates stays out. Temporaries
    // that BuildFile frees before returning cancel out, leaving what is still held.
    const long long before = live_bytes;
    const FileDescriptor* file = pool.BuildFile(drune);
    bytes = live_bytes - before;
    KELVANE_CHECK(file != nullptr);
    descriptors = CountDescriptors(file);
  }
  // Both values are overwritten in each iteration, so the counters show the last build.
  state.counters["descriptors"] = descriptors;
  state.counters["pool_bytes_per_descriptor"] =
      static_cast<double>(bytes) / descriptors;
}
BENCHMARK(BM_BuildLargeSchema);

void BM_TextParseLargeSchema(benchmark::State& state) {
  std::string text;
  KELVANE_CHECK(TextFormat::PrintToString(LargeSchema(), &text));
  FileDescriptorDrune parsed;
  for (auto _ : state) {
    // The text is printed once before the loop and the same message is the target each time, so
    // neither printing nor constructing the message is timed.
    KELVANE_CHECK(TextFormat::ParseFromString(text, &parsed));
  }
  // Total bytes over the whole run, from which the benchmark library derives a throughput: 10
  // iterations over 300,000 bytes of text give 3,000,000.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<long long>(text.size()));
}
BENCHMARK(BM_TextParseLargeSchema);

void BM_TextParseLargeSchemaDynamic(benchmark::State& state) {
  std::string text;
  KELVANE_CHECK(TextFormat::PrintToString(LargeSchema(), &text));
  // Declared before the message, so it is destroyed after it.
  DynamicMessageFactory factory;
  std::unique_ptr<Message> parsed(
      factory.GetPrototype(FileDescriptorDrune::descriptor())->New());
  for (auto _ : state) {
    KELVANE_CHECK(TextFormat::ParseFromString(text, parsed.get()));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<long long>(text.size()));
}
BENCHMARK(BM_TextParseLargeSchemaDynamic);

// A pool holding only the records schema of bench/records.drune, built here
// from its schema message so that this program needs no generated code.
const Descriptor* RecordBatchType(DescriptorPool* pool) {
  // The order of the fields matters: BM_DynamicRecordMemory picks them by index, which here is the
  // field number minus one. Inserting or moving a field shifts those indexes.
  const char* const kText =
      "name: 'records.drune' package: 'bench' "
      "enum_type { name: 'Status' value { name: 'ACTIVE' number: 1 } "
      "  value { name: 'SUSPENDED' number: 2 } value { name: 'CLOSED' number: 3 } } "
      "message_type { name: 'Position' "
      "  field { name: 'latitude' number: 1 label: LABEL_OPTIONAL type: TYPE_DOUBLE } "
      "  field { name: 'longitude' number: 2 label: LABEL_OPTIONAL type: TYPE_DOUBLE } "
      "  field { name: 'accuracy' number: 3 label: LABEL_OPTIONAL type: TYPE_FLOAT } } "
      "message_type { name: 'Record' "
      "  field { name: 'id' number: 1 label: LABEL_OPTIONAL type: TYPE_INT64 } "
      "  field { name: 'created_at' number: 2 label: LABEL_OPTIONAL type: TYPE_INT64 } "
      "  field { name: 'updated_at' number: 3 label: LABEL_OPTIONAL type: TYPE_INT64 } "
      "  field { name: 'amount' number: 4 label: LABEL_OPTIONAL type: TYPE_DOUBLE } "
      "  field { name: 'balance' number: 5 label: LABEL_OPTIONAL type: TYPE_DOUBLE } "
      "  field { name: 'score' number: 6 label: LABEL_OPTIONAL type: TYPE_FLOAT } "
      "  field { name: 'ratio' number: 7 label: LABEL_OPTIONAL type: TYPE_FLOAT } "
      "  field { name: 'verified' number: 8 label: LABEL_OPTIONAL type: TYPE_BOOL } "
      "  field { name: 'status' number: 9 label: LABEL_OPTIONAL type: TYPE_ENUM "
      "          type_name: '.bench.Status' } "
      "  field { name: 'name' number: 10 label: LABEL_OPTIONAL type: TYPE_STRING } "
      "  field { name: 'email' number: 11 label: LABEL_OPTIONAL type: TYPE_STRING } "
      "  field { name: 'country' number: 12 label: LABEL_OPTIONAL type: TYPE_STRING } "
      "  field { name: 'tags' number: 13 label: LABEL_REPEATED type: TYPE_INT32 } "
      "  field { name: 'positions' number: 14 label: LABEL_REPEATED "
      "          type: TYPE_MESSAGE type_name: '.bench.Position' } } "
      "message_type { name: 'RecordBatch' "
      "  field { name: 'record' number: 1 label: LABEL_REPEATED "
      "          type: TYPE_MESSAGE type_name: '.bench.Record' } }";
  FileDescriptorDrune drune;
  KELVANE_CHECK(TextFormat::ParseFromString(kText, &drune));
  KELVANE_CHECK(pool->BuildFile(drune) != nullptr);
  // The lookup needs the file built first, and the name joins the package and the message name.
  // The result points into the pool, so the pool must outlive its use.
  return pool->FindMessageTypeByName("bench.RecordBatch");
}

// Memory of a dynamic batch of 10,000 records like those of the peers
// benchmark (names of 14 characters, e-mail addresses of 20 and more, three
// tags and two positions each), per record.
void BM_DynamicRecordMemory(benchmark::State& state) {
  DescriptorPool pool;
  const Descriptor* batch_type = RecordBatchType(&pool);
  const Descriptor* record_type = pool.FindMessageTypeByName("bench.Record");
  const Descriptor* position_type =
      pool.FindMessageTypeByName("bench.Position");
  DynamicMessageFactory factory;
  // Obtained before the loop, so what the factory allocates to set up the type is not charged to
  // the records.
  const Message* prototype = factory.GetPrototype(batch_type);
  constexpr int kRecords = 10000;
  long long bytes = 0;
  for (auto _ : state) {
    // Read before the batch is created, so the batch object itself is counted too, spread over the
    // 10,000 records.
    const long long before = live_bytes;
    std::unique_ptr<Message> batch(prototype->New());
    const Message::Reflection* reflection = batch->GetReflection();
    const FieldDescriptor* record_field = batch_type->field(0);
    for (int i = 0; i < kRecords; ++i) {
      Message* record = batch->GetReflection()->AddMessage(record_field);
      // The setters take no message argument: a reflection object acts on the message it came
      // from, so each record and position needs its own.
      Message::Reflection* r = record->GetReflection();
      r->SetInt64(record_type->field(0), 1000000 + i);
      r->SetInt64(record_type->field(1), 1700000000000LL + i);
      r->SetInt64(record_type->field(2), 1700000001000LL + i);
      r->SetDouble(record_type->field(3), 12.5);
      r->SetDouble(record_type->field(4), -400.25);
      r->SetFloat(record_type->field(5), 42.5f);
      r->SetFloat(record_type->field(6), 0.5f);
      r->SetBool(record_type->field(7), true);
      // An enum is set through its value descriptor, not a number; value(0) is ACTIVE, the first
      // one declared.
      r->SetEnum(record_type->field(8),
                 record_type->field(8)->enum_type()->value(0));
      r->SetString(record_type->field(9), "customer 12345");
      // Lengths run from 17 characters for i = 0 to 20 for i = 9999. The temporary strings are
      // freed within the statement and do not remain in the count.
      r->SetString(record_type->field(10),
                   "user" + std::to_string(i) + "@example.com");
      r->SetString(record_type->field(11), "DE");
      for (int t = 0; t < 3; ++t) r->AddInt32(record_type->field(12), t * 7);
      for (int p = 0; p < 2; ++p) {
        Message::Reflection* position =
            r->AddMessage(record_type->field(13))->GetReflection();
        position->SetDouble(position_type->field(0), 52.5);
        position->SetDouble(position_type->field(1), 13.4);
        position->SetFloat(position_type->field(2), 3.5f);
      }
    }
    // Must be read while the batch is alive; its destructor at the end of the iteration takes
    // these bytes off again. Spare capacity in strings and repeated fields counts as well, since
    // it is allocated.
    bytes = live_bytes - before;
    benchmark::DoNotOptimize(reflection);
  }
  state.counters["bytes_per_record"] = static_cast<double>(bytes) / kRecords;
}
// The fixed count replaces the library's own choice of iterations by running time; the result of
// interest is a byte count, not a duration.
BENCHMARK(BM_DynamicRecordMemory)->Iterations(3);

}  // namespace
}  // namespace kelvane
}  // namespace zentara

// The main function defined here allocates through the counted operators too, which is why the
// benchmarks use differences of live_bytes and not its absolute value.
BENCHMARK_MAIN();
