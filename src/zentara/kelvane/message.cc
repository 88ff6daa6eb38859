/*
 * Implements the default behaviour of a message through its descriptor and reflection, along with
 * a registry that maps descriptors to prototype messages. Parsing from strings, arrays, file
 * descriptors and standard streams wraps the source in an input stream and converges on
 * MergePartialFromCodedStream, with clearing, required-field and end-of-input checks added on the
 * way. Serialization runs in two passes: ByteSize computes and caches the size, then
 * SerializeWithCachedSizes writes using it. The message must not change between those passes,
 * because the second one trusts the cached size.
 */
#include "zentara/kelvane/message.h"

#include <istream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/reflection_ops.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/stubs/substitute.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {

Message::~Message() {}

void Message::MergeFrom(const Message& from) {
  const Descriptor* descriptor = GetDescriptor();
  // Types are compared by descriptor address, so two descriptors with the same full name but
  // different objects still fail this check. The reflection calls below rely on one descriptor
  // describing both messages.
  KELVANE_CHECK(from.GetDescriptor() == descriptor)
      << ": Tried to merge from a message with a different type.  to: "
      << descriptor->full_name()
      << ", from:" << from.GetDescriptor()->full_name();
  internal::ReflectionOps::Merge(descriptor, *from.GetReflection(),
                                 GetReflection());
}

void Message::CopyFrom(const Message& from) {
  const Descriptor* descriptor = GetDescriptor();
  KELVANE_CHECK(from.GetDescriptor() == descriptor)
      << ": Tried to copy from a message with a different type.to: "
      << descriptor->full_name()
      << ", from:" << from.GetDescriptor()->full_name();
  internal::ReflectionOps::Copy(descriptor, *from.GetReflection(),
                                GetReflection());
}

void Message::Clear() {
  internal::ReflectionOps::Clear(GetDescriptor(), GetReflection());
}

bool Message::IsInitialized() const {
  return internal::ReflectionOps::IsInitialized(GetDescriptor(),
                                                *GetReflection());
}

void Message::DiscardUnknownFields() {
  internal::ReflectionOps::DiscardUnknownFields(GetDescriptor(),
                                                GetReflection());
}

// Neither clears the message first nor checks required fields. The callers add those steps, so an
// override must leave them out too.
bool Message::MergePartialFromCodedStream(io::CodedInputStream* input) {
  return internal::WireFormat::ParseAndMergePartial(GetDescriptor(), input,
                                                    GetReflection());
}

// Although const, this stores its result through SetCachedSize, and SerializeWithCachedSizes later
// reads it back through GetCachedSize. A class that keeps this version must therefore override
// SetCachedSize, whose default is fatal.
int Message::ByteSize() const {
  const int size =
      internal::WireFormat::ByteSize(GetDescriptor(), GetReflection());
  SetCachedSize(size);
  return size;
}

bool Message::SerializeWithCachedSizes(io::CodedOutputStream* output) const {
  return internal::WireFormat::SerializeWithCachedSizes(
      GetDescriptor(), GetReflection(), GetCachedSize(), output);
}

// The caller must have run ByteSize() since the last change and must supply at least
// GetCachedSize() bytes at target. The return value points just past the last byte written.
uint8* Message::SerializeWithCachedSizesToArray(uint8* target) const {
  const int size = GetCachedSize();
  uint8* const end = internal::WireFormat::WriteToArrayThroughStream(
      target, size, [this](io::CodedOutputStream* output) {
        return SerializeWithCachedSizes(output);
      });
  // The end pointer shows whether the write matched the cached size. With a cached size of 12, any
  // end other than target + 12 means the two passes disagreed.
  if (end != target + size) internal::WireFormat::DieOfChangedSize();
  return end;
}

// Reached only when a class keeps the default ByteSize() without supplying its own cache. A class
// that overrides ByteSize() need not call this.
void Message::SetCachedSize(int) const {
  KELVANE_LOG(FATAL) << "Message class \"" << GetDescriptor()->full_name()
                     << "\" implements neither SetCachedSize() nor "
                        "ByteSize().  Must implement one or the other.";
}

// Initialization -----------------------------------------------------------

void Message::CheckInitialized() const {
  KELVANE_CHECK(IsInitialized())
      << "Message of type \"" << GetDescriptor()->full_name()
      << "\" is missing required fields: " << InitializationErrorString();
}

void Message::FindInitializationErrors(std::vector<std::string>* errors) const {
  internal::ReflectionOps::FindInitializationErrors(
      GetDescriptor(), *GetReflection(), "", errors);
}

// Joins the collected errors with a comma and a space, so the entries "a" and "b" give "a, b".
// With no errors the result is empty.
std::string Message::InitializationErrorString() const {
  std::vector<std::string> errors;
  FindInitializationErrors(&errors);
  std::string result;
  JoinStrings(errors, ", ", &result);
  return result;
}

