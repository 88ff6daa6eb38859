// Record files beside Apache Avro's object container files, on the records
// workload of the benchmarks (bench/record_batch.h): 100,000 records written
// to a file and read back, with our generated classes and with dynamic
// messages, for each codec; Avro through its C library's generic values of
// a schema of the same shape, with its null and deflate codecs; and two
// floors for reading: copying the file through read() as `cat` does, and
// decompressing every block's payload without parsing it.
//
// Both formats write blocks of 64 KiB of records before compression. Items
// are records; bytes are those of the file on disk. After the runs a table
// gives each file's size.

#include <benchmark/benchmark.h>

#include <avro.h>
#include <zlib.h>
#if defined(KELVANE_HAVE_ZSTD)
#  include <zstd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "record_batch.h"
#include "records.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/record_file.h"

namespace zentara {
namespace kelvane {
namespace {

// Times writing and reading the same records through each format, then prints the file sizes. Main
// registers the cases through RegisterAll and runs them. Those that measure reading first write
// their file outside the timed loop, and each case ends in Report, which measures the file on disk
// and notes its size. The cases share the records built once by Batch and DynamicRecords, the Avro
// schema, the map behind FileSizes and files in the working directory. Require ends the process at
// the first failed check, so the table is printed only if every check in the selected runs held.
const int kRecords = 100000;
const int kBlockSize = 64 << 10;

void Require(bool condition, const std::string& what) {
  if (!condition) {
    std::fprintf(stderr, "record_files_bench: %s\n", what.c_str());
    std::exit(1);
  }
}

// Built on the first call and kept for the life of the process, so every case works on the same
// records and the references handed out stay valid.
const ::bench::RecordBatch& Batch() {
  static const ::bench::RecordBatch* batch = [] {
    ::bench::RecordBatch* made = new ::bench::RecordBatch;
    FillBatch(kRecords, made);
    return made;
  }();
  return *batch;
}

// The same records as dynamic messages.
const std::vector<std::unique_ptr<Message>>& DynamicRecords() {
  // The factory is made before the records, whose initializer takes its prototype from it, and is
  // never deleted, so it outlives the messages made from that prototype.
  static DynamicMessageFactory* factory = new DynamicMessageFactory;
  static const std::vector<std::unique_ptr<Message>>* records = [] {
    auto* made = new std::vector<std::unique_ptr<Message>>;
    const Message* prototype =
        factory->GetPrototype(::bench::Record::descriptor());
    for (int i = 0; i < Batch().record_size(); ++i) {
      const ::bench::Record& record = Batch().record(i);
      // The generated record and the dynamic message are different classes for one descriptor, so
      // the values are carried over by serializing and parsing again. The result keeps the order
      // of Batch().
      std::string bytes;
      Require(record.SerializeToString(&bytes), "serialize");
      made->emplace_back(prototype->New());
      Require(made->back()->ParseFromString(bytes), "dynamic copy");
    }
    return made;
  }();
  return *records;
}

std::string PathFor(const std::string& name) {
  return "record_files_bench_" + name;
}

// Opening with `ate` puts the position at the end, so tellg gives the size without reading. A file
// that cannot be opened gives -1.
int64 FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<int64>(in.tellg());
}

std::map<std::string, int64>& FileSizes() {
  static std::map<std::string, int64> sizes;
  return sizes;
}

// Items are records, bytes those of the file; the file's size is kept for
// the table at the end.
void Report(benchmark::State& state, const std::string& path) {
  const int64 size = FileSize(path);
  FileSizes()[path] = size;
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * size);
}

// ---------------------------------------------------------------------------
// Ours

void Write(const std::string& path, const std::string& codec, bool dynamic) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  io::OstreamOutputStream output(&file);
  RecordFileWriter writer(&output);
  RecordFileWriterOptions options;
  options.codec = codec;
  options.block_size = kBlockSize;
  Require(writer.Open(::bench::Record::descriptor(), options), writer.error());
  if (dynamic) {
    for (const auto& record : DynamicRecords()) {
      Require(writer.Write(*record), writer.error());
    }
  } else {
    for (int i = 0; i < Batch().record_size(); ++i) {
      Require(writer.Write(Batch().record(i)), writer.error());
    }
  }
  Require(writer.Close(), writer.error());
}

// Reads every record of the file into `message`; the count read.
int64 Read(const std::string& path, Message* message) {
  FileRecordFileInput input;
  std::string error;
  Require(input.Open(path, &error), error);
  RecordFileReader reader(&input);
  Require(reader.Open(), reader.error());
  int64 count = 0;
  RecordFileReader::Result result;
  // The loop ends on any result other than a record, so the check after it is what tells the end
  // of the file from a failure. The one message is reused for every record.
  while ((result = reader.ReadMessage(message)) == RecordFileReader::kRecord) {
    ++count;
  }
  Require(result == RecordFileReader::kEnd, reader.error());
  return count;
}

