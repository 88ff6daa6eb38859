/*
 * Exercises the comparison of two schema versions, and the lookup of source positions for
 * declarations, on small schemas kept in memory. Each version is built into its own pool, and its
 * files go to CheckCompatibility with either the locators or null. Most tests are tables of old
 * text, new text and the findings wanted, run by RunCases, which compares kind, severity, element
 * and position in order. The last part generates random schema pairs, fills a message of the old
 * type and sends it through the new type and back, to hold the checker to its claim about pairs
 * without errors. Descriptors, factories and messages borrow from the version they came from, so
 * that version has to stay alive while they are in use.
 */
#include "zentara/kelvane/compiler/compatibility.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace {

typedef CompatibilityFinding Finding;

// Schema files held in memory, by virtual name.
class MemorySourceTree : public SourceTree {
 public:
  // Adding a name a second time replaces its contents, so a tree holds one text per virtual name.
  void Add(const std::string& name, const std::string& contents) {
    files_[name] = contents;
  }
  // The stream is allocated here and returned as a raw pointer, so the caller takes it over. It is
  // handed a pointer into the string held by files_, which means the entry must not be replaced,
  // nor the tree destroyed, while the stream is being read.
  io::ZeroCopyInputStream* Open(const std::string& name) override {
    auto it = files_.find(name);
    // A null result is how an unknown name is reported. The locator test with an empty tree
    // depends on this path.
    if (it == files_.end()) return nullptr;
    return new io::ArrayInputStream(it->second.data(),
                                    static_cast<int>(it->second.size()));
  }

 private:
  std::map<std::string, std::string> files_;
};

// Gathers errors as text instead of failing at once, so that a test can assert on them later and a
// failed assertion prints what the importer reported.
class CollectingErrors : public MultiFileErrorCollector {
 public:
  void AddError(const std::string& file, int line, int column,
                const std::string& message) override {
    text += file + ":" + std::to_string(line + 1) + ":" +
            std::to_string(column + 1) + ": " + message + "\n";
  }
  std::string text;
};

// One version of a schema set: its files, imported into a pool of its own.
class SchemaVersion {
 public:
  // importer_ and locator_ are given the addresses of tree_ and errors_. Both are declared before
  // them, so they are already constructed here and are destroyed after their users.
  explicit SchemaVersion(const std::map<std::string, std::string>& files)
      : importer_(&tree_, &errors_), locator_(&tree_) {
    // The whole tree is filled before the first import. The map is walked in name order, so a file
    // that imports one with a later name would otherwise not find it.
    for (const auto& file : files) tree_.Add(file.first, file.second);
    for (const auto& file : files) {
      const FileDescriptor* built = importer_.Import(file.first);
      // A file that fails to build is left out of files_ and shows up only through errors(). Tests
      // therefore check errors() before they trust the result of a comparison.
      if (built != nullptr) files_.push_back(built);
    }
  }

  const std::vector<const FileDescriptor*>& files() const { return files_; }
  const std::string& errors() const { return errors_.text; }
  DeclarationLocator* locator() { return &locator_; }
  const DescriptorPool* pool() const { return importer_.pool(); }

 private:
  // The order of these members matters: the importer and the locator hold pointers to the ones
  // above them. Moving tree_ or errors_ below would destroy them while the importer still refers
  // to them.
  MemorySourceTree tree_;
  CollectingErrors errors_;
  Importer importer_;
  DeclarationLocator locator_;
  // Borrowed pointers to descriptors that the importer built. They must not be used after this
  // object is gone.
  std::vector<const FileDescriptor*> files_;
};

// The single file "s.drune" of a version.
std::map<std::string, std::string> OneFile(const std::string& contents) {
  return {{"s.drune", contents}};
}

std::string Where(const Finding& finding) {
  return std::string(finding.in_old_schema ? "old:" : "new:") +
         std::to_string(finding.line + 1);
}

// One row of expectations. RunCases compares the fields before the last one for equality and looks
// for the last one inside the message, so wording can change without touching most rows.
struct Expected {
  Finding::Kind kind;
  Finding::Severity severity;
  // The full name of the changed declaration. For a renamed or moved one it is the new name, for a
  // removed one the old name.
  std::string element;
  // "old:" or "new:" and the one-based line of the declaration.
  std::string where;
  // A part of the message, when it matters.
  std::string says = "";
};

// Lists the findings one per line for failure output, since a bare mismatch in count or kind would
// not tell which finding was extra or absent.
std::string Show(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings) {
    text += "  " + Where(finding) + " " +
            CompatibilitySeverityName(finding.severity) + " " +
            finding.element + ": " + finding.message + "\n";
  }
  return text;
}

// Short names that keep the tables narrow. The E that appears inside schema text is an enum or
// message of that schema and has nothing to do with this severity.
const Finding::Severity E = Finding::SEVERITY_ERROR;
const Finding::Severity W = Finding::SEVERITY_WARNING;
const Finding::Severity N = Finding::SEVERITY_NOTE;

// One comparison. Both schemas are complete file texts, and the expected findings must be given in
// the order in which the checker reports them.
struct Case {
  const char* name;
  std::string old_schema;
  std::string new_schema;
  std::vector<Expected> expected;
};

// Runs each case on the single file "s.drune" and wants exactly the
// expected findings, in order.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the case name to failures below, which would otherwise all point at the same few lines
    // of this function.
    SCOPED_TRACE(c.name);
    SchemaVersion old_version(OneFile(c.old_schema));
    SchemaVersion new_version(OneFile(c.new_schema));
    // A typo in a schema should fail here rather than appear as a strange finding. A failed ASSERT
    // leaves RunCases, so the cases after it do not run.
    ASSERT_EQ("", old_version.errors());
    ASSERT_EQ("", new_version.errors());
    std::vector<Finding> findings =
        CheckCompatibility(old_version.files(), new_version.files(),
                           old_version.locator(), new_version.locator());
    // Has to be fatal: the loop below uses one index for both lists and would read past the end of
    // the shorter one.
    ASSERT_EQ(c.expected.size(), findings.size()) << Show(findings);
    for (size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(c.expected[i].kind, findings[i].kind) << Show(findings);
      EXPECT_EQ(c.expected[i].severity, findings[i].severity) << Show(findings);
      EXPECT_EQ(c.expected[i].element, findings[i].element) << Show(findings);
      EXPECT_EQ(c.expected[i].where, Where(findings[i])) << Show(findings);
      EXPECT_EQ("s.drune", findings[i].file);
      // A substring search, so a row can pin down just the part of the wording that matters to it,
      // such as the range of numbers or the two types.
      EXPECT_NE(std::string::npos, findings[i].message.find(c.expected[i].says))
          << findings[i].message;
    }
  }
}

// A message p.M whose body is `fields`, on lines 2 and on.
std::string M(const std::string& fields) {
  return "package p;\nmessage M {\n" + fields + "}\n";
}

