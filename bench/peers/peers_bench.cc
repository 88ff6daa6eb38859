// The library beside its peers, on the same logical data in each:
//   large    a schema file written down as a message, about 100 KB;
//   schema   the stored schema of the schema messages (2551 bytes);
//   records  batches of 1, 100 and 10,000 telemetry-like records
//            (bench/records.drune).
// For each, parse and serialize with our generated classes, our dynamic
// messages, Thrift's compact and binary protocols and msgpack. On the records
// also, for every implementation including Cap'n Proto and FlatBuffers (with
// and without its verifier), build-and-encode from in-memory source data and
// decode-and-read-every-field into a checksum, so that a zero-copy format
// pays for access and a parsing one for parse plus access.
//
// Every encoding is decoded and compared with its source at start-up; targets
// (messages, structs, buffers, builders) are reused between iterations. After
// the runs a table gives, from this run, each peer's time divided by ours
// (above 1: ours faster) and each format's encoded bytes per record.

#include <benchmark/benchmark.h>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <flatbuffers/flatbuffers.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TCompactProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "median_collector.h"
#include "records.capnp.h"
#include "records.pb.h"
#include "records_generated.h"
#include "records_types.h"
#include "schema_types.h"
#include "schema_workloads.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"

namespace {

namespace kv = zentara::kelvane;
namespace fb = peers::flatbuffers_records;
namespace tr = peers::thrift_records;
namespace ts = peers::thrift_schema;
using apache::thrift::transport::TMemoryBuffer;
// Thrift at its fastest: protocols templated on the memory buffer, so that
// every read and write is a direct call rather than one through the virtual
// transport.
using ThriftCompact =
    apache::thrift::protocol::TCompactProtocolT<TMemoryBuffer>;
using ThriftBinary = apache::thrift::protocol::TBinaryProtocolT<TMemoryBuffer>;

// Prints the reason to stderr and ends the whole program with status 1. The start-up checks and
// some timed operations both call it, so a failed check stops the run before a table is printed.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "peers_bench: %s\n", what);
    std::exit(1);
  }
}

// ---------------------------------------------------------------------------
// Source data

struct SourcePosition {
  double latitude;
  double longitude;
  float accuracy;
};

// The plain form that each format is filled from, and the reference for the checksums. The reading
// functions hash fields in the order SourceChecksum uses, so a new field has to be added at the
// same place in all of them.
struct SourceRecord {
  int64_t id;
  int64_t created_at;
  int64_t updated_at;
  double amount;
  double balance;
  float score;
  float ratio;
  bool verified;
  // A plain int, so that each format can cast the same number to its own enum type and cast it
  // back when hashing.
  int status;  // 1 to 3
  std::string name;
  std::string email;
  std::string country;
  std::vector<int32_t> tags;
  std::vector<SourcePosition> positions;
};

// The fixed seed gives the same records on every run. Values are drawn record by record, so a
// short batch is the beginning of a longer one: the single record of a batch of 1 equals the first
// of a batch of 100. Adding, removing or moving a draw changes the values after it, and with them
// the encoded sizes.
std::vector<SourceRecord> MakeRecords(int count) {
  std::mt19937 random(7);
  const char* const kCountries[] = {"DE", "FR", "NL", "SE", "US"};
  std::vector<SourceRecord> records(count);
  for (int i = 0; i < count; ++i) {
    SourceRecord& r = records[i];
    r.id = 1000000 + i;
    r.created_at = 1700000000000LL + random() % 100000000;
    // Built on created_at, so it is never earlier, and at most 999,999 later.
    r.updated_at = r.created_at + random() % 1000000;
    r.amount = (random() % 1000000) / 100.0;
    // The draw covers 0 to 99,999,999, giving -500000.00 to 499999.99. A draw of 12,345,678
    // becomes 123456.78 - 500000 = -376543.22, so both signs occur in the range.
    r.balance = (random() % 100000000) / 100.0 - 500000.0;
    r.score = static_cast<float>(random() % 1000) / 10.0f;
    r.ratio = static_cast<float>(random() % 100) / 100.0f;
    r.verified = random() % 2 == 0;
    r.status = 1 + static_cast<int>(random() % 3);
    r.name = "customer " + std::to_string(random() % 100000);
    // Uses the index and not a draw, which keeps addresses distinct within a batch, while names
    // and countries may repeat.
    r.email = "user" + std::to_string(i) + "@example.com";
    r.country = kCountries[random() % 5];
    // Between 0 and 5 tags, so a format must also cope with an empty list.
    const int tags = random() % 6;
    for (int t = 0; t < tags; ++t) r.tags.push_back(random() % 500);
    // Between 1 and 3 positions, so this list is never empty.
    const int positions = 1 + random() % 3;
    for (int p = 0; p < positions; ++p) {
      // Latitude runs from -90 to 89.99999, longitude from -180 to 179.99999 and accuracy from 0
      // to 49.99. Expressions in a braced list are evaluated from left to right, which fixes the
      // order of the three draws.
      r.positions.push_back({-90.0 + (random() % 18000000) / 100000.0,
                             -180.0 + (random() % 36000000) / 100000.0,
                             static_cast<float>(random() % 5000) / 100.0f});
    }
  }
  return records;
}

// Order-dependent hash of every field read; strings contribute their size
// and first byte, which is what reading them costs in a zero-copy format.
class Checksum {
 public:
  // Widening to 64 bits keeps the value and its sign, so a format may hand over a bool, an int32
  // or an int64 and still get the same hash for the same number.
  void Int(int64_t value) { Mix(static_cast<uint64_t>(value)); }
  // Hashes the bit pattern and not a rounded value, so a format passes only if it returns the
  // double exactly. The memcpy reads those bits without breaking the aliasing rules.
  void Double(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Mix(bits);
  }
  // Mixes the 32-bit pattern. A format that holds the value as a double has to narrow it before
  // calling this, because the bits of the double would give another hash.
  void Float(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Mix(bits);
  }
  // An empty string mixes 0 twice and never touches data[0]. "DE" mixes its size 2 and then 68,
  // the code of 'D'.
  void Text(const char* data, size_t size) {
    Mix(size);
    Mix(size == 0 ? 0 : static_cast<unsigned char>(data[0]));
  }
  uint64_t value() const { return value_; }

 private:
  // The xor followed by a multiplication makes the order of the calls count. The multiplier is
  // odd, so each step can be reversed modulo 2 to the 64th; two runs that differ in exactly one
  // mixed word therefore always end in different values.
  void Mix(uint64_t x) { value_ = (value_ ^ x) * 1099511628211ull; }
  uint64_t value_ = 1469598103934665603ull;
};

// Gives the expected value for a batch, taken from the source data and not from any codec's
// output. Prepare compares each format's decoded records against it.
uint64_t SourceChecksum(const std::vector<SourceRecord>& records) {
  Checksum sum;
  for (const SourceRecord& r : records) {
    sum.Int(r.id);
    sum.Int(r.created_at);
    sum.Int(r.updated_at);
    sum.Double(r.amount);
    sum.Double(r.balance);
    sum.Float(r.score);
    sum.Float(r.ratio);
    sum.Int(r.verified);
    sum.Int(r.status);
    sum.Text(r.name.data(), r.name.size());
    sum.Text(r.email.data(), r.email.size());
    sum.Text(r.country.data(), r.country.size());
    for (int32_t tag : r.tags) sum.Int(tag);
    for (const SourcePosition& p : r.positions) {
      sum.Double(p.latitude);
      sum.Double(p.longitude);
      sum.Float(p.accuracy);
    }
  }
  return sum.value();
}

// ---------------------------------------------------------------------------
// Our generated classes and dynamic messages on the records

void FillGenerated(const std::vector<SourceRecord>& records,
                   bench::RecordBatch* batch) {
  // Needed because the records are appended below: the benchmark refills the same batch on each
  // iteration, and without clearing it would grow by records.size() every time.
  batch->Clear();
  for (const SourceRecord& r : records) {
    // The new element lives inside the batch and is filled in place, so no finished record is
    // copied in.
    bench::Record* record = batch->add_record();
    record->set_id(r.id);
    record->set_created_at(r.created_at);
    record->set_updated_at(r.updated_at);
    record->set_amount(r.amount);
    record->set_balance(r.balance);
    record->set_score(r.score);
    record->set_ratio(r.ratio);
    record->set_verified(r.verified);
    // The cast carries the number over unchanged, and ReadRecords hashes it back as a number.
    record->set_status(static_cast<bench::Status>(r.status));
    record->set_name(r.name);
    record->set_email(r.email);
    record->set_country(r.country);
    for (int32_t tag : r.tags) record->add_tags(tag);
    for (const SourcePosition& p : r.positions) {
      bench::Position* position = record->add_positions();
      position->set_latitude(p.latitude);
      position->set_longitude(p.longitude);
      position->set_accuracy(p.accuracy);
    }
  }
}

