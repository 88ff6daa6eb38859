// The generated view classes against the ordinary classes of the same types
// (testdata/view.drune): what a view reads equals what parsing reads, for
// random messages, and a view accepts exactly the bytes parsing accepts, for
// random and damaged bytes. Also the examples of docs/generated-code.md,
// which are copied from this file and checked to be there word for word.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/cpp/testdata/view.pb.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace {

// ---------------------------------------------------------------------------
// The guide's examples. Each region between "[doc:" and "[end]" must appear
// in docs/generated-code.md as it is here, less its indentation.

// [doc:view]
// Sums the quantities of an order's lines without copying a byte.
int64 TotalQuantity(std::string_view bytes) {
  shop::OrderView order;
  if (order.Parse(bytes) != ViewStatus::kValid) return -1;
  int64 total = 0;
  for (const shop::LineView& line : order.line()) {
    // Unset fields read their defaults: quantity is 1 unless given.
    total += line.quantity();
  }
  return total;
}
// [end]

// [doc:conveniences]
// Sorts the flags, then compares field by field and byte by byte.
bool SortedFlagsMatch(shop::Order order, const shop::Order& expected) {
  std::sort(order.mutable_flag()->begin(), order.mutable_flag()->end());
  int sum = 0;
  for (int flag : order.flag()) sum += flag;
  return sum >= 0 && order == expected &&
         order.SerializeAsString() == expected.SerializeAsString();
}
// [end]

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line ends as they are, so both files are compared byte for byte. A file that
  // cannot be opened gives an empty string, which the caller tests for.
  std::ifstream input(path.c_str(), std::ios::binary);
  std::ostringstream contents;
  contents << input.rdbuf();
  return contents.str();
}

// Finds the source tree by cutting this file's known relative path off the end of __FILE__: from
// /work/src/zentara/... the root is "/work/". Moving or renaming the file means changing the tail
// as well.
TEST(GeneratedViewDocTest, TheGuidesExamplesAreThisFilesCode) {
  const std::string self = __FILE__;
  const std::string tail =
      "src/zentara/kelvane/compiler/cpp/generated_view_test.cc";
  // The subtraction below is unsigned and would wrap round if the path were shorter than the tail.
  ASSERT_GT(self.size(), tail.size());
  const std::string root = self.substr(0, self.size() - tail.size());
  const std::string source = ReadFile(self);
  const std::string guide = ReadFile(root + "docs/generated-code.md");
  // Tells a guide that was not found from one that merely lacks a region.
  ASSERT_FALSE(guide.empty());
  // The markers, spelt so that this code holds neither.
  const std::string open = std::string("// [") + "doc:";
  const std::string close = std::string("// [") + "end]";
  int regions = 0;
  for (size_t at = source.find(open); at != std::string::npos;
       at = source.find(open, at + 1)) {
    // The region starts on the line after the opening marker and stops right before the closing
    // one, so neither marker has to appear in the guide.
    const size_t begin = source.find('\n', at) + 1;
    const size_t end = source.find(close, begin);
    // Without a closing marker the region would run on to the end of the file and be reported as
    // missing from the guide.
    ASSERT_NE(end, std::string::npos);
    const std::string region = source.substr(begin, end - begin);
    // A plain substring search, so spaces, line breaks and comments count. Any edit inside a
    // region, even an added comment, needs the same edit in the guide.
    EXPECT_NE(guide.find(region), std::string::npos)
        << "docs/generated-code.md lacks:\n"
        << region;
    ++regions;
  }
  // Also catches a search that finds nothing, when the loop would pass without a check. Raise the
  // number when adding an example.
  EXPECT_EQ(regions, 2);
}

