// The abstract message. Every message object, generated ahead of time or laid
// out at run time, implements Message: a handful of virtual operations
// (New, Clear, merging, the coded-stream parse and serialize, the cached size,
// the descriptor and the reflection) on which all parsing and serialization
// entry points are built here. Message::Reflection is the interface through
// which the fields of any message are read and written without knowing its
// class, and MessageFactory maps descriptors to prototype messages; the
// process-wide generated factory holds the prototypes of all compiled-in
// message classes.
//
// Also declared here, though neither implemented nor called by the library:
// the abstract RPC interfaces Service, RpcController and RpcChannel.

#ifndef ZENTARA_KELVANE_MESSAGE_H_
#define ZENTARA_KELVANE_MESSAGE_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "zentara/kelvane/repeated_field.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class Descriptor;
class FieldDescriptor;
class EnumValueDescriptor;
class ServiceDescriptor;
class MethodDescriptor;
class UnknownFieldSet;
class RpcController;

namespace io {
class ZeroCopyInputStream;
class ZeroCopyOutputStream;
class CodedInputStream;
class CodedOutputStream;
}  // namespace io

// A message. Not thread-safe: concurrent reads are fine, writes must be
// serialized by the caller. A message owns its strings, sub-messages,
// repeated elements and unknown fields.
class KELVANE_EXPORT Message {
 public:
  class Reflection;

  Message() {}
  virtual ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // A new, empty message of the same type, owned by the caller.
  virtual Message* New() const = 0;

  // Replace or extend the contents with those of `from`, which must be of the
  // same type (a different type is a fatal check). Merging overwrites the
  // singular fields set in `from` and appends its repeated elements.
  virtual void CopyFrom(const Message& from);
  virtual void MergeFrom(const Message& from);

  // Unsets every field; allocated strings, sub-messages and elements stay for
  // reuse.
  virtual void Clear();

  // True when every required field, in this message and its sub-messages, is
  // set.
  virtual bool IsInitialized() const;

  // Drops the unknown fields of this message and of all its sub-messages.
  virtual void DiscardUnknownFields();

  // Reads fields from `input` until it ends (or an end-group tag ends this
  // message) and merges them in. Does not check required fields. On false the
  // message keeps what was merged before the failure.
  virtual bool MergePartialFromCodedStream(io::CodedInputStream* input);

  // The encoded size; caches it, and the sizes of all sub-messages, for
  // SerializeWithCachedSizes. The cached size is a relaxed atomic, so several
  // threads may size, serialize and print one const message (or a default
  // instance) at once: each stores the same value. Changing a message while
  // another thread reads it is still a race.
  virtual int ByteSize() const;

  // Writes the message using the sizes cached by the last ByteSize(), which
  // must have run since the message last changed. False at the first failed
  // write; the output then holds a prefix.
  virtual bool SerializeWithCachedSizes(io::CodedOutputStream* output) const;

  // The same into `target`, which must have room for GetCachedSize() bytes;
  // returns the position after the last byte written. Memory never refuses a
  // write, so the whole encoding is written; a class must write exactly its
  // cached size. The default goes through SerializeWithCachedSizes; message
  // classes override it with direct stores.
  virtual uint8* SerializeWithCachedSizesToArray(uint8* target) const;

  // The size cached by the last ByteSize(); safe to call from several threads
  // on one const message, like ByteSize().
  virtual int GetCachedSize() const = 0;

 private:
  // Stores the size that ByteSize() computed. A message class must override
  // either this or ByteSize(); the default is a fatal error.
  virtual void SetCachedSize(int size) const;

 public:
  // The message's type and its field access.
  virtual const Descriptor* GetDescriptor() const = 0;
  virtual Reflection* GetReflection() = 0;
  virtual const Reflection* GetReflection() const = 0;