// Reads every field of a batch of our generated classes, or of their views
// over the encoded bytes, which allocate nothing: the accessors are the same.
template <typename Batch>
uint64_t ReadRecords(const Batch& batch) {
  // Written as a template with auto elements because a view's records and positions have other
  // types than the classes do. Sharing one body means both are timed on the same reads in the same
  // order.
  Checksum sum;
  for (const auto& r : batch.record()) {
    sum.Int(r.id());
    sum.Int(r.created_at());
    sum.Int(r.updated_at());
    sum.Double(r.amount());
    sum.Double(r.balance());
    sum.Float(r.score());
    sum.Float(r.ratio());
    sum.Int(r.verified());
    sum.Int(r.status());
    sum.Text(r.name().data(), r.name().size());
    sum.Text(r.email().data(), r.email().size());
    sum.Text(r.country().data(), r.country().size());
    for (int32_t tag : r.tags()) sum.Int(tag);
    for (const auto& p : r.positions()) {
      sum.Double(p.latitude());
      sum.Double(p.longitude());
      sum.Float(p.accuracy());
    }
  }
  return sum.value();
}

// The records types' fields, looked up once, for reflection access.
struct RecordFields {
  // The order of the names sets the indexes into f: 0 to 2 are the integers, 3 and 4 the doubles,
  // 5 and 6 the floats, 7 the bool, 8 the status, 9 to 11 the strings, 12 the tags and 13 the
  // positions. FillDynamic and ReadDynamic use these as bare numbers, so moving a name here means
  // changing both.
  RecordFields() {
    const kv::Descriptor* batch_type = bench::RecordBatch::descriptor();
    const kv::Descriptor* record_type = bench::Record::descriptor();
    const kv::Descriptor* position_type = bench::Position::descriptor();
    record = batch_type->FindFieldByName("record");
    const char* const names[] = {
        "id",    "created_at", "updated_at", "amount",   "balance",
        "score", "ratio",      "verified",   "status",   "name",
        "email", "country",    "tags",       "positions"};
    // The bound 14 has to agree with the list of names and with the size of f.
    for (int i = 0; i < 14; ++i) f[i] = record_type->FindFieldByName(names[i]);
    latitude = position_type->FindFieldByName("latitude");
    longitude = position_type->FindFieldByName("longitude");
    accuracy = position_type->FindFieldByName("accuracy");
    // Has to follow the loop, which fills f[8]. FillDynamic uses this type to turn a status number
    // into the value descriptor that SetEnum takes.
    status_type = f[8]->enum_type();
  }
  // Borrowed descriptor pointers, like the others below; this struct frees none of them.
  const kv::FieldDescriptor* record;
  const kv::FieldDescriptor* f[14];
  const kv::FieldDescriptor* latitude;
  const kv::FieldDescriptor* longitude;
  const kv::FieldDescriptor* accuracy;
  const kv::EnumDescriptor* status_type;
};

// Built on the first call and kept until the process ends. Prepare calls ReadDynamic for each
// records workload before any benchmark runs, so the lookups by name do not fall into the timings.
const RecordFields& Fields() {
  static const RecordFields* const fields = new RecordFields;
  return *fields;
}

// The batch must use the same descriptors that Fields holds. Prepare sees to that by asking the
// factory for the prototype of RecordBatch's own descriptor.
void FillDynamic(const std::vector<SourceRecord>& records, kv::Message* batch) {
  const RecordFields& k = Fields();
  batch->Clear();
  kv::Message::Reflection* batch_reflection = batch->GetReflection();
  for (const SourceRecord& r : records) {
    kv::Message* record = batch_reflection->AddMessage(k.record);
    // A reflection object belongs to one message, since its setters take a field and a value but
    // no message. Each record, and each position below, therefore needs its own.
    kv::Message::Reflection* m = record->GetReflection();
    m->SetInt64(k.f[0], r.id);
    m->SetInt64(k.f[1], r.created_at);
    m->SetInt64(k.f[2], r.updated_at);
    m->SetDouble(k.f[3], r.amount);
    m->SetDouble(k.f[4], r.balance);
    m->SetFloat(k.f[5], r.score);
    m->SetFloat(k.f[6], r.ratio);
    m->SetBool(k.f[7], r.verified);
    // SetEnum wants a value descriptor and not a number, so every record also pays for a lookup by
    // number. The source status is always 1 to 3.
    m->SetEnum(k.f[8], k.status_type->FindValueByNumber(r.status));
    m->SetString(k.f[9], r.name);
    m->SetString(k.f[10], r.email);
    m->SetString(k.f[11], r.country);
    for (int32_t tag : r.tags) m->AddInt32(k.f[12], tag);
    for (const SourcePosition& p : r.positions) {
      kv::Message::Reflection* position =
          m->AddMessage(k.f[13])->GetReflection();
      position->SetDouble(k.latitude, p.latitude);
      position->SetDouble(k.longitude, p.longitude);
      position->SetFloat(k.accuracy, p.accuracy);
    }
  }
}

// The reflection counterpart of ReadRecords. Repeated fields are walked by index up to FieldSize,
// and each access names its field by descriptor, which is the cost this path is there to show.
uint64_t ReadDynamic(const kv::Message& batch) {
  const RecordFields& k = Fields();
  Checksum sum;
  std::string scratch;
  const kv::Message::Reflection* batch_reflection = batch.GetReflection();
  const int count = batch_reflection->FieldSize(k.record);
  for (int i = 0; i < count; ++i) {
    const kv::Message::Reflection* m =
        batch_reflection->GetRepeatedMessage(k.record, i).GetReflection();
    sum.Int(m->GetInt64(k.f[0]));
    sum.Int(m->GetInt64(k.f[1]));
    sum.Int(m->GetInt64(k.f[2]));
    sum.Double(m->GetDouble(k.f[3]));
    sum.Double(m->GetDouble(k.f[4]));
    sum.Float(m->GetFloat(k.f[5]));
    sum.Float(m->GetFloat(k.f[6]));
    sum.Int(m->GetBool(k.f[7]));
    // The descriptor is turned back into its number, so that the sum matches the int hashed from
    // the source.
    sum.Int(m->GetEnum(k.f[8])->number());
    // Fields 9 to 11 are name, email and country. Each text is hashed at once, before the next
    // call is handed the same scratch string.
    for (int s = 9; s <= 11; ++s) {
      const std::string& text = m->GetStringReference(k.f[s], &scratch);
      sum.Text(text.data(), text.size());
    }
    const int tags = m->FieldSize(k.f[12]);
    for (int t = 0; t < tags; ++t) sum.Int(m->GetRepeatedInt32(k.f[12], t));
    const int positions = m->FieldSize(k.f[13]);
    for (int p = 0; p < positions; ++p) {
      const kv::Message::Reflection* position =
          m->GetRepeatedMessage(k.f[13], p).GetReflection();
      sum.Double(position->GetDouble(k.latitude));
      sum.Double(position->GetDouble(k.longitude));
      sum.Float(position->GetFloat(k.accuracy));
    }
  }
  return sum.value();
}

// ---------------------------------------------------------------------------
// Thrift

