/*
 * Runs the parsing and serialization entry points of Message against one known pair, the message
 * from SampleFile() and its encoding from SampleBytes(), and then against input, arrays, streams
 * and descriptors that must make them fail. Small message classes defined here override only part
 * of Message, which brings out its defaults and its fatal checks. Tests that expect log output
 * point captured_records at a local vector, install CaptureRecord, and put the old handler back
 * before they look at the records. The rest covers required fields, the generated factory and
 * repeated fields of messages.
 */
#include "zentara/kelvane/message.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/reflection_test_util.h"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#else
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace zentara {
namespace kelvane {
namespace {

// Descriptors for the file-descriptor forms, opened through the operating
// system.
int OpenForReading(const std::string& path) {
#if defined(_WIN32)
  // Without _O_BINARY the Windows runtime reads in text mode, where the byte 0x1a means end of
  // file. The sample contains that byte as the tag of its second field, so the read would stop
  // there.
  return _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  return open(path.c_str(), O_RDONLY);
#endif
}

void CloseDescriptor(int fd) {
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
}

// The parsing and serialization entry points are exercised on a schema
// message, which has its own codec: a file with a name, a dependency and a
// message type.
FileDescriptorDrune SampleFile() {
  FileDescriptorDrune file;
  file.set_name("a.drune");
  file.add_dependency("b.drune");
  file.add_message_type()->set_name("M");
  return file;
}

// Each tag is the field number shifted left by 3, plus wire type 2 for a length-delimited value:
// 0x0a is field 1, 0x1a field 3 and 0x22 field 4. The last value is a nested message of 3 bytes,
// itself a field 1 of length 1. The literal is split after the lengths because a hex escape takes
// in every hex digit that follows, so "\x07" joined to "a.drune" would read as one escape, \x07a.
const char kSampleBytes[] =
    "\x0a\x07"
    "a.drune"
    "\x1a\x07"
    "b.drune"
    "\x22\x03\x0a\x01"
    "M";

std::string SampleBytes() {
  // The array's size counts the terminating NUL, which is not part of the encoding.
  return std::string(kSampleBytes, sizeof(kSampleBytes) - 1);
}

TEST(MessageParseTest, EveryFormParsesTheSameBytes) {
  const std::string bytes = SampleBytes();
  struct Case {
    const char* form;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    bool (*parse)(Message*, const std::string&);
  };
  const Case cases[] = {
      {"ParseFromString",
       [](Message* m, const std::string& s) { return m->ParseFromString(s); }},
      {"ParsePartialFromString",
       [](Message* m, const std::string& s) {
         return m->ParsePartialFromString(s);
       }},
      {"ParseFromArray",
       [](Message* m, const std::string& s) {
         return m->ParseFromArray(s.data(), static_cast<int>(s.size()));
       }},
      {"ParsePartialFromArray",
       [](Message* m, const std::string& s) {
         return m->ParsePartialFromArray(s.data(), static_cast<int>(s.size()));
       }},
      {"ParseFromZeroCopyStream",
       [](Message* m, const std::string& s) {
         // Hands out the bytes in blocks of 3, so the 7-character names cross block boundaries and
         // have to be pieced together.
         io::ArrayInputStream input(s.data(), static_cast<int>(s.size()), 3);
         return m->ParseFromZeroCopyStream(&input);
       }},
      {"ParseFromCodedStream",
       [](Message* m, const std::string& s) {
         io::ArrayInputStream input(s.data(), static_cast<int>(s.size()), -1);
         io::CodedInputStream coded(&input);
         return m->ParseFromCodedStream(&coded);
       }},
      {"ParsePartialFromCodedStream",
       [](Message* m, const std::string& s) {
         io::ArrayInputStream input(s.data(), static_cast<int>(s.size()), -1);
         io::CodedInputStream coded(&input);
         return m->ParsePartialFromCodedStream(&coded);
       }},
      {"ParseFromIstream",
       [](Message* m, const std::string& s) {
         std::istringstream input(s);
         return m->ParseFromIstream(&input);
       }},
      {"ParsePartialFromIstream",
       [](Message* m, const std::string& s) {
         std::istringstream input(s);
         return m->ParsePartialFromIstream(&input);
       }},
  };
  for (const Case& c : cases) {
    FileDescriptorDrune file;
    // The sample has no package, so this value survives only if a form merges into the message
    // instead of clearing it first.
    file.set_package("replaced by the parse");
    ASSERT_TRUE(c.parse(&file, bytes)) << c.form;
    EXPECT_FALSE(file.has_package()) << c.form;
    std::string round_trip;
    // Comparing the bytes written back covers all the fields at once, the nested message included.
    ASSERT_TRUE(file.SerializeToString(&round_trip));
    EXPECT_EQ(round_trip, bytes) << c.form;
  }
}

TEST(MessageParseTest, EmptyInputClearsTheMessage) {
  FileDescriptorDrune file = SampleFile();
  // No bytes at all is a valid encoding of a message with nothing set, so this succeeds and the
  // old fields are gone.
  EXPECT_TRUE(file.ParseFromString(""));
  EXPECT_FALSE(file.has_name());
  EXPECT_EQ(file.dependency_size(), 0);
  EXPECT_EQ(file.message_type_size(), 0);
}

TEST(MessageParseTest, MergeFromCodedStreamKeepsExistingFields) {
  FileDescriptorDrune file;
  // The sample does not carry this field. Merging leaves it alone, where the Parse forms would
  // have cleared it.
  file.set_package("kept");
  const std::string bytes = SampleBytes();
  io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()), -1);
  io::CodedInputStream coded(&input);
  ASSERT_TRUE(file.MergeFromCodedStream(&coded));
  EXPECT_EQ(file.package(), "kept");
  EXPECT_EQ(file.name(), "a.drune");
}

TEST(MessageParseTest, InputStoppedByAnEndGroupTagFails) {
  // The byte 0x0c is field 1 with wire type 4, an end-group tag that no group opened. The field
  // after it is well formed and would set the package if reading went on past the tag.
  const std::string bytes = SampleBytes() +
                            "\x0c"
                            "\x12\x01p";
  FileDescriptorDrune file;
  EXPECT_FALSE(file.ParseFromString(bytes));
  // A failed parse is not rolled back: what was read before the stray tag stays in the message.
  EXPECT_EQ(file.name(), "a.drune");
  EXPECT_FALSE(file.has_package());
  // The partial forms waive only the required fields; they still insist on reaching the end of the
  // input.
  EXPECT_FALSE(
      file.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())));
  std::istringstream stream(bytes);
  EXPECT_FALSE(file.ParseFromIstream(&stream));
}