  // Parsing. The ParseFrom forms clear the message, parse, and fail if the
  // input was not consumed to its end (a parse stopped by an end-group tag
  // fails) or a required field is missing, which also logs one ERROR record
  // naming the missing fields. The ParsePartialFrom forms skip the required
  // field check. MergeFromCodedStream merges without clearing. On false the
  // message holds whatever was merged before the failure.
  bool MergeFromCodedStream(io::CodedInputStream* input);
  bool ParseFromCodedStream(io::CodedInputStream* input);
  bool ParsePartialFromCodedStream(io::CodedInputStream* input);
  bool ParseFromZeroCopyStream(io::ZeroCopyInputStream* input);
  bool ParsePartialFromZeroCopyStream(io::ZeroCopyInputStream* input);
  bool ParseFromString(const std::string& data);
  bool ParsePartialFromString(const std::string& data);
  bool ParseFromArray(const void* data, int size);
  bool ParsePartialFromArray(const void* data, int size);
  // The descriptor forms also fail on a read error of the descriptor, the
  // stream forms unless the stream reached its end of file.
  bool ParseFromFileDescriptor(int file_descriptor);
  bool ParsePartialFromFileDescriptor(int file_descriptor);
  bool ParseFromIstream(std::istream* input);
  bool ParsePartialFromIstream(std::istream* input);

  // Serialization: ByteSize(), then SerializeWithCachedSizes. Serialization
  // never checks required fields, so each SerializeTo form is the same as its
  // Partial counterpart. False when the output refused a write (an array too
  // small, a full descriptor, a failed stream). The string forms replace or
  // append to the string's contents.
  bool SerializeToCodedStream(io::CodedOutputStream* output) const;
  bool SerializePartialToCodedStream(io::CodedOutputStream* output) const;
  bool SerializeToZeroCopyStream(io::ZeroCopyOutputStream* output) const;
  bool SerializePartialToZeroCopyStream(io::ZeroCopyOutputStream* output) const;
  bool SerializeToString(std::string* output) const;
  bool SerializePartialToString(std::string* output) const;
  bool AppendToString(std::string* output) const;
  bool AppendPartialToString(std::string* output) const;
  bool SerializeToArray(void* data, int size) const;
  bool SerializePartialToArray(void* data, int size) const;
  bool SerializeToFileDescriptor(int file_descriptor) const;
  bool SerializePartialToFileDescriptor(int file_descriptor) const;
  bool SerializeToOstream(std::ostream* output) const;
  bool SerializePartialToOstream(std::ostream* output) const;

  // The encoding returned by value: as a string, or as bytes in a vector.
  // Memory never refuses a write, so the result is always the whole
  // encoding; like every serialization, required fields are not checked.
  std::string SerializeAsString() const;
  std::vector<uint8> SerializeAsArray() const;

  // A fatal check naming the missing required fields unless IsInitialized().
  void CheckInitialized() const;

  // Appends the path of every missing required field ("a.b[2].c") to
  // `errors`; InitializationErrorString() joins them with ", ".
  void FindInitializationErrors(std::vector<std::string>* errors) const;
  std::string InitializationErrorString() const;

  // The message in the text format (text_format.h); an output failure is
  // ignored. ShortDebugString collapses every run of white space, inside
  // string values too, to one space; PrintDebugString writes DebugString()
  // to standard output.
  std::string DebugString() const;
  std::string ShortDebugString() const;
  void PrintDebugString() const;
};

// Reads and writes the fields of one message object without knowing its
// class. Every `field` must belong to the message's type (or be one of its
// extensions); indexed operations do not check the index. The implementation
// fixes which field kinds each operation accepts.
class KELVANE_EXPORT Message::Reflection {
 public:
  Reflection() {}
  virtual ~Reflection();
  Reflection(const Reflection&) = delete;
  Reflection& operator=(const Reflection&) = delete;

  // The fields of the message that its type does not know; the set is owned
  // by the message.
  virtual const UnknownFieldSet& GetUnknownFields() const = 0;
  virtual UnknownFieldSet* MutableUnknownFields() = 0;

  // Presence and size: HasField for singular fields, FieldSize for repeated
  // ones. ClearField unsets either. ListFields fills `output` with the set
  // fields and non-empty repeated fields, in field-number order.
  virtual bool HasField(const FieldDescriptor* field) const = 0;
  virtual int FieldSize(const FieldDescriptor* field) const = 0;
  virtual void ClearField(const FieldDescriptor* field) = 0;
  virtual void ListFields(
      std::vector<const FieldDescriptor*>* output) const = 0;