void FillThrift(const std::vector<SourceRecord>& records,
                tr::RecordBatch* batch) {
  // Resizing keeps existing elements, and the loop then overwrites each field of each record.
  // Refilling a batch of the same size can thus reuse the memory of its strings and lists, and
  // nothing has to be cleared first.
  batch->record.resize(records.size());
  // Thrift tracks presence in __isset. The __set_ functions update it, but writing to a member
  // directly does not, so lists filled by hand need their flag set as well.
  batch->__isset.record = true;
  for (size_t i = 0; i < records.size(); ++i) {
    const SourceRecord& r = records[i];
    tr::Record& record = batch->record[i];
    record.__set_id(r.id);
    record.__set_created_at(r.created_at);
    record.__set_updated_at(r.updated_at);
    record.__set_amount(r.amount);
    record.__set_balance(r.balance);
    record.__set_score(r.score);
    record.__set_ratio(r.ratio);
    record.__set_verified(r.verified);
    record.__set_status(static_cast<tr::Status::type>(r.status));
    record.__set_name(r.name);
    record.__set_email(r.email);
    record.__set_country(r.country);
    record.tags.assign(r.tags.begin(), r.tags.end());
    // Set even for a record without tags, so an empty list still counts as present. The comparison
    // with the decoded batch in Prepare sees the same flags on both sides.
    record.__isset.tags = true;
    record.positions.resize(r.positions.size());
    record.__isset.positions = true;
    for (size_t p = 0; p < r.positions.size(); ++p) {
      record.positions[p].__set_latitude(r.positions[p].latitude);
      record.positions[p].__set_longitude(r.positions[p].longitude);
      record.positions[p].__set_accuracy(r.positions[p].accuracy);
    }
  }
}

uint64_t ReadThrift(const tr::RecordBatch& batch) {
  Checksum sum;
  for (const tr::Record& r : batch.record) {
    sum.Int(r.id);
    sum.Int(r.created_at);
    sum.Int(r.updated_at);
    sum.Double(r.amount);
    sum.Double(r.balance);
    // Thrift has no 32-bit float, so the value travels as a double. Widening a float is exact, so
    // narrowing it here restores the source's bits; hashing it as a double would not match
    // SourceChecksum.
    sum.Float(static_cast<float>(r.score));
    sum.Float(static_cast<float>(r.ratio));
    sum.Int(r.verified);
    sum.Int(r.status);
    sum.Text(r.name.data(), r.name.size());
    sum.Text(r.email.data(), r.email.size());
    sum.Text(r.country.data(), r.country.size());
    for (int32_t tag : r.tags) sum.Int(tag);
    for (const tr::Position& p : r.positions) {
      sum.Double(p.latitude);
      sum.Double(p.longitude);
      sum.Float(static_cast<float>(p.accuracy));
    }
  }
  return sum.value();
}

// Copies only the options that are set, so presence survives the conversion. Any struct with these
// four setters will do as the target.
template <typename Struct>
void ToThriftOptions(const kv::FileOptions& from, Struct* to) {
  if (from.has_java_package()) to->__set_package_for_java(from.java_package());
  if (from.has_java_outer_classname()) {
    to->__set_outer_classname_for_java(from.java_outer_classname());
  }
  if (from.has_optimize_for()) to->__set_optimize_for(from.optimize_for());
  if (from.has_java_multiple_files()) {
    to->__set_multiple_files_for_java(from.java_multiple_files());
  }
}

// Converts one field or extension. Each setter is guarded by its has_ check, so a value that was
// explicitly set to its default stays distinct from one that was never set, and the Thrift bytes
// carry about the same information as ours.
ts::FieldDescriptor ToThrift(const kv::FieldDescriptorDrune& from) {
  ts::FieldDescriptor to;
  if (from.has_name()) to.__set_name(from.name());
  if (from.has_extendee()) to.__set_extendee(from.extendee());
  if (from.has_number()) to.__set_number(from.number());
  if (from.has_label()) to.__set_label(from.label());
  if (from.has_type()) to.__set_type(from.type());
  if (from.has_type_name()) to.__set_type_name(from.type_name());
  if (from.has_default_value()) to.__set_default_value(from.default_value());
  // The sub-struct is filled first and then copied in by its setter, which also marks it as
  // present. Options that exist but are empty are still passed on.
  if (from.has_options()) {
    ts::FieldOptions options;
    if (from.options().has_ctype()) options.__set_ctype(from.options().ctype());
    if (from.options().has_experimental_map_key()) {
      options.__set_experimental_map_key(from.options().experimental_map_key());
    }
    to.__set_options(options);
  }
  return to;
}

ts::EnumDescriptor ToThrift(const kv::EnumDescriptorDrune& from) {
  ts::EnumDescriptor to;
  if (from.has_name()) to.__set_name(from.name());
  for (int i = 0; i < from.value_size(); ++i) {
    ts::EnumValueDescriptor value;
    if (from.value(i).has_name()) value.__set_name(from.value(i).name());
    if (from.value(i).has_number()) value.__set_number(from.value(i).number());
    to.value.push_back(value);
    // Set inside the loop, so the flag stays off when there are no values. The other ToThrift
    // overloads treat their lists the same way, unlike FillThrift, which marks empty lists as
    // present.
    to.__isset.value = true;
  }
  return to;
}

// Calls itself for nested types, so a message tree of any depth is copied whole, and uses the
// field overload for both fields and extensions.
ts::Descriptor ToThrift(const kv::DescriptorDrune& from) {
  ts::Descriptor to;
  if (from.has_name()) to.__set_name(from.name());
  for (int i = 0; i < from.field_size(); ++i) {
    to.field.push_back(ToThrift(from.field(i)));
    to.__isset.field = true;
  }
  for (int i = 0; i < from.nested_type_size(); ++i) {
    to.nested_type.push_back(ToThrift(from.nested_type(i)));
    to.__isset.nested_type = true;
  }
  for (int i = 0; i < from.enum_type_size(); ++i) {
    to.enum_type.push_back(ToThrift(from.enum_type(i)));
    to.__isset.enum_type = true;
  }
  for (int i = 0; i < from.extension_range_size(); ++i) {
    ts::ExtensionRange range;
    // Start and end are set without a has_ check, so both bounds are marked present for each
    // range.
    range.__set_start(from.extension_range(i).start());
    range.__set_end_(from.extension_range(i).end());
    to.extension_range.push_back(range);
    to.__isset.extension_range = true;
  }
  for (int i = 0; i < from.extension_size(); ++i) {
    to.extension.push_back(ToThrift(from.extension(i)));
    to.__isset.extension = true;
  }
  if (from.has_options()) {
    ts::MessageOptions options;
    // Set whenever the options exist, using the accessor's value even if this option itself was
    // not given.
    options.__set_message_set_wire_format(
        from.options().message_set_wire_format());
    to.__set_options(options);
  }
  return to;
}

// The entry point of the conversion. Prepare calls it once per schema workload, outside the
// timings, and the result is what both Thrift protocols then encode.
ts::FileDescriptor ToThrift(const kv::FileDescriptorDrune& from) {
  ts::FileDescriptor to;
  if (from.has_name()) to.__set_name(from.name());
  if (from.has_package()) to.__set_package_(from.package());
  for (int i = 0; i < from.dependency_size(); ++i) {
    to.dependency.push_back(from.dependency(i));
    to.__isset.dependency = true;
  }
  for (int i = 0; i < from.message_type_size(); ++i) {
    to.message_type.push_back(ToThrift(from.message_type(i)));
    to.__isset.message_type = true;
  }
  for (int i = 0; i < from.enum_type_size(); ++i) {
    to.enum_type.push_back(ToThrift(from.enum_type(i)));
    to.__isset.enum_type = true;
  }
  for (int i = 0; i < from.service_size(); ++i) {
    ts::ServiceDescriptor service;
    // The names of services and methods, and the method types, are set without has_ checks, so
    // they count as present even where the source left them out.
    service.__set_name(from.service(i).name());
    for (int m = 0; m < from.service(i).method_size(); ++m) {
      ts::MethodDescriptor method;
      method.__set_name(from.service(i).method(m).name());
      method.__set_input_type(from.service(i).method(m).input_type());
      method.__set_output_type(from.service(i).method(m).output_type());
      service.method.push_back(method);
      service.__isset.method = true;
    }
    to.service_.push_back(service);
    to.__isset.service_ = true;
  }
  for (int i = 0; i < from.extension_size(); ++i) {
    to.extension.push_back(ToThrift(from.extension(i)));
    to.__isset.extension = true;
  }
  if (from.has_options()) {
    ts::FileOptions options;
    ToThriftOptions(from.options(), &options);
    to.__set_options(options);
  }
  return to;
}

// A Thrift protocol over a memory buffer for encoding and another that
// observes the bytes being decoded, all reused between calls. One buffer for
// both would stay in observing mode after a decode and refuse the next
// encode.
template <typename Protocol>
class ThriftCodec {
 public:
  // Two pairs of buffer and protocol, with each protocol tied for good to its own buffer. The
  // initializers follow the order in which the members are declared.
  ThriftCodec()
      : encode_buffer_(std::make_shared<TMemoryBuffer>()),
        encode_protocol_(encode_buffer_),
        decode_buffer_(std::make_shared<TMemoryBuffer>()),
        decode_protocol_(decode_buffer_) {}

