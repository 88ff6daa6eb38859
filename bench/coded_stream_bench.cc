// Throughput of the coded streams over a 1 MiB in-memory buffer: varints of
// each length (1 to 10 bytes) and of mixed lengths, fixed-width values and
// tags, read and written; memcpy of the same buffer is the ceiling.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace zentara {
namespace kelvane {
namespace io {
namespace {

// Runs each coded-stream read or write over prepared data, building the streams afresh in each
// iteration so that a pass starts at the first byte of the buffer. Values and encoded bytes are
// made before the timed loop, by VarintValues and EncodeVarints for the varints. ReadValues and
// WriteValues hold the loops that the varint and fixed-width benchmarks share, and take the stream
// method as a template argument. The tag benchmarks have loops of their own, as ReadTag returns
// its value instead of storing it through a pointer. This size bounds the input and the output
// buffers alike.
const int kBufferSize = 1 << 20;

// The smallest value whose varint takes `length` bytes.
uint64 ValueOfLength(int length) {
  // A varint byte carries 7 bits of the value, so length 3 gives 1 << 14 = 16384, the first value
  // too large for 14 bits, and length 10 gives 1 << 63. The shift must be done in 64 bits: from
  // length 6 on it is 35 or more.
  return length == 1 ? 1 : uint64{1} << (7 * (length - 1));
}

// Values whose varints fill the buffer: all of one length, or (length 0)
// lengths drawn uniformly from 1 to 10.
std::vector<uint64> VarintValues(int length) {
  // The fixed seed gives repeated runs the same values to work on.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> lengths(1, 10);
  std::vector<uint64> values;
  int bytes = 0;
  while (true) {
    const int this_length = length > 0 ? length : lengths(random);
    // Stops before the total would pass the buffer, so a few bytes can stay unused: length 3 gives
    // 349525 values and 1048575 bytes.
    if (bytes + this_length > kBufferSize) break;
    // Adding 0 to 63 varies the low bits without changing the length: length 1 gives 1 to 64,
    // length 2 gives 128 to 191. The byte count below relies on this.
    values.push_back(ValueOfLength(this_length) + (random() & 0x3F));
    bytes += this_length;
  }
  return values;
}

// Encodes `values` as varints; returns the bytes used.
int EncodeVarints(const std::vector<uint64>& values, std::vector<uint8>* out) {
  out->assign(kBufferSize, 0);
  ArrayOutputStream array(out->data(), kBufferSize);
  CodedOutputStream coded(&array);
  // The values must encode to at most kBufferSize bytes, which VarintValues ensures.
  for (uint64 v : values) coded.WriteVarint64(v);
  return coded.ByteCount();
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8> source(kBufferSize, 0x5A);
  std::vector<uint8> target(kBufferSize);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kBufferSize);
    // Letting the pointer escape and then clobbering memory makes the compiler treat the copied
    // bytes as read; otherwise it could drop the memcpy.
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64{kBufferSize});
}
BENCHMARK(BM_Memcpy);

// Reads `count` values with `Read` from the first `size` bytes of `buffer`,
// once per iteration.
template <typename T, bool (CodedInputStream::*Read)(T*)>
void ReadValues(benchmark::State& state, const std::vector<uint8>& buffer,
                int size, size_t count) {
  for (auto _ : state) {
    ArrayInputStream array(buffer.data(), size);
    CodedInputStream coded(&array);
    // T is an unsigned type in each use, so the sum may wrap without harm. Its value only keeps
    // the reads from being optimized away.
    T sum = 0;
    T value;
    // `count` must not exceed the number of values encoded in the `size` bytes.
    for (size_t i = 0; i < count; ++i) {
      (coded.*Read)(&value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64{size});
}

// Writes `values` with `Write` into a 1 MiB buffer, once per iteration.
template <typename T, bool (CodedOutputStream::*Write)(T)>
void WriteValues(benchmark::State& state, const std::vector<T>& values) {
  std::vector<uint8> buffer(kBufferSize);
  // Kept outside the loop because the byte count is known only after writing. Each iteration
  // writes the same values, so the last count holds for all of them.
  int size = 0;
  for (auto _ : state) {
    ArrayOutputStream array(buffer.data(), kBufferSize);
    CodedOutputStream coded(&array);
    for (T v : values) (coded.*Write)(v);
    size = coded.ByteCount();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64{size});
}

// Argument: varint length in bytes, or 0 for mixed lengths.
void BM_ReadVarint64(benchmark::State& state) {
  const std::vector<uint64> values = VarintValues(state.range(0));
  std::vector<uint8> buffer;
  const int size = EncodeVarints(values, &buffer);
  ReadValues<uint64, &CodedInputStream::ReadVarint64>(state, buffer, size,
                                                      values.size());
}
// Both ends of the range are included: the mixed case 0 and the ten fixed lengths.
BENCHMARK(BM_ReadVarint64)->DenseRange(0, 10);

void BM_ReadVarint32(benchmark::State& state) {
  // With argument 0 the encodings run up to 10 bytes, longer than a 32-bit value needs. The count
  // passed below fits only if a read consumes one whole varint, however long.
  const std::vector<uint64> values = VarintValues(state.range(0));
  std::vector<uint8> buffer;
  const int size = EncodeVarints(values, &buffer);
  ReadValues<uint32, &CodedInputStream::ReadVarint32>(state, buffer, size,
                                                      values.size());
}
// The fixed lengths stop at 5 because 32 bits in groups of 7 fill at most 5 bytes.
BENCHMARK(BM_ReadVarint32)->DenseRange(0, 5);

void BM_WriteVarint64(benchmark::State& state) {
  WriteValues<uint64, &CodedOutputStream::WriteVarint64>(
      state, VarintValues(state.range(0)));
}
BENCHMARK(BM_WriteVarint64)->DenseRange(0, 10);

void BM_WriteVarint32(benchmark::State& state) {
  std::vector<uint32> values;
  for (uint64 v : VarintValues(state.range(0))) {
    // For lengths 1 to 5 nothing is dropped, as the largest value is (1 << 28) + 63. Lengths from
    // 6 up would lose their values here, which is why the mixed case 0 is not registered.
    if (v <= 0xFFFFFFFFu) values.push_back(static_cast<uint32>(v));
  }
  WriteValues<uint32, &CodedOutputStream::WriteVarint32>(state, values);
}
BENCHMARK(BM_WriteVarint32)->DenseRange(1, 5);

void BM_ReadLittleEndian32(benchmark::State& state) {
  const std::vector<uint8> buffer(kBufferSize, 0x11);
  // 262144 values of 4 bytes use up the buffer exactly.
  ReadValues<uint32, &CodedInputStream::ReadLittleEndian32>(
      state, buffer, kBufferSize, kBufferSize / 4);
}
BENCHMARK(BM_ReadLittleEndian32);

void BM_ReadLittleEndian64(benchmark::State& state) {
  const std::vector<uint8> buffer(kBufferSize, 0x11);
  ReadValues<uint64, &CodedInputStream::ReadLittleEndian64>(
      state, buffer, kBufferSize, kBufferSize / 8);
}
BENCHMARK(BM_ReadLittleEndian64);

void BM_WriteLittleEndian32(benchmark::State& state) {
  std::vector<uint32> values(kBufferSize / 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32>(i);
  WriteValues<uint32, &CodedOutputStream::WriteLittleEndian32>(state, values);
}
BENCHMARK(BM_WriteLittleEndian32);

void BM_WriteLittleEndian64(benchmark::State& state) {
  std::vector<uint64> values(kBufferSize / 8);
  for (size_t i = 0; i < values.size(); ++i) values[i] = i;
  WriteValues<uint64, &CodedOutputStream::WriteLittleEndian64>(state, values);
}
BENCHMARK(BM_WriteLittleEndian64);

// Argument: tag length in bytes (1 or 2).
std::vector<uint32> Tags(int length) {
  std::vector<uint32> tags;
  for (int i = 0; i < kBufferSize / length; ++i) {
    // One-byte tags run from 8 to 120, below 128; two-byte tags run from 128 to 920, below 16384.
    // The tags therefore fill the buffer exactly, and the benchmarks can report kBufferSize as the
    // bytes processed.
    tags.push_back(length == 1 ? 8 + (i % 15) * 8 : 128 + (i % 100) * 8);
  }
  return tags;
}

void BM_ReadTag(benchmark::State& state) {
  const std::vector<uint32> tags = Tags(state.range(0));
  std::vector<uint8> buffer(kBufferSize);
  {
    // The block ends the life of both output streams before the buffer is read.
    ArrayOutputStream array(buffer.data(), kBufferSize);
    CodedOutputStream coded(&array);
    for (uint32 tag : tags) coded.WriteTag(tag);
  }
  for (auto _ : state) {
    ArrayInputStream array(buffer.data(), kBufferSize);
    CodedInputStream coded(&array);
    uint32 sum = 0;
    for (size_t i = 0; i < tags.size(); ++i) sum += coded.ReadTag();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64{kBufferSize});
}
BENCHMARK(BM_ReadTag)->Arg(1)->Arg(2);

void BM_ExpectTag(benchmark::State& state) {
  // As a varint, 8 takes one byte and 1000 takes two, matching the argument that sets the number
  // of tags in the next line.
  const uint32 tag = state.range(0) == 1 ? 8 : 1000;
  const std::vector<uint32> tags(kBufferSize / state.range(0), tag);
  std::vector<uint8> buffer(kBufferSize);
  {
    ArrayOutputStream array(buffer.data(), kBufferSize);
    CodedOutputStream coded(&array);
    for (uint32 t : tags) coded.WriteTag(t);
  }
  for (auto _ : state) {
    ArrayInputStream array(buffer.data(), kBufferSize);
    CodedInputStream coded(&array);
    // The first tag brings the buffer in; ExpectTag never refreshes.
    int matched = coded.ReadTag() == tag;
    // Starts at 1 because ReadTag has consumed the first tag. If each tag matches, `matched` ends
    // equal to tags.size().
    for (size_t i = 1; i < tags.size(); ++i) matched += coded.ExpectTag(tag);
    benchmark::DoNotOptimize(matched);
  }
  state.SetBytesProcessed(state.iterations() * int64{kBufferSize});
}
BENCHMARK(BM_ExpectTag)->Arg(1)->Arg(2);

void BM_WriteTag(benchmark::State& state) {
  const std::vector<uint32> tags = Tags(state.range(0));
  std::vector<uint8> buffer(kBufferSize);
  for (auto _ : state) {
    ArrayOutputStream array(buffer.data(), kBufferSize);
    CodedOutputStream coded(&array);
    for (uint32 tag : tags) coded.WriteTag(tag);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64{kBufferSize});
}
BENCHMARK(BM_WriteTag)->Arg(1)->Arg(2);

}  // namespace
}  // namespace io
}  // namespace kelvane
}  // namespace zentara

BENCHMARK_MAIN();