// Parsing ------------------------------------------------------------------

bool Message::MergeFromCodedStream(io::CodedInputStream* input) {
  if (!MergePartialFromCodedStream(input)) return false;
  // The whole message is checked, not just the input. If required field a is already set and the
  // input carries only b, merging succeeds, while ParseFromCodedStream clears a first and fails on
  // the same bytes. On failure the merged fields stay in the message.
  if (!IsInitialized()) {
    KELVANE_LOG(ERROR) << strings::Substitute(
        "Can't $0 message of type \"$1\" because it is missing required "
        "fields: $2",
        "parse", GetDescriptor()->full_name(), InitializationErrorString());
    return false;
  }
  return true;
}

bool Message::ParseFromCodedStream(io::CodedInputStream* input) {
  Clear();
  return MergeFromCodedStream(input);
}

bool Message::ParsePartialFromCodedStream(io::CodedInputStream* input) {
  Clear();
  return MergePartialFromCodedStream(input);
}

bool Message::ParseFromZeroCopyStream(io::ZeroCopyInputStream* input) {
  io::CodedInputStream decoder(input);
  // Success also requires the decoder to report that the entire message was consumed.
  // ParseFromCodedStream does not ask this, so callers that bring their own CodedInputStream must
  // check it themselves.
  return ParseFromCodedStream(&decoder) && decoder.ConsumedEntireMessage();
}

bool Message::ParsePartialFromZeroCopyStream(io::ZeroCopyInputStream* input) {
  io::CodedInputStream decoder(input);
  return ParsePartialFromCodedStream(&decoder) &&
         decoder.ConsumedEntireMessage();
}

bool Message::ParseFromString(const std::string& data) {
  io::ArrayInputStream input(data.data(), static_cast<int>(data.size()), -1);
  return ParseFromZeroCopyStream(&input);
}

bool Message::ParsePartialFromString(const std::string& data) {
  io::ArrayInputStream input(data.data(), static_cast<int>(data.size()), -1);
  return ParsePartialFromZeroCopyStream(&input);
}

bool Message::ParseFromArray(const void* data, int size) {
  io::ArrayInputStream input(data, size, -1);
  return ParseFromZeroCopyStream(&input);
}

bool Message::ParsePartialFromArray(const void* data, int size) {
  io::ArrayInputStream input(data, size, -1);
  return ParsePartialFromZeroCopyStream(&input);
}

bool Message::ParseFromFileDescriptor(int file_descriptor) {
  io::FileInputStream input(file_descriptor, -1);
  // A read error can look like the end of the input to the parser, so the stream's errno is tested
  // after parsing.
  return ParseFromZeroCopyStream(&input) && input.GetErrno() == 0;
}

bool Message::ParsePartialFromFileDescriptor(int file_descriptor) {
  io::FileInputStream input(file_descriptor, -1);
  return ParsePartialFromZeroCopyStream(&input) && input.GetErrno() == 0;
}

bool Message::ParseFromIstream(std::istream* input) {
  io::IstreamInputStream zero_copy_input(input, -1);
  // The standard stream must have reached its end, so a parse that stops with input still unread
  // counts as a failure.
  return ParseFromZeroCopyStream(&zero_copy_input) && input->eof();
}

bool Message::ParsePartialFromIstream(std::istream* input) {
  io::IstreamInputStream zero_copy_input(input, -1);
  return ParsePartialFromZeroCopyStream(&zero_copy_input) && input->eof();
}

// Serialization ------------------------------------------------------------

bool Message::SerializeToCodedStream(io::CodedOutputStream* output) const {
  return SerializePartialToCodedStream(output);
}

bool Message::SerializePartialToCodedStream(
    io::CodedOutputStream* output) const {
  // Called for its side effect: it refreshes the cached size that the next line depends on.
  // Without it, a message changed since the last call would be written with a stale size.
  ByteSize();
  return SerializeWithCachedSizes(output);
}

bool Message::SerializeToZeroCopyStream(
    io::ZeroCopyOutputStream* output) const {
  return SerializePartialToZeroCopyStream(output);
}

bool Message::SerializePartialToZeroCopyStream(
    io::ZeroCopyOutputStream* output) const {
  // The encoder is local, so it is destroyed before this method returns. Callers can then flush or
  // inspect the underlying stream without an encoder still attached to it.
  io::CodedOutputStream encoder(output);
  return SerializePartialToCodedStream(&encoder);
}

bool Message::SerializeToString(std::string* output) const {
  return SerializePartialToString(output);
}

bool Message::SerializePartialToString(std::string* output) const {
  output->clear();
  return AppendPartialToString(output);
}

bool Message::AppendToString(std::string* output) const {
  return AppendPartialToString(output);
}

