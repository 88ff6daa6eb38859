// Extensions of a dynamic message, single-threaded: the reflection accessors
// of each kind of singular extension and of repeated ones, sizing and
// serializing, parsing, and merging. Every path goes from the reflection to
// the message's ExtensionSet.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace {

// Builds a small extendable message type in memory and times work on its extensions. ExtendedType
// owns the pool and the factory behind the type, and Find and New give the benchmarks its
// extension descriptors and empty messages. Fill puts the same content into a message each time.
// Each benchmark declares its ExtendedType before its messages, so that the messages are destroyed
// first.
typedef FieldDescriptorDrune FD;

// Package "bench": enum Level { LOW = 1; HIGH = 2; }, message Host with
// extensions 100 to 199, and the extensions of Host named below.
class ExtendedType {
 public:
  ExtendedType() {
    FileDescriptorDrune file;
    file.set_name("extension_bench.drune");
    file.set_package("bench");
    EnumDescriptorDrune* level = file.add_enum_type();
    level->set_name("Level");
    level->add_value()->set_name("LOW");
    // Index 0 is the value just added: set_name returns nothing to chain on, so the number is set
    // in a second step.
    level->mutable_value(0)->set_number(1);
    level->add_value()->set_name("HIGH");
    level->mutable_value(1)->set_number(2);
    DescriptorDrune* host = file.add_message_type();
    host->set_name("Host");
    DescriptorDrune_ExtensionRange* range = host->add_extension_range();
    range->set_start(100);
    // The end is exclusive, so the last number open to extensions is 199.
    range->set_end(200);
    Extend(&file, "count", 100, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    Extend(&file, "weight", 101, FD::LABEL_OPTIONAL, FD::TYPE_DOUBLE);
    Extend(&file, "flag", 102, FD::LABEL_OPTIONAL, FD::TYPE_BOOL);
    Extend(&file, "level", 103, FD::LABEL_OPTIONAL, FD::TYPE_ENUM)
        ->set_type_name(".bench.Level");
    Extend(&file, "label", 104, FD::LABEL_OPTIONAL, FD::TYPE_STRING);
    Extend(&file, "stamps", 105, FD::LABEL_REPEATED, FD::TYPE_SINT64);
    Extend(&file, "ratios", 106, FD::LABEL_REPEATED, FD::TYPE_FLOAT);
    // The file has to be complete here, with the enum, the host and the extensions, as the names
    // in it refer to one another.
    KELVANE_CHECK(pool_.BuildFile(file) != nullptr);
    factory_.reset(new DynamicMessageFactory(&pool_));
    prototype_ =
        factory_->GetPrototype(pool_.FindMessageTypeByName("bench.Host"));
  }

  // The extensions are declared at file level, so their full names are the package plus the short
  // name, such as "bench.count". The lookup by name is repeated on each call.
  const FieldDescriptor* Find(const std::string& name) const {
    return pool_.FindExtensionByName("bench." + name);
  }
  std::unique_ptr<Message> New() const {
    return std::unique_ptr<Message>(prototype_->New());
  }

 private:
  static FD* Extend(FileDescriptorDrune* file, const std::string& name,
                    int number, FD::Label label, FD::Type type) {
    FD* field = file->add_extension();
    field->set_name(name);
    field->set_number(number);
    field->set_label(label);
    field->set_type(type);
    field->set_extendee(".bench.Host");
    return field;
  }

  // Members are destroyed in reverse order, so the factory goes before the pool it points to. The
  // prototype comes from the factory and is not deleted here.
  DescriptorPool pool_;
  std::unique_ptr<DynamicMessageFactory> factory_;
  const Message* prototype_;
};

const int kRepeatedCount = 8;

// Sets every extension of `message` through its reflection.
void Fill(const ExtendedType& type, Message* message) {
  Message::Reflection* reflection = message->GetReflection();
  // The extensions are found by name at each use: 6 lookups for the singular ones, with "level"
  // taking two, and 16 for the two repeated ones, 22 in all.
  reflection->SetInt32(type.Find("count"), 12345);
  reflection->SetDouble(type.Find("weight"), 2.75);
  reflection->SetBool(type.Find("flag"), true);
  reflection->SetEnum(type.Find("level"),
                      type.Find("level")->enum_type()->FindValueByNumber(2));
  reflection->SetString(type.Find("label"), "an extension value");
  for (int i = 0; i < kRepeatedCount; ++i) {
    // Large values that differ from one another: i = 3 gives 1699999997069.
    reflection->AddInt64(type.Find("stamps"), 1700000000000LL - 977 * i);
    reflection->AddFloat(type.Find("ratios"), 0.125f * static_cast<float>(i));
  }
}

void BM_ExtensionAccessors(benchmark::State& state) {
  const ExtendedType type;
  const FieldDescriptor* count = type.Find("count");
  const FieldDescriptor* weight = type.Find("weight");
  const FieldDescriptor* flag = type.Find("flag");
  const FieldDescriptor* level = type.Find("level");
  const FieldDescriptor* label = type.Find("label");
  const FieldDescriptor* stamps = type.Find("stamps");
  const FieldDescriptor* ratios = type.Find("ratios");
  std::unique_ptr<Message> message = type.New();
  Message::Reflection* reflection = message->GetReflection();
  for (auto _ : state) {
    // Inside the timed loop, so the lookups by name in Fill count here, while the reads below use
    // descriptors found beforehand.
    Fill(type, message.get());
    benchmark::DoNotOptimize(reflection->GetInt32(count));
    benchmark::DoNotOptimize(reflection->GetDouble(weight));
    benchmark::DoNotOptimize(reflection->GetBool(flag));
    benchmark::DoNotOptimize(reflection->GetEnum(level));
    // Handed to GetStringReference as possible storage for the string, so it must live as long as
    // the reference is used.
    std::string scratch;
    benchmark::DoNotOptimize(&reflection->GetStringReference(label, &scratch));
    for (int i = 0; i < kRepeatedCount; ++i) {
      reflection->SetRepeatedInt64(stamps, i,
                                   reflection->GetRepeatedInt64(stamps, i) + 1);
      benchmark::DoNotOptimize(reflection->GetRepeatedFloat(ratios, i));
    }
    // Fill appends to the repeated extensions, so without this they would grow by 8 elements in
    // each iteration.
    message->Clear();
  }
}
BENCHMARK(BM_ExtensionAccessors);

void BM_ExtensionSerialize(benchmark::State& state) {
  const ExtendedType type;
  std::unique_ptr<Message> message = type.New();
  Fill(type, message.get());
  std::string bytes;
  for (auto _ : state) {
    bytes.clear();
    benchmark::DoNotOptimize(message->SerializeToString(&bytes));
  }
  // The string still holds the last iteration's output, whose size is the same for each iteration.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ExtensionSerialize);

void BM_ExtensionParse(benchmark::State& state) {
  const ExtendedType type;
  std::unique_ptr<Message> filled = type.New();
  Fill(type, filled.get());
  std::string bytes;
  filled->SerializeToString(&bytes);
  std::unique_ptr<Message> message = type.New();
  for (auto _ : state) {
    if (!message->ParseFromString(bytes)) {
      state.SkipWithError("parse failed");
      // SkipWithError does not leave the loop by itself, so the break is needed.
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ExtensionParse);

void BM_ExtensionMerge(benchmark::State& state) {
  const ExtendedType type;
  std::unique_ptr<Message> from = type.New();
  Fill(type, from.get());
  std::unique_ptr<Message> to = type.New();
  for (auto _ : state) {
    // Merging appends repeated elements, so without clearing first "stamps" would hold 8, then 16,
    // then 24 values. The time measured includes the clearing.
    to->Clear();
    to->MergeFrom(*from);
  }
}
BENCHMARK(BM_ExtensionMerge);

}  // namespace
}  // namespace kelvane
}  // namespace zentara

BENCHMARK_MAIN();
