#include "zentara/kelvane/compiler/cpp/cpp_generator.h"

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zentara/kelvane/compiler/cpp/cpp_helpers_internal.h"
#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {
namespace {

// The source tree this test was compiled from: its own path, less its place
// under the tree.
std::string SourceRoot() {
  // __FILE__ is the path the compiler was given, so a relative one yields a root relative to the
  // working directory. For `/w/src/` followed by the tail the result is `/w/src/`; the slash
  // stays, which lets callers append a schema path directly.
  const std::string self = __FILE__;
  const std::string tail = "zentara/kelvane/compiler/cpp/cpp_generator_test.cc";
  EXPECT_GT(self.size(), tail.size());
  EXPECT_EQ(self.compare(self.size() - tail.size(), tail.size(), tail), 0)
      << self;
  return self.substr(0, self.size() - tail.size());
}

// Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
// cannot be opened reads as an empty string and so shows up as differing from the generated text.
std::string ReadFile(const std::string& path) {
  std::ifstream input(path.c_str(), std::ios::binary);
  std::ostringstream contents;
  contents << input.rdbuf();
  return contents.str();
}

class Errors : public MultiFileErrorCollector {
 public:
  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    text += filename + ":" + std::to_string(line + 1) + ":" +
            std::to_string(column + 1) + ": " + message + "\n";
  }
  std::string text;
};

TEST(CppGeneratorSelfHostingTest, SchemaMessagesAreWhatTheGeneratorMakes) {
  const std::string root = SourceRoot();
  DiskSourceTree tree;
  // The empty virtual prefix maps the whole import namespace onto the root, so the name passed to
  // Import is a path below it.
  tree.MapPath("", root);
  Errors errors;
  Importer importer(&tree, &errors);
  const FileDescriptor* file =
      importer.Import("zentara/kelvane/descriptor.drune");
  ASSERT_NE(file, nullptr) << errors.text;

  GeneratorOptions options;
  // This has to be the macro the stored files were generated with, since it is printed in their
  // class and function declarations.
  options.export_macro = "KELVANE_EXPORT";
  std::vector<GeneratedFile> outputs;
  std::string error;
  ASSERT_TRUE(GenerateCpp(file, options, &outputs, &error)) << error;
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].path, "zentara/kelvane/descriptor.pb.h");
  EXPECT_EQ(outputs[1].path, "zentara/kelvane/descriptor.pb.cc");
  for (const GeneratedFile& output : outputs) {
    const std::string committed = ReadFile(root + output.path);
    if (committed != output.contents) {
      // Left in the working directory, to be copied over the stale file.
      const std::string fresh =
          output.path.substr(output.path.find_last_of('/') + 1) + ".new";
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the failure names it. ADD_FAILURE does not leave the test, so one run can refresh
      // both the header and the source.
      std::ofstream(fresh.c_str(), std::ios::binary) << output.contents;
      ADD_FAILURE() << root << output.path
                    << " differs from what the generator makes of its schema;"
                    << " the generated file is in " << fresh;
    }
  }
}

// Schema files parsed from text into one pool, without disk access.
class SchemaPool {
 public:
  // Returns null if the text does not parse, and the tests take null as failure to build too. The
  // text does not state its own path, so the name is set after parsing and before BuildFile;
  // imports refer to the file by that name and output paths derive from it. The descriptor belongs
  // with pool_, so the SchemaPool must stay alive while it is used.
  const FileDescriptor* Add(const std::string& name, const std::string& text) {
    io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
    io::Tokenizer tokenizer(&input, nullptr);
    FileDescriptorDrune drune;
    Parser parser;
    if (!parser.Parse(&tokenizer, &drune)) return nullptr;
    drune.set_name(name);
    return pool_.BuildFile(drune);
  }

 private:
  DescriptorPool pool_;
};

std::vector<GeneratedFile> Generate(const FileDescriptor* file,
                                    const std::string& export_macro = "") {
  GeneratorOptions options;
  options.export_macro = export_macro;
  std::vector<GeneratedFile> outputs;
  std::string error;
  // An ASSERT macro cannot be used in a function that returns a value. If generation fails the
  // vector stays empty, which a size assertion in the calling test catches before indexing.
  EXPECT_TRUE(GenerateCpp(file, options, &outputs, &error)) << error;
  return outputs;
}