  // Singular getters; an unset field reads its default.
  // GetStringReference may return a reference to `scratch`, filled with the
  // value, or to storage of the message itself.
  virtual int32 GetInt32(const FieldDescriptor* field) const = 0;
  virtual int64 GetInt64(const FieldDescriptor* field) const = 0;
  virtual uint32 GetUInt32(const FieldDescriptor* field) const = 0;
  virtual uint64 GetUInt64(const FieldDescriptor* field) const = 0;
  virtual float GetFloat(const FieldDescriptor* field) const = 0;
  virtual double GetDouble(const FieldDescriptor* field) const = 0;
  virtual bool GetBool(const FieldDescriptor* field) const = 0;
  virtual std::string GetString(const FieldDescriptor* field) const = 0;
  virtual const EnumValueDescriptor* GetEnum(
      const FieldDescriptor* field) const = 0;
  virtual const Message& GetMessage(const FieldDescriptor* field) const = 0;
  virtual const std::string& GetStringReference(const FieldDescriptor* field,
                                                std::string* scratch) const = 0;

  // Singular setters; each sets the field's presence. MutableMessage returns
  // the sub-message, creating it if needed; it stays owned by the message.
  virtual void SetInt32(const FieldDescriptor* field, int32 value) = 0;
  virtual void SetInt64(const FieldDescriptor* field, int64 value) = 0;
  virtual void SetUInt32(const FieldDescriptor* field, uint32 value) = 0;
  virtual void SetUInt64(const FieldDescriptor* field, uint64 value) = 0;
  virtual void SetFloat(const FieldDescriptor* field, float value) = 0;
  virtual void SetDouble(const FieldDescriptor* field, double value) = 0;
  virtual void SetBool(const FieldDescriptor* field, bool value) = 0;
  virtual void SetString(const FieldDescriptor* field,
                         const std::string& value) = 0;
  virtual void SetEnum(const FieldDescriptor* field,
                       const EnumValueDescriptor* value) = 0;
  virtual Message* MutableMessage(const FieldDescriptor* field) = 0;

  // Repeated getters, by element index.
  virtual int32 GetRepeatedInt32(const FieldDescriptor* field,
                                 int index) const = 0;
  virtual int64 GetRepeatedInt64(const FieldDescriptor* field,
                                 int index) const = 0;
  virtual uint32 GetRepeatedUInt32(const FieldDescriptor* field,
                                   int index) const = 0;
  virtual uint64 GetRepeatedUInt64(const FieldDescriptor* field,
                                   int index) const = 0;
  virtual float GetRepeatedFloat(const FieldDescriptor* field,
                                 int index) const = 0;
  virtual double GetRepeatedDouble(const FieldDescriptor* field,
                                   int index) const = 0;
  virtual bool GetRepeatedBool(const FieldDescriptor* field,
                               int index) const = 0;
  virtual std::string GetRepeatedString(const FieldDescriptor* field,
                                        int index) const = 0;
  virtual const EnumValueDescriptor* GetRepeatedEnum(
      const FieldDescriptor* field, int index) const = 0;
  virtual const Message& GetRepeatedMessage(const FieldDescriptor* field,
                                            int index) const = 0;
  virtual const std::string& GetRepeatedStringReference(
      const FieldDescriptor* field, int index, std::string* scratch) const = 0;

  // Repeated setters, by element index.
  virtual void SetRepeatedInt32(const FieldDescriptor* field, int index,
                                int32 value) = 0;
  virtual void SetRepeatedInt64(const FieldDescriptor* field, int index,
                                int64 value) = 0;
  virtual void SetRepeatedUInt32(const FieldDescriptor* field, int index,
                                 uint32 value) = 0;
  virtual void SetRepeatedUInt64(const FieldDescriptor* field, int index,
                                 uint64 value) = 0;
  virtual void SetRepeatedFloat(const FieldDescriptor* field, int index,
                                float value) = 0;
  virtual void SetRepeatedDouble(const FieldDescriptor* field, int index,
                                 double value) = 0;
  virtual void SetRepeatedBool(const FieldDescriptor* field, int index,
                               bool value) = 0;
  virtual void SetRepeatedString(const FieldDescriptor* field, int index,
                                 const std::string& value) = 0;
  virtual void SetRepeatedEnum(const FieldDescriptor* field, int index,
                               const EnumValueDescriptor* value) = 0;
  virtual Message* MutableRepeatedMessage(const FieldDescriptor* field,
                                          int index) = 0;