// Changes after which old bytes are skipped or decoded to other values, so they are errors. A
// differing wire type is one kind. The other keeps the wire type but gives the bits another
// meaning: the varint 1 written for int32 1 reads as -1 under the zigzag of sint32, and the float
// 1.0, bits 0x3f800000, reads as 1065353216 under fixed32.
TEST(CompatibilityTest, TypeChangesThatMisreadData) {
  // In the two group rows the element is p.M.g although the schema says "group G". The field of a
  // group takes the type name in lower case, so old and new field names agree and no rename is
  // reported beside the switch.
  RunCases({
      {"int32 to string changes the wire type",
       M("  optional int32 a = 1;\n"),
       M("  optional string a = 1;\n"),
       {{Finding::WIRE_TYPE_CHANGED, E, "p.M.a", "new:3"}}},
      {"int64 to fixed64 changes the wire type",
       M("  optional int64 a = 1;\n"),
       M("  optional fixed64 a = 1;\n"),
       {{Finding::WIRE_TYPE_CHANGED, E, "p.M.a", "new:3"}}},
      {"float to double changes the wire type",
       M("  optional float a = 1;\n"),
       M("  optional double a = 1;\n"),
       {{Finding::WIRE_TYPE_CHANGED, E, "p.M.a", "new:3"}}},
      {"int32 to sint32 keeps the varint but zigzags",
       M("  optional int32 a = 1;\n"),
       M("  optional sint32 a = 1;\n"),
       {{Finding::ENCODING_CHANGED, E, "p.M.a", "new:3"}}},
      {"sint64 to int64",
       M("  optional sint64 a = 1;\n"),
       M("  optional int64 a = 1;\n"),
       {{Finding::ENCODING_CHANGED, E, "p.M.a", "new:3"}}},
      {"bool to sint32",
       M("  optional bool a = 1;\n"),
       M("  optional sint32 a = 1;\n"),
       {{Finding::ENCODING_CHANGED, E, "p.M.a", "new:3"}}},
      {"float bits read as fixed32",
       M("  optional float a = 1;\n"),
       M("  optional fixed32 a = 1;\n"),
       {{Finding::ENCODING_CHANGED, E, "p.M.a", "new:3"}}},
      {"sfixed64 bits read as double",
       M("  optional sfixed64 a = 1;\n"),
       M("  optional double a = 1;\n"),
       {{Finding::ENCODING_CHANGED, E, "p.M.a", "new:3"}}},
      {"bytes must now parse as a message",
       M("  optional bytes a = 1;\n"),
       M("  optional M a = 1;\n"),
       {{Finding::BYTES_BECAME_MESSAGE, E, "p.M.a", "new:3"}}},
      {"group to message field",
       M("  optional group G = 1 {\n    optional int32 x = 2;\n  }\n"),
       M("  optional G g = 1;\n  message G {\n    optional int32 x = 2;\n"
         "  }\n"),
       {{Finding::GROUP_MESSAGE_SWITCHED, E, "p.M.g", "new:3"}}},
      {"message field to group",
       M("  optional G g = 1;\n  message G {\n    optional int32 x = 2;\n"
         "  }\n"),
       M("  optional group G = 1 {\n    optional int32 x = 2;\n  }\n"),
       {{Finding::GROUP_MESSAGE_SWITCHED, E, "p.M.g", "new:3"}}},
  });
}

// Changes that keep the encoding, so that values both types can hold come through. Most are
// warnings because out-of-range values do not. An enum counts as a signed 32-bit integer here:
// int32 to an enum gives one finding, while uint32 to an enum adds a sign change.
TEST(CompatibilityTest, TypeChangesWhoseValuesSurvive) {
  RunCases({
      {"int32 to int64",
       M("  optional int32 a = 1;\n"),
       M("  optional int64 a = 1;\n"),
       {{Finding::INTEGER_WIDTH_CHANGED, W, "p.M.a", "new:3"}}},
      {"uint64 to uint32",
       M("  optional uint64 a = 1;\n"),
       M("  optional uint32 a = 1;\n"),
       {{Finding::INTEGER_WIDTH_CHANGED, W, "p.M.a", "new:3"}}},
      {"sint32 to sint64",
       M("  optional sint32 a = 1;\n"),
       M("  optional sint64 a = 1;\n"),
       {{Finding::INTEGER_WIDTH_CHANGED, W, "p.M.a", "new:3"}}},
      {"int32 to uint32",
       M("  optional int32 a = 1;\n"),
       M("  optional uint32 a = 1;\n"),
       {{Finding::INTEGER_SIGN_CHANGED, W, "p.M.a", "new:3"}}},
      {"fixed32 to sfixed32",
       M("  optional fixed32 a = 1;\n"),
       M("  optional sfixed32 a = 1;\n"),
       {{Finding::INTEGER_SIGN_CHANGED, W, "p.M.a", "new:3"}}},
      {"sfixed64 to fixed64",
       M("  optional sfixed64 a = 1;\n"),
       M("  optional fixed64 a = 1;\n"),
       {{Finding::INTEGER_SIGN_CHANGED, W, "p.M.a", "new:3"}}},
      {"int64 to uint32 changes width and sign",
       M("  optional int64 a = 1;\n"),
       M("  optional uint32 a = 1;\n"),
       {{Finding::INTEGER_WIDTH_CHANGED, W, "p.M.a", "new:3",
         "field p.M.a (number 1) changed from int64 to uint32: the 32-bit"},
        {Finding::INTEGER_SIGN_CHANGED, W, "p.M.a", "new:3"}}},
      {"int32 to bool",
       M("  optional int32 a = 1;\n"),
       M("  optional bool a = 1;\n"),
       {{Finding::BOOL_INTEGER_SWITCHED, W, "p.M.a", "new:3"}}},
      {"string to bytes",
       M("  optional string a = 1;\n"),
       M("  optional bytes a = 1;\n"),
       {{Finding::LENGTH_DELIMITED_CHANGED, W, "p.M.a", "new:3"}}},
      {"message to bytes",
       M("  optional M a = 1;\n"),
       M("  optional bytes a = 1;\n"),
       {{Finding::LENGTH_DELIMITED_CHANGED, W, "p.M.a", "new:3"}}},
      {"int32 to an enum",
       "package p;\nenum E { A = 0; }\nmessage M {\n  optional int32 a = "
       "1;\n}\n",
       "package p;\nenum E { A = 0; }\nmessage M {\n  optional E a = 1;\n}\n",
       {{Finding::INTEGER_BECAME_ENUM, W, "p.M.a", "new:4"}}},
      {"int32 to the enum of a required field",
       "package p;\nenum E { A = 0; }\nmessage M {\n  required int32 a = "
       "1;\n}\n",
       "package p;\nenum E { A = 0; }\nmessage M {\n  required E a = 1;\n}\n",
       {{Finding::INTEGER_BECAME_ENUM, E, "p.M.a", "new:4"}}},
      {"optional int32 to a required enum: the new label counts",
       "package p;\nenum E { A = 0; }\nmessage M {\n  optional int32 a = "
       "1;\n}\n",
       "package p;\nenum E { A = 0; }\nmessage M {\n  required E a = 1;\n}\n",
       {{Finding::INTEGER_BECAME_ENUM, E, "p.M.a", "new:4",
         "reads as unset and the message is rejected"},
        {Finding::FIELD_MADE_REQUIRED, E, "p.M.a", "new:4"}}},
      {"required int32 to an optional enum",
       "package p;\nenum E { A = 0; }\nmessage M {\n  required int32 a = "
       "1;\n}\n",
       "package p;\nenum E { A = 0; }\nmessage M {\n  optional E a = 1;\n}\n",
       {{Finding::INTEGER_BECAME_ENUM, W, "p.M.a", "new:4"},
        {Finding::REQUIRED_FIELD_RELAXED, E, "p.M.a", "new:4"}}},
      {"uint32 to an enum also changes the sign",
       "package p;\nenum E { A = 0; }\nmessage M {\n  optional uint32 a = "
       "1;\n}\n",
       "package p;\nenum E { A = 0; }\nmessage M {\n  optional E a = 1;\n}\n",
       {{Finding::INTEGER_BECAME_ENUM, W, "p.M.a", "new:4"},
        {Finding::INTEGER_SIGN_CHANGED, W, "p.M.a", "new:4"}}},
      {"an enum to int32",
       "package p;\nenum E { A = 0; }\nmessage M {\n  optional E a = 1;\n}\n",
       "package p;\nenum E { A = 0; }\nmessage M {\n  optional int32 a = "
       "1;\n}\n",
       {{Finding::ENUM_BECAME_INTEGER, N, "p.M.a", "new:4"}}},
  });
}