void BM_WriteOurs(benchmark::State& state, const std::string& codec,
                  bool dynamic) {
  const std::string path =
      PathFor(codec + (dynamic ? "_dynamic" : "_generated") + ".kvr");
  // Builds the dynamic records before timing starts; otherwise the first iteration would also pay
  // for serializing and parsing all of them.
  if (dynamic) DynamicRecords();
  for (auto _ : state) Write(path, codec, dynamic);
  Report(state, path);
}

void BM_ReadOurs(benchmark::State& state, const std::string& codec,
                 bool dynamic) {
  const std::string path = PathFor(codec + ".kvr");
  // The file is written from the generated records in both cases, so the generated and dynamic
  // readers parse files made the same way and differ only in the message they fill.
  Write(path, codec, false);
  static DynamicMessageFactory* factory = new DynamicMessageFactory;
  ::bench::Record generated;
  std::unique_ptr<Message> dynamic_record(
      factory->GetPrototype(::bench::Record::descriptor())->New());
  Message* message = dynamic ? dynamic_record.get() : &generated;
  for (auto _ : state) {
    Require(Read(path, message) == kRecords, "records lost");
  }
  Report(state, path);
}

// The floors of reading: the file's bytes through read() in 64 KiB pieces,
// and those bytes with every block's payload decompressed.
void BM_Cat(benchmark::State& state, const std::string& codec) {
  const std::string path = PathFor(codec + ".kvr");
  Write(path, codec, false);
  std::vector<char> buffer(64 << 10);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr, "cannot open " + path);
    // Must come before the first read from the stream. With stdio's buffering off, its own small
    // buffer does not add to the cost being measured.
    std::setvbuf(file, nullptr, _IONBF, 0);
    size_t total = 0, count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      total += count;
    }
    std::fclose(file);
    // The total is otherwise unused; passing it here keeps the compiler from dropping the work
    // that produced it.
    benchmark::DoNotOptimize(total);
  }
  Report(state, path);
}

// Decodes a base-128 integer, lowest seven bits first, and leaves `position` just past it. A byte
// below 0x80 is the last. For AC 02 the first byte gives 0x2C, or 44, and the second adds 2 << 7,
// or 256, making 300. The cast to uint8 matters because char may be signed.
uint64 Varint(const std::string& bytes, size_t* position) {
  uint64 value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8 byte = static_cast<uint8>(bytes[(*position)++]);
    value |= static_cast<uint64>(byte & 0x7f) << shift;
    if (byte < 0x80) return value;
  }
}

// Reads the file whole and decompresses each block's payload with the
// compression library alone, keeping its state between blocks as the
// reader does, and walking the blocks as docs/record-files.md lays them out.
void BM_DecompressOnly(benchmark::State& state, const std::string& codec) {
  const std::string path = PathFor(codec + ".kvr");
  Write(path, codec, false);
  std::string bytes(static_cast<size_t>(FileSize(path)), '\0');
  std::string data;
  z_stream inflater;
  // zlib reads the allocator and input fields during initialization; null allocators select its
  // defaults.
  std::memset(&inflater, 0, sizeof(inflater));
  // Negative window bits mean raw deflate data, with no zlib header or checksum, and a window of
  // up to 32 KiB.
  Require(inflateInit2(&inflater, -15) == Z_OK, "inflateInit2");
#if defined(KELVANE_HAVE_ZSTD)
  ZSTD_DCtx* decompressor = ZSTD_createDCtx();
#endif
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr &&
                std::fread(&bytes[0], 1, bytes.size(), file) == bytes.size(),
            "cannot read " + path);
    std::fclose(file);
    uint32 body = 0;
    // Assembles a little-endian 32-bit length from bytes 12 to 15, highest byte first. For 2C 01
    // 00 00 the result is 300, so the first block starts at 36 + 300 = 336.
    for (int i = 3; i >= 0; --i) {
      body = (body << 8) | static_cast<uint8>(bytes[12 + i]);
    }
    size_t position = 36 + body;
    while (position < bytes.size()) {
      // Called only to move past the block's first number. The calls must stay in this order,
      // since each one starts where the previous one stopped.
      Varint(bytes, &position);
      const uint64 data_size = Varint(bytes, &position);
      const uint64 stored_size = Varint(bytes, &position);
      data.resize(data_size);
      if (codec == "deflate") {
        // Resets the stream for a new block but keeps the memory it has allocated, so the loop
        // does not time setting up zlib again.
        inflateReset(&inflater);
        inflater.next_in = reinterpret_cast<Bytef*>(&bytes[position]);
        inflater.avail_in = static_cast<uInt>(stored_size);
        inflater.next_out = reinterpret_cast<Bytef*>(&data[0]);
        inflater.avail_out = static_cast<uInt>(data_size);
        // Z_FINISH asks for the whole payload in one call. The output space is exactly
        // `data_size`, so a payload that expands to more never reaches Z_STREAM_END and stops the
        // run.
        Require(inflate(&inflater, Z_FINISH) == Z_STREAM_END, "inflate");
#if defined(KELVANE_HAVE_ZSTD)
      } else {
        // On failure zstd returns an error code in place of a size, so comparing with the expected
        // size catches both an error and a wrong length.
        Require(ZSTD_decompressDCtx(decompressor, &data[0], data_size,
                                    &bytes[position], stored_size) == data_size,
                "zstd");
#endif
      }
      benchmark::DoNotOptimize(data.data());
      // `position` still marks the start of the payload here, as decompressing does not move it.
      // Each block ends 20 bytes after its payload: one of 1,000 bytes starting at 400 puts the
      // next block at 1,420.
      position += stored_size + 20;
    }
  }
  inflateEnd(&inflater);
