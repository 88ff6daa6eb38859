/*
 * Feeds hand-written encodings to FindParseProblem and checks the outcome against exact texts,
 * paths and byte offsets. The fixture builds the schema into a pool of its own for each test, and
 * the tests pass the resulting descriptor, or null, along with the bytes. One test covers
 * encodings that break, one the runs of well-formed bytes, and one a byte limit below, at and
 * above the input's size. The wording of the reasons is part of what is compared, so a change to
 * it has to be made here too.
 */
#include "zentara/kelvane/parse_diagnosis.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace {

// Tree: label = 1 (string), left = 2 (Tree), children = 3 (repeated Tree),
// weights = 4 (repeated int32), note = 7 (a group holding body = 8), and the
// extension depth = 100 (repeated Tree).
const char kSchema[] = R"(
  name: "tree.drune" package: "diag"
  message_type {
    name: "Tree"
    field { name: "label" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "left" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".diag.Tree" }
    field { name: "children" number: 3 label: LABEL_REPEATED
            type: TYPE_MESSAGE type_name: ".diag.Tree" }
    field { name: "weights" number: 4 label: LABEL_REPEATED type: TYPE_INT32 }
    field { name: "note" number: 7 label: LABEL_OPTIONAL type: TYPE_GROUP
            type_name: ".diag.Tree.Note" }
    nested_type {
      name: "Note"
      field { name: "body" number: 8 label: LABEL_OPTIONAL type: TYPE_STRING }
    }
    extension_range { start: 100 end: 200 }
  }
  extension { name: "depth" number: 100 label: LABEL_REPEATED
              type: TYPE_MESSAGE type_name: ".diag.Tree" extendee: ".diag.Tree" }
)";

// Builds kSchema into `pool`; diag.Tree, or null when the schema is refused.
const Descriptor* BuildTree(DescriptorPool* pool) {
  FileDescriptorDrune file;
  if (!TextFormat::ParseFromString(kSchema, &file)) return nullptr;
  const FileDescriptor* built = pool->BuildFile(file);
  return built == nullptr ? nullptr : built->FindMessageTypeByName("Tree");
}

// tree_ comes out of pool_, so the fixture holds both. The fatal assertion in SetUp keeps a test
// body from running with a null tree_, which FindParseProblem would take as no schema.
class ParseDiagnosisTest : public testing::Test {
 protected:
  void SetUp() override {
    tree_ = BuildTree(&pool_);
    ASSERT_NE(tree_, nullptr);
  }

  DescriptorPool pool_;
  const Descriptor* tree_ = nullptr;
};

// Base-128, low seven bits first, with the high bit set on all but the last byte: 300 gives ac 02.
// A value below 0x80, zero included, skips the loop and takes one byte.
std::string Varint(size_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) {
    bytes += static_cast<char>(0x80 | (value & 0x7f));
  }
  return bytes + static_cast<char>(value);
}

// A Tree whose field left nests `levels` deep.
std::string Nested(int levels) {
  std::string inner;
  // Wraps from the inside out, as each length must be known before it is written. The first 64
  // levels add two bytes each, 128 in all; the 65th needs two bytes for the length 128 and so adds
  // three.
  for (int i = 0; i < levels; ++i)
    inner = "\x12" + Varint(inner.size()) + inner;
  return inner;
}