const char kImported[] =
    "package base.types;\n"
    "message Shared { optional int32 value = 1; }\n";

// Nearly every name here provokes a clash: a keyword as package component, field and message name,
// a field equal to the size accessor of repeated foo, a field equal to a class member, and an enum
// value equal to the NULL macro. The plain names show that others are left alone.
const char kImporting[] =
    "package app.namespace;\n"
    "import \"base/types.drune\";\n"
    "option optimize_for = SPEED;\n"
    "message Holder {\n"
    "  optional base.types.Shared shared = 1;\n"
    "  repeated int32 foo = 2;\n"
    "  optional int32 foo_size = 3;\n"
    "  optional string class = 4;\n"
    "  optional bool descriptor = 5;\n"
    "  enum Kind { NULL = 1; PLAIN = 2; }\n"
    "  optional Kind kind = 6 [default = NULL];\n"
    "}\n"
    "message int { optional int32 union = 1; }\n";

TEST(CppGeneratorTest, OutputsAreNamedAfterTheSchemaFile) {
  SchemaPool pool;
  ASSERT_NE(pool.Add("base/types.drune", kImported), nullptr);
  const FileDescriptor* file = pool.Add("app/holder.drune", kImporting);
  ASSERT_NE(file, nullptr);
  const std::vector<GeneratedFile> outputs = Generate(file);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].path, "app/holder.pb.h");
  EXPECT_EQ(outputs[1].path, "app/holder.pb.cc");
  // The guard is the header's path in upper case, with the slash and the dots turned into
  // underscores and one more at the end.
  EXPECT_EQ(IncludeGuard(file), "APP_HOLDER_PB_H_");
  EXPECT_NE(outputs[1].contents.find("#include \"app/holder.pb.h\""),
            std::string::npos);
}

TEST(CppGeneratorTest, OutputDependsOnlyOnTheFileAndTheOptions) {
  // Two pools built from the same text give the same code, and so do two
  // runs on one file; the export macro changes it.
  SchemaPool first;
  SchemaPool second;
  ASSERT_NE(first.Add("base/types.drune", kImported), nullptr);
  ASSERT_NE(second.Add("base/types.drune", kImported), nullptr);
  const FileDescriptor* a = first.Add("app/holder.drune", kImporting);
  const FileDescriptor* b = second.Add("app/holder.drune", kImporting);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::vector<GeneratedFile> once = Generate(a);
  const std::vector<GeneratedFile> again = Generate(a);
  const std::vector<GeneratedFile> other_pool = Generate(b);
  ASSERT_EQ(once.size(), 2u);
  ASSERT_EQ(again.size(), 2u);
  ASSERT_EQ(other_pool.size(), 2u);
  // Comparing across pools would expose output that depends on addresses or on other state of one
  // pool.
  for (size_t i = 0; i < once.size(); ++i) {
    EXPECT_EQ(once[i].contents, again[i].contents);
    EXPECT_EQ(once[i].contents, other_pool[i].contents);
  }
  const std::vector<GeneratedFile> exported = Generate(a, "APP_EXPORT");
  ASSERT_EQ(exported.size(), 2u);
  EXPECT_NE(exported[0].contents, once[0].contents);
  EXPECT_NE(exported[0].contents.find("class APP_EXPORT Holder "),
            std::string::npos);
  // The start-up function carries the schema path with `/` and `.` written as an underscore and
  // their hexadecimal codes, 2f and 2e: app/holder.drune becomes app_2fholder_2edrune.
  EXPECT_NE(
      exported[0].contents.find("APP_EXPORT void "
                                "InternalStartUp_app_2fholder_2edrune();"),
      std::string::npos);
}