#if defined(KELVANE_HAVE_ZSTD)
  ZSTD_freeDCtx(decompressor);
#endif
  Report(state, path);
}

// ---------------------------------------------------------------------------
// Avro

const char kAvroSchema[] = R"({
  "type": "record", "name": "Record", "fields": [
    {"name": "id", "type": "long"},
    {"name": "created_at", "type": "long"},
    {"name": "updated_at", "type": "long"},
    {"name": "amount", "type": "double"},
    {"name": "balance", "type": "double"},
    {"name": "score", "type": "float"},
    {"name": "ratio", "type": "float"},
    {"name": "verified", "type": "boolean"},
    {"name": "status", "type": {"type": "enum", "name": "Status",
                                "symbols": ["ACTIVE", "SUSPENDED", "CLOSED"]}},
    {"name": "name", "type": "string"},
    {"name": "email", "type": "string"},
    {"name": "country", "type": "string"},
    {"name": "tags", "type": {"type": "array", "items": "int"}},
    {"name": "positions", "type": {"type": "array", "items": {
      "type": "record", "name": "Position", "fields": [
        {"name": "latitude", "type": "double"},
        {"name": "longitude", "type": "double"},
        {"name": "accuracy", "type": "float"}]}}}]})";

// Parsed once and shared by all the Avro cases, and never released. The length passed leaves out
// the literal's terminating zero.
avro_schema_t AvroSchema() {
  static avro_schema_t schema = [] {
    avro_schema_t made;
    Require(avro_schema_from_json_length(kAvroSchema, sizeof(kAvroSchema) - 1,
                                         &made) == 0,
            avro_strerror());
    return made;
  }();
  return schema;
}

// The value returned refers to the field inside `record` and is not a copy, so setting it changes
// the record.
avro_value_t Field(avro_value_t* record, int index) {
  avro_value_t field;
  Require(avro_value_get_by_index(record, index, &field, nullptr) == 0,
          avro_strerror());
  return field;
}

// Fills one reused Avro value from a generated record. The indexes follow the order of the fields
// in kAvroSchema, so a change there must be matched here. The reset empties the arrays; without
// it, tags and positions would pile up from record to record.
void FillAvro(const ::bench::Record& source, avro_value_t* record) {
  avro_value_reset(record);
  avro_value_t field = Field(record, 0);
  avro_value_set_long(&field, source.id());
  field = Field(record, 1);
  avro_value_set_long(&field, source.created_at());
  field = Field(record, 2);
  avro_value_set_long(&field, source.updated_at());
  field = Field(record, 3);
  avro_value_set_double(&field, source.amount());
  field = Field(record, 4);
  avro_value_set_double(&field, source.balance());
  field = Field(record, 5);
  avro_value_set_float(&field, source.score());
  field = Field(record, 6);
  avro_value_set_float(&field, source.ratio());
  field = Field(record, 7);
  avro_value_set_boolean(&field, source.verified());
  field = Field(record, 8);
  // Avro numbers enum symbols from 0, while the generated values are shifted down by one: a status
  // of 1 becomes index 0, ACTIVE.
  avro_value_set_enum(&field, static_cast<int>(source.status()) - 1);
  field = Field(record, 9);
  // Avro's C library counts the terminating zero in a string's size, hence the added one here and
  // for the two strings below.
  avro_value_set_string_len(&field, source.name().c_str(),
                            source.name().size() + 1);
  field = Field(record, 10);
  avro_value_set_string_len(&field, source.email().c_str(),
                            source.email().size() + 1);
  field = Field(record, 11);
  avro_value_set_string_len(&field, source.country().c_str(),
                            source.country().size() + 1);
  field = Field(record, 12);
  for (int i = 0; i < source.tags_size(); ++i) {
    avro_value_t element;
    avro_value_append(&field, &element, nullptr);
    avro_value_set_int(&element, source.tags(i));
  }
  field = Field(record, 13);
  for (int i = 0; i < source.positions_size(); ++i) {
    const ::bench::Position& position = source.positions(i);
    avro_value_t element;
    avro_value_append(&field, &element, nullptr);
    avro_value_t member = Field(&element, 0);
    avro_value_set_double(&member, position.latitude());
    member = Field(&element, 1);
    avro_value_set_double(&member, position.longitude());
    member = Field(&element, 2);
    avro_value_set_float(&member, position.accuracy());
  }
}

