// JSON printing and parsing beside the text format, on the same messages:
// the stored schema of the schema messages (a generated class; names, enums,
// nested messages) and a dynamic message of numbers (1000 each of int32,
// int64, float and double, in repeated fields). Bytes per second count the
// text printed or parsed. Parsing into a message that already holds fields
// goes through a scratch message and a copy; into an empty one it does not.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace {

const char kNumbersSchema[] =
    "package bench;\n"
    "message Numbers {\n"
    "  repeated int32 i32 = 1;\n"
    "  repeated int64 i64 = 2;\n"
    "  repeated float f = 3;\n"
    "  repeated double d = 4;\n"
    "}\n";

// The two messages, made once.
class Messages {
 public:
  Messages() {
    KELVANE_CHECK(
        schema_.ParseFromArray(internal::kSerializedDescriptorFile,
                               internal::kSerializedDescriptorFileSize));

    io::ArrayInputStream stream(kNumbersSchema, sizeof(kNumbersSchema) - 1);
    io::Tokenizer tokenizer(&stream, nullptr);
    compiler::Parser parser;
    FileDescriptorDrune file;
    KELVANE_CHECK(parser.Parse(&tokenizer, &file));
    file.set_name("json_format_bench.drune");
    KELVANE_CHECK(pool_.BuildFile(file) != nullptr);
    const Descriptor* type = pool_.FindMessageTypeByName("bench.Numbers");
    numbers_.reset(factory_.GetPrototype(type)->New());
    Message::Reflection* reflection = numbers_->GetReflection();
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    for (int i = 0; i < 1000; ++i) {
      reflection->AddInt32(type->field(0), static_cast<int32>(random()));
      reflection->AddInt64(type->field(1), static_cast<int64>(random()));
      reflection->AddFloat(type->field(2), static_cast<float>(real(random)));
      reflection->AddDouble(type->field(3), real(random));
    }
  }

  // 0: the schema, 1: the numbers.
  const Message& Get(int which) const {
    return which == 0 ? static_cast<const Message&>(schema_) : *numbers_;
  }

 private:
  FileDescriptorDrune schema_;
  DescriptorPool pool_;
  DynamicMessageFactory factory_{&pool_};
  std::unique_ptr<Message> numbers_;
};

const Messages& messages() {
  static const Messages* const instance = new Messages;
  return *instance;
}

void SetLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "schema" : "numbers");
}

void BM_JsonPrint(benchmark::State& state) {
  const Message& message = messages().Get(static_cast<int>(state.range(0)));
  JsonFormat::PrintOptions options;
  std::string output;
  for (auto _ : state) {
    KELVANE_CHECK(
        JsonFormat::PrintToString(message, options, &output, nullptr));
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64>(state.iterations()) *
                          static_cast<int64>(output.size()));
  SetLabel(state);
}
BENCHMARK(BM_JsonPrint)->Arg(0)->Arg(1);

void BM_TextPrint(benchmark::State& state) {
  const Message& message = messages().Get(static_cast<int>(state.range(0)));
  std::string output;
  for (auto _ : state) {
    KELVANE_CHECK(TextFormat::PrintToString(message, &output));
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64>(state.iterations()) *
                          static_cast<int64>(output.size()));
  SetLabel(state);
}
BENCHMARK(BM_TextPrint)->Arg(0)->Arg(1);

// Range 1: parse into an empty message (0) or one that holds the content
// already (1).
void BM_JsonParse(benchmark::State& state) {
  const Message& message = messages().Get(static_cast<int>(state.range(0)));
  std::string json;
  KELVANE_CHECK(JsonFormat::PrintToString(message, {}, &json, nullptr));
  std::unique_ptr<Message> target(message.New());
  for (auto _ : state) {
    if (state.range(1) == 0) target->Clear();
    KELVANE_CHECK(JsonFormat::ParseFromString(json, {}, target.get(), nullptr));
  }
  state.SetBytesProcessed(static_cast<int64>(state.iterations()) *
                          static_cast<int64>(json.size()));
  state.SetLabel(std::string(state.range(0) == 0 ? "schema" : "numbers") +
                 (state.range(1) == 0 ? ", into empty" : ", into filled"));
}
BENCHMARK(BM_JsonParse)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

void BM_TextParse(benchmark::State& state) {
  const Message& message = messages().Get(static_cast<int>(state.range(0)));
  std::string text;
  KELVANE_CHECK(TextFormat::PrintToString(message, &text));
  std::unique_ptr<Message> target(message.New());
  for (auto _ : state) {
    KELVANE_CHECK(TextFormat::ParseFromString(text, target.get()));
  }
  state.SetBytesProcessed(static_cast<int64>(state.iterations()) *
                          static_cast<int64>(text.size()));
  SetLabel(state);
}
BENCHMARK(BM_TextParse)->Arg(0)->Arg(1);

}  // namespace
}  // namespace kelvane
}  // namespace zentara

BENCHMARK_MAIN();