  template <typename Struct>
  void Encode(const Struct& value, std::string* out) {
    // Rewinds the buffer to empty while keeping its memory, so repeated encodes do not have to
    // grow it again.
    encode_buffer_->resetBuffer();
    value.write(&encode_protocol_);
    uint8_t* data;
    uint32_t size;
    // Only lends a pointer into the buffer, whose contents the next Encode overwrites. The bytes
    // are therefore copied out here, and that copy is part of every timed encode.
    encode_buffer_->getBuffer(&data, &size);
    out->assign(reinterpret_cast<const char*>(data), size);
  }

  template <typename Struct>
  void Decode(const std::string& bytes, Struct* value) {
    // OBSERVE makes the transport read the string in place without copying or owning it, so the
    // bytes must stay alive and unchanged until the read is done. The const_cast only satisfies
    // the parameter type.
    decode_buffer_->resetBuffer(
        reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
        static_cast<uint32_t>(bytes.size()), TMemoryBuffer::OBSERVE);
    // A Thrift read assigns the fields it meets and leaves the others as they were. Reusing a
    // target is right here because it is always refilled with the same data; a check that needs a
    // clean start has to reset the struct first, as Prepare does.
    value->read(&decode_protocol_);
    // A struct read outside a message never reaches readMessageEnd, whose
    // readEnd resets the budget of bytes per message; without this the
    // transport refuses to read once 100 MB have passed in total.
    decode_buffer_->readEnd();
  }

 private:
  // Each buffer must stay declared before the protocol built from it, because members are
  // constructed in this order.
  std::shared_ptr<TMemoryBuffer> encode_buffer_;
  Protocol encode_protocol_;
  std::shared_ptr<TMemoryBuffer> decode_buffer_;
  Protocol decode_protocol_;
};

// ---------------------------------------------------------------------------
// msgpack: plain structs packed as arrays, with the schema's presence kept
// only for sub-messages (std::optional).

struct MpPosition {
  double latitude = 0;
  double longitude = 0;
  float accuracy = 0;
  // The macro packs the listed members as an array, in this order and without names, and unpacks
  // them by position. The list is thus the encoding itself: reordering it changes the bytes, and a
  // member left out of it is not carried at all.
  MSGPACK_DEFINE(latitude, longitude, accuracy);
};

struct MpRecord {
  int64_t id = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  double amount = 0;
  double balance = 0;
  float score = 0;
  float ratio = 0;
  bool verified = false;
  // Kept as an integer and not as an enum, so it can be packed without a further adaptor.
  int32_t status = 0;
  std::string name, email, country;
  std::vector<int32_t> tags;
  std::vector<MpPosition> positions;
  MSGPACK_DEFINE(id, created_at, updated_at, amount, balance, score, ratio,
                 verified, status, name, email, country, tags, positions);
};

// Packs as an array of one element, which is itself the array of records.
struct MpRecordBatch {
  std::vector<MpRecord> record;
  MSGPACK_DEFINE(record);
};

void FillMsgpack(const std::vector<SourceRecord>& records,
                 MpRecordBatch* batch) {
  // As in FillThrift, records are resized and then fully overwritten, so strings and lists can
  // keep their memory from one call to the next.
  batch->record.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const SourceRecord& r = records[i];
    MpRecord& record = batch->record[i];
    record.id = r.id;
    record.created_at = r.created_at;
    record.updated_at = r.updated_at;
    record.amount = r.amount;
    record.balance = r.balance;
    record.score = r.score;
    record.ratio = r.ratio;
    record.verified = r.verified;
    record.status = r.status;
    record.name = r.name;
    record.email = r.email;
    record.country = r.country;
    record.tags.assign(r.tags.begin(), r.tags.end());
    record.positions.resize(r.positions.size());
    for (size_t p = 0; p < r.positions.size(); ++p) {
      record.positions[p] = {r.positions[p].latitude, r.positions[p].longitude,
                             r.positions[p].accuracy};
    }
  }
}

// Hashes in the order of SourceChecksum. The members already have the source's types, so no value
// has to be narrowed or cast.
uint64_t ReadMsgpack(const MpRecordBatch& batch) {
  Checksum sum;
  for (const MpRecord& r : batch.record) {
    sum.Int(r.id);
    sum.Int(r.created_at);
    sum.Int(r.updated_at);
    sum.Double(r.amount);
    sum.Double(r.balance);
    sum.Float(r.score);
    sum.Float(r.ratio);
    sum.Int(r.verified);
    sum.Int(r.status);
    sum.Text(r.name.data(), r.name.size());
    sum.Text(r.email.data(), r.email.size());
    sum.Text(r.country.data(), r.country.size());
    for (int32_t tag : r.tags) sum.Int(tag);
    for (const MpPosition& p : r.positions) {
      sum.Double(p.latitude);
      sum.Double(p.longitude);
      sum.Float(p.accuracy);
    }
  }
  return sum.value();
}

struct MpFieldOptions {
  int32_t ctype = 0;
  std::string experimental_map_key;
  MSGPACK_DEFINE(ctype, experimental_map_key);
};

// Scalars and strings carry no presence: an unset one is packed with whatever value its accessor
// returned.
struct MpField {
  std::string name, extendee;
  int32_t number = 0, label = 0, type = 0;
  std::string type_name, default_value;
  // Packs as nil when empty, so a field without options still takes up one slot in the array and
  // the positions of the other members stay the same.
  std::optional<MpFieldOptions> options;
  MSGPACK_DEFINE(name, extendee, number, label, type, type_name, default_value,
                 options);
};

struct MpEnumValue {
  std::string name;
  int32_t number = 0;
  MSGPACK_DEFINE(name, number);
};

struct MpEnum {
  std::string name;
  std::vector<MpEnumValue> value;
  MSGPACK_DEFINE(name, value);
};

struct MpExtensionRange {
  int32_t start = 0, end = 0;
  MSGPACK_DEFINE(start, end);
};

struct MpMessage {
  std::string name;
  std::vector<MpField> field;
  // A vector of the type being defined, which std::vector permits since C++17. Packing and
  // unpacking follow the nesting recursively.
  std::vector<MpMessage> nested_type;
  std::vector<MpEnum> enum_type;
  std::vector<MpExtensionRange> extension_range;
  std::vector<MpField> extension;
  // Stands for the whole options sub-message, of which this is the one value carried. It is filled
  // exactly when the source has options, so false and absent remain different.
  std::optional<bool> message_set_wire_format;
  MSGPACK_DEFINE(name, field, nested_type, enum_type, extension_range,
                 extension, message_set_wire_format);
};

struct MpMethod {
  std::string name, input_type, output_type;
  MSGPACK_DEFINE(name, input_type, output_type);
};

struct MpService {
  std::string name;
  std::vector<MpMethod> method;
  MSGPACK_DEFINE(name, method);
};

struct MpFileOptions {
  std::string java_package, java_outer_classname;
  int32_t optimize_for = 0;
  bool java_multiple_files = false;
  MSGPACK_DEFINE(java_package, java_outer_classname, optimize_for,
                 java_multiple_files);
};

// The root of the msgpack schema. All the types below it have to be declared earlier, since the
// macro generates code that packs them.
struct MpFile {
  std::string name, package;
  std::vector<std::string> dependency;
  std::vector<MpMessage> message_type;
  std::vector<MpEnum> enum_type;
  std::vector<MpService> service;
  std::vector<MpField> extension;
  std::optional<MpFileOptions> options;
  MSGPACK_DEFINE(name, package, dependency, message_type, enum_type, service,
                 extension, options);
};

// Reads the accessors without has_ checks, in contrast to the Thrift conversion, so only the
// presence of the options is kept.
MpField ToMsgpack(const kv::FieldDescriptorDrune& from) {
  MpField to;
  to.name = from.name();
  to.extendee = from.extendee();
  to.number = from.number();
  to.label = from.label();
  to.type = from.type();
  to.type_name = from.type_name();
  to.default_value = from.default_value();
  if (from.has_options()) {
    to.options = MpFieldOptions{from.options().ctype(),
                                from.options().experimental_map_key()};
  }
  return to;
}