TEST(MessageParseTest, AStandardStreamThatFailsBeforeItsEndIsReported) {
  // A failed stream yields no bytes, which alone would parse as an empty
  // message; only the missing end of file tells the failure.
  for (bool partial : {false, true}) {
    std::istringstream input(SampleBytes());
    // The sample bytes are still in the stream, but a stream with failbit set refuses to extract
    // them.
    input.setstate(std::ios::failbit);
    FileDescriptorDrune file;
    EXPECT_FALSE(partial ? file.ParsePartialFromIstream(&input)
                         : file.ParseFromIstream(&input))
        << partial;
  }
}

TEST(MessageParseTest, FileDescriptorForms) {
  const std::string path = ::testing::TempDir() + "message_test_sample.bin";
  {
    // The enclosing braces close the file, and so flush it, before it is opened again for reading.
    std::ofstream out(path, std::ios::binary);
    out << SampleBytes();
  }
  const int fd = OpenForReading(path);
  ASSERT_GE(fd, 0);
  FileDescriptorDrune file;
  EXPECT_TRUE(file.ParseFromFileDescriptor(fd));
  EXPECT_EQ(file.name(), "a.drune");
  CloseDescriptor(fd);

  // A descriptor that cannot be read records an error: the parse fails even
  // though nothing was left unread.
  EXPECT_FALSE(file.ParseFromFileDescriptor(-1));
  EXPECT_FALSE(file.ParsePartialFromFileDescriptor(-1));
}

