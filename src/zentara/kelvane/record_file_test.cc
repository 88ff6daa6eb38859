#include "zentara/kelvane/record_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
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

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// What a reader got from a file: the ids of the records in order, and the
// offsets and texts of the damage it reported.
struct ReadResult {
  bool opened = false;
  std::string open_error;
  std::vector<int64> ids;
  std::vector<int64> damaged_offsets;
  std::vector<std::string> damage;
};

// A file written in memory, with the offsets at which its blocks start.
struct WrittenFile {
  std::string bytes;
  std::string sync_marker;
  std::vector<int64> block_starts;  // and, last, the end of the file
  std::vector<std::vector<int64>> block_ids;
};

class RecordFileTest : public ::testing::Test {
 protected:
  // Writes Events with the given ids, finishing a block after each group.
  WrittenFile Write(const std::vector<std::vector<int64>>& blocks,
                    const std::string& codec = "none", int payload_size = 20,
                    const std::string& payload_text = "") {
    WrittenFile file;
    io::StringOutputStream output(&file.bytes);
    RecordFileWriter writer(&output);
    RecordFileWriterOptions options;
    options.codec = codec;
    options.block_size = 1 << 20;
    options.metadata = {{"origin", "test"}, {"empty", ""}};
    EXPECT_TRUE(writer.Open(events_.type(), options)) << writer.error();
    file.sync_marker = writer.sync_marker();
    for (const std::vector<int64>& ids : blocks) {
      file.block_starts.push_back(static_cast<int64>(file.bytes.size()));
      for (int64 id : ids) {
        std::unique_ptr<Message> event = events_.Make(id, payload_size);
        if (!payload_text.empty()) {
          event->GetReflection()->SetString(
              events_.type()->FindFieldByName("payload"), payload_text);
        }
        EXPECT_TRUE(writer.Write(*event)) << writer.error();
      }
      EXPECT_TRUE(writer.Flush()) << writer.error();
      if (!ids.empty()) file.block_ids.push_back(ids);
    }
    EXPECT_TRUE(writer.Close());
    file.block_starts.push_back(static_cast<int64>(file.bytes.size()));
    return file;
  }

  // Reads `bytes` (only the range, when given) as dynamic Events.
  ReadResult Read(const std::string& bytes, int64 begin = -1, int64 end = -1) {
    ArrayRecordFileInput input(bytes.data(), static_cast<int64>(bytes.size()));
    return Read(&input, begin, end);
  }

  ReadResult Read(RecordFileInput* input, int64 begin = -1, int64 end = -1) {
    ReadResult result;
    RecordFileReader reader(input);
    result.opened = reader.Open();
    if (!result.opened) {
      result.open_error = reader.error();
      EXPECT_FALSE(result.open_error.empty());
      return result;
    }
    if (begin >= 0) reader.SetRange(begin, end);
    std::unique_ptr<Message> event = reader.NewMessage();
    const FieldDescriptor* id = reader.root_type()->FindFieldByName("id");
    // Each read consumes at least one record or one damaged block, so this
    // bounds a reader that would loop.
    for (int reads = 0; reads < (1 << 20); ++reads) {
      switch (reader.ReadMessage(event.get())) {
        case RecordFileReader::kRecord:
          result.ids.push_back(event->GetReflection()->GetInt64(id));
          break;
        case RecordFileReader::kDamaged:
          result.damaged_offsets.push_back(reader.block_offset());
          result.damage.push_back(reader.error());
          break;
        case RecordFileReader::kBadRecord:
          result.damage.push_back(reader.error());
          break;
        case RecordFileReader::kFailed:
          ADD_FAILURE() << reader.error();
          return result;
        case RecordFileReader::kEnd:
          return result;
      }
    }
    ADD_FAILURE() << "the reader did not end";
    return result;
  }

  // Every id of `file`, in order.
  static std::vector<int64> AllIds(const WrittenFile& file) {
    std::vector<int64> ids;
    for (const auto& block : file.block_ids) {
      ids.insert(ids.end(), block.begin(), block.end());
    }
    return ids;
  }

  EventType events_;
};