TEST(GeneratedViewDocTest, TheExamplesWork) {
  shop::Order order;
  order.set_id(7);
  order.add_line()->set_sku("a");
  shop::Line* line = order.add_line();
  line->set_sku("b");
  line->set_quantity(4);
  order.add_flag(2);
  order.add_flag(3);
  order.add_flag(2);
  // The first line has no quantity and reads as 1, the second has 4, so the sum is 5. The
  // temporary string lives until the call has returned, which suffices because only a number comes
  // back.
  EXPECT_EQ(TotalQuantity(order.SerializeAsString()), 5);
  // The letter x is no hex digit, so the escape before it ends there and the literal holds three
  // bytes.
  EXPECT_EQ(TotalQuantity("\x12\x01x"), -1);  // the required id is missing

  // SortedFlagsMatch takes its first argument by value: it sorts a copy from 2, 3, 2 into 2, 2, 3,
  // and order itself stays unsorted for the second call. There only the id differs, 7 against 8,
  // and that must be enough to fail.
  shop::Order sorted = order;
  sorted.clear_flag();
  for (int flag : {2, 2, 3}) sorted.add_flag(flag);
  EXPECT_TRUE(SortedFlagsMatch(order, sorted));
  sorted.set_id(8);
  EXPECT_FALSE(SortedFlagsMatch(order, sorted));
}

// ---------------------------------------------------------------------------
// Random messages, filled through reflection.

class RandomFiller {
 public:
  // The seed alone fixes every value drawn, so the seed in a failure's trace is enough to build
  // the same message again.
  explicit RandomFiller(uint32 seed) : random_(seed) {}

  // Visits the fields in the descriptor's order: required ones are set, optional ones about half
  // the time, and lists get 0 to 3 elements. Set calls back here for sub-messages with a greater
  // depth.
  void Fill(Message* message, int depth) {
    const Descriptor* type = message->GetDescriptor();
    Message::Reflection* r = message->GetReflection();
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      const bool is_message =
          field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
      // Ends the recursion, since a type may contain itself. The top message has depth 0, so the
      // deepest sub-messages have depth 3 and contain none of their own.
      if (is_message && depth >= 3) continue;
      if (field->is_repeated()) {
        const int count = static_cast<int>(random_() % 4);
        for (int n = 0; n < count; ++n) Set(r, field, depth, true);
      } else if (field->is_required() || random_() % 2 == 0) {
        Set(r, field, depth, false);
      }
    }
  }

 private:
  // A number of a random size, so that varints of every length occur.
  uint64 Bits() { return random_() >> (random_() % 64); }

  // The flag add chooses between appending to a list and setting a singular field; calling the
  // wrong one does not fit the field. Each case returns, so none falls through into the next.
  void Set(Message::Reflection* r, const FieldDescriptor* field, int depth,
           bool add) {
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        // The cast keeps the low 32 bits, so large draws also give negative numbers.
        return add ? r->AddInt32(field, static_cast<int32>(Bits()))
                   : r->SetInt32(field, static_cast<int32>(Bits()));
      case FieldDescriptor::CPPTYPE_INT64:
        return add ? r->AddInt64(field, static_cast<int64>(Bits()))
                   : r->SetInt64(field, static_cast<int64>(Bits()));
      case FieldDescriptor::CPPTYPE_UINT32:
        return add ? r->AddUInt32(field, static_cast<uint32>(Bits()))
                   : r->SetUInt32(field, static_cast<uint32>(Bits()));
      case FieldDescriptor::CPPTYPE_UINT64:
        return add ? r->AddUInt64(field, Bits()) : r->SetUInt64(field, Bits());
      case FieldDescriptor::CPPTYPE_DOUBLE: {
        // Dividing by 7 gives fractions as well as whole numbers. The results are finite; other
        // bit patterns come from the damaged bytes further down.
        const double value =
            static_cast<double>(static_cast<int64>(Bits())) / 7;
        return add ? r->AddDouble(field, value) : r->SetDouble(field, value);
      }
      case FieldDescriptor::CPPTYPE_FLOAT: {
        const float value = static_cast<float>(static_cast<int32>(Bits())) / 3;
        return add ? r->AddFloat(field, value) : r->SetFloat(field, value);
      }
      case FieldDescriptor::CPPTYPE_BOOL:
        return add ? r->AddBool(field, random_() % 2 == 0)
                   : r->SetBool(field, random_() % 2 == 0);
      case FieldDescriptor::CPPTYPE_ENUM: {
        // Picks among declared values only. Numbers the enum lacks are left to the damaged bytes
        // and to the table of edges.
        const EnumDescriptor* type = field->enum_type();
        const EnumValueDescriptor* value =
            type->value(static_cast<int>(random_() % type->value_count()));
        return add ? r->AddEnum(field, value) : r->SetEnum(field, value);
      }
      case FieldDescriptor::CPPTYPE_STRING: {
        // Up to 8 bytes of any value, zero bytes included, so a reader that stops at a terminator
        // would be noticed.
        std::string value(random_() % 9, '\0');
        for (char& c : value) c = static_cast<char>(random_());
        return add ? r->AddString(field, value) : r->SetString(field, value);
      }
      case FieldDescriptor::CPPTYPE_MESSAGE:
        Fill(add ? r->AddMessage(field) : r->MutableMessage(field), depth + 1);
        return;
    }
  }

  // Every draw advances this one state, so adding, removing or reordering draws changes the
  // message that each seed stands for.
  std::mt19937_64 random_;
};

