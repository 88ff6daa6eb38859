#include "zentara/kelvane/delimited_stream.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/record_test_util.h"

namespace zentara {
namespace kelvane {
namespace {

using ::testing::HasSubstr;

class DelimitedStreamTest : public ::testing::Test {
 protected:
  // The delimited stream of `count` Events with ids from 0.
  std::string Events(int count, int payload_size = 0) {
    std::string bytes;
    io::StringOutputStream output(&bytes);
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(WriteDelimited(*events_.Make(i, payload_size), &output));
    }
    return bytes;
  }

  EventType events_;
};

// Records that cross the input's buffers (down to one byte per buffer) read
// back whole, and the reader counts records and bytes exactly.
TEST_F(DelimitedStreamTest, DynamicMessagesRoundTripAcrossBuffers) {
  std::string bytes = Events(20, 300);
  std::unique_ptr<Message> empty_payload = events_.Make(20);
  io::StringOutputStream output(&bytes);
  ASSERT_TRUE(WriteDelimited(*empty_payload, &output));
  for (int block_size : {1, 3, 64, 1000, -1}) {
    SCOPED_TRACE(block_size);
    io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()),
                               block_size);
    DelimitedReader reader(&input);
    std::unique_ptr<Message> event = events_.New();
    for (int i = 0; i <= 20; ++i) {
      ASSERT_EQ(reader.ReadMessage(event.get()), DelimitedReader::kRecord)
          << reader.error();
      EXPECT_EQ(event->DebugString(),
                events_.Make(i, i < 20 ? 300 : 0)->DebugString());
    }
    EXPECT_EQ(reader.ReadMessage(event.get()), DelimitedReader::kEnd);
    EXPECT_EQ(reader.ReadMessage(event.get()), DelimitedReader::kEnd);
    EXPECT_EQ(reader.records_read(), 21);
    EXPECT_EQ(reader.bytes_consumed(), static_cast<int64>(bytes.size()));
  }
}

TEST_F(DelimitedStreamTest, GeneratedMessagesRoundTrip) {
  const FileDescriptorDrune schema = EventSchema();
  std::string bytes;
  {
    io::StringOutputStream output(&bytes);
    io::CodedOutputStream encoder(&output);
    FileDescriptorDrune empty;
    ASSERT_TRUE(WriteDelimited(schema, &encoder));
    ASSERT_TRUE(WriteDelimited(empty, &encoder));
    ASSERT_TRUE(WriteDelimited(schema, &encoder));
  }
  io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()), 7);
  DelimitedReader reader(&input);
  FileDescriptorDrune read;
  ASSERT_EQ(reader.ReadMessage(&read), DelimitedReader::kRecord);
  EXPECT_EQ(read.DebugString(), schema.DebugString());
  ASSERT_EQ(reader.ReadMessage(&read), DelimitedReader::kRecord);
  EXPECT_EQ(read.DebugString(), "");
  ASSERT_EQ(reader.ReadMessage(&read), DelimitedReader::kRecord);
  EXPECT_EQ(read.DebugString(), schema.DebugString());
  EXPECT_EQ(reader.ReadMessage(&read), DelimitedReader::kEnd);
}

// An input that hands out `total` bytes of one record repeated, in buffers of
// one record, without holding them all.
class RepeatingInput : public io::ZeroCopyInputStream {
 public:
  RepeatingInput(std::string record, int64 total)
      : record_(std::move(record)), total_(total) {}
  bool Next(const void** data, int* size) override {
    if (position_ >= total_) return false;
    *data = record_.data();
    *size = static_cast<int>(record_.size());
    position_ += *size;
    return true;
  }
  void BackUp(int count) override { position_ -= count; }
  bool Skip(int) override { return false; }
  int64 ByteCount() const override { return position_; }

 private:
  const std::string record_;
  const int64 total_;
  int64 position_ = 0;
};

// The size limit is per record: a stream far beyond it, and beyond the
// default limit of one coded stream, reads to its end.
TEST_F(DelimitedStreamTest, LimitAppliesToEachRecord) {
  const std::string record = Events(1, 60000);
  const int64 count = ((int64{80} << 20) / record.size()) + 1;
  RepeatingInput input(record, count * static_cast<int64>(record.size()));
  DelimitedReader reader(&input);
  reader.SetMaxRecordSize(static_cast<int>(record.size()));
  std::unique_ptr<Message> event = events_.New();
  DelimitedReader::Result result;
  while ((result = reader.ReadMessage(event.get())) ==
         DelimitedReader::kRecord) {
  }
  EXPECT_EQ(result, DelimitedReader::kEnd) << reader.error();
  EXPECT_EQ(reader.records_read(), count);
  EXPECT_EQ(reader.bytes_consumed(), input.ByteCount());
}