MpEnum ToMsgpack(const kv::EnumDescriptorDrune& from) {
  MpEnum to;
  to.name = from.name();
  for (int i = 0; i < from.value_size(); ++i) {
    to.value.push_back({from.value(i).name(), from.value(i).number()});
  }
  return to;
}

// Recurses into nested types in the same way as the Thrift overload, and keeps the order of every
// list.
MpMessage ToMsgpack(const kv::DescriptorDrune& from) {
  MpMessage to;
  to.name = from.name();
  for (int i = 0; i < from.field_size(); ++i) {
    to.field.push_back(ToMsgpack(from.field(i)));
  }
  for (int i = 0; i < from.nested_type_size(); ++i) {
    to.nested_type.push_back(ToMsgpack(from.nested_type(i)));
  }
  for (int i = 0; i < from.enum_type_size(); ++i) {
    to.enum_type.push_back(ToMsgpack(from.enum_type(i)));
  }
  for (int i = 0; i < from.extension_range_size(); ++i) {
    to.extension_range.push_back(
        {from.extension_range(i).start(), from.extension_range(i).end()});
  }
  for (int i = 0; i < from.extension_size(); ++i) {
    to.extension.push_back(ToMsgpack(from.extension(i)));
  }
  if (from.has_options()) {
    // Assigning a value, even false, fills the optional. Without options it stays empty and is
    // packed as nil.
    to.message_set_wire_format = from.options().message_set_wire_format();
  }
  return to;
}

// Runs once per schema workload in Prepare. The result is the input of the msgpack encode
// benchmark and later the target of the decode benchmark.
MpFile ToMsgpack(const kv::FileDescriptorDrune& from) {
  MpFile to;
  to.name = from.name();
  to.package = from.package();
  for (int i = 0; i < from.dependency_size(); ++i) {
    to.dependency.push_back(from.dependency(i));
  }
  for (int i = 0; i < from.message_type_size(); ++i) {
    to.message_type.push_back(ToMsgpack(from.message_type(i)));
  }
  for (int i = 0; i < from.enum_type_size(); ++i) {
    to.enum_type.push_back(ToMsgpack(from.enum_type(i)));
  }
  for (int i = 0; i < from.service_size(); ++i) {
    MpService service;
    service.name = from.service(i).name();
    for (int m = 0; m < from.service(i).method_size(); ++m) {
      const kv::MethodDescriptorDrune& method = from.service(i).method(m);
      // The braces fill MpMethod in its declaration order of name, input type and output type, so
      // that order matters here as well as in the encoding.
      service.method.push_back(
          {method.name(), method.input_type(), method.output_type()});
    }
    to.service.push_back(service);
  }
  for (int i = 0; i < from.extension_size(); ++i) {
    to.extension.push_back(ToMsgpack(from.extension(i)));
  }
  if (from.has_options()) {
    to.options = MpFileOptions{
        from.options().java_package(), from.options().java_outer_classname(),
        from.options().optimize_for(), from.options().java_multiple_files()};
  }
  return to;
}

// Packs into a buffer that is reused between calls.
class MsgpackCodec {
 public:
  template <typename Struct>
  void Encode(const Struct& value, std::string* out) {
    // Drops the contents but keeps the allocation. Without it, pack would append to the bytes of
    // the previous call.
    buffer_.clear();
    msgpack::pack(buffer_, value);
    out->assign(buffer_.data(), buffer_.size());
  }

  template <typename Struct>
  void Decode(const std::string& bytes, Struct* value) {
    // Decoding takes two steps: unpack builds a tree of generic objects, and convert copies that
    // tree into the struct. The handle owns the tree's memory, so it has to live until convert has
    // returned. Malformed bytes or a mismatched type raise an exception, which is why there is no
    // status to test.
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size());
    handle.get().convert(*value);
  }

 private:
  msgpack::sbuffer buffer_;
};

// ---------------------------------------------------------------------------
// Cap'n Proto and FlatBuffers: build and read only; their readers are the
// encoded bytes themselves.

void EncodeCapnp(const std::vector<SourceRecord>& records, std::string* out) {
  // A new builder for each call, so its allocations are part of the measured time, unlike the
  // buffers that the other codecs hold on to.
  capnp::MallocMessageBuilder message;
  auto batch = message.initRoot<peers::capnp_records::RecordBatch>();
  // Cap'n Proto lists get their length when they are created and cannot grow, so the count is
  // needed before the first record is written. The same holds for tags and positions below.
  auto list = batch.initRecords(static_cast<unsigned>(records.size()));
  for (size_t i = 0; i < records.size(); ++i) {
    const SourceRecord& r = records[i];
    auto record = list[static_cast<unsigned>(i)];
    record.setId(r.id);
    record.setCreatedAt(r.created_at);
    record.setUpdatedAt(r.updated_at);
    record.setAmount(r.amount);
    record.setBalance(r.balance);
    record.setScore(r.score);
    record.setRatio(r.ratio);
    record.setVerified(r.verified);
    record.setStatus(static_cast<peers::capnp_records::Status>(r.status));
    record.setName(r.name);
    record.setEmail(r.email);
    record.setCountry(r.country);
    auto tags = record.initTags(static_cast<unsigned>(r.tags.size()));
    for (size_t t = 0; t < r.tags.size(); ++t) {
      tags.set(static_cast<unsigned>(t), r.tags[t]);
    }
    auto positions =
        record.initPositions(static_cast<unsigned>(r.positions.size()));
    for (size_t p = 0; p < r.positions.size(); ++p) {
      auto position = positions[static_cast<unsigned>(p)];
      position.setLatitude(r.positions[p].latitude);
      position.setLongitude(r.positions[p].longitude);
      position.setAccuracy(r.positions[p].accuracy);
    }
  }
  // The builder may have spread the message over several segments. This copies them, behind a
  // table of their sizes, into one contiguous array, and the words are then copied once more into
  // the string.
  kj::Array<capnp::word> words = capnp::messageToFlatArray(message);
  out->assign(reinterpret_cast<const char*>(words.begin()),
              words.size() * sizeof(capnp::word));
}

uint64_t ReadCapnp(const std::string& bytes) {
  // The bytes of a std::string are suitably aligned for words.
  kj::ArrayPtr<const capnp::word> words(
      reinterpret_cast<const capnp::word*>(bytes.data()),
      bytes.size() / sizeof(capnp::word));
  capnp::ReaderOptions options;
  // The reader counts the words it visits and fails beyond this limit. The default of 8 Mi words
  // is 64 MB; the value here is far above any batch in use, so the limit does not end a read.
  options.traversalLimitInWords = 1ull << 40;
  capnp::FlatArrayMessageReader message(words, options);
  auto batch = message.getRoot<peers::capnp_records::RecordBatch>();
  Checksum sum;
  for (auto r : batch.getRecords()) {
    sum.Int(r.getId());
    sum.Int(r.getCreatedAt());
    sum.Int(r.getUpdatedAt());
    sum.Double(r.getAmount());
    sum.Double(r.getBalance());
    sum.Float(r.getScore());
    sum.Float(r.getRatio());
    sum.Int(r.getVerified());
    sum.Int(static_cast<int>(r.getStatus()));
    // Points into the encoded bytes, so no text is copied. Its size leaves out the terminating
    // zero byte and so equals the size of the source string.
    capnp::Text::Reader name = r.getName();
    sum.Text(name.cStr(), name.size());
    capnp::Text::Reader email = r.getEmail();
    sum.Text(email.cStr(), email.size());
    capnp::Text::Reader country = r.getCountry();
    sum.Text(country.cStr(), country.size());
    for (int32_t tag : r.getTags()) sum.Int(tag);
    for (auto p : r.getPositions()) {
      sum.Double(p.getLatitude());
      sum.Double(p.getLongitude());
      sum.Float(p.getAccuracy());
    }
  }
  return sum.value();
}