// ---------------------------------------------------------------------------
// A view against the parsed message: every field, presence and value.

template <typename ViewValue, typename ParsedValue>
void Same(const ViewValue& view, const ParsedValue& parsed, const char* name) {
  // Serves integers, bools and enums; floating values, strings and messages have overloads of
  // their own.
  EXPECT_EQ(view, parsed) << name;
}
void Same(float view, float parsed, const char* name) {
  EXPECT_EQ(0, std::memcmp(&view, &parsed, sizeof(view))) << name;
}
void Same(double view, double parsed, const char* name) {
  EXPECT_EQ(0, std::memcmp(&view, &parsed, sizeof(view))) << name;
}
void Same(std::string_view view, const std::string& parsed, const char* name) {
  EXPECT_EQ(std::string(view), parsed) << name;
}
// These must be declared before SameRange. Lookup by argument type does not search this unnamed
// namespace, so a later overload would be invisible to the template and the generic Same would be
// tried on messages.
void Same(const shop::ViewNeedsView& view, const shop::ViewNeeds& parsed,
          const char* name);
void Same(const shop::ViewKindNeededView& view,
          const shop::ViewKindNeeded& parsed, const char* name);
void Same(const shop::ViewAll_GView& view, const shop::ViewAll_G& parsed,
          const char* name);
void Same(const shop::ViewAll_RGView& view, const shop::ViewAll_RG& parsed,
          const char* name);
void Same(const shop::ViewAllView& view, const shop::ViewAll& parsed,
          const char* name);

template <typename Range, typename Field>
void SameRange(const Range& view, const Field& parsed, const char* name) {
  // Fatal, so that a view with more elements than the parsed list cannot lead to reading past that
  // list's end. It leaves only this function; the caller goes on with its next field.
  ASSERT_EQ(view.size(), parsed.size()) << name;
  int i = 0;
  for (const auto& element : view) Same(element, parsed.Get(i++), name);
  // Walking the range must yield as many elements as its size() promises; a walk that stops early
  // is caught only here.
  EXPECT_EQ(i, parsed.size()) << name;
}

