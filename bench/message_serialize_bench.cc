// Sizing and serializing one message, single-threaded, through a schema
// message class and through a dynamic message of the same type: the stored
// schema, parsed. Both go through the cached size of every sub-message, so
// the cost of storing it shows here.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace zentara {
namespace kelvane {
namespace {

void Serialize(const Message& message, benchmark::State& state) {
  std::string buffer(static_cast<size_t>(message.ByteSize()), '\0');
  for (auto _ : state) {
    io::ArrayOutputStream stream(&buffer[0], static_cast<int>(buffer.size()));
    io::CodedOutputStream output(&stream);
    benchmark::DoNotOptimize(message.ByteSize());
    benchmark::DoNotOptimize(message.SerializeWithCachedSizes(&output));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(buffer.size()));
}

void BM_SerializeSchemaMessage(benchmark::State& state) {
  FileDescriptorDrune file;
  KELVANE_CHECK(file.ParseFromArray(internal::kSerializedDescriptorFile,
                                    internal::kSerializedDescriptorFileSize));
  Serialize(file, state);
}
BENCHMARK(BM_SerializeSchemaMessage);

void BM_SerializeDynamicMessage(benchmark::State& state) {
  DynamicMessageFactory factory;
  std::unique_ptr<Message> file(
      factory.GetPrototype(FileDescriptorDrune::descriptor())->New());
  KELVANE_CHECK(file->ParseFromArray(internal::kSerializedDescriptorFile,
                                     internal::kSerializedDescriptorFileSize));
  Serialize(*file, state);
}
BENCHMARK(BM_SerializeDynamicMessage);

}  // namespace
}  // namespace kelvane
}  // namespace zentara

BENCHMARK_MAIN();