TEST(CppGeneratorTest, ImportsArePackagesIncludesAndStartedFirst) {
  SchemaPool pool;
  ASSERT_NE(pool.Add("base/types.drune", kImported), nullptr);
  const FileDescriptor* file = pool.Add("app/holder.drune", kImporting);
  ASSERT_NE(file, nullptr);
  const std::vector<GeneratedFile> outputs = Generate(file);
  ASSERT_EQ(outputs.size(), 2u);
  const std::string& header = outputs[0].contents;
  const std::string& source = outputs[1].contents;
  EXPECT_NE(header.find("#include \"base/types.pb.h\""), std::string::npos);
  // "namespace" is a keyword: the package component is renamed.
  EXPECT_NE(header.find("namespace app {\nnamespace namespace_ {\n"),
            std::string::npos);
  EXPECT_NE(header.find("const ::base::types::Shared& shared() const;"),
            std::string::npos);

  const std::string::size_type start_up =
      source.find("void InternalStartUp_app_2fholder_2edrune() {");
  ASSERT_NE(start_up, std::string::npos);
  // The searches begin at the function's definition, so an earlier mention of the same name is not
  // taken for the step.
  const std::string::size_type version = source.find("VerifyVersion", start_up);
  const std::string::size_type import = source.find(
      "::base::types::InternalStartUp_base_2ftypes_2edrune();", start_up);
  const std::string::size_type build =
      source.find("InternalBuildGeneratedFile", start_up);
  const std::string::size_type defaults =
      source.find("Holder::InternalCreateDefaultInstance();", start_up);
  const std::string::size_type registration =
      source.find("InternalRegisterGeneratedMessage", start_up);
  ASSERT_NE(registration, std::string::npos);
  // A step that is not found has position npos, the largest value, and so fails its comparison
  // with the next one. Since registration was asserted to be found, the chain proves that the
  // steps before it are present as well as in order.
  EXPECT_LT(version, import);
  EXPECT_LT(import, build);
  EXPECT_LT(build, defaults);
  EXPECT_LT(defaults, registration);
}

TEST(CppGeneratorTest, ClashingNamesGetTrailingUnderscores) {
  SchemaPool pool;
  ASSERT_NE(pool.Add("base/types.drune", kImported), nullptr);
  const FileDescriptor* file = pool.Add("app/holder.drune", kImporting);
  ASSERT_NE(file, nullptr);
  const Descriptor* holder = file->message_type(0);
  struct Case {
    const char* field;
    const char* cpp_name;
  };
  const Case cases[] = {
      {"shared", "shared"},
      {"foo", "foo"},
      {"foo_size", "foo_size_"},      // the repeated foo's size accessor
      {"class", "class_"},            // a keyword
      {"descriptor", "descriptor_"},  // a member of every class
      {"kind", "kind"},
  };
  for (const Case& c : cases) {
    const FieldDescriptor* field = holder->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.field;
    EXPECT_EQ(FieldName(field), c.cpp_name);
  }
  const EnumDescriptor* kind = holder->FindEnumTypeByName("Kind");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(EnumValueName(kind->FindValueByName("NULL")), "NULL_");
  EXPECT_EQ(EnumValueName(kind->FindValueByName("PLAIN")), "PLAIN");
  // The constant is built from the value's adjusted name, so the underscore added for the macro is
  // kept behind the Holder_Kind_ prefix.
  EXPECT_EQ(EnumValueConstant(kind->FindValueByName("NULL")),
            "Holder_Kind_NULL_");
  const Descriptor* int_type = file->FindMessageTypeByName("int");
  ASSERT_NE(int_type, nullptr);
  EXPECT_EQ(ClassName(int_type), "int_");
  EXPECT_EQ(QualifiedClassName(int_type), "::app::namespace_::int_");
  EXPECT_EQ(FieldName(int_type->field(0)), "union_");
  EXPECT_EQ(PackageNamespaces(file),
            (std::vector<std::string>{"app", "namespace_"}));

  // The underscore has to carry over into the accessors derived from a field, giving set_class_
  // and has_descriptor_, and into the nested constant for NULL.
  const std::string header = Generate(file)[0].contents;
  EXPECT_NE(header.find("inline void set_class_(const char* value);"),
            std::string::npos);
  EXPECT_NE(header.find("inline bool has_descriptor_() const;"),
            std::string::npos);
  EXPECT_NE(header.find("static const Kind NULL_ = Holder_Kind_NULL_;"),
            std::string::npos);
}

TEST(CppGeneratorTest, CachedSizesAreLockFreeFourByteAtomics) {
  // Generated classes keep their cached size in a std::atomic<int>, which
  // must not change their layout or take a lock on any target.
  EXPECT_EQ(sizeof(std::atomic<int>), 4u);
  // is_always_lock_free is a compile-time constant of the type, so it speaks for every object,
  // whereas is_lock_free() answers for one.
  EXPECT_TRUE(std::atomic<int>::is_always_lock_free);
}

}  // namespace
}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