// The presence and value of singular field `name` on both sides.
#define SAME_SINGULAR(name)                                   \
  EXPECT_EQ(view.has_##name(), parsed.has_##name()) << #name; \
  Same(view.name(), parsed.name(), #name)
// A sub-message is compared when present: an unset one reads as empty, and
// its own unset sub-messages again, without end.
#define SAME_MESSAGE(name)                                    \
  EXPECT_EQ(view.has_##name(), parsed.has_##name()) << #name; \
  if (parsed.has_##name()) Same(view.name(), parsed.name(), #name)
// Like the two macros above, it expects parameters called view and parsed where it is used, and it
// passes the field's name on for the failure message.
#define SAME_REPEATED(name) SameRange(view.name(), parsed.name(), #name)

// Follows next from message to message and ends at the first one that is unset.
void Same(const shop::ViewNeedsView& view, const shop::ViewNeeds& parsed,
          const char*) {
  SAME_SINGULAR(id);
  SAME_MESSAGE(next);
}

void Same(const shop::ViewKindNeededView& view,
          const shop::ViewKindNeeded& parsed, const char*) {
  SAME_SINGULAR(kind);
}

void Same(const shop::ViewAll_GView& view, const shop::ViewAll_G& parsed,
          const char*) {
  SAME_SINGULAR(a);
  SAME_MESSAGE(needs);
}

void Same(const shop::ViewAll_RGView& view, const shop::ViewAll_RG& parsed,
          const char*) {
  SAME_SINGULAR(t);
}

// The list is kept by hand: a field added to the type goes unchecked until it has a line here.
// Unknown fields are not compared.
void Same(const shop::ViewAllView& view, const shop::ViewAll& parsed,
          const char*) {
  SAME_SINGULAR(i32);
  SAME_SINGULAR(i64);
  SAME_SINGULAR(u32);
  SAME_SINGULAR(u64);
  SAME_SINGULAR(si32);
  SAME_SINGULAR(si64);
  SAME_SINGULAR(fx32);
  SAME_SINGULAR(fx64);
  SAME_SINGULAR(sfx32);
  SAME_SINGULAR(sfx64);
  SAME_SINGULAR(f);
  SAME_SINGULAR(d);
  SAME_SINGULAR(b);
  SAME_SINGULAR(s);
  SAME_SINGULAR(by);
  SAME_SINGULAR(kind);
  SAME_MESSAGE(child);
  SAME_MESSAGE(g);
  SAME_REPEATED(r_i32);
  SAME_REPEATED(r_si64);
  SAME_REPEATED(r_fx32);
  SAME_REPEATED(r_d);
  SAME_REPEATED(r_b);
  SAME_REPEATED(r_s);
  SAME_REPEATED(r_kind);
  SAME_REPEATED(r_child);
  SAME_REPEATED(rg);
  SAME_MESSAGE(needs);
  SAME_REPEATED(r_needs);
  SAME_MESSAGE(kind_needed);
}

#undef SAME_SINGULAR
#undef SAME_MESSAGE
#undef SAME_REPEATED

// Reads `bytes` both ways: they must agree on accepting them, and when they
// do, on every value. Returns the view's status.
ViewStatus ReadBothWays(const std::string& bytes) {
  // The view points into bytes, which must therefore stay alive until the last comparison; an
  // argument built in the call itself does.
  shop::ViewAllView view;
  shop::ViewAll parsed;
  const ViewStatus status = view.Parse(bytes);
  const bool parses = parsed.ParseFromString(bytes);
  // kNeedsParse matches neither branch: the view gives no verdict then, and whether parsing
  // accepts the bytes is not checked.
  if (status == ViewStatus::kValid) {
    EXPECT_TRUE(parses);
    if (parses) Same(view, parsed, "");
  } else if (status == ViewStatus::kInvalid) {
    EXPECT_FALSE(parses);
  }
  // Without a valid result the view must read like a message with nothing set, not like the part
  // it got through before stopping.
  if (status != ViewStatus::kValid) Same(view, shop::ViewAll(), "");
  return status;
}

TEST(GeneratedViewTest, RandomMessagesReadTheSameThroughTheView) {
  for (uint32 seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    RandomFiller filler(seed);
    shop::ViewAll message;
    filler.Fill(&message, 0);
    // Random messages have their required fields filled, so nothing but kValid is right here, for
    // every seed.
    EXPECT_EQ(ReadBothWays(message.SerializeAsString()), ViewStatus::kValid);
  }
}

TEST(GeneratedViewTest, RandomAndDamagedBytesAreAcceptedExactlyWhenTheyParse) {
  LogSilencer silence;  // parsing logs each missing required field
  // The damage is drawn from a second generator that runs on across the loop. The whole test
  // repeats exactly, but to replay one failing seed the loop must start from the beginning.
  std::mt19937 random(11);
  // Indexed by the status converted to int, so the values of ViewStatus must lie between 0 and 2.
  int statuses[3] = {0, 0, 0};
  for (uint32 seed = 1; seed <= 2000; ++seed) {
    SCOPED_TRACE(seed);
    RandomFiller filler(seed);
    shop::ViewAll message;
    filler.Fill(&message, 0);
    std::string bytes = message.SerializeAsString();
    // The 2000 seeds give each kind of damage 400 messages.
    switch (seed % 5) {
      case 0:  // random bytes
        bytes.resize(random() % 40);
        for (char& c : bytes) c = static_cast<char>(random());
        break;
      case 1:  // a byte changed
        // A random message may serialize to nothing, and a remainder by zero must be avoided; the
        // next two cases guard against the same.
        if (!bytes.empty())
          bytes[random() % bytes.size()] ^= 1 << (random() % 8);
        break;
      case 2:  // cut short
        // The new length is at most the old one less 1, so something is cut off whenever there is
        // anything to cut.
        bytes.resize(bytes.empty() ? 0 : random() % bytes.size());
        break;
      case 3:  // random bytes inserted
        // Inserts one to three copies of a single random byte, at any position before the last
        // byte or at it.
        bytes.insert(
            bytes.empty() ? 0 : random() % bytes.size(),
            std::string(1 + random() % 3, static_cast<char>(random())));
        break;
      case 4:  // the message twice: singular fields repeat, lists double
        bytes += bytes;
        break;
    }
    ++statuses[static_cast<int>(ReadBothWays(bytes))];
  }
  // Each outcome occurs; kNeedsParse only for repeated singular messages.
  EXPECT_GT(statuses[static_cast<int>(ViewStatus::kValid)], 100);
  EXPECT_GT(statuses[static_cast<int>(ViewStatus::kInvalid)], 100);
  EXPECT_GT(statuses[static_cast<int>(ViewStatus::kNeedsParse)], 0);
}

// ---------------------------------------------------------------------------
// The edges that random bytes reach rarely.

TEST(GeneratedViewTest, EdgesOfTheFormat) {
  LogSilencer silence;
  struct Case {
    const char* what;
    std::string bytes;
    // What the view must return. For kValid and kInvalid, ReadBothWays also holds parsing to the
    // same answer.
    ViewStatus status;
  };
  // Cases with a zero byte give their length, as a bare literal would end there. A tag is the
  // field number times 8 plus the wire type: 93 01 is 147 = 18 * 8 + 3 and opens group 18, and 9c
  // 01 is 156 = 19 * 8 + 4 and closes group 19, hence the mismatch. "abc" stands in its own
  // literal because its letters are hex digits and would extend the escape.
  const Case kCases[] = {
      {"empty", "", ViewStatus::kValid},
      {"unknown enum value skipped", std::string("\x80\x01\x07", 3),
       ViewStatus::kValid},
      {"negative enum value",
       "\x80\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", ViewStatus::kValid},
      {"wrong wire type kept as unknown",
       std::string("\x0d\x01\x00\x00\x00", 5), ViewStatus::kValid},
      {"varint of eleven bytes",
       "\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01",
       ViewStatus::kInvalid},
      {"field number 0", std::string("\x00\x01", 2), ViewStatus::kInvalid},
      {"end-group at the top", "\x0c", ViewStatus::kInvalid},
      {"group closed by another number", "\x93\x01\x9c\x01",
       ViewStatus::kInvalid},
      {"group", "\x93\x01\x98\x01\x05\x94\x01", ViewStatus::kValid},
      {"length past the end",
       "\x72\x05"
       "abc",
       ViewStatus::kInvalid},
      {"sub-message past its parent",
       std::string("\x8a\x01\x03\x8a\x01\x05", 6), ViewStatus::kInvalid},
      {"missing required field in a sub-message",
       std::string("\xca\x02\x00", 3), ViewStatus::kInvalid},
      {"required field present", "\xca\x02\x02\x08\x01", ViewStatus::kValid},
      {"singular message twice", std::string("\x8a\x01\x00\x8a\x01\x00", 6),
       ViewStatus::kNeedsParse},
      {"singular message twice in a sub-message",
       "\x8a\x01\x0a\xca\x02\x02\x08\x01\xca\x02\x02\x08\x01",
       ViewStatus::kNeedsParse},
      {"sub-message number with another wire type in a sub-message",
       "\x8a\x01\x03\x88\x01\x05", ViewStatus::kValid},
      {"required enum in a sub-message", "\xda\x02\x02\x08\x01",
       ViewStatus::kValid},
      {"required enum of a number the enum lacks, in a sub-message",
       "\xda\x02\x02\x08\x07", ViewStatus::kInvalid},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBothWays(c.bytes), c.status);
  }
}

// From 32 MiB on the stream's warning, and past 64 MiB its size limit, apply:
// such inputs are checked through a CodedInputStream, sub-messages too.
TEST(GeneratedViewTest, LargeInputsKeepTheStreamsSizeLimit) {
  LogSilencer silence;
  // One size above the warning's threshold but below the limit, and one above both.
  for (int mebibytes : {33, 65}) {
    SCOPED_TRACE(mebibytes);
    shop::ViewAll message;
    // The conversion comes before the shift. 33 << 20 is 34603008 bytes, so this one field is
    // enough to pass 32 MiB.
    message.set_by(std::string(static_cast<size_t>(mebibytes) << 20, 'x'));
    message.add_r_s("after");
    message.mutable_child()->add_r_needs()->set_id(7);
    message.mutable_g()->mutable_needs()->set_id(8);
    const std::string bytes = message.SerializeAsString();
    EXPECT_EQ(ReadBothWays(bytes),
              mebibytes < 64 ? ViewStatus::kValid : ViewStatus::kInvalid);
    // Without its last byte the final field is incomplete, so the input is invalid at either size.
    EXPECT_EQ(ReadBothWays(bytes.substr(0, bytes.size() - 1)),
              ViewStatus::kInvalid);
  }
  // A large input that is valid by itself, so the bytes appended below decide the result. At 33
  // MiB plus a few bytes the size limit plays no part.
  shop::ViewAll message;
  message.set_by(std::string(size_t{33} << 20, 'x'));
  const std::string large = message.SerializeAsString();
  struct Case {
    const char* what;
    std::string appended;
    ViewStatus status;
  };
  // Three edges from EdgesOfTheFormat again, this time reached by the path for large inputs.
  const Case kCases[] = {
      {"missing required field in a sub-message",
       std::string("\xca\x02\x00", 3), ViewStatus::kInvalid},
      {"singular message twice in a sub-message",
       "\x8a\x01\x0a\xca\x02\x02\x08\x01\xca\x02\x02\x08\x01",
       ViewStatus::kNeedsParse},
      {"sub-message past its parent",
       std::string("\x8a\x01\x03\x8a\x01\x05", 6), ViewStatus::kInvalid},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBothWays(large + c.appended), c.status);
  }
}

TEST(GeneratedViewTest, UnsetFieldsReadDefaultsAndViewsOutliveNothing) {
  shop::ViewAllView empty;
  EXPECT_EQ(empty.i32(), -5);
  // All 64 bits set, a default that no signed 64-bit type can hold.
  EXPECT_EQ(empty.u64(), ~uint64{0});
  EXPECT_EQ(empty.s(), "dflt");
  EXPECT_EQ(empty.kind(), shop::ViewAll::TWO);
  // An unset sub-message can still be asked: it gives an empty view, so callers may chain calls
  // without testing for presence first.
  EXPECT_FALSE(empty.child().has_i32());
  EXPECT_TRUE(empty.r_child().empty());

  shop::ViewAll message;
  message.set_s("text");
  message.add_r_kind(shop::ViewAll::MINUS);
  message.add_r_kind(shop::ViewAll::ONE);
  // Kept in a variable because the view's strings point into it; with a temporary they would
  // dangle after Parse.
  const std::string bytes = message.SerializeAsString();
  shop::ViewAllView view;
  ASSERT_EQ(view.Parse(bytes), ViewStatus::kValid);
  // Strings point into the caller's bytes.
  EXPECT_GE(view.s().data(), bytes.data());
  // Together with the check above, this places the whole string inside bytes, so it cannot be a
  // copy held elsewhere.
  EXPECT_LE(view.s().data() + view.s().size(), bytes.data() + bytes.size());
  std::vector<shop::ViewAll::Kind> kinds(view.r_kind().begin(),
                                         view.r_kind().end());
  EXPECT_EQ(kinds, (std::vector<shop::ViewAll::Kind>{shop::ViewAll::MINUS,
                                                     shop::ViewAll::ONE}));
  // A failed Parse leaves the view empty.
  EXPECT_EQ(view.Parse("\x72\x05"), ViewStatus::kInvalid);
  // The same view held "text" and two kinds a moment ago, so this also shows that a failed Parse
  // drops the earlier values.
  EXPECT_EQ(view.s(), "dflt");
  EXPECT_TRUE(view.r_kind().empty());
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