TEST(MessageSerializeTest, EveryFormWritesTheSameBytes) {
  const FileDescriptorDrune file = SampleFile();
  const std::string bytes = SampleBytes();

  // First, on a message never sized: the coded-stream form caches the sizes
  // of the sub-messages before it writes their lengths.
  std::string coded_output;
  {
    // The inner scope destroys both streams before the string is compared, so nothing is still
    // being held back or adjusted in it.
    io::StringOutputStream stream(&coded_output);
    io::CodedOutputStream coded(&stream);
    EXPECT_TRUE(file.SerializeToCodedStream(&coded));
  }
  EXPECT_EQ(coded_output, bytes);

  // The Serialize forms replace what the string holds, while the Append forms further down must
  // keep it.
  std::string output = "stale";
  EXPECT_TRUE(file.SerializeToString(&output));
  EXPECT_EQ(output, bytes);
  output = "stale";
  EXPECT_TRUE(file.SerializePartialToString(&output));
  EXPECT_EQ(output, bytes);

  output = "ab";
  EXPECT_TRUE(file.AppendToString(&output));
  EXPECT_EQ(output, "ab" + bytes);
  // Appends after the first copy, giving the prefix and then the encoding twice.
  EXPECT_TRUE(file.AppendPartialToString(&output));
  EXPECT_EQ(output, "ab" + bytes + bytes);

  std::string streamed;
  {
    io::StringOutputStream stream(&streamed);
    EXPECT_TRUE(file.SerializeToZeroCopyStream(&stream));
  }
  EXPECT_EQ(streamed, bytes);
  // Emptied so that the next comparison sees the bytes of the second form alone.
  streamed.clear();
  {
    io::StringOutputStream stream(&streamed);
    io::CodedOutputStream coded(&stream);
    EXPECT_TRUE(file.SerializePartialToCodedStream(&coded));
  }
  EXPECT_EQ(streamed, bytes);

  std::ostringstream ostream;
  EXPECT_TRUE(file.SerializeToOstream(&ostream));
  EXPECT_EQ(ostream.str(), bytes);
}

TEST(MessageSerializeTest, ArrayFormsFailWhenTheArrayIsTooSmall) {
  const FileDescriptorDrune file = SampleFile();
  // The sample takes 9 bytes for each of the two names and 5 for the nested message, 23 in all. An
  // array of exactly that size is enough; a claimed size of 22 or 0 must fail. The buffer itself
  // stays full size, only the number passed in shrinks.
  const int size = file.ByteSize();
  std::string buffer(size, '\0');
  EXPECT_TRUE(file.SerializeToArray(&buffer[0], size));
  EXPECT_EQ(buffer, SampleBytes());
  EXPECT_FALSE(file.SerializeToArray(&buffer[0], size - 1));
  EXPECT_FALSE(file.SerializePartialToArray(&buffer[0], 0));
}

TEST(MessageSerializeTest, ADescriptorThatRefusesWritesIsReported) {
  // A descriptor opened for reading refuses writes. The message fits in the
  // stream's buffer, so the refusal only shows when that buffer is flushed.
  const std::string path = ::testing::TempDir() + "message_test_readonly.bin";
  { std::ofstream out(path, std::ios::binary); }
  const int fd = OpenForReading(path);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(SampleFile().SerializeToFileDescriptor(fd));
  EXPECT_FALSE(SampleFile().SerializePartialToFileDescriptor(fd));
  CloseDescriptor(fd);
}

TEST(MessageSerializeTest, AFailingStandardStreamIsReported) {
  // The message fits in the stream's buffer, so the write to the standard
  // stream only happens when the buffer is flushed at the end.
  std::ostringstream broken;
  // With badbit set, every write to the stream fails, whatever the buffer behind it could take.
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(SampleFile().SerializeToOstream(&broken));
  EXPECT_FALSE(SampleFile().SerializePartialToOstream(&broken));
}

// A message whose ByteSize() promises one byte more than it writes.
class MiscountingMessage : public Message {
 public:
  Message* New() const override { return new MiscountingMessage; }
  void Clear() override {}
  bool IsInitialized() const override { return true; }
  bool MergePartialFromCodedStream(io::CodedInputStream*) override {
    return true;
  }
  // Agrees with GetCachedSize(), so the two sizes do not contradict each other and only a count of
  // the bytes really written shows the shortfall.
  int ByteSize() const override { return 3; }
  bool SerializeWithCachedSizes(io::CodedOutputStream* output) const override {
    // Passes on the result of the write, which succeeds, so the mismatch cannot be noticed from
    // the return value.
    return output->WriteRaw("ab", 2);
  }
  int GetCachedSize() const override { return 3; }
  const Descriptor* GetDescriptor() const override { return nullptr; }
  Reflection* GetReflection() override { return nullptr; }
  const Reflection* GetReflection() const override { return nullptr; }
};