bool Message::AppendPartialToString(std::string* output) const {
  // The total includes bytes already in the string. With 10 bytes present and a ByteSize() of 25,
  // it is 35, and the stream's final count must also be 35. ByteSize() here also fills the cache
  // used below.
  const int total_size = static_cast<int>(output->size()) + ByteSize();
  output->reserve(total_size);
  io::StringOutputStream output_stream(output);
  {
    // The inner block ends the encoder's lifetime before ByteCount() is read, so whatever its
    // destructor settles with the stream is already included. If writing fails, the string may
    // keep part of the output.
    io::CodedOutputStream encoder(&output_stream);
    if (!SerializeWithCachedSizes(&encoder)) return false;
  }
  KELVANE_CHECK(output_stream.ByteCount() == total_size);
  return true;
}

std::string Message::SerializeAsString() const {
  std::string bytes;
  AppendPartialToString(&bytes);
  return bytes;
}

std::vector<uint8> Message::SerializeAsArray() const {
  const int size = ByteSize();
  std::vector<uint8> bytes(static_cast<size_t>(size));
  // An empty message yields an empty vector, whose data() may be null, so the write is skipped.
  if (size > 0) {
    KELVANE_CHECK(SerializeWithCachedSizesToArray(bytes.data()) ==
                  bytes.data() + size);
  }
  return bytes;
}

bool Message::SerializeToArray(void* data, int size) const {
  return SerializePartialToArray(data, size);
}

// The size is the capacity of the buffer, not the length written. Only success is reported, so a
// caller that needs the length must get it from ByteSize().
bool Message::SerializePartialToArray(void* data, int size) const {
  io::ArrayOutputStream output(data, size, -1);
  return SerializePartialToZeroCopyStream(&output);
}

bool Message::SerializeToFileDescriptor(int file_descriptor) const {
  return SerializePartialToFileDescriptor(file_descriptor);
}

bool Message::SerializePartialToFileDescriptor(int file_descriptor) const {
  io::FileOutputStream output(file_descriptor, -1);
  // Most messages fit in the stream's buffer, so the write that can fail is
  // usually the final flush: it must count in the result.
  return SerializePartialToZeroCopyStream(&output) && output.Flush();
}

bool Message::SerializeToOstream(std::ostream* output) const {
  return SerializePartialToOstream(output);
}

bool Message::SerializePartialToOstream(std::ostream* output) const {
  {
    io::OstreamOutputStream zero_copy_output(output, -1);
    if (!SerializePartialToZeroCopyStream(&zero_copy_output)) return false;
  }
  // The stream's buffer reaches the standard stream only when it is
  // flushed on destruction; a write that failed there shows in the state.
  return output->good();
}

// Reflection and factories -------------------------------------------------

Message::Reflection::~Reflection() {}

MessageFactory::~MessageFactory() {}

namespace {

// Holds the prototypes that compiled-in message classes register at
// start-up, by descriptor.
class GeneratedMessageFactory : public MessageFactory {
 public:
  void Register(const Descriptor* descriptor, const Message* prototype) {
    // emplace leaves an existing entry untouched, so after a duplicate registration the first
    // prototype stays in use and the second is only logged.
    if (!prototypes_.emplace(descriptor, prototype).second) {
      KELVANE_LOG(ERROR) << "Type is already registered: "
                         << descriptor->full_name();
    }
  }

  // Returns null for a descriptor that was never registered; no prototype is built on demand.
  const Message* GetPrototype(const Descriptor* type) override {
    auto found = prototypes_.find(type);
    return found == prototypes_.end() ? nullptr : found->second;
  }

 private:
  // Keys and values are plain pointers that the map does not own, so registered descriptors and
  // prototypes must outlive their use through the factory.
  std::unordered_map<const Descriptor*, const Message*> prototypes_;
};

GeneratedMessageFactory* GetGeneratedFactory() {
  // Built on the first call, so registration from static initializers works whatever order the
  // source files are initialized in.
  static GeneratedMessageFactory factory;
  return &factory;
}

}  // namespace

// Exposes only the base interface; Register is reached through InternalRegisterGeneratedMessage,
// which uses the same factory object.
MessageFactory* MessageFactory::generated_factory() {
  return GetGeneratedFactory();
}

void MessageFactory::InternalRegisterGeneratedMessage(
    const Descriptor* descriptor, const Message* prototype) {
  GetGeneratedFactory()->Register(descriptor, prototype);
}

// The container stays a header template that every user instantiates; this
// instantiation compiles all of its members for Message.
template class RepeatedPtrField<Message>;

// RPC interfaces -----------------------------------------------------------

Service::Service() {}
Service::~Service() {}

RpcController::RpcController() {}
RpcController::~RpcController() {}

RpcChannel::RpcChannel() {}
RpcChannel::~RpcChannel() {}

}  // namespace kelvane
}  // namespace zentara