void WriteAvro(const std::string& path, const char* codec) {
  // The library creates the file in exclusive mode where the platform allows, so one left by an
  // earlier iteration would make the create call fail.
  std::remove(path.c_str());
  avro_file_writer_t writer;
  Require(avro_file_writer_create_with_codec(path.c_str(), AvroSchema(),
                                             &writer, codec, kBlockSize) == 0,
          avro_strerror());
  avro_value_iface_t* iface = avro_generic_class_from_schema(AvroSchema());
  avro_value_t record;
  avro_generic_value_new(iface, &record);
  for (int i = 0; i < Batch().record_size(); ++i) {
    FillAvro(Batch().record(i), &record);
    Require(avro_file_writer_append_value(writer, &record) == 0,
            avro_strerror());
  }
  avro_value_decref(&record);
  avro_value_iface_decref(iface);
  Require(avro_file_writer_close(writer) == 0, avro_strerror());
}

void BM_WriteAvro(benchmark::State& state, const char* codec) {
  const std::string path = PathFor(std::string(codec) + "_write.avro");
  for (auto _ : state) WriteAvro(path, codec);
  Report(state, path);
}

void BM_ReadAvro(benchmark::State& state, const char* codec) {
  const std::string path = PathFor(std::string(codec) + ".avro");
  WriteAvro(path, codec);
  avro_value_iface_t* iface = avro_generic_class_from_schema(AvroSchema());
  avro_value_t record;
  avro_generic_value_new(iface, &record);
  for (auto _ : state) {
    avro_file_reader_t reader;
    Require(avro_file_reader(path.c_str(), &reader) == 0, avro_strerror());
    int64 count = 0;
    while (avro_file_reader_read_value(reader, &record) == 0) ++count;
    avro_file_reader_close(reader);
    Require(count == kRecords, "Avro records lost");
  }
  avro_value_decref(&record);
  avro_value_iface_decref(iface);
  Report(state, path);
}

void RegisterAll() {
  for (const std::string& codec : RecordFileCodecs()) {
    for (bool dynamic : {false, true}) {
      const std::string kind = dynamic ? "dynamic" : "generated";
      benchmark::RegisterBenchmark(("write/ours/" + kind + "/" + codec).c_str(),
                                   [codec, dynamic](benchmark::State& state) {
                                     BM_WriteOurs(state, codec, dynamic);
                                   })
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("read/ours/" + kind + "/" + codec).c_str(),
                                   [codec, dynamic](benchmark::State& state) {
                                     BM_ReadOurs(state, codec, dynamic);
                                   })
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(
        ("read/cat/" + codec).c_str(),
        [codec](benchmark::State& state) { BM_Cat(state, codec); })
        ->Unit(benchmark::kMillisecond);
    // BM_DecompressOnly sends any codec but deflate to zstd, so "none" has to be kept out.
    if (codec != "none") {
      benchmark::RegisterBenchmark(
          ("read/decompress-only/" + codec).c_str(),
          [codec](benchmark::State& state) { BM_DecompressOnly(state, codec); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const char* codec : {"null", "deflate"}) {
    benchmark::RegisterBenchmark(
        (std::string("write/avro/") + codec).c_str(),
        [codec](benchmark::State& state) { BM_WriteAvro(state, codec); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        (std::string("read/avro/") + codec).c_str(),
        [codec](benchmark::State& state) { BM_ReadAvro(state, codec); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zentara::kelvane::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nfile sizes:\n");
  // Report fills the map during the runs, so this must follow them. Rows come sorted by path, and
  // a case left out by a filter adds none.
  for (const auto& entry : zentara::kelvane::FileSizes()) {
    std::printf("  %-45s %10lld bytes\n", entry.first.c_str(),
                static_cast<long long>(entry.second));
  }
  return 0;
}