// When a field names another message type, the checker has to tell a rename from a replacement. In
// the rename rows the old name is gone from the new schema and the new name was not in the old
// one. If both types exist on both sides, the field was pointed at a different type, and the two
// types are compared field by field.
TEST(CompatibilityTest, MessageTypesOfFields) {
  // Both types are present in both versions, so the change of the field is the one difference. A
  // uses number 1 and B uses number 2, which leaves them without a shared field.
  const std::string ab =
      "message A {\n  optional int32 x = 1;\n}\n"
      "message B {\n  optional int32 y = 2;\n}\n";
  RunCases({
      {"replaced by a type that shares no field number",
       M("  optional A a = 1;\n") + ab,
       M("  optional B a = 1;\n") + ab,
       {{Finding::MESSAGE_TYPE_REPLACED, E, "p.M.a", "new:3"}}},
      {"replaced by a type whose shared field differs",
       M("  optional A a = 1;\n") + ab +
           "message C {\n  optional string z = 1;\n}\n",
       M("  optional C a = 1;\n") + ab +
           "message C {\n  optional string z = 1;\n}\n",
       {{Finding::WIRE_TYPE_CHANGED, E, "p.C.z", "new:12"},
        {Finding::FIELD_RENAMED, N, "p.C.z", "new:12"}}},
      {"replaced by a type that lacks one of its fields",
       M("  optional A a = 1;\n") +
           "message A {\n  optional int32 x = 1;\n  optional int32 w = 2;\n}\n"
           "message B {\n  optional int32 x = 1;\n}\n",
       M("  optional B a = 1;\n") +
           "message A {\n  optional int32 x = 1;\n  optional int32 w = 2;\n}\n"
           "message B {\n  optional int32 x = 1;\n}\n",
       {{Finding::FIELD_REMOVED, W, "p.A.w", "old:7",
         "field p.A.w (number 2) has no counterpart in p.B, which replaces "
         "p.A:"}}},
      {"renamed, as the field shows",
       M("  optional A a = 1;\n") + "message A {\n  optional int32 x = 1;\n}\n",
       M("  optional Z a = 1;\n") + "message Z {\n  optional int32 x = 1;\n}\n",
       {{Finding::TYPE_RENAMED, N, "p.Z", "new:5"}}},
      {"renamed type compared like any other",
       M("  optional A a = 1;\n") +
           "message A {\n  optional int32 x = 1;\n  optional int32 w = 2;\n}\n",
       M("  optional Z a = 1;\n") + "message Z {\n  optional int32 x = 1;\n  "
                                    "optional sint32 w = 2;\n}\n",
       {{Finding::TYPE_RENAMED, N, "p.Z", "new:5"},
        {Finding::ENCODING_CHANGED, E, "p.Z.w", "new:7"}}},
      {"a new type with nothing in common is no rename",
       M("  optional A a = 1;\n") + "message A {\n  optional int32 x = 1;\n}\n",
       M("  optional Z a = 1;\n") + "message Z {\n  optional int32 x = 7;\n}\n",
       {{Finding::MESSAGE_TYPE_REPLACED, E, "p.M.a", "new:3"},
        {Finding::TYPE_REMOVED, N, "p.A", "old:5"}}},
      // A type without fields loses nothing, whatever replaces it.
      {"an empty type renamed, as the field shows",
       M("  optional A a = 1;\n") + "message A {}\n",
       M("  optional Z a = 1;\n") + "message Z {}\n",
       {{Finding::TYPE_RENAMED, N, "p.Z", "new:5"}}},
      {"an empty type replaced by one with fields",
       M("  optional E a = 1;\n") + "message E {}\n" + ab,
       M("  optional B a = 1;\n") + "message E {}\n" + ab,
       {}},
  });
}

// Covers both directions of reading. A field made required breaks new readers of old data that
// lacks it, and a required field dropped or relaxed breaks old readers of new data that leaves it
// out, so both are errors.
TEST(CompatibilityTest, LabelsAndPresence) {
  // A removed field is reported in the old file, because the new one has no line for it. Going
  // from required to repeated gives the relaxed finding alone, without a second one for the
  // changed cardinality.
  RunCases({
      {"optional made required",
       M("  optional int32 a = 1;\n"),
       M("  required int32 a = 1;\n"),
       {{Finding::FIELD_MADE_REQUIRED, E, "p.M.a", "new:3"}}},
      {"required field added",
       M(""),
       M("  required int32 a = 1;\n"),
       {{Finding::FIELD_MADE_REQUIRED, E, "p.M.a", "new:3"}}},
      {"required field removed",
       M("  optional int32 b = 2;\n  required int32 a = 1;\n"),
       M("  optional int32 b = 2;\n"),
       {{Finding::REQUIRED_FIELD_REMOVED, E, "p.M.a", "old:4"}}},
      {"required made optional",
       M("  required int32 a = 1;\n"),
       M("  optional int32 a = 1;\n"),
       {{Finding::REQUIRED_FIELD_RELAXED, E, "p.M.a", "new:3"}}},
      {"required made repeated",
       M("  required int32 a = 1;\n"),
       M("  repeated int32 a = 1;\n"),
       {{Finding::REQUIRED_FIELD_RELAXED, E, "p.M.a", "new:3"}}},
      {"optional field removed",
       M("  optional int32 b = 2;\n  optional int32 a = 1;\n"),
       M("  optional int32 b = 2;\n"),
       {{Finding::FIELD_REMOVED, W, "p.M.a", "old:4"}}},
      {"repeated scalar made singular",
       M("  repeated int32 a = 1;\n"),
       M("  optional int32 a = 1;\n"),
       {{Finding::CARDINALITY_CHANGED, W, "p.M.a", "new:3",
         "from repeated to optional: new readers keep only the last"}}},
      {"singular message made repeated",
       M("  optional M a = 1;\n"),
       M("  repeated M a = 1;\n"),
       {{Finding::CARDINALITY_CHANGED, W, "p.M.a", "new:3",
         "old readers merge several values"}}},
      {"optional field added",
       M(""),
       M("  optional int32 a = 1;\n"
         "  repeated string b = 2;\n"),
       {}},
      {"field renamed",
       M("  optional int32 a = 1;\n"),
       M("  optional int32 b = 1;\n"),
       {{Finding::FIELD_RENAMED, N, "p.M.b", "new:3"}}},
  });
}

// A default is not written to the wire. Old data that leaves the field unset therefore reads as a
// different value once the default changes, although no byte differs.
TEST(CompatibilityTest, Defaults) {
  const std::string e = "enum E { A = 0; B = 1; }\n";
  // What counts is the effective value, so writing out "default = 0" on an int32 is no change.
  // Equality of doubles is not enough for this: -0 compares equal to 0, yet the row wants a
  // finding. Enum defaults are compared by number, so going from B = 1 to C = 1 reports the
  // renamed value and no changed default.
  RunCases({
      {"integer default changed",
       M("  optional int32 a = 1 [default = 1];\n"),
       M("  optional int32 a = 1 [default = 2];\n"),
       {{Finding::DEFAULT_CHANGED, W, "p.M.a", "new:3", "from 1 to 2"}}},
      {"default given where there was none",
       M("  optional string a = 1;\n"),
       M("  optional string a = 1 [default = \"x\"];\n"),
       {{Finding::DEFAULT_CHANGED, W, "p.M.a", "new:3"}}},
      {"default dropped",
       M("  optional double a = 1 [default = 1.5];\n"),
       M("  optional double a = 1;\n"),
       {{Finding::DEFAULT_CHANGED, W, "p.M.a", "new:3"}}},
      {"negative zero is another default",
       M("  optional double a = 1;\n"),
       M("  optional double a = 1 [default = -0];\n"),
       {{Finding::DEFAULT_CHANGED, W, "p.M.a", "new:3"}}},
      {"the implicit default spelled out",
       M("  optional int32 a = 1;\n  optional bool b = 2;\n"),
       M("  optional int32 a = 1 [default = 0];\n"
         "  optional bool b = 2 [default = false];\n"),
       {}},
      {"enum default changed",
       M("  optional E a = 1 [default = A];\n") + e,
       M("  optional E a = 1 [default = B];\n") + e,
       {{Finding::DEFAULT_CHANGED, W, "p.M.a", "new:3", "from A to B"}}},
      {"enum default renamed keeps its number",
       M("  optional E a = 1 [default = B];\n") + e,
       M("  optional E a = 1 [default = C];\n") + "enum E { A = 0; C = 1; }\n",
       {{Finding::ENUM_VALUE_RENAMED, N, "p.C", "new:5"}}},
  });
}