std::vector<int64> Range(int64 first, int64 count) {
  std::vector<int64> ids;
  for (int64 i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

// Every codec of the build writes a file that reads back whole, header and
// all, and deflate and zstd shrink repetitive records.
TEST_F(RecordFileTest, EveryCodecRoundTrips) {
  const std::vector<std::string> codecs = RecordFileCodecs();
  ASSERT_GE(codecs.size(), 2u);
  EXPECT_EQ(codecs[0], "none");
  EXPECT_EQ(codecs[1], "deflate");
  size_t stored_size = 0;
  for (const std::string& codec : codecs) {
    SCOPED_TRACE(codec);
    const WrittenFile file =
        Write({Range(0, 50), Range(50, 1), Range(51, 100)}, codec, 200);
    if (codec == "none") {
      stored_size = file.bytes.size();
    } else {
      EXPECT_LT(file.bytes.size() * 4, stored_size);
    }
    ArrayRecordFileInput input(file.bytes.data(),
                               static_cast<int64>(file.bytes.size()));
    RecordFileReader reader(&input);
    ASSERT_TRUE(reader.Open()) << reader.error();
    EXPECT_EQ(reader.version(), 1u);
    EXPECT_EQ(reader.type_name(), "test.records.Event");
    EXPECT_EQ(reader.codec(), codec);
    EXPECT_EQ(reader.sync_marker(), file.sync_marker);
    EXPECT_EQ(reader.header_size(), file.block_starts[0]);
    EXPECT_EQ(reader.metadata(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"origin", "test"}, {"empty", ""}}));
    EXPECT_EQ(reader.root_type()->DebugString(), events_.type()->DebugString());
    std::unique_ptr<Message> event = reader.NewMessage();
    for (int64 id = 0; id < 151; ++id) {
      ASSERT_EQ(reader.ReadMessage(event.get()), RecordFileReader::kRecord)
          << reader.error();
      EXPECT_EQ(event->DebugString(), events_.Make(id, 200)->DebugString());
    }
    EXPECT_EQ(reader.ReadMessage(event.get()), RecordFileReader::kEnd);
    EXPECT_EQ(reader.blocks_read(), 3);
    EXPECT_EQ(reader.damaged_blocks(), 0);
  }
}

// Generated classes write and read record files too, and a reader without
// them reads the same records as dynamic messages from the embedded schema.
TEST_F(RecordFileTest, GeneratedMessagesRoundTrip) {
  const FileDescriptorDrune schema = EventSchema();
  std::string bytes;
  {
    io::StringOutputStream output(&bytes);
    RecordFileWriter writer(&output);
    ASSERT_TRUE(writer.Open(FileDescriptorDrune::descriptor(), {}));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.Write(schema));
    std::unique_ptr<Message> event = events_.Make(1);
    EXPECT_FALSE(writer.Write(*event));
    EXPECT_THAT(writer.error(),
                HasSubstr("a test.records.Event record in a file of "
                          "zentara.kelvane.FileDescriptorDrune"));
    ASSERT_TRUE(writer.Close()) << writer.error();
  }
  ArrayRecordFileInput input(bytes.data(), static_cast<int64>(bytes.size()));
  RecordFileReader generated(&input);
  ASSERT_TRUE(generated.Open()) << generated.error();
  FileDescriptorDrune read;
  ASSERT_EQ(generated.ReadMessage(&read), RecordFileReader::kRecord);
  EXPECT_EQ(read.DebugString(), schema.DebugString());

  RecordFileReader dynamic(&input);
  ASSERT_TRUE(dynamic.Open()) << dynamic.error();
  EXPECT_NE(dynamic.root_type(), FileDescriptorDrune::descriptor());
  std::unique_ptr<Message> message = dynamic.NewMessage();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(dynamic.ReadMessage(message.get()), RecordFileReader::kRecord);
    EXPECT_EQ(message->DebugString(), schema.DebugString());
  }
  EXPECT_EQ(dynamic.ReadMessage(message.get()), RecordFileReader::kEnd);

  // A message of another type is refused.
  RecordFileReader wrong(&input);
  ASSERT_TRUE(wrong.Open());
  std::unique_ptr<Message> event = events_.New();
  EXPECT_EQ(wrong.ReadMessage(event.get()), RecordFileReader::kFailed);
  EXPECT_THAT(wrong.error(),
              HasSubstr("cannot read zentara.kelvane.FileDescriptorDrune "
                        "records into a test.records.Event"));
}

TEST_F(RecordFileTest, EmptyFileHasOnlyTheHeader) {
  const WrittenFile file = Write({});
  const ReadResult result = Read(file.bytes);
  ASSERT_TRUE(result.opened) << result.open_error;
  EXPECT_TRUE(result.ids.empty());
  EXPECT_TRUE(result.damage.empty());
}