// Keeps one builder between calls so that its buffer is reused. The finished bytes are copied out,
// so a later Encode does not disturb an earlier result.
class FlatbuffersCodec {
 public:
  void Encode(const std::vector<SourceRecord>& records, std::string* out) {
    builder_.Clear();
    // Records are tables, and a vector of tables holds offsets to them. The offsets are gathered
    // first because the vector can only be written once all its records are in the buffer.
    std::vector<flatbuffers::Offset<fb::Record>> offsets;
    offsets.reserve(records.size());
    std::vector<fb::Position> positions;
    for (const SourceRecord& r : records) {
      // One scratch vector serves all the records. Positions are fixed-size structs, which are
      // stored inline in their vector and need no offsets.
      positions.clear();
      for (const SourcePosition& p : r.positions) {
        positions.emplace_back(p.latitude, p.longitude, p.accuracy);
      }
      // FlatBuffers does not allow a string or a vector to be started while a table is open. The
      // nested Create calls are arguments, so they finish before CreateRecord opens its table.
      // Their order among themselves is up to the compiler, which can move the strings within the
      // buffer but does not change what is read.
      offsets.push_back(fb::CreateRecord(
          builder_, r.id, r.created_at, r.updated_at, r.amount, r.balance,
          r.score, r.ratio, r.verified, static_cast<fb::Status>(r.status),
          builder_.CreateString(r.name), builder_.CreateString(r.email),
          builder_.CreateString(r.country), builder_.CreateVector(r.tags),
          builder_.CreateVectorOfStructs(positions)));
    }
    // Writes the batch table and the offset to it at the front of the buffer. Only after this do
    // the pointer and the size describe a complete message.
    builder_.Finish(
        fb::CreateRecordBatch(builder_, builder_.CreateVector(offsets)));
    out->assign(reinterpret_cast<const char*>(builder_.GetBufferPointer()),
                builder_.GetSize());
  }

 private:
  flatbuffers::FlatBufferBuilder builder_;
};

// Reads straight from the bytes, with or without a full check beforehand, so that the two timings
// show what the check costs. A buffer that does not pass yields 0 in place of a checksum.
uint64_t ReadFlatbuffers(const std::string& bytes, bool verify) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (verify) {
    // The arguments allow a nesting depth of 64 and 2 to the 30th tables. The largest batch has
    // 10,001 tables, one per record and one for the batch, because positions are structs and do
    // not count.
    flatbuffers::Verifier verifier(data, bytes.size(), 64, 1u << 30);
    if (!fb::VerifyRecordBatchBuffer(verifier)) return 0;
  }
  Checksum sum;
  // Follows one offset and returns a typed pointer into the data. Nothing is decoded or allocated
  // here, and the pointer is valid only as long as the bytes are.
  const fb::RecordBatch* batch = fb::GetRecordBatch(data);
  // Absent vectors and strings read as null pointers. The dereferences here and below rely on
  // Encode writing all of them for each record, including empty tag lists.
  for (const fb::Record* r : *batch->records()) {
    sum.Int(r->id());
    sum.Int(r->created_at());
    sum.Int(r->updated_at());
    sum.Double(r->amount());
    sum.Double(r->balance());
    sum.Float(r->score());
    sum.Float(r->ratio());
    sum.Int(r->verified());
    sum.Int(static_cast<int>(r->status()));
    sum.Text(r->name()->c_str(), r->name()->size());
    sum.Text(r->email()->c_str(), r->email()->size());
    sum.Text(r->country()->c_str(), r->country()->size());
    for (int32_t tag : *r->tags()) sum.Int(tag);
    for (const fb::Position* p : *r->positions()) {
      sum.Double(p->latitude());
      sum.Double(p->longitude());
      sum.Float(p->accuracy());
    }
  }
  return sum.value();
}

// ---------------------------------------------------------------------------
// Registration and the ratio table

// One benchmark: `run` is a single operation on data prepared beforehand.
void Register(const std::string& name, int64_t bytes,
              std::function<void()> run) {
  // The lambda copies the function and the size, so both live as long as the registered benchmark.
  // Each one is run ten times and only the aggregates are reported; among these is the median,
  // which MedianCollector stores under this name and PrintTable looks up.
  benchmark::RegisterBenchmark(
      name.c_str(),
      [run, bytes](benchmark::State& state) {
        // Every operation goes through the same std::function call, so this small cost is shared
        // by all the formats. It weighs most on very short operations such as the move.
        for (auto _ : state) run();
        // Callers pass the size of our encoding for every format, so bytes per second refer to the
        // same logical data and not to each format's own size.
        state.SetBytesProcessed(state.iterations() * bytes);
      })
      ->Repetitions(10)
      ->ReportAggregatesOnly(true);
}

using kv::MedianCollector;

// Only one of schema and records is filled, as told by is_records; the other stays empty. The name
// becomes the first part of each benchmark name.
struct Workload {
  std::string name;
  kv::FileDescriptorDrune schema;  // for the schema-shaped workloads
  std::vector<SourceRecord> records;
  bool is_records;
};

// Everything a workload's benchmarks read, kept alive for the whole run.
struct Prepared {
  // One encoding per format, made once by Prepare and only read afterwards. The Cap'n Proto and
  // FlatBuffers strings stay empty for the schema workloads.
  std::string ours_bytes, thrift_compact_bytes, thrift_binary_bytes,
      msgpack_bytes, capnp_bytes, flatbuffers_bytes;
  // The encode benchmarks share out as their destination, which works because they run one after
  // another. The other string, copy, is the target of the memcpy benchmark.
  std::string out, copy;
  // Both are sources for serializing and targets for parsing. Each timed operation leaves them
  // holding the same content again, so the benchmarks can run in any order or be filtered.
  std::unique_ptr<kv::Message> generated, dynamic;
  tr::RecordBatch thrift_records;
  ts::FileDescriptor thrift_schema;
  MpRecordBatch msgpack_records;
  MpFile msgpack_schema;
  ThriftCodec<ThriftCompact> compact;
  ThriftCodec<ThriftBinary> binary;
  MsgpackCodec msgpack;
  FlatbuffersCodec flatbuffers;
  // The read benchmarks add their checksums here, so that the compiler cannot drop the reads as
  // unused.
  uint64_t sink = 0;
};

// Fills one workload's sources, encodes them in each format and checks every result before
// anything is timed. It has to run before RegisterWorkload, which uses the messages and the size
// of ours_bytes.
void Prepare(const Workload& w, kv::DynamicMessageFactory* factory,
             Prepared* p) {
  const kv::Descriptor* type = w.is_records
                                   ? bench::RecordBatch::descriptor()
                                   : kv::FileDescriptorDrune::descriptor();
  if (w.is_records) {
    auto* batch = new bench::RecordBatch;
    FillGenerated(w.records, batch);
    p->generated.reset(batch);
    FillThrift(w.records, &p->thrift_records);
    FillMsgpack(w.records, &p->msgpack_records);
  } else {
    p->generated.reset(new kv::FileDescriptorDrune(w.schema));
    p->thrift_schema = ToThrift(w.schema);
    p->msgpack_schema = ToMsgpack(w.schema);
  }
  // The prototype belongs to the factory, so the factory has to outlive this message.
  p->dynamic.reset(factory->GetPrototype(type)->New());
  // Comes first because the dynamic message is filled by parsing these bytes, not from the source
  // data.
  Require(p->generated->SerializeToString(&p->ours_bytes), "serialize");
  Require(p->dynamic->ParseFromString(p->ours_bytes), "dynamic parse");
  // The two implementations must agree byte for byte. The benchmarks can then parse the same
  // string with both and compare the times directly.
  std::string dynamic_bytes;
  Require(p->dynamic->SerializeToString(&dynamic_bytes) &&
              dynamic_bytes == p->ours_bytes,
          "dynamic bytes differ from generated bytes");

  // Every peer's encoding must decode back to what was encoded.
  if (w.is_records) {
    // Computed from the source records, so a mistake in filling a format is caught as well as one
    // in encoding or decoding it.
    const uint64_t expected = SourceChecksum(w.records);
    // The cast is valid because the records branch above stored a RecordBatch in this pointer.
    Require(ReadRecords(*static_cast<bench::RecordBatch*>(
                p->generated.get())) == expected,
            "generated records differ from the source");
    Require(ReadDynamic(*p->dynamic) == expected,
            "dynamic records differ from the source");
    // The view reads ours_bytes in place, so the string has to stay unchanged while the view is in
    // use.
    bench::RecordBatchView view;
    Require(view.Parse(p->ours_bytes) == kv::ViewStatus::kValid &&
                ReadRecords(view) == expected,
            "the view's records differ from the source");
    p->compact.Encode(p->thrift_records, &p->thrift_compact_bytes);
    p->binary.Encode(p->thrift_records, &p->thrift_binary_bytes);
    p->msgpack.Encode(p->msgpack_records, &p->msgpack_bytes);
    tr::RecordBatch thrift_back;
    p->compact.Decode(p->thrift_compact_bytes, &thrift_back);
    // Besides the checksum, the structs are compared in full, which also covers the presence flags
    // and the whole text of the strings.
    Require(
        ReadThrift(thrift_back) == expected && thrift_back == p->thrift_records,
        "Thrift compact decode differs");
    // Starts again from an empty struct. Otherwise a field missing from the binary decode would
    // still hold the value left by the compact one and the check would pass.
    thrift_back = tr::RecordBatch();
    p->binary.Decode(p->thrift_binary_bytes, &thrift_back);
    Require(ReadThrift(thrift_back) == expected,
            "Thrift binary decode differs");
    MpRecordBatch msgpack_back;
    p->msgpack.Decode(p->msgpack_bytes, &msgpack_back);
    Require(ReadMsgpack(msgpack_back) == expected, "msgpack decode differs");
    EncodeCapnp(w.records, &p->capnp_bytes);
    Require(ReadCapnp(p->capnp_bytes) == expected, "Cap'n Proto read differs");
    p->flatbuffers.Encode(w.records, &p->flatbuffers_bytes);
    // Checked with the verifier switched on, so this also shows that the buffer passes it before
    // the verified benchmark is timed.
    Require(ReadFlatbuffers(p->flatbuffers_bytes, true) == expected,
            "FlatBuffers read differs");
  } else {
    p->compact.Encode(p->thrift_schema, &p->thrift_compact_bytes);
    p->binary.Encode(p->thrift_schema, &p->thrift_binary_bytes);
    p->msgpack.Encode(p->msgpack_schema, &p->msgpack_bytes);
    ts::FileDescriptor thrift_back;
    p->compact.Decode(p->thrift_compact_bytes, &thrift_back);
    Require(thrift_back == p->thrift_schema, "Thrift compact decode differs");
    // Reset for the same reason as in the records branch: the second decode must not lean on what
    // the first one left.
    thrift_back = ts::FileDescriptor();
    p->binary.Decode(p->thrift_binary_bytes, &thrift_back);
    Require(thrift_back == p->thrift_schema, "Thrift binary decode differs");
    MpFile msgpack_back;
    p->msgpack.Decode(p->msgpack_bytes, &msgpack_back);
    // The msgpack structs define no equality operator, so the decoded value is packed again and
    // the bytes are compared instead.
    std::string repacked;
    p->msgpack.Encode(msgpack_back, &repacked);
    Require(repacked == p->msgpack_bytes, "msgpack decode differs");
  }
}