// Values are matched by name before number. With B = 1 and C = 2 turned into C = 1, the result is
// B removed and C renumbered, not B renamed to C. A name that disappears while its number keeps
// another name counts as a rename, since old data still reads.
TEST(CompatibilityTest, EnumValues) {
  // The elements are p.B rather than p.E.B because enum values live in the scope that encloses
  // their enum. Adding a value matters only where a required field uses the enum: an old reader
  // does not know the number, treats the field as unset and then rejects the message.
  RunCases({
      {"number changed",
       "package p;\nenum E {\n  A = 0;\n  B = 1;\n}\n",
       "package p;\nenum E {\n  A = 0;\n  B = 2;\n}\n",
       {{Finding::ENUM_VALUE_NUMBER_CHANGED, E, "p.B", "new:4"}}},
      {"value removed",
       "package p;\nenum E {\n  A = 0;\n  B = 1;\n}\n",
       "package p;\nenum E {\n  A = 0;\n}\n",
       {{Finding::ENUM_VALUE_REMOVED, E, "p.B", "old:4"}}},
      {"value removed and its number given to another",
       "package p;\nenum E {\n  A = 0;\n  B = 1;\n  C = 2;\n}\n",
       "package p;\nenum E {\n  A = 0;\n  C = 1;\n}\n",
       {{Finding::ENUM_VALUE_REMOVED, E, "p.B", "old:4"},
        {Finding::ENUM_VALUE_NUMBER_CHANGED, E, "p.C", "new:4"}}},
      {"one of two names of a number removed",
       "package p;\nenum E {\n  A = 0;\n  B = 0;\n}\n",
       "package p;\nenum E {\n  A = 0;\n}\n",
       {{Finding::ENUM_VALUE_RENAMED, N, "p.B", "old:4"}}},
      {"value renamed",
       "package p;\nenum E {\n  A = 0;\n  B = 1;\n}\n",
       "package p;\nenum E {\n  A = 0;\n  C = 1;\n}\n",
       {{Finding::ENUM_VALUE_RENAMED, N, "p.C", "new:4"}}},
      {"value added to an enum no required field uses",
       "package p;\nenum E {\n  A = 0;\n}\n"
       "message M {\n  optional E e = 1;\n}\n",
       "package p;\nenum E {\n  A = 0;\n  B = 1;\n}\n"
       "message M {\n  optional E e = 1;\n}\n",
       {}},
      {"value added to an enum of a required field",
       "package p;\nenum E {\n  A = 0;\n}\n"
       "message M {\n  required E e = 1;\n}\n",
       "package p;\nenum E {\n  A = 0;\n  B = 1;\n}\n"
       "message M {\n  required E e = 1;\n}\n",
       {{Finding::ENUM_VALUE_ADDED, W, "p.B", "new:4",
         "the required field p.M.e (number 1) uses"}}},
      {"enum renamed, as the field shows",
       "package p;\nenum E {\n  A = 0;\n}\n"
       "message M {\n  optional E e = 1;\n}\n",
       "package p;\nenum F {\n  A = 0;\n}\n"
       "message M {\n  optional F e = 1;\n}\n",
       {{Finding::TYPE_RENAMED, N, "p.F", "new:2"}}},
      {"field switched to another enum that lacks a number",
       "package p;\nenum E { A = 0; B = 1; }\nenum F { C = 0; }\n"
       "message M {\n  optional E e = 1;\n}\n",
       "package p;\nenum E { A = 0; B = 1; }\nenum F { C = 0; }\n"
       "message M {\n  optional F e = 1;\n}\n",
       {{Finding::ENUM_VALUE_REMOVED, E, "p.B", "old:2"},
        {Finding::ENUM_VALUE_RENAMED, N, "p.C", "new:3"}}},
  });
}

// Extension ranges in the schema text include both ends, so cutting "100 to 199" to "100 to 149"
// loses 150 to 199. Losing numbers is a warning, and it becomes an error when an extension
// declared in the old version used one of them.
TEST(CompatibilityTest, ExtensionsAndMessageSets) {
  RunCases({
      {"range shrunk under a declared extension",
       M("  extensions 100 to 199;\n") +
           "extend M {\n  optional int32 e = 150;\n}\n",
       M("  extensions 100 to 149;\n"),
       {{Finding::EXTENSION_OUTSIDE_RANGE, E, "p.e", "new:2",
         "extension p.e (number 150) of p.M is outside"}}},
      {"range shrunk where no extension is declared",
       M("  extensions 100 to 199;\n"),
       M("  extensions 100 to 149;\n"),
       {{Finding::EXTENSION_RANGE_SHRUNK, W, "p.M", "new:3",
         "extension numbers 150 to 199 of p.M"}}},
      {"range removed",
       M("  optional int32 a = 1;\n  extensions 100 to 199;\n"),
       M("  optional int32 a = 1;\n"),
       {{Finding::EXTENSION_RANGE_SHRUNK, W, "p.M", "new:2",
         "extension numbers 100 to 199 of p.M"}}},
      {"range split in two",
       M("  extensions 100 to 199;\n"),
       M("  extensions 100 to 109, 120 to 199;\n"),
       {{Finding::EXTENSION_RANGE_SHRUNK, W, "p.M", "new:3",
         "extension numbers 110 to 119 of"}}},
      {"range grown",
       M("  extensions 100 to 199;\n"),
       M("  extensions 100 to max;\n"),
       {}},
      {"extension removed, range kept",
       M("  extensions 100 to 199;\n") +
           "extend M {\n  optional int32 e = 150;\n}\n",
       M("  extensions 100 to 199;\n"),
       {{Finding::FIELD_REMOVED, W, "p.e", "old:6"}}},
      {"extension retyped",
       M("  extensions 100 to 199;\n") +
           "extend M {\n  optional int32 e = 150;\n}\n",
       M("  extensions 100 to 199;\n") +
           "extend M {\n  optional sint32 e = 150;\n}\n",
       {{Finding::ENCODING_CHANGED, E, "p.e", "new:6"}}},
      {"extension moved into a message keeps its short name",
       M("  extensions 100 to 199;\n") +
           "extend M {\n  optional int32 e = 150;\n}\n",
       M("  extensions 100 to 199;\n") +
           "message N {\n  extend M {\n    optional int32 e = 150;\n  }\n}\n",
       {{Finding::FIELD_RENAMED, N, "p.N.e", "new:7", "renamed to p.N.e"}}},
      {"message-set layout switched on",
       "package p;\nmessage S {\n  extensions 4 to max;\n}\n",
       "package p;\nmessage S {\n  option message_set_wire_format = true;\n"
       "  extensions 4 to max;\n}\n",
       {{Finding::MESSAGE_SET_SWITCHED, E, "p.S", "new:2"}}},
      {"message-set layout switched off",
       "package p;\nmessage S {\n  option message_set_wire_format = true;\n"
       "  extensions 4 to max;\n}\n",
       "package p;\nmessage S {\n  extensions 4 to max;\n}\n",
       {{Finding::MESSAGE_SET_SWITCHED, E, "p.S", "new:2"}}},
  });
}