// The checksum of the format, computed bit by bit as documented: CRC-32
// with the reflected polynomial 0xEDB88320, starting from and finally
// inverted with all ones bits.
uint32 Crc32(uint32 crc, const char* data, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint8>(data[i]);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

// Rewrites the header checksum of `bytes` after the header was edited.
void FixHeaderChecksum(std::string* bytes) {
  uint32 body_size = 0;
  for (int i = 3; i >= 0; --i) {
    body_size = (body_size << 8) | static_cast<uint8>((*bytes)[12 + i]);
  }
  uint32 crc = Crc32(0, bytes->data() + 8, 8 + body_size);
  crc = Crc32(crc, bytes->data() + 20 + body_size, 16);
  for (int i = 0; i < 4; ++i) {
    (*bytes)[16 + body_size + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
  }
}

TEST(RecordFileChecksumTest, IsTheDocumentedCrc32) {
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
}

// A codec this build lacks: the writer refuses it, and a file that names one
// opens (its header can be shown) but reading says which codec is missing.
TEST_F(RecordFileTest, MissingCodecIsNamed) {
  std::string bytes;
  io::StringOutputStream output(&bytes);
  RecordFileWriter writer(&output);
  RecordFileWriterOptions options;
  options.codec = "lzma";
  EXPECT_FALSE(writer.Open(events_.type(), options));
  EXPECT_THAT(writer.error(), HasSubstr("codec \"lzma\" is not in this build"));

  WrittenFile file = Write({Range(0, 3)}, "none");
  const size_t codec_at = file.bytes.find("\x04none");
  ASSERT_NE(codec_at, std::string::npos);
  file.bytes.replace(codec_at, 5, "\x04lzma");
  FixHeaderChecksum(&file.bytes);
  ArrayRecordFileInput input(file.bytes.data(),
                             static_cast<int64>(file.bytes.size()));
  RecordFileReader reader(&input);
  ASSERT_TRUE(reader.Open()) << reader.error();
  EXPECT_EQ(reader.codec(), "lzma");
  const char* data;
  int size;
  EXPECT_EQ(reader.ReadBytes(&data, &size), RecordFileReader::kFailed);
  EXPECT_THAT(reader.error(),
              HasSubstr("codec \"lzma\" is not in this build (it has none, "
                        "deflate"));
}

// Adjacent ranges read every record exactly once, in order, whatever the
// file and wherever the cuts fall.
TEST_F(RecordFileTest, SplitsReadEveryRecordOnce) {
  const unsigned seed = 20270104;
  std::mt19937 random(seed);
  const std::vector<std::string> codecs = RecordFileCodecs();
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " +
                 std::to_string(round));
    std::vector<std::vector<int64>> blocks;
    int64 next_id = 0;
    const int block_count = static_cast<int>(random() % 12);
    for (int b = 0; b < block_count; ++b) {
      blocks.push_back(Range(next_id, 1 + random() % 20));
      next_id += static_cast<int64>(blocks.back().size());
    }
    const WrittenFile file = Write(blocks, codecs[random() % codecs.size()],
                                   static_cast<int>(random() % 300));
    const int64 size = static_cast<int64>(file.bytes.size());
    std::vector<int64> cuts = {0, size};
    const int split_count = 1 + static_cast<int>(random() % 8);
    for (int i = 1; i < split_count; ++i) {
      cuts.push_back(static_cast<int64>(random() % (size + 1)));
    }
    // Cuts at and around the block boundaries, where an off-by-one shows.
    for (int64 start : file.block_starts) {
      if (random() % 3 == 0) cuts.push_back(start - 16 + random() % 3 - 1);
    }
    for (int64& cut : cuts) cut = std::max<int64>(0, std::min(cut, size));
    std::sort(cuts.begin(), cuts.end());
    std::vector<int64> ids;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const ReadResult part = Read(file.bytes, cuts[i], cuts[i + 1]);
      ASSERT_TRUE(part.opened) << part.open_error;
      EXPECT_TRUE(part.damage.empty()) << part.damage[0];
      ids.insert(ids.end(), part.ids.begin(), part.ids.end());
    }
    EXPECT_THAT(ids, ElementsAreArray(AllIds(file)));
  }
}