// The lambdas keep pointers to w and p and run much later, from main, so both must stay at the
// same address until the benchmarks are done. The part of each name after the prefix has to match
// the operations and peers listed in PrintTable, or the row is left out.
void RegisterWorkload(const Workload& w, Prepared* p) {
  const std::string prefix = w.name + "/";
  const int64_t size = static_cast<int64_t>(p->ours_bytes.size());
  kv::Message* generated = p->generated.get();
  kv::Message* dynamic = p->dynamic.get();

  // Parses into the same message each time, so memory kept from earlier iterations can be used
  // again. The Require adds one branch and stops the run if a parse fails.
  Register(prefix + "parse/generated", size, [p, generated] {
    Require(generated->ParseFromString(p->ours_bytes), "parse");
  });
  Register(prefix + "parse/dynamic", size, [p, dynamic] {
    Require(dynamic->ParseFromString(p->ours_bytes), "parse");
  });
  // The one checking pass of a view over the bytes.
  if (w.is_records) {
    // Unlike the messages, the view is made anew on each iteration. Handing it to DoNotOptimize
    // keeps the pass from being removed, as nothing else uses it.
    Register(prefix + "parse/generated_view", size, [p] {
      bench::RecordBatchView view;
      Require(view.Parse(p->ours_bytes) == kv::ViewStatus::kValid, "view");
      benchmark::DoNotOptimize(view);
    });
  } else {
    Register(prefix + "parse/generated_view", size, [p] {
      kv::FileDescriptorDruneView view;
      Require(view.Parse(p->ours_bytes) == kv::ViewStatus::kValid, "view");
      benchmark::DoNotOptimize(view);
    });
  }
  Register(prefix + "serialize/generated", size,
           [p, generated] { generated->SerializeToString(&p->out); });
  Register(prefix + "serialize/dynamic", size,
           [p, dynamic] { dynamic->SerializeToString(&p->out); });
  // The floor for any parse: copying the encoded bytes once.
  p->copy.resize(p->ours_bytes.size());
  Register(prefix + "memcpy", size, [p] {
    // The destination was sized beforehand, so only the copy is timed. ClobberMemory then makes
    // the compiler treat the written bytes as used.
    std::memcpy(&p->copy[0], p->ours_bytes.data(), p->ours_bytes.size());
    benchmark::ClobberMemory();
  });
  if (w.is_records) {
    Register(prefix + "parse/thrift_compact", size, [p] {
      // Decodes into the struct that the encode benchmarks also read. The content comes out the
      // same, so they are not affected.
      p->compact.Decode(p->thrift_compact_bytes, &p->thrift_records);
    });
    Register(prefix + "parse/thrift_binary", size, [p] {
      p->binary.Decode(p->thrift_binary_bytes, &p->thrift_records);
    });
    Register(prefix + "parse/msgpack", size,
             [p] { p->msgpack.Decode(p->msgpack_bytes, &p->msgpack_records); });
    Register(prefix + "serialize/thrift_compact", size,
             [p] { p->compact.Encode(p->thrift_records, &p->out); });
    Register(prefix + "serialize/thrift_binary", size,
             [p] { p->binary.Encode(p->thrift_records, &p->out); });
    Register(prefix + "serialize/msgpack", size,
             [p] { p->msgpack.Encode(p->msgpack_records, &p->out); });

    // Points into the caller's list of workloads, which must not be resized once this has run.
    const std::vector<SourceRecord>* records = &w.records;
    auto* batch = static_cast<bench::RecordBatch*>(generated);
    // Times the whole way from source records to bytes: clearing, filling and serializing. The
    // plain serialize benchmark starts with the message already filled.
    Register(prefix + "build_encode/generated", size, [p, records, batch] {
      FillGenerated(*records, batch);
      batch->SerializeToString(&p->out);
    });
    Register(prefix + "build_encode/dynamic", size, [p, records, dynamic] {
      FillDynamic(*records, dynamic);
      dynamic->SerializeToString(&p->out);
    });
    Register(prefix + "build_encode/thrift_compact", size, [p, records] {
      FillThrift(*records, &p->thrift_records);
      p->compact.Encode(p->thrift_records, &p->out);
    });
    Register(prefix + "build_encode/thrift_binary", size, [p, records] {
      FillThrift(*records, &p->thrift_records);
      p->binary.Encode(p->thrift_records, &p->out);
    });
    Register(prefix + "build_encode/msgpack", size, [p, records] {
      FillMsgpack(*records, &p->msgpack_records);
      p->msgpack.Encode(p->msgpack_records, &p->out);
    });
    // Building and encoding are one step for Cap'n Proto and FlatBuffers, which is why they have
    // no separate serialize entry.
    Register(prefix + "build_encode/capnp", size,
             [p, records] { EncodeCapnp(*records, &p->out); });
    Register(prefix + "build_encode/flatbuffers", size,
             [p, records] { p->flatbuffers.Encode(*records, &p->out); });

    // Adds the reading of each field to the parse, which is the fair counterpart to formats that
    // decode only on access.
    Register(prefix + "decode_read/generated", size, [p, batch] {
      Require(batch->ParseFromString(p->ours_bytes), "parse");
      p->sink += ReadRecords(*batch);
    });
    // Checks the bytes once and then reads the fields through the view, without filling a message.
    Register(prefix + "decode_read/generated_view", size, [p] {
      bench::RecordBatchView view;
      Require(view.Parse(p->ours_bytes) == kv::ViewStatus::kValid, "view");
      p->sink += ReadRecords(view);
    });
    // Moving a batch in and out: constant time whatever its size.
    Register(prefix + "move/generated", size, [batch] {
      // The batch gets its content back at the end of each iteration, so the other benchmarks
      // still find it filled.
      bench::RecordBatch moved(std::move(*batch));
      *batch = std::move(moved);
    });
    Register(prefix + "decode_read/dynamic", size, [p, dynamic] {
      Require(dynamic->ParseFromString(p->ours_bytes), "parse");
      p->sink += ReadDynamic(*dynamic);
    });
    Register(prefix + "decode_read/thrift_compact", size, [p] {
      p->compact.Decode(p->thrift_compact_bytes, &p->thrift_records);
      p->sink += ReadThrift(p->thrift_records);
    });
    Register(prefix + "decode_read/thrift_binary", size, [p] {
      p->binary.Decode(p->thrift_binary_bytes, &p->thrift_records);
      p->sink += ReadThrift(p->thrift_records);
    });
    Register(prefix + "decode_read/msgpack", size, [p] {
      p->msgpack.Decode(p->msgpack_bytes, &p->msgpack_records);
      p->sink += ReadMsgpack(p->msgpack_records);
    });
    // There is no parse step here; all the work happens as the fields are read from the bytes.
    Register(prefix + "decode_read/capnp", size,
             [p] { p->sink += ReadCapnp(p->capnp_bytes); });
    // The same read as the next entry plus the verifier's pass, so the difference between the two
    // is the price of that check.
    Register(prefix + "decode_read/flatbuffers_verified", size,
             [p] { p->sink += ReadFlatbuffers(p->flatbuffers_bytes, true); });
    Register(prefix + "decode_read/flatbuffers", size,
             [p] { p->sink += ReadFlatbuffers(p->flatbuffers_bytes, false); });
  } else {
    // The schema workloads have no source records, so only parse and serialize are registered for
    // them. PrintTable skips the rows this leaves without a time.
    Register(prefix + "parse/thrift_compact", size, [p] {
      p->compact.Decode(p->thrift_compact_bytes, &p->thrift_schema);
    });
    Register(prefix + "parse/thrift_binary", size, [p] {
      p->binary.Decode(p->thrift_binary_bytes, &p->thrift_schema);
    });
    Register(prefix + "parse/msgpack", size,
             [p] { p->msgpack.Decode(p->msgpack_bytes, &p->msgpack_schema); });
    Register(prefix + "serialize/thrift_compact", size,
             [p] { p->compact.Encode(p->thrift_schema, &p->out); });
    Register(prefix + "serialize/thrift_binary", size,
             [p] { p->binary.Encode(p->thrift_schema, &p->out); });
    Register(prefix + "serialize/msgpack", size,
             [p] { p->msgpack.Encode(p->msgpack_schema, &p->out); });
  }
}