// Each old range against the new ones: a gap of one number at each end and
// inside, ranges that meet exactly, and declared extensions just inside and
// just outside a gap. A finding about a gap sits at the new range it borders.
TEST(CompatibilityTest, ExtensionRangeEdges) {
  // Builds the single warning that most rows below want. Its position is fixed at "new:3", so it
  // does not fit a row in which the new schema has no range left.
  auto shrunk = [](const std::string& numbers) {
    return std::vector<Expected>{{Finding::EXTENSION_RANGE_SHRUNK, W, "p.M",
                                  "new:3",
                                  "extension numbers " + numbers + " of p.M"}};
  };
  // The four extensions surround the gap that the split below opens. 139 and 150 are the nearest
  // numbers still covered, and 140 and 149 are the first and last ones lost.
  const std::string e139 = "extend M {\n  optional int32 e = 139;\n}\n";
  const std::string e140 = "extend M {\n  optional int32 e = 140;\n}\n";
  const std::string e149 = "extend M {\n  optional int32 e = 149;\n}\n";
  const std::string e150 = "extend M {\n  optional int32 e = 150;\n}\n";
  const std::string old_range = M("  extensions 100 to 199;\n");
  // Loses 140 to 149 out of the middle of the old range.
  const std::string split = M("  extensions 100 to 139, 150 to 199;\n");
  // What is compared is the set of numbers covered, not the ranges one by one: 100 to 149 followed
  // by 150 to 199 covers the old range without a finding. Numbers gained go unreported, so moving
  // up by one gives just "100 to 100". The extensions at 140 and 149 are absent from the new
  // schema, while those at 139 and 150 stay in both versions, where they add nothing to the
  // warning about the gap.
  RunCases({
      {"unchanged", old_range, old_range, {}},
      {"lower part cut", old_range, M("  extensions 150 to 199;\n"),
       shrunk("100 to 149")},
      {"first number cut", old_range, M("  extensions 101 to 199;\n"),
       shrunk("100 to 100")},
      {"last number cut", old_range, M("  extensions 100 to 198;\n"),
       shrunk("199 to 199")},
      {"one number cut inside", old_range,
       M("  extensions 100 to 149, 151 to 199;\n"), shrunk("150 to 150")},
      {"split into ranges that meet",
       old_range,
       M("  extensions 100 to 149, 150 to 199;\n"),
       {}},
      {"covered by a wider range",
       old_range,
       M("  extensions 99 to 200;\n"),
       {}},
      {"moved up by one", old_range, M("  extensions 101 to 200;\n"),
       shrunk("100 to 100")},
      {"range of one number kept",
       M("  extensions 100 to 100;\n"),
       M("  extensions 100 to 100;\n"),
       {}},
      {"range of one number removed",
       M("  optional int32 a = 1;\n  extensions 100 to 100;\n"),
       M("  optional int32 a = 1;\n"),
       {{Finding::EXTENSION_RANGE_SHRUNK, W, "p.M", "new:2",
         "extension numbers 100 to 100 of p.M"}}},
      {"extension just below the gap", old_range + e139, split + e139,
       shrunk("140 to 149")},
      {"extension at the first number of the next range", old_range + e150,
       split + e150, shrunk("140 to 149")},
      {"extension at the gap's first number",
       old_range + e140,
       split,
       {{Finding::EXTENSION_OUTSIDE_RANGE, E, "p.e", "new:2",
         "extension p.e (number 140) of p.M is outside"}}},
      {"extension at the gap's last number",
       old_range + e149,
       split,
       {{Finding::EXTENSION_OUTSIDE_RANGE, E, "p.e", "new:2",
         "extension p.e (number 149) of p.M is outside"}}},
  });
}

// A type found under the same name in another package counts as moved and is still compared, so a
// change of a field, or of a field in a nested type, is reported after the move under the new full
// name. Removing a type gives one finding for the outermost type: p.Gone is listed and its nested
// In is not.
TEST(CompatibilityTest, TypesMovedRemovedAndUnchanged) {
  RunCases({
      {"identical",
       M("  optional int32 a = 1;\n"),
       M("  optional int32 a = 1;\n"),
       {}},
      {"moved to another package",
       M("  optional int32 a = 1;\n"),
       "package q;\nmessage M {\n  optional int32 a = 1;\n}\n",
       {{Finding::TYPE_MOVED, N, "q.M", "new:2"}}},
      // Fields are compared after a move from or to the file without a
      // package.
      {"moved out of the file without a package",
       "message M {\n  optional int32 a = 1;\n}\n",
       "package q;\nmessage M {\n  optional sint32 a = 1;\n}\n",
       {{Finding::TYPE_MOVED, N, "q.M", "new:2"},
        {Finding::ENCODING_CHANGED, E, "q.M.a", "new:3"}}},
      {"moved into the file without a package",
       "package q;\nmessage M {\n  optional int32 a = 1;\n}\n",
       "message M {\n  optional sint32 a = 1;\n}\n",
       {{Finding::TYPE_MOVED, N, "M", "new:1"},
        {Finding::ENCODING_CHANGED, E, "M.a", "new:2"}}},
      {"moved with a nested type that changed",
       "package p;\nmessage M {\n  message I {\n    optional int32 x = 1;\n"
       "  }\n}\n",
       "package q;\nmessage M {\n  message I {\n    optional int64 x = 1;\n"
       "  }\n}\n",
       {{Finding::TYPE_MOVED, N, "q.M", "new:2"},
        {Finding::INTEGER_WIDTH_CHANGED, W, "q.M.I.x", "new:4"}}},
      {"message removed",
       M("  optional int32 a = 1;\n") + "message Gone {\n  message In {}\n}\n",
       M("  optional int32 a = 1;\n"),
       {{Finding::TYPE_REMOVED, N, "p.Gone", "old:5"}}},
      {"nested enum removed",
       M("  enum E { A = 0; }\n"),
       M(""),
       {{Finding::TYPE_REMOVED, N, "p.M.E", "old:3"}}},
  });
}

// The full name p.M stays the same and only the file differs. The finding belongs to the new file,
// where the reader can look the type up, and its message names the old one. The optional field
// gained on the way adds no finding.
TEST(CompatibilityTest, TypeMovedToAnotherFile) {
  SchemaVersion old_version(
      {{"a.drune", "package p;\nmessage M {}\n"}, {"b.drune", "package p;\n"}});
  SchemaVersion new_version(
      {{"a.drune", "package p;\n"},
       {"b.drune", "package p;\n\nmessage M {\n  optional int32 x = 1;\n}\n"}});
  ASSERT_EQ("", old_version.errors());
  ASSERT_EQ("", new_version.errors());
  std::vector<Finding> findings =
      CheckCompatibility(old_version.files(), new_version.files(),
                         old_version.locator(), new_version.locator());
  ASSERT_EQ(1u, findings.size()) << Show(findings);
  EXPECT_EQ(Finding::TYPE_MOVED, findings[0].kind);
  EXPECT_EQ("b.drune", findings[0].file);
  // Zero-based: the package and a blank line come before the message, which is on the third line.
  EXPECT_EQ(2, findings[0].line);
  EXPECT_NE(std::string::npos, findings[0].message.find("a.drune"));
}