// A file cut short anywhere: a cut in the header fails to open; otherwise
// every block before the cut reads, and a partly written block is reported.
TEST_F(RecordFileTest, TruncatedAnywhereKeepsCompleteBlocks) {
  for (const std::string& codec :
       {std::string("none"), std::string("deflate")}) {
    SCOPED_TRACE(codec);
    const WrittenFile file =
        Write({Range(0, 3), Range(3, 2), Range(5, 4)}, codec);
    for (size_t length = 0; length < file.bytes.size(); ++length) {
      SCOPED_TRACE(length);
      const ReadResult result = Read(file.bytes.substr(0, length));
      const int64 cut = static_cast<int64>(length);
      if (cut < file.block_starts[0]) {
        EXPECT_FALSE(result.opened);
        continue;
      }
      ASSERT_TRUE(result.opened) << result.open_error;
      std::vector<int64> expected;
      size_t block = 0;
      while (file.block_starts[block + 1] <= cut) {
        expected.insert(expected.end(), file.block_ids[block].begin(),
                        file.block_ids[block].end());
        ++block;
      }
      EXPECT_THAT(result.ids, ElementsAreArray(expected));
      if (cut == file.block_starts[block]) {
        EXPECT_TRUE(result.damage.empty());
      } else {
        ASSERT_EQ(result.damaged_offsets.size(), 1u);
        EXPECT_EQ(result.damaged_offsets[0], file.block_starts[block]);
        EXPECT_THAT(result.damage[0], HasSubstr("truncated"));
      }
    }
  }
}

// One damaged byte anywhere: in the header the file does not open; in a
// block only that block is lost and it is reported at its offset; in a sync
// marker nothing is lost but the damage is reported.
TEST_F(RecordFileTest, FlippedByteLosesOnlyItsBlock) {
  for (const std::string& codec : RecordFileCodecs()) {
    SCOPED_TRACE(codec);
    const WrittenFile file =
        Write({Range(0, 3), Range(3, 2), Range(5, 4)}, codec);
    for (size_t at = 0; at < file.bytes.size(); ++at) {
      for (uint8 flip : {0x01, 0x80}) {
        SCOPED_TRACE("byte " + std::to_string(at) + " ^ " +
                     std::to_string(flip));
        std::string damaged = file.bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ flip);
        const ReadResult result = Read(damaged);
        const int64 offset = static_cast<int64>(at);
        if (offset < file.block_starts[0]) {
          EXPECT_FALSE(result.opened);
          continue;
        }
        ASSERT_TRUE(result.opened) << result.open_error;
        size_t block = 0;
        while (file.block_starts[block + 1] <= offset) ++block;
        const bool in_marker = offset >= file.block_starts[block + 1] - 16;
        std::vector<int64> expected;
        for (size_t b = 0; b < file.block_ids.size(); ++b) {
          if (b != block || in_marker) {
            expected.insert(expected.end(), file.block_ids[b].begin(),
                            file.block_ids[b].end());
          }
        }
        EXPECT_THAT(result.ids, ElementsAreArray(expected));
        ASSERT_EQ(result.damaged_offsets.size(), 1u);
        EXPECT_EQ(result.damaged_offsets[0], file.block_starts[block]);
        if (in_marker) {
          EXPECT_THAT(result.damage[0], HasSubstr("sync marker"));
        }
      }
    }
  }
}

// Records that carry the file's own sync marker: a whole read never looks
// for markers, and a split that finds one inside a payload reports it as
// damage but loses and repeats nothing.
TEST_F(RecordFileTest, MarkerBytesInsidePayloads) {
  // The marker is known only once the file is open, so the file is written
  // twice: the second time with the first file's marker in its payloads
  // and then patched to use that marker throughout.
  const WrittenFile first = Write({Range(0, 1)});
  std::string payload = "before" + first.sync_marker + "after";
  WrittenFile file =
      Write({Range(0, 3), Range(3, 3), Range(6, 2)}, "none", 0, payload);
  for (size_t at = file.bytes.find(file.sync_marker); at != std::string::npos;
       at = file.bytes.find(file.sync_marker, at + 16)) {
    file.bytes.replace(at, 16, first.sync_marker);
  }
  FixHeaderChecksum(&file.bytes);
  // The block checksums do not cover the markers, so the file is sound.
  const ReadResult whole = Read(file.bytes);
  ASSERT_TRUE(whole.opened) << whole.open_error;
  EXPECT_THAT(whole.ids, ElementsAreArray(AllIds(file)));
  EXPECT_TRUE(whole.damage.empty());

  const int64 size = static_cast<int64>(file.bytes.size());
  bool saw_false_marker = false;
  for (int64 cut = 0; cut <= size; ++cut) {
    SCOPED_TRACE(cut);
    const ReadResult before = Read(file.bytes, 0, cut);
    const ReadResult after = Read(file.bytes, cut, size);
    std::vector<int64> ids = before.ids;
    ids.insert(ids.end(), after.ids.begin(), after.ids.end());
    EXPECT_THAT(ids, ElementsAreArray(AllIds(file)));
    EXPECT_TRUE(before.damage.empty());
    saw_false_marker = saw_false_marker || !after.damage.empty();
  }
  EXPECT_TRUE(saw_false_marker);
}