TEST(MessageSerializeDeathTest, AppendingFewerBytesThanByteSizeIsFatal) {
  std::string output;
  // The statement runs in a child process, so the abort does not end the test program. The
  // expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(MiscountingMessage().AppendToString(&output),
               "CHECK failed: output_stream.ByteCount\\(\\) == total_size: ");
}

TEST(MessageTest, CheckInitializedPassesForCompleteMessages) {
  const FileDescriptorDrune file = SampleFile();
  // Ends the process if a required field is missing; getting past this call is the test.
  file.CheckInitialized();
  EXPECT_TRUE(file.IsInitialized());
}

// Two message types, test.First and test.Second, in a pool of their own.
// Required-field reports, on a message class that reaches its fields through
// the offset-based reflection: "req" (40) and "another_req" (16) are required.
TEST(MessageInitializationTest,
     MissingRequiredFieldsAreNamedInDeclarationOrder) {
  reflection_test::TestTypes types;
  reflection_test::TestMessage message(&types.kinds_prototype());
  EXPECT_FALSE(message.IsInitialized());
  // Ordering by field number would put another_req (16) before req (40), so this tells the two
  // orders apart.
  EXPECT_EQ("req, another_req", message.InitializationErrorString());

  // Writing to the struct goes around the reflection, so the has bit must be set by hand as well;
  // without it the field would still count as missing.
  message.fields().another_req = 1;
  // The bit is picked by the field's index, not its number. Using the first word alone holds only
  // while that index is below 32.
  message.fields().has_bits[0] |= 1u << message.Field("another_req")->index();
  EXPECT_EQ("req", message.InitializationErrorString());
  EXPECT_DEATH(message.CheckInitialized(),
               "CHECK failed: IsInitialized\\(\\): Message of type "
               "\"test.Kinds\" is missing required fields: req");
}

// Serializing never checks required fields.
TEST(MessageInitializationTest, SerializingSkipsTheRequiredFieldCheck) {
  reflection_test::TestTypes types;
  reflection_test::TestMessage message(&types.kinds_prototype());
  // Leaves req unset, so the message stays incomplete.
  message.GetReflection()->SetInt32(message.Field("another_req"), 5);
  ASSERT_FALSE(message.IsInitialized());
  std::string bytes;
  {
    io::StringOutputStream stream(&bytes);
    io::CodedOutputStream coded(&stream);
    EXPECT_TRUE(message.SerializeToCodedStream(&coded));
  }
  // Field 16 as a varint has the tag 16 << 3 = 128, which takes two bytes, 0x80 0x01; the value 5
  // follows.
  EXPECT_EQ(bytes, std::string("\x80\x01\x05", 3));
  std::string partial;
  EXPECT_TRUE(message.SerializeToString(&partial));
  EXPECT_EQ(partial, bytes);
}

// Builds two empty message types in a pool private to each test. The descriptors belong to pool_,
// so nothing made from first_ or second_ should use them after the fixture is gone.
class DescribedMessageTest : public ::testing::Test {
 protected:
  // Done here and not in a constructor because ASSERT_NE returns from the function on failure,
  // which a constructor does not allow.
  void SetUp() override {
    FileDescriptorDrune file;
    file.set_name("message_test.drune");
    file.set_package("test");
    file.add_message_type()->set_name("First");
    file.add_message_type()->set_name("Second");
    const FileDescriptor* built = pool_.BuildFile(file);
    ASSERT_NE(built, nullptr);
    first_ = built->message_type(0);
    second_ = built->message_type(1);
  }

  DescriptorPool pool_;
  const Descriptor* first_ = nullptr;
  const Descriptor* second_ = nullptr;
};

// A message that leaves merging and copying to the Message defaults.
class DescribedMessage : public Message {
 public:
  // Borrows `type`, which must outlive this message and those made from it by New().
  explicit DescribedMessage(const Descriptor* type) : type_(type) {}
  Message* New() const override { return new DescribedMessage(type_); }
  int GetCachedSize() const override { return 0; }
  const Descriptor* GetDescriptor() const override { return type_; }
  // There is no reflection to work with, so the type check in MergeFrom() and CopyFrom() has to
  // fire before any field is touched.
  Reflection* GetReflection() override { return nullptr; }
  const Reflection* GetReflection() const override { return nullptr; }

 private:
  const Descriptor* type_;
};