// A move is reported only if the destination is unambiguous. Here both q.M and r.M could be the
// successor of p.M, so the type counts as removed.
TEST(CompatibilityTest, TypeMovesOnlyToASinglePackage) {
  SchemaVersion old_version(OneFile("package p;\nmessage M {}\n"));
  SchemaVersion new_version({{"s.drune", "package q;\nmessage M {}\n"},
                             {"t.drune", "package r;\nmessage M {}\n"}});
  ASSERT_EQ("", new_version.errors());
  std::vector<Finding> findings =
      CheckCompatibility(old_version.files(), new_version.files(),
                         old_version.locator(), new_version.locator());
  ASSERT_EQ(1u, findings.size()) << Show(findings);
  EXPECT_EQ(Finding::TYPE_REMOVED, findings[0].kind);
  EXPECT_EQ("p.M", findings[0].element);

  // With one new package it has moved, even when the old file is listed
  // twice.
  SchemaVersion one_package(OneFile("package q;\nmessage M {}\n"));
  std::vector<const FileDescriptor*> twice = old_version.files();
  // The same descriptor twice in the list must not produce the finding twice, nor make the old
  // type look ambiguous.
  twice.push_back(twice[0]);
  findings = CheckCompatibility(twice, one_package.files(), nullptr, nullptr);
  ASSERT_EQ(1u, findings.size()) << Show(findings);
  EXPECT_EQ(Finding::TYPE_MOVED, findings[0].kind);
}

// Checks columns too, which the tables leave out.
TEST(CompatibilityTest, PositionsPointAtTheChangedPart) {
  SchemaVersion old_version(
      OneFile("package p;\n"
              "message M {\n"
              "  optional int32 a = 1 [default = 3];\n"
              "  repeated int32 b = 2;\n"
              "  optional int32 c = 3;\n"
              "}\n"));
  // Field a also loses its default of 3, but the expected list holds just the change of type for
  // it. Field b changes in two ways and gets two entries, at different columns of the same line.
  SchemaVersion new_version(
      OneFile("package p;\n"
              "message M {\n"
              "  optional sint32 a = 1;\n"
              "  optional int32 b = 2 [default = 7];\n"
              "}\n"));
  std::vector<Finding> findings =
      CheckCompatibility(old_version.files(), new_version.files(),
                         old_version.locator(), new_version.locator());
  // Collecting the positions into one list compares count, order and places at once. Findings
  // about the fields of the new message come first and the removed field comes last.
  std::vector<std::string> shown;
  for (const Finding& f : findings) {
    shown.push_back(std::string(f.in_old_schema ? "old " : "new ") +
                    std::to_string(f.line + 1) + ":" +
                    std::to_string(f.column + 1) + " " + f.element);
  }
  // A retyped field at its type, a relabelled one at its type (the label
  // has no position of its own), a changed default at the value, and a
  // removed field at its name in the old file.
  EXPECT_EQ((std::vector<std::string>{"new 3:12 p.M.a", "new 4:12 p.M.b",
                                      "new 4:35 p.M.b", "old 5:18 p.M.c"}),
            shown)
      << Show(findings);
}

// Locators are optional. Without them a finding still names its file, but its line is -1 and its
// column 0, so code that prints positions has to expect -1.
TEST(CompatibilityTest, WithoutLocatorsPositionsAreUnknown) {
  SchemaVersion old_version(OneFile(M("  optional int32 a = 1;\n")));
  SchemaVersion new_version(OneFile(M("  optional bool a = 1;\n")));
  std::vector<Finding> findings = CheckCompatibility(
      old_version.files(), new_version.files(), nullptr, nullptr);
  ASSERT_EQ(1u, findings.size());
  EXPECT_EQ(-1, findings[0].line);
  EXPECT_EQ(0, findings[0].column);
  EXPECT_EQ("s.drune", findings[0].file);
}

// A descriptor is built from one text, and the locator then reads the tree's current text under
// the same file name. Positions from a text that no longer matches the descriptor would point at
// the wrong place, so any difference makes the lookup fail. That includes a field added after the
// one sought, even though the sought one has not moved.
TEST(DeclarationLocatorTest, FileChangedSinceItWasBuiltHasNoPositions) {
  SchemaVersion built(OneFile(M("  optional int32 a = 1;\n")));
  const Descriptor* type = built.pool()->FindMessageTypeByName("p.M");
  ASSERT_NE(nullptr, type);
  // Local to this test and unrelated to the Case used by the tables, which it hides here.
  struct Case {
    const char* contents;
    bool found;
  } cases[] = {
      {"package p;\nmessage M {\n  optional int32 a = 1;\n}\n", true},
      {"package p;\nmessage M {\n  optional int32 renamed = 1;\n}\n", false},
      {"package p;\nmessage M {\n  optional int32 a = 1;\n"
       "  optional int32 b = 2;\n}\n",
       false},
      {"package q;\nmessage M {\n  optional int32 a = 1;\n}\n", false},
      {"package p;\nmessage M {\n  optional int32 a = \n", false},
  };
  for (const Case& c : cases) {
    // A new tree and locator for each text, so that nothing read for an earlier case can answer a
    // later one.
    MemorySourceTree tree;
    tree.Add("s.drune", c.contents);
    DeclarationLocator locator(&tree);
    // Started at 0 so that the check for -1 below proves that a failed lookup sets the line
    // itself.
    int line = 0;
    int column = 0;
    EXPECT_EQ(c.found,
              locator.Find(type->field(0),
                           DescriptorPool::ErrorCollector::LOCATION_NAME, &line,
                           &column))
        << c.contents;
    if (!c.found) {
      EXPECT_EQ(-1, line);
      EXPECT_EQ(0, column);
    } else {
      // Zero-based: the name a is the 18th character of the third line.
      EXPECT_EQ(2, line);
      EXPECT_EQ(17, column);
    }
  }
  // With an empty tree the file cannot be opened at all, which must give a plain false just like
  // changed contents.
  MemorySourceTree empty;
  DeclarationLocator missing(&empty);
  int line = 0;
  int column = 0;
  EXPECT_FALSE(missing.Find(type, DescriptorPool::ErrorCollector::LOCATION_NAME,
                            &line, &column));
}

TEST(DeclarationLocatorTest, FindsEveryKindOfDeclaration) {
  SchemaVersion built(
      OneFile("package p;\n"
              "enum E {\n"
              "  A = 0;\n"
              "}\n"
              "message M {\n"
              "  extensions 10 to 20;\n"
              "  optional group G = 1 {\n"
              "  }\n"
              "}\n"
              "extend M {\n"
              "  optional int32 x = 10;\n"
              "}\n"));
  ASSERT_EQ("", built.errors());
  const DescriptorPool* pool = built.pool();
  DeclarationLocator* locator = built.locator();
  const Descriptor* m = pool->FindMessageTypeByName("p.M");
  // Left without a value on purpose of no default: the ASSERT on each lookup ends the test before
  // an unset position could be read.
  int line;
  int column;
  const DeclarationLocator::Location name =
      DescriptorPool::ErrorCollector::LOCATION_NAME;
  ASSERT_TRUE(
      locator->Find(pool->FindEnumTypeByName("p.E"), name, &line, &column));
  EXPECT_EQ(1, line);
  EXPECT_EQ(5, column);
  ASSERT_TRUE(
      locator->Find(pool->FindEnumValueByName("p.A"), name, &line, &column));
  EXPECT_EQ(2, line);
  EXPECT_EQ(2, column);
  // The index counts the extension ranges of the message, starting at 0. The position is that of
  // the first number in the range, after the two spaces and the word "extensions" with its space:
  // 2 + 11 = 13.
  ASSERT_TRUE(locator->FindExtensionRange(m, 0, &line, &column));
  EXPECT_EQ(5, line);
  EXPECT_EQ(13, column);
  ASSERT_TRUE(locator->Find(pool->FindMessageTypeByName("p.M.G"), name, &line,
                            &column));
  EXPECT_EQ(6, line);
  EXPECT_EQ(17, column);
  // Asks for the number instead of the name. In "  optional int32 x = 10;" the name is at column
  // 17 and the number at column 21.
  ASSERT_TRUE(locator->Find(pool->FindExtensionByName("p.x"),
                            DescriptorPool::ErrorCollector::LOCATION_NUMBER,
                            &line, &column));
  EXPECT_EQ(10, line);
  EXPECT_EQ(21, column);
}