// Within an intact block, a record that does not parse is reported and the
// records after it read.
TEST_F(RecordFileTest, BadRecordIsSkipped) {
  std::string bytes;
  {
    io::StringOutputStream output(&bytes);
    RecordFileWriter writer(&output);
    ASSERT_TRUE(writer.Open(events_.type(), {}));
    ASSERT_TRUE(writer.Write(*events_.Make(1)));
    std::unique_ptr<Message> no_id = events_.Make(2);
    no_id->GetReflection()->ClearField(events_.type()->FindFieldByName("id"));
    ASSERT_TRUE(writer.Write(*no_id));
    ASSERT_TRUE(writer.Write(*events_.Make(3)));
    ASSERT_TRUE(writer.Close());
  }
  const ReadResult result = Read(bytes);
  EXPECT_THAT(result.ids, ElementsAreArray({int64{1}, int64{3}}));
  ASSERT_EQ(result.damage.size(), 1u);
  EXPECT_THAT(result.damage[0], HasSubstr("record 2 "));
  EXPECT_THAT(result.damage[0], HasSubstr("missing required fields: id"));
}

// Blocks over the reader's limit count as damaged, before any of their
// payload is read.
TEST_F(RecordFileTest, BlockOverTheLimitIsDamaged) {
  const WrittenFile file = Write({Range(0, 2), Range(2, 40), Range(42, 2)});
  ArrayRecordFileInput input(file.bytes.data(),
                             static_cast<int64>(file.bytes.size()));
  RecordFileReader reader(&input);
  ASSERT_TRUE(reader.Open());
  reader.SetMaxBlockSize(200);
  std::unique_ptr<Message> event = events_.New();
  std::vector<int64> ids;
  RecordFileReader::Result result;
  while ((result = reader.ReadMessage(event.get())) != RecordFileReader::kEnd) {
    if (result == RecordFileReader::kRecord) {
      ids.push_back(events_.Id(*event));
    } else {
      EXPECT_EQ(result, RecordFileReader::kDamaged);
      EXPECT_THAT(reader.error(), HasSubstr("implausible sizes"));
    }
  }
  EXPECT_THAT(ids,
              ElementsAreArray({int64{0}, int64{1}, int64{42}, int64{43}}));
  EXPECT_EQ(reader.damaged_blocks(), 1);
}

// Files on disk read through FileRecordFileInput, splits included; names
// that are no regular file are refused with a reason.
TEST_F(RecordFileTest, ReadsFilesOnDisk) {
  const WrittenFile file = Write({Range(0, 5), Range(5, 5)}, "deflate");
  const std::string path = "record_file_test_on_disk.kvr";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(),
              static_cast<std::streamsize>(file.bytes.size()));
  }
  const int64 middle = file.block_starts[1];
  std::vector<int64> ids;
  for (const auto& range : {std::make_pair(int64{0}, middle),
                            std::make_pair(middle, int64{1} << 40)}) {
    FileRecordFileInput input;
    std::string error;
    ASSERT_TRUE(input.Open(path, &error)) << error;
    const ReadResult part = Read(&input, range.first, range.second);
    ids.insert(ids.end(), part.ids.begin(), part.ids.end());
  }
  EXPECT_THAT(ids, ElementsAreArray(AllIds(file)));
  std::remove(path.c_str());

  for (const std::string& name :
       {std::string("no_such_file.kvr"), std::string(".")}) {
    FileRecordFileInput input;
    std::string error;
    EXPECT_FALSE(input.Open(name, &error));
    EXPECT_THAT(error, HasSubstr(name + ": "));
  }
  FileRecordFileInput directory;
  std::string error;
  directory.Open(".", &error);
  EXPECT_EQ(error, ".: not a regular file");
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