// The expected offset is that of the field's tag, not of the byte where reading failed. In the
// varint cases, nine bytes carry 63 bits, so a tenth byte may only add bit 63: 01 fits, while 02
// and 03 set bit 64.
TEST_F(ParseDiagnosisTest, NamesOffsetPathAndReason) {
  struct Case {
    std::string bytes;
    const char* described;
  };
  // Literals with a zero byte inside pass their length, or the string would end there. Some are
  // split because a hex escape swallows the hex digits after it, as in 05 followed by ab. A tag is
  // number * 8 + wire type: hex 20 is field 4 as a varint, 25 the same field as a 4-byte value,
  // and a2 06 is 802, field 100 with a length.
  const std::vector<Case> cases = {
      {std::string("\x20\x80", 2),
       "at byte 0 in weights[0]: the varint is cut off by the end of the "
       "input"},
      {"\x20" + std::string(10, '\xff') + "\x01",
       "at byte 0 in weights[0]: the varint is a varint longer than 10 bytes"},
      {"\x20" + std::string(9, '\xff') + "\x02",
       "at byte 0 in weights[0]: the varint is a varint of more than 64 "
       "bits"},
      {"\x20\x01\x20\x02\x20" + std::string(9, '\x80') + "\x03",
       "at byte 4 in weights[2]: the varint is a varint of more than 64 "
       "bits"},
      {std::string("\x0a\x05"
                   "ab"),
       "at byte 0 in label: length 5 runs past the end of the input (2 bytes "
       "left)"},
      {std::string("\x12\x02\x0a\x05"
                   "abcde"),
       "at byte 2 in left.label: length 5 runs past the end of the enclosing "
       "message (0 bytes left)"},
      {std::string("\x1a\x00\x1a\x02\x25\x01", 6),
       "at byte 4 in children[1].4: the 4-byte value is cut off by the end "
       "of the enclosing message"},
      {std::string("\xa2\x06\x02\x0a\x05", 5),
       "at byte 3 in [diag.depth][0].label: length 5 runs past the end of "
       "the enclosing message (0 bytes left)"},
      {std::string("\x20\x01\x0f"),
       "at byte 2: invalid wire type 7 in the tag of field 1"},
      {std::string("\x0a\x00\x00", 3), "at byte 2: tag with field number 0"},
      {std::string("\x3c"),
       "at byte 0: end-group tag of field 7 outside any "
       "group"},
      {std::string("\x3b\x42\x01x"),
       "at byte 4 in note: the group of field 7 has no end-group tag before "
       "the input"},
      {std::string("\x3b\x44"),
       "at byte 1 in note: end-group tag of field 8 closes the group of "
       "field 7"},
      {Nested(65), nullptr},
  };
  for (const Case& c : cases) {
    ParseProblem problem;
    // With the size as byte limit too, the limit cuts nothing, so the reasons speak of the input.
    ASSERT_FALSE(FindParseProblem(tree_, c.bytes.data(), c.bytes.size(),
                                  c.bytes.size(), &problem));
    // The full path would be left 65 times over, so parts are checked instead: the innermost
    // message is the last two bytes, 12 00, and 65 names are joined by 64 dots.
    if (c.described == nullptr) {
      // The 65th sized message is one level too deep.
      EXPECT_EQ(problem.offset, c.bytes.size() - 2);
      EXPECT_EQ(problem.reason,
                "the nesting limit of 64 levels of sub-messages is reached");
      EXPECT_EQ(std::count(problem.path.begin(), problem.path.end(), '.'), 64);
      continue;
    }
    EXPECT_EQ(DescribeParseProblem(problem), c.described);
  }
}

TEST_F(ParseDiagnosisTest, WellFormedBytesGiveTheirTopLevelRuns) {
  ParseProblem problem;
  const std::string nested = Nested(64);
  EXPECT_TRUE(FindParseProblem(tree_, nested.data(), nested.size(),
                               nested.size(), &problem));
  // weights twice, label with the wire type of a varint (kept as unknown),
  // then weights again after the label.
  const std::string bytes("\x20\x01\x20\x02\x08\x05\x20\x03", 8);
  std::vector<FieldRun> runs;
  ASSERT_TRUE(FindParseProblem(tree_, bytes.data(), bytes.size(), bytes.size(),
                               &problem, &runs));
  // Fatal, as the lines below index runs. Only adjacent fields merge: the first two weights share
  // bytes 0 to 4, and the last one starts a run of its own.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].number, 4);
  EXPECT_TRUE(runs[0].as_declared);
  EXPECT_EQ(runs[0].begin, 0u);
  EXPECT_EQ(runs[0].end, 4u);
  EXPECT_EQ(runs[1].number, 1);
  EXPECT_FALSE(runs[1].as_declared);
  EXPECT_EQ(runs[2].begin, 6u);
  EXPECT_EQ(runs[2].end, 8u);
  // With no type every field is unknown.
  ASSERT_TRUE(FindParseProblem(nullptr, bytes.data(), bytes.size(),
                               bytes.size(), &problem, &runs));
  // runs still held the earlier result, where entry 0 was true, so this also fails if the call
  // appended instead of starting over.
  EXPECT_FALSE(runs[0].as_declared);
}

TEST_F(ParseDiagnosisTest, ByteLimitCutsTheInput) {
  // label is abcd in bytes 0 to 5, then empty in bytes 6 and 7. A limit of 6 falls between the two
  // fields and still counts as a cut, because input remains beyond it.
  const std::string bytes(
      "\x0a\x04"
      "abcd"
      "\x0a\x00",
      8);
  struct Case {
    size_t limit;
    const char* described;  // null: well-formed within the limit
  };
  const std::vector<Case> cases = {
      {8, nullptr},
      {100, nullptr},
      {6,
       "at byte 6: the tag is cut off by the end of the 6 bytes the "
       "parser reads"},
      {5,
       "at byte 0 in label: length 4 runs past the end of the 5 bytes "
       "the parser reads (3 bytes left)"},
  };
  for (const Case& c : cases) {
    ParseProblem problem;
    const bool parses =
        FindParseProblem(tree_, bytes.data(), bytes.size(), c.limit, &problem);
    EXPECT_EQ(parses, c.described == nullptr) << c.limit;
    if (!parses) {
      EXPECT_EQ(DescribeParseProblem(problem), c.described);
    }
  }
  ParseProblem problem;
  problem.offset = 1234567;
  EXPECT_EQ(DescribeParseProblem(problem).substr(0, 17), "at byte 1,234,567");
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