// Broken and bad streams: each case is a few good records followed by the
// damage; the good ones read, then the reader reports the damage.
TEST_F(DelimitedStreamTest, ReportsDamageWithRecordAndOffset) {
  const std::string good = Events(2);
  // An Event without its required id, and a record that is no Event.
  std::string no_id;
  {
    std::unique_ptr<Message> event = events_.Make(5);
    event->GetReflection()->ClearField(events_.type()->FindFieldByName("id"));
    io::StringOutputStream output(&no_id);
    ASSERT_TRUE(WriteDelimited(*event, &output));
  }
  const std::string garbage("\x03\x0f\xff\xff", 4);
  const std::string offset = std::to_string(good.size());
  struct Case {
    std::string name;
    std::string tail;
    int max_record_size;
    DelimitedReader::Result result;
    std::string error;
  };
  const Case cases[] = {
      {"prefix cut", "\x80", DelimitedReader::kDefaultMaxRecordSize,
       DelimitedReader::kBroken,
       "record 3 at byte " + offset + ": truncated in its size prefix"},
      {"body cut", Events(1).substr(0, 5),
       DelimitedReader::kDefaultMaxRecordSize, DelimitedReader::kBroken,
       "record 3 at byte " + offset + ": truncated: " +
           std::to_string(Events(1).size() - 1) + " bytes declared, 4 present"},
      {"oversized", Events(1), 4, DelimitedReader::kBroken,
       "record 3 at byte " + offset + ": " +
           std::to_string(Events(1).size() - 1) +
           " bytes declared, over the limit of 4"},
      {"prefix over 32 bits", "\xff\xff\xff\xff\x1f",
       DelimitedReader::kDefaultMaxRecordSize, DelimitedReader::kBroken,
       "record 3 at byte " + offset + ": malformed size prefix"},
      {"prefix of six bytes", "\xff\xff\xff\xff\xff\x01",
       DelimitedReader::kDefaultMaxRecordSize, DelimitedReader::kBroken,
       "record 3 at byte " + offset + ": malformed size prefix"},
      {"not an Event", garbage + good, DelimitedReader::kDefaultMaxRecordSize,
       DelimitedReader::kBadRecord,
       "record 3 at byte " + offset +
           ": not a valid test.records.Event message"},
      {"required field missing", no_id + good,
       DelimitedReader::kDefaultMaxRecordSize, DelimitedReader::kBadRecord,
       "record 3 at byte " + offset + ": missing required fields: id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Limits below the good records' size would refuse them too.
    const std::string bytes = good + c.tail;
    io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()), 3);
    DelimitedReader reader(&input);
    std::unique_ptr<Message> event = events_.New();
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(reader.ReadMessage(event.get()), DelimitedReader::kRecord);
      EXPECT_EQ(events_.Id(*event), i);
    }
    reader.SetMaxRecordSize(c.max_record_size);
    EXPECT_EQ(reader.ReadMessage(event.get()), c.result);
    EXPECT_THAT(reader.error(), HasSubstr(c.error));
    EXPECT_EQ(reader.last_record_offset(), static_cast<int64>(good.size()));
    if (c.result == DelimitedReader::kBroken) {
      // Sticky, and the message is left alone.
      EXPECT_EQ(reader.ReadMessage(event.get()), DelimitedReader::kBroken);
      EXPECT_THAT(reader.error(), HasSubstr(c.error));
      EXPECT_EQ(events_.Id(*event), 1);
    } else {
      // The bad record is skipped and the good ones after it read.
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(reader.ReadMessage(event.get()), DelimitedReader::kRecord)
            << reader.error();
        EXPECT_EQ(events_.Id(*event), i);
      }
      EXPECT_EQ(reader.ReadMessage(event.get()), DelimitedReader::kEnd);
    }
  }
}

// A reader gives back what it read ahead, so that the input can be handed on
// right after the last record the reader took.
TEST_F(DelimitedStreamTest, GivesBackUnreadBytes) {
  const std::string bytes = Events(3) + "trailer";
  io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()));
  int64 after_two;
  {
    DelimitedReader reader(&input);
    const char* data;
    int size;
    ASSERT_EQ(reader.ReadBytes(&data, &size), DelimitedReader::kRecord);
    ASSERT_EQ(reader.ReadBytes(&data, &size), DelimitedReader::kRecord);
    after_two = reader.bytes_consumed();
  }
  EXPECT_EQ(input.ByteCount(), after_two);
  DelimitedReader rest(&input);
  std::unique_ptr<Message> event = events_.New();
  ASSERT_EQ(rest.ReadMessage(event.get()), DelimitedReader::kRecord);
  EXPECT_EQ(events_.Id(*event), 2);
  EXPECT_EQ(rest.last_record_offset(), 0);
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
