// Building the schema of the schema messages into a fresh pool, and looking
// up every one of its symbols by name and by number.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "schema_workloads.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"

namespace zentara {
namespace kelvane {
namespace {

// The schema message is made once, outside the loop, so the time covers building the descriptors
// and not creating their input. A new pool for each pass means every build starts with nothing
// registered; making and destroying the pool is timed too.
void BM_BuildStoredSchema(benchmark::State& state) {
  const FileDescriptorDrune drune = StoredSchema();
  for (auto _ : state) {
    DescriptorPool pool;
    benchmark::DoNotOptimize(pool.BuildFile(drune));
  }
}
BENCHMARK(BM_BuildStoredSchema);

// Starts from the encoded bytes in place of a message, so decoding is paid on each pass along with
// the build.
void BM_ParseAndBuildStoredSchema(benchmark::State& state) {
  for (auto _ : state) {
    DescriptorPool pool;
    benchmark::DoNotOptimize(pool.InternalBuildGeneratedFile(
        internal::kSerializedDescriptorFile,
        internal::kSerializedDescriptorFileSize));
  }
}
BENCHMARK(BM_ParseAndBuildStoredSchema);

// Borrowed pointers into one pool's descriptors, usable only while that pool lives.
struct Symbols {
  std::vector<const Descriptor*> messages;
  std::vector<const FieldDescriptor*> fields;
  std::vector<const EnumDescriptor*> enums;
  std::vector<const EnumValueDescriptor*> values;
};

void CollectEnum(const EnumDescriptor* type, Symbols* symbols) {
  symbols->enums.push_back(type);
  for (int i = 0; i < type->value_count(); ++i) {
    symbols->values.push_back(type->value(i));
  }
}

// Adds the type itself, then its fields, then recurses, so types nested at any depth are reached
// along with their enums.
void CollectMessage(const Descriptor* type, Symbols* symbols) {
  symbols->messages.push_back(type);
  for (int i = 0; i < type->field_count(); ++i) {
    symbols->fields.push_back(type->field(i));
  }
  for (int i = 0; i < type->nested_type_count(); ++i) {
    CollectMessage(type->nested_type(i), symbols);
  }
  for (int i = 0; i < type->enum_type_count(); ++i) {
    CollectEnum(type->enum_type(i), symbols);
  }
}

void BM_LookUpEverySymbol(benchmark::State& state) {
  const FileDescriptorDrune drune = StoredSchema();
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(drune);
  // Stops the program if the build failed, since the loops below would read through a null file.
  KELVANE_CHECK(file != nullptr);
  Symbols symbols;
  for (int i = 0; i < file->message_type_count(); ++i) {
    CollectMessage(file->message_type(i), &symbols);
  }
  for (int i = 0; i < file->enum_type_count(); ++i) {
    CollectEnum(file->enum_type(i), &symbols);
  }
  int64 lookups = 0;
  for (auto _ : state) {
    for (const Descriptor* type : symbols.messages) {
      benchmark::DoNotOptimize(pool.FindMessageTypeByName(type->full_name()));
    }
    // Three lookups per field: by full name in the pool, then by short name and by number in the
    // containing type.
    for (const FieldDescriptor* field : symbols.fields) {
      benchmark::DoNotOptimize(pool.FindFieldByName(field->full_name()));
      benchmark::DoNotOptimize(
          field->containing_type()->FindFieldByName(field->name()));
      benchmark::DoNotOptimize(
          field->containing_type()->FindFieldByNumber(field->number()));
    }
    for (const EnumDescriptor* type : symbols.enums) {
      benchmark::DoNotOptimize(pool.FindEnumTypeByName(type->full_name()));
    }
    for (const EnumValueDescriptor* value : symbols.values) {
      benchmark::DoNotOptimize(pool.FindEnumValueByName(value->full_name()));
      benchmark::DoNotOptimize(value->type()->FindValueByName(value->name()));
      benchmark::DoNotOptimize(
          value->type()->FindValueByNumber(value->number()));
    }
    // Matches the calls above. With 10 messages, 50 fields, 3 enums and 20 values, one pass adds
    // 10 + 150 + 3 + 60 = 223.
    lookups +=
        static_cast<int64>(symbols.messages.size() + 3 * symbols.fields.size() +
                           symbols.enums.size() + 3 * symbols.values.size());
  }
  // Items are single lookups, not passes, so the reported rate does not depend on the size of the
  // schema.
  state.SetItemsProcessed(lookups);
}
BENCHMARK(BM_LookUpEverySymbol);

}  // namespace
}  // namespace kelvane
}  // namespace zentara

BENCHMARK_MAIN();