TEST_F(DescribedMessageTest, MergingOrCopyingAnotherTypeIsFatal) {
  DescribedMessage first(first_), second(second_);
  EXPECT_DEATH(
      first.MergeFrom(second),
      "CHECK failed: from.GetDescriptor\\(\\) == descriptor: : Tried to "
      "merge from a message with a different type.  to: test.First, "
      "from:test.Second");
  EXPECT_DEATH(
      first.CopyFrom(second),
      "CHECK failed: from.GetDescriptor\\(\\) == descriptor: : Tried to "
      "copy from a message with a different type.to: test.First, "
      "from:test.Second");
}

// Reaches the fields of a reflection test message but keeps no cached size,
// so the ByteSize() default has nowhere to put it.
class NoCachedSizeMessage : public Message {
 public:
  // The wrapped message does the work: the descriptor and reflection come from fields_, while the
  // size functions stay those of this class.
  explicit NoCachedSizeMessage(const reflection_test::TestMessage* prototype)
      : fields_(prototype) {}
  Message* New() const override {
    // Reuses the prototype of the wrapped message, so the new object has the same type.
    return new NoCachedSizeMessage(&fields_.prototype());
  }
  int GetCachedSize() const override { return 0; }
  const Descriptor* GetDescriptor() const override {
    return fields_.GetDescriptor();
  }
  Reflection* GetReflection() override { return fields_.GetReflection(); }
  const Reflection* GetReflection() const override {
    return fields_.GetReflection();
  }

 private:
  reflection_test::TestMessage fields_;
};

TEST(MessageDeathTest, ByteSizeWithoutSetCachedSizeIsFatal) {
  reflection_test::TestTypes types;
  NoCachedSizeMessage message(&types.kinds_prototype());
  // No field has been set: storing the size is fatal even for an empty message.
  EXPECT_DEATH(message.ByteSize(),
               "Message class \"test.Kinds\" implements neither "
               "SetCachedSize\\(\\) nor ByteSize\\(\\).  Must implement one "
               "or the other.");
}

// A log handler is a plain function with no room for state, so it finds its vector through this
// global. It is null except while a test is capturing.
std::vector<std::string>* captured_records = nullptr;

// Does not check captured_records, so the pointer must be set before this handler is installed and
// reset only after the old one is back.
void CaptureRecord(LogLevel level, const char*, int,
                   const std::string& message) {
  // A record is the level as a number, a space and the message; the source file and line are
  // dropped, so moving code does not break the expected texts.
  captured_records->push_back(std::to_string(level) + " " + message);
}

// A message class without a codec of its own parses, sizes and serializes
// through its reflection; sub-messages use the cached sizes of that pass.
TEST(ReflectionCodecDefaultsTest, RoundTripsAndReportsMissingRequiredFields) {
  reflection_test::TestTypes types;
  reflection_test::TestMessage message(&types.kinds_prototype());
  Message::Reflection* reflection = message.GetReflection();
  reflection->SetInt32(message.Field("req"), 1);
  reflection->SetInt32(message.Field("another_req"), 2);
  reflection->SetString(message.Field("s"), "text");
  Message* child = reflection->MutableMessage(message.Field("child"));
  // Sets an optional field only. The child therefore lacks req and another_req, while the parent
  // has both.
  child->GetReflection()->SetInt64(message.Field("i64"), -7);
  reflection->AddString(message.Field("r_s"), "one");

  std::string bytes;
  ASSERT_TRUE(message.SerializeToString(&bytes));
  // Serializing sized the message first and left the total in its cache.
  EXPECT_EQ(static_cast<int>(bytes.size()), message.GetCachedSize());
  // The default direct form writes the same bytes, and ends where they end.
  std::vector<uint8> direct(bytes.size() + 1, 0xee);
  EXPECT_EQ(direct.data() + bytes.size(),
            message.SerializeWithCachedSizesToArray(direct.data()));
  EXPECT_EQ(bytes, std::string(direct.begin(), direct.end() - 1));
  EXPECT_EQ(0xee, direct.back());

  reflection_test::TestMessage parsed(&types.kinds_prototype());
  ASSERT_TRUE(parsed.ParsePartialFromString(bytes));
  std::string again;
  ASSERT_TRUE(parsed.SerializeToString(&again));
  EXPECT_EQ(bytes, again);
  const Message& parsed_child =
      parsed.GetReflection()->GetMessage(parsed.Field("child"));
  // The parent's descriptors work on the child because both are of the same type.
  EXPECT_EQ(-7, parsed_child.GetReflection()->GetInt64(parsed.Field("i64")));

  // The child lacks both required fields, so only the partial form accepted
  // it; the complete form rejects it with one ERROR naming them by path.
  std::vector<std::string> records;
  captured_records = &records;
  // SetLogHandler() returns the handler it replaces, which is kept so that it can be put back.
  LogHandler* old_handler = SetLogHandler(CaptureRecord);
  // The result is checked only after the old handler is back, so no early return from a failed
  // ASSERT can leave the capture in place.
  const bool complete = parsed.ParseFromString(bytes);
  SetLogHandler(old_handler);
  captured_records = nullptr;
  EXPECT_FALSE(complete);
  ASSERT_EQ(records.size(), 1u);
  // The parent's own required fields were in the bytes, so only the child's two are listed, each
  // with its path.
  EXPECT_EQ(records[0],
            std::to_string(LOGLEVEL_ERROR) +
                " Can't parse message of type \"test.Kinds\" because it is "
                "missing required fields: child.req, child.another_req");

  // The rejected parse still filled the message, the parent's required fields included. Giving the
  // child its two is therefore enough for the last parse to succeed.
  Message* parsed_mutable_child =
      parsed.GetReflection()->MutableMessage(parsed.Field("child"));
  parsed_mutable_child->GetReflection()->SetInt32(parsed.Field("req"), 3);
  parsed_mutable_child->GetReflection()->SetInt32(parsed.Field("another_req"),
                                                  4);
  ASSERT_TRUE(parsed.SerializeToString(&bytes));
  EXPECT_TRUE(parsed.ParseFromString(bytes));
}