// Looks up each time by the name it was registered under, such as records/100/parse/msgpack.
// Filters may have left some out, so every lookup has to allow for a missing entry.
void PrintTable(const std::vector<Workload>& workloads,
                const std::vector<std::unique_ptr<Prepared>>& prepared,
                const std::map<std::string, double>& medians) {
  // Divides the peer's median by ours: 300 against 200 gives 1.50, so ours took two thirds of the
  // time. A result of -1 means that there is nothing to show, because a time is missing or ours is
  // not above zero; real ratios are not negative, so the callers test the sign.
  auto ratio = [&](const std::string& peer, const std::string& ours) {
    auto p = medians.find(peer);
    auto o = medians.find(ours);
    if (p == medians.end() || o == medians.end() || o->second <= 0) return -1.0;
    return p->second / o->second;
  };
  std::printf(
      "\nIn-run ratios: the other's median time / ours (above 1: ours "
      "faster)\n");
  std::printf("%-16s %-13s %-22s %10s %10s %10s\n", "workload", "operation",
              "other", "generated", "view", "dynamic");
  // These strings, and the peers below, must be spelled as in RegisterWorkload, since the lookup
  // keys are put together from them.
  const char* const kOps[] = {"parse", "serialize", "build_encode",
                              "decode_read"};
  const char* const kPeers[] = {
      "thrift_compact",       "thrift_binary", "msgpack", "capnp",
      "flatbuffers_verified", "flatbuffers",   "dynamic"};
  for (const Workload& w : workloads) {
    for (const char* op : kOps) {
      for (const char* peer : kPeers) {
        const std::string base = w.name + "/" + op + "/";
        const double vs_generated = ratio(base + peer, base + "generated");
        // Drops combinations that were not run, such as Cap'n Proto under parse, which has no such
        // benchmark.
        if (vs_generated < 0) continue;
        // Views can only be read, so for serialize and build_encode this is -1 and the column
        // stays blank.
        const double vs_view = ratio(base + peer, base + "generated_view");
        // Dynamic messages are listed as a peer of the generated classes; against themselves the
        // ratio would always be 1, so the cell is left empty.
        const double vs_dynamic = std::string(peer) == "dynamic"
                                      ? -1
                                      : ratio(base + peer, base + "dynamic");
        std::printf("%-16s %-13s %-22s %10.2f", w.name.c_str(), op, peer,
                    vs_generated);
        for (double value : {vs_view, vs_dynamic}) {
          if (value >= 0) {
            std::printf(" %10.2f", value);
          } else {
            // Prints blanks of the same width as a number, so the following column stays aligned.
            std::printf(" %10s", "");
          }
        }
        std::printf("\n");
      }
    }
  }
  std::printf(
      "\nGenerated parse (and view parse) / memcpy of the same bytes\n");
  for (const Workload& w : workloads) {
    // Here the parse is the dividend and memcpy the divisor, so 5.0 means that parsing takes as
    // long as copying the bytes five times.
    const double copy = ratio(w.name + "/parse/generated", w.name + "/memcpy");
    const double view_copy =
        ratio(w.name + "/parse/generated_view", w.name + "/memcpy");
    if (copy >= 0) {
      std::printf("%-16s %10.1f  (view %.1f)\n", w.name.c_str(), copy,
                  view_copy);
    }
  }
  std::printf("\nEncoded bytes per record\n");
  // Walks by index because workloads and prepared run in parallel: entry i of one belongs to entry
  // i of the other.
  for (size_t i = 0; i < workloads.size(); ++i) {
    if (!workloads[i].is_records) continue;
    // The divisor is the number of records, at least 1 in the batches that main creates. For
    // example, 15,000 bytes for 100 records print as 150.0.
    const double n = static_cast<double>(workloads[i].records.size());
    const Prepared& p = *prepared[i];
    std::printf(
        "%-16s ours %.1f, Thrift compact %.1f, Thrift binary %.1f, "
        "msgpack %.1f, Cap'n Proto %.1f, FlatBuffers %.1f\n",
        workloads[i].name.c_str(), p.ours_bytes.size() / n,
        p.thrift_compact_bytes.size() / n, p.thrift_binary_bytes.size() / n,
        p.msgpack_bytes.size() / n, p.capnp_bytes.size() / n,
        p.flatbuffers_bytes.size() / n);
  }
}

}  // namespace

// Prepares and registers all workloads, then runs the benchmarks and prints the ratios. The checks
// in Prepare come before the flags are read, so they cover every workload even when a filter
// selects only a few benchmarks.
int main(int argc, char** argv) {
  std::vector<Workload> workloads;
  workloads.push_back({"large", kv::LargeSchema(), {}, false});
  workloads.push_back({"schema", kv::StoredSchema(), {}, false});
  // The count is part of the name, giving records/1, records/100 and records/10000. The list is
  // complete after this loop, which matters because RegisterWorkload keeps pointers to its
  // elements.
  for (int count : {1, 100, 10000}) {
    workloads.push_back(
        {"records/" + std::to_string(count), {}, MakeRecords(count), true});
  }

  // Declared before prepared and so destroyed after it, because the dynamic messages held there
  // come from this factory's prototypes.
  kv::DynamicMessageFactory factory;
  std::vector<std::unique_ptr<Prepared>> prepared;
  for (const Workload& w : workloads) {
    // Held by pointer, so each Prepared stays where it is when the vector grows; the registered
    // lambdas have already stored its address.
    prepared.emplace_back(new Prepared);
    Prepare(w, &factory, prepared.back().get());
    RegisterWorkload(w, prepared.back().get());
  }

  // Removes the flags that the benchmark library knows from argv. Whatever is left counts as
  // unrecognized, and the program then ends with status 1 before running anything.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianCollector collector;
  // The collector prints the usual console output and gathers the medians at the same time, so the
  // table can only be made after this returns.
  benchmark::RunSpecifiedBenchmarks(&collector);
  PrintTable(workloads, prepared, collector.medians());
  return 0;
}