  // Appenders. AddMessage returns the new element, owned by the message.
  virtual void AddInt32(const FieldDescriptor* field, int32 value) = 0;
  virtual void AddInt64(const FieldDescriptor* field, int64 value) = 0;
  virtual void AddUInt32(const FieldDescriptor* field, uint32 value) = 0;
  virtual void AddUInt64(const FieldDescriptor* field, uint64 value) = 0;
  virtual void AddFloat(const FieldDescriptor* field, float value) = 0;
  virtual void AddDouble(const FieldDescriptor* field, double value) = 0;
  virtual void AddBool(const FieldDescriptor* field, bool value) = 0;
  virtual void AddString(const FieldDescriptor* field,
                         const std::string& value) = 0;
  virtual void AddEnum(const FieldDescriptor* field,
                       const EnumValueDescriptor* value) = 0;
  virtual Message* AddMessage(const FieldDescriptor* field) = 0;

  // Extensions of the message's type known to this reflection, by full name
  // or number; null when there is none.
  virtual const FieldDescriptor* FindKnownExtensionByName(
      const std::string& name) const = 0;
  virtual const FieldDescriptor* FindKnownExtensionByNumber(
      int number) const = 0;
};

// Gives prototype messages for descriptors; New() on a prototype makes
// working messages of that type.
class KELVANE_EXPORT MessageFactory {
 public:
  MessageFactory() {}
  virtual ~MessageFactory();
  MessageFactory(const MessageFactory&) = delete;
  MessageFactory& operator=(const MessageFactory&) = delete;

  // The prototype for `type`, owned by the factory, or null when this
  // factory cannot supply the type.
  virtual const Message* GetPrototype(const Descriptor* type) = 0;

  // The process-wide factory of compiled-in message classes. It never creates
  // anything: it returns what was registered, or null. Made on first use and
  // destroyed at exit; not synchronized, since registration happens during
  // static initialization.
  static MessageFactory* generated_factory();

  // Called by generated classes at start-up: makes `prototype` the generated
  // factory's answer for `descriptor`. A second registration of the same
  // descriptor keeps the first and logs an ERROR.
  static void InternalRegisterGeneratedMessage(const Descriptor* descriptor,
                                               const Message* prototype);
};

// Repeated message fields of run-time types hold their elements as Message:
// each is made by New() on the container's prototype (which must not be
// null), and cleared, merged and destroyed through the virtual operations.
namespace internal {
template <>
struct RepeatedPtrFieldHandler<Message> {
  static Message* New(const Message* prototype) { return prototype->New(); }
  static void Clear(Message* element) { element->Clear(); }
  static void Merge(const Message& from, Message* to) { to->MergeFrom(from); }
  static void Delete(Message* element) { delete element; }
};
}  // namespace internal

// An RPC service. The library declares it for generated service classes but
// neither implements nor calls it. CallMethod runs `method` with `request`,
// fills `response` and runs `done` when finished; the prototypes give the
// message types a method takes and returns.
class KELVANE_EXPORT Service {
 public:
  Service();
  virtual ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Whether a generated stub deletes the channel it forwards calls to when
  // the stub itself is destroyed.
  enum ChannelOwnership {
    CHANNEL_BORROWED,
    CHANNEL_OWNED,
  };

  virtual const ServiceDescriptor* GetDescriptor() = 0;
  virtual void CallMethod(const MethodDescriptor* method,
                          RpcController* controller, const Message* request,
                          Message* response, Closure* done) = 0;
  virtual const Message& GetRequestPrototype(
      const MethodDescriptor* method) const = 0;
  virtual const Message& GetResponsePrototype(
      const MethodDescriptor* method) const = 0;
};

// The per-call state of an RPC: failure, its text, and cancellation.
// Declared for RPC systems; the library neither implements nor calls it.
class KELVANE_EXPORT RpcController {
 public:
  RpcController();
  virtual ~RpcController();
  RpcController(const RpcController&) = delete;
  RpcController& operator=(const RpcController&) = delete;

  virtual void Reset() = 0;
  virtual bool Failed() const = 0;
  virtual std::string ErrorText() const = 0;
  virtual void StartCancel() = 0;
  virtual void SetFailed(const std::string& reason) = 0;
  virtual bool IsCanceled() const = 0;
  virtual void NotifyOnCancel(Closure* callback) = 0;
};

// A connection over which RPC calls are sent. Declared for RPC systems; the
// library neither implements nor calls it.
class KELVANE_EXPORT RpcChannel {
 public:
  RpcChannel();
  virtual ~RpcChannel();
  RpcChannel(const RpcChannel&) = delete;
  RpcChannel& operator=(const RpcChannel&) = delete;

  virtual void CallMethod(const MethodDescriptor* method,
                          RpcController* controller, const Message* request,
                          Message* response, Closure* done) = 0;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_MESSAGE_H_