// Registrations last for the process and cannot be undone, so this is the
// only test that registers anything.
TEST_F(DescribedMessageTest, GeneratedFactoryKeepsTheFirstRegistration) {
  MessageFactory* factory = MessageFactory::generated_factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(MessageFactory::generated_factory(), factory);
  // An unregistered type yields null and no log record.
  EXPECT_EQ(factory->GetPrototype(first_), nullptr);

  // Both prototypes are of the type first_. Their distinct addresses show which registration was
  // kept.
  const DescribedMessage first_prototype(first_), second_prototype(first_);
  std::vector<std::string> records;
  captured_records = &records;
  LogHandler* old_handler = SetLogHandler(CaptureRecord);
  MessageFactory::InternalRegisterGeneratedMessage(first_, &first_prototype);
  // The repeat logs one ERROR and changes nothing, so the lookup below still finds the first
  // prototype.
  MessageFactory::InternalRegisterGeneratedMessage(first_, &second_prototype);
  SetLogHandler(old_handler);
  captured_records = nullptr;

  EXPECT_EQ(factory->GetPrototype(first_), &first_prototype);
  EXPECT_EQ(factory->GetPrototype(second_), nullptr);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::to_string(LOGLEVEL_ERROR) +
                            " Type is already registered: test.First");
}

TEST(RepeatedMessageFieldTest, ElementsComeFromThePrototype) {
  // Message is abstract, so the field cannot create elements by itself; it makes them from the
  // prototype given here. That is what makes the casts to FieldDescriptorDrune below valid.
  RepeatedPtrField<Message> source(&FieldDescriptorDrune::default_instance());
  FieldDescriptorDrune* first =
      static_cast<FieldDescriptorDrune*>(source.Add());
  first->set_name("a");
  static_cast<FieldDescriptorDrune*>(source.Add())->set_number(2);

  RepeatedPtrField<Message> target(&FieldDescriptorDrune::default_instance());
  target.MergeFrom(source);
  ASSERT_EQ(target.size(), 2);
  // Merging copies each element into one that the target owns, so the two fields share no objects.
  EXPECT_NE(&target.Get(0), &source.Get(0));
  EXPECT_EQ(static_cast<const FieldDescriptorDrune&>(target.Get(0)).name(),
            "a");
  EXPECT_EQ(static_cast<const FieldDescriptorDrune&>(target.Get(1)).number(),
            2);

  // Clearing goes through Message::Clear and keeps the elements.
  Message* kept = target.Mutable(0);
  target.Clear();
  EXPECT_EQ(target.size(), 0);
  // Hands back the element cleared just before, at the same address and without its old name. A
  // pointer taken before Clear() can thus come to refer to a new element.
  Message* reused = target.Add();
  EXPECT_EQ(reused, kept);
  EXPECT_FALSE(static_cast<FieldDescriptorDrune*>(reused)->has_name());
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