// --- The promise behind "no error" -----------------------------------------
//
// Random pairs of schema versions: whenever the check finds no error, a
// message written with the old version parses with the new one and, written
// back, still holds every field it had; with no warning either, the bytes
// come back unchanged.

const char* const kScalarTypes[] = {
    "int32",   "int64",   "uint32",   "uint64",   "sint32", "sint64",
    "fixed32", "fixed64", "sfixed32", "sfixed64", "bool",   "float",
    "double",  "string",  "bytes",    "E",        "N"};

// One field declaration in pieces that are pasted into the schema text. The generator fills it
// with brace lists, so the order of the members must stay as it is.
struct RandomField {
  std::string label;
  std::string type;
  std::string name;
  int number;
};

// A schema kept as data, so that the next version can be derived by editing a copy. The text is
// produced only when the schema is imported.
struct RandomSchema {
  std::vector<RandomField> fields;                   // of p.M
  std::vector<RandomField> n_fields;                 // of p.N
  std::vector<std::pair<std::string, int> > values;  // of p.E

  // The type names E, N and M are fixed here, and the type list above uses E and N as field types.
  // Renaming one in a single place would leave fields that refer to an undefined type.
  std::string Text() const {
    std::string text = "package p;\nenum E {\n";
    for (const auto& value : values) {
      text += "  " + value.first + " = " + std::to_string(value.second) + ";\n";
    }
    text += "}\nmessage N {\n";
    for (const RandomField& f : n_fields) text += FieldText(f);
    text += "}\nmessage M {\n";
    for (const RandomField& f : fields) text += FieldText(f);
    return text + "}\n";
  }

  // For example, the label "optional", type "int32", name "f1" and number 1 give "  optional int32
  // f1 = 1;".
  static std::string FieldText(const RandomField& f) {
    return "  " + f.label + " " + f.type + " " + f.name + " = " +
           std::to_string(f.number) + ";\n";
  }
};

class SchemaGenerator {
 public:
  // A fixed seed repeats the same pairs with the same standard library. Another library may
  // produce different ones, because the standard fixes the output of mt19937 but not the algorithm
  // of uniform_int_distribution.
  explicit SchemaGenerator(unsigned seed) : rng_(seed) {}

  // Yields 0 to n - 1, so n must be at least 1. The distribution includes its upper bound, which
  // is why 1 is subtracted.
  int Below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng_);
  }
  bool OneIn(int n) { return Below(n) == 0; }
  // Shared with Fill, so schemas and message contents come from one sequence. An additional draw
  // anywhere changes the rounds that follow it.
  std::mt19937& rng() { return rng_; }

  // Makes a schema with one to five fields in M, numbered from 1, two fields in N, and the enum
  // values 0 to 2. N gets no message fields, so the types cannot nest without end.
  RandomSchema Old() {
    RandomSchema schema;
    schema.values = {{"A", 0}, {"B", 1}, {"C", 2}};
    const int count = 1 + Below(5);
    for (int i = 1; i <= count; ++i) {
      // The elements of a brace list are evaluated from left to right, so the label is drawn
      // before the type. Function arguments would not give that guarantee.
      schema.fields.push_back(
          {Label(), Type(true), "f" + std::to_string(i), i});
    }
    for (int i = 1; i <= 2; ++i) {
      schema.n_fields.push_back(
          {Label(), Type(false), "g" + std::to_string(i), i});
    }
    return schema;
  }

  // A next version: each field may be retyped, relabelled, renamed or
  // dropped, fields may be added, and the enum may lose, gain or renumber
  // values.
  RandomSchema Next(const RandomSchema& old_schema) {
    // Works on a copy, since the caller still needs the old schema unchanged. The edits to the
    // enum below run in a fixed order and build on one another.
    RandomSchema schema = old_schema;
    Mutate(&schema.fields, true);
    Mutate(&schema.n_fields, false);
    if (OneIn(4)) schema.values.push_back({"D", 3});
    // Removes index 1 or 2, that is B or C. The list has at least three entries at this point, so
    // the index is valid and the first value stays in place.
    if (OneIn(6)) schema.values.erase(schema.values.begin() + 1 + Below(2));
    // Renumbers whichever value is last by now. If D was added and C removed, the values are A =
    // 0, B = 1 and D = 3, and D becomes 7. The other numbers are at most 3, so 7 cannot clash.
    if (OneIn(6)) schema.values.back().second = 7;
    // Changes the name and keeps the number 0, which makes it a pure rename.
    if (OneIn(6)) schema.values[0].first = "Z";
    return schema;
  }

 private:
  std::string Label() {
    static const char* const kLabels[] = {"optional", "repeated", "required"};
    // Chooses among all three labels once in four draws and otherwise between the first two. A
    // required field thus comes up about once in twelve, 1/4 times 1/3, and it must stay last in
    // the array for that.
    return kLabels[Below(OneIn(4) ? 3 : 2)];
  }

  // Dropping the last entry of the list is what excludes the message type, so "N" has to stay at
  // the end. Of the 17 entries, 16 remain when messages are not allowed.
  std::string Type(bool allow_message) {
    const int count = sizeof(kScalarTypes) / sizeof(kScalarTypes[0]);
    return kScalarTypes[Below(allow_message ? count : count - 1)];
  }

  // Field numbers are left alone, because the number is what ties an old field to its new version.
  // A retyped or relabelled field may draw the same type or label again and so stay unchanged.
  void Mutate(std::vector<RandomField>* fields, bool allow_message) {
    std::vector<RandomField> next;
    // Takes each field by value, so the edits touch a copy and the original list stays intact
    // until it is replaced at the end.
    for (RandomField f : *fields) {
      if (OneIn(8)) continue;
      if (OneIn(3)) f.type = Type(allow_message);
      if (OneIn(6)) f.label = Label();
      if (OneIn(8)) f.name += "_renamed";
      next.push_back(f);
    }
    if (OneIn(3)) {
      // Number 20 lies above the generated ones, which reach at most 5, so the added field cannot
      // take over the number of a dropped one. Its label may be required, which makes the pair an
      // error.
      next.push_back({Label(), Type(allow_message), "added", 20});
    }
    *fields = next;
  }

  std::mt19937 rng_;
};

// Sets every field of `message` to random values: singular fields most of
// the time (required ones always), repeated ones with zero to three values.
void Fill(Message* message, std::mt19937* rng, int depth) {
  const Descriptor* type = message->GetDescriptor();
  Message::Reflection* reflection = message->GetReflection();
  std::uniform_int_distribution<int> small(0, 3);
  // Without arguments the distribution covers the whole unsigned 64-bit range.
  std::uniform_int_distribution<uint64> bits;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    // Message fields are filled at the top level only, which bounds the recursion.
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && depth > 0) {
      continue;
    }
    // The number of values to set. For a singular field the condition becomes 0 or 1: a required
    // one gives 1 without a draw, and others are set when the draw from 0 to 3 is above 0, three
    // times in four.
    int count = field->is_repeated()
                    ? small(*rng)
                    : (field->is_required() || small(*rng) > 0);
    for (int k = 0; k < count; ++k) {
      // The multiplication binds tighter than the shift, so the shift is 0, 16, 32 or 48 bits.
      // This mixes values too large for 32 bits, where a change of width would show, with values
      // below 65536.
      const uint64 v = bits(*rng) >> small(*rng) * 16;
      const bool add = field->is_repeated();
      // Goes by the C++ type, not the declared one, so int32, sint32 and sfixed32 share a case, as
      // do string and bytes. How a value is encoded is left to serialization.
      switch (field->cpp_type()) {
        // The cast keeps the low 32 bits, so negative numbers occur as well, and those are the
        // ones that sign and zigzag changes would disturb.
        case FieldDescriptor::CPPTYPE_INT32:
          add ? reflection->AddInt32(field, static_cast<int32>(v))
              : reflection->SetInt32(field, static_cast<int32>(v));
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          add ? reflection->AddInt64(field, static_cast<int64>(v))
              : reflection->SetInt64(field, static_cast<int64>(v));
          break;
        case FieldDescriptor::CPPTYPE_UINT32:
          add ? reflection->AddUInt32(field, static_cast<uint32>(v))
              : reflection->SetUInt32(field, static_cast<uint32>(v));
          break;
        case FieldDescriptor::CPPTYPE_UINT64:
          add ? reflection->AddUInt64(field, v)
              : reflection->SetUInt64(field, v);
          break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
          add ? reflection->AddDouble(field, static_cast<double>(v) / 7)
              : reflection->SetDouble(field, static_cast<double>(v) / 7);
          break;
        case FieldDescriptor::CPPTYPE_FLOAT:
          add ? reflection->AddFloat(field, static_cast<float>(v) / 7)
              : reflection->SetFloat(field, static_cast<float>(v) / 7);
          break;
        case FieldDescriptor::CPPTYPE_BOOL:
          add ? reflection->AddBool(field, (v & 1) != 0)
              : reflection->SetBool(field, (v & 1) != 0);
          break;
        case FieldDescriptor::CPPTYPE_ENUM: {
          const EnumDescriptor* e = field->enum_type();
          // Picks by position among the declared values, not by number, so the old message holds
          // only values its own enum knows. With the values 0, 1 and 2, v = 7 picks index 1.
          const EnumValueDescriptor* value =
              e->value(static_cast<int>(v % e->value_count()));
          add ? reflection->AddEnum(field, value)
              : reflection->SetEnum(field, value);
          break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
          // Zero to four copies of one byte, taken from bits 8 to 15 of v. The length comes from v
          // modulo 5, and the byte may be any value, including zero.
          std::string s(static_cast<size_t>(v % 5), static_cast<char>(v >> 8));
          add ? reflection->AddString(field, s)
              : reflection->SetString(field, s);
          break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
          // AddMessage and MutableMessage return a submessage that stays owned by the parent, so
          // it is filled in place and not freed here.
          Fill(add ? reflection->AddMessage(field)
                   : reflection->MutableMessage(field),
               rng, depth + 1);
          break;
      }
    }
  }
}

// The fields of `original` that `round_trip` lacks, by name.
void FindLostFields(const Message& original, const Message& round_trip,
                    const std::string& prefix, std::string* lost) {
  // The fields of the original's type are used with both reflections, so the two messages must
  // share one descriptor. The caller ensures this by creating both from the same factory.
  const Descriptor* type = original.GetDescriptor();
  const Message::Reflection* a = original.GetReflection();
  const Message::Reflection* b = round_trip.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    // Presence of a repeated field is judged by its size, since HasField applies to singular
    // fields. This finds fields that vanished entirely; a changed value or a shorter list is not
    // noticed here.
    const bool had =
        field->is_repeated() ? a->FieldSize(field) > 0 : a->HasField(field);
    const bool has =
        field->is_repeated() ? b->FieldSize(field) > 0 : b->HasField(field);
    if (had && !has) *lost += prefix + field->name() + " ";
    // Goes into a submessage only when both sides have it, and extends the prefix so that a loss
    // inside reads like "f2.g1". The elements of repeated message fields are not compared.
    if (had && has && !field->is_repeated() &&
        field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      FindLostFields(a->GetMessage(field), b->GetMessage(field),
                     prefix + field->name() + ".", lost);
    }
  }
}

// Each round makes a pair of schemas and runs the checker, then drops the pair if there is an
// error, since nothing is promised for it. For the rest, a random old message is written, read
// with the new type, written again and read back with the old type.
TEST(CompatibilityPropertyTest, NoErrorMeansOldDataSurvivesTheNewSchema) {
  SchemaGenerator generator(20261221);
  int compatible = 0;
  int without_warnings = 0;
  for (int round = 0; round < 2000; ++round) {
    const RandomSchema old_schema = generator.Old();
    const RandomSchema new_schema = generator.Next(old_schema);
    SchemaVersion old_version(OneFile(old_schema.Text()));
    SchemaVersion new_version(OneFile(new_schema.Text()));
    ASSERT_EQ("", old_version.errors()) << old_schema.Text();
    // The old schema has to build, while a mutated one may be invalid. Such a round is skipped and
    // not counted.
    if (!new_version.errors().empty()) continue;  // e.g. an enum left empty
    std::vector<Finding> findings = CheckCompatibility(
        old_version.files(), new_version.files(), nullptr, nullptr);
    bool error = false;
    bool warning = false;
    // Notes are ignored: a renamed field or type does not affect the bytes, so it must not exempt
    // a pair from the checks below.
    for (const Finding& f : findings) {
      error = error || f.severity == Finding::SEVERITY_ERROR;
      warning = warning || f.severity == Finding::SEVERITY_WARNING;
    }
    if (error) continue;
    ++compatible;
    // Set up after the skips, so the schema texts are put together only for pairs that go on to be
    // tested.
    SCOPED_TRACE("old:\n" + old_schema.Text() + "new:\n" + new_schema.Text() +
                 "findings:\n" + Show(findings));

    // The factories are declared before the messages made from them, so the messages are destroyed
    // first. A dynamic message depends on its factory and must not outlive it.
    DynamicMessageFactory old_factory(old_version.pool());
    DynamicMessageFactory new_factory(new_version.pool());
    const Descriptor* old_type =
        old_version.pool()->FindMessageTypeByName("p.M");
    const Descriptor* new_type =
        new_version.pool()->FindMessageTypeByName("p.M");
    std::unique_ptr<Message> original(
        old_factory.GetPrototype(old_type)->New());
    // Sets the required fields too, at both levels, which the full serialization below needs in
    // order to succeed.
    Fill(original.get(), &generator.rng(), 0);
    std::string old_bytes;
    ASSERT_TRUE(original->SerializeToString(&old_bytes));

    std::unique_ptr<Message> read(new_factory.GetPrototype(new_type)->New());
    // The full parse, not the partial one: it also fails if a required field of the new type is
    // absent, so it shows that the checker did not overlook one.
    ASSERT_TRUE(read->ParseFromString(old_bytes));
    std::string new_bytes;
    ASSERT_TRUE(read->SerializePartialToString(&new_bytes));
    std::unique_ptr<Message> back(old_factory.GetPrototype(old_type)->New());
    // Parses without insisting on required fields, so that a missing one is named in the list of
    // lost fields instead of ending the test with a bare parse failure.
    ASSERT_TRUE(back->ParsePartialFromString(new_bytes));
    std::string lost;
    FindLostFields(*original, *back, "", &lost);
    EXPECT_EQ("", lost);
    if (!warning) {
      ++without_warnings;
      // The stricter promise: with notes at most, even the order and encoding of the fields must
      // match, so the bytes are compared and not just the presence of fields.
      EXPECT_EQ(old_bytes, new_bytes);
    }
  }
  // Enough pairs on each side of the line for the property to mean something.
  EXPECT_GT(compatible, 200);
  // Counted among the compatible pairs, so it cannot exceed that number. Without these floors, a
  // checker that reported an error for every pair would skip each round and the test would pass
  // without having tested anything.
  EXPECT_GT(without_warnings, 50);
}

}  // namespace
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
