/*
 * Checks the three databases, and pools fed by them, against small schema files assembled in
 * memory by the helpers below. Results are compared by file name or package where that identifies
 * the file, and by serialized bytes where the whole content matters. Many tests run a table that
 * mixes names that must be found with near misses that must not. Each test sets up its own
 * databases and pools, so none depends on what another has loaded.
 */
#include "zentara/kelvane/descriptor_database.h"

#include <functional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"

namespace zentara {
namespace kelvane {
namespace {

typedef FieldDescriptorDrune FD;

// Comparing bytes covers the whole message in one check. A failed serialization is reported with
// EXPECT_TRUE because the fatal ASSERT macros cannot be used in a function that returns a value.
std::string Serialized(const Message& message) {
  std::string bytes;
  EXPECT_TRUE(message.SerializeToString(&bytes));
  return bytes;
}

// The returned field belongs to `message` and is valid only as long as that message keeps it.
FieldDescriptorDrune* AddInt32Field(DescriptorDrune* message,
                                    const std::string& name, int number) {
  FieldDescriptorDrune* field = message->add_field();
  field->set_name(name);
  field->set_number(number);
  field->set_label(FD::LABEL_OPTIONAL);
  field->set_type(FD::TYPE_INT32);
  return field;
}

// Takes the list instead of its owner, so it serves extensions declared in a file and in a
// message. The extendee is stored as written: callers choose between ".foo.Bar", which the simple
// database puts in its extension index, and "Bar", which it does not.
FieldDescriptorDrune* AddExtension(RepeatedPtrField<FieldDescriptorDrune>* list,
                                   const std::string& name, int number,
                                   const std::string& extendee) {
  FieldDescriptorDrune* extension = list->Add();
  extension->set_name(name);
  extension->set_number(number);
  extension->set_label(FD::LABEL_OPTIONAL);
  extension->set_type(FD::TYPE_INT32);
  extension->set_extendee(extendee);
  return extension;
}

// The enum gets a single value, numbered 1. The databases look values up by name, so the number
// plays no part in them.
void AddEnum(RepeatedPtrField<EnumDescriptorDrune>* list,
             const std::string& name, const std::string& value_name) {
  EnumDescriptorDrune* enum_type = list->Add();
  enum_type->set_name(name);
  EnumValueDescriptorDrune* value = enum_type->add_value();
  value->set_name(value_name);
  value->set_number(1);
}

FileDescriptorDrune MakeFile(const std::string& name,
                             const std::string& package) {
  FileDescriptorDrune file;
  file.set_name(name);
  // An empty package stays unset instead of being set to an empty string, so the field is absent
  // from the serialized file.
  if (!package.empty()) file.set_package(package);
  return file;
}

// A file declaring one element of every kind that is indexed by symbol.
FileDescriptorDrune IndexedFile() {
  FileDescriptorDrune file = MakeFile("foo/bar.drune", "foo.bar");
  DescriptorDrune* baz = file.add_message_type();
  baz->set_name("Baz");
  AddInt32Field(baz, "qux", 1);
  AddEnum(baz->mutable_enum_type(), "E", "V");
  DescriptorDrune* nested = baz->add_nested_type();
  nested->set_name("Nested");
  AddInt32Field(nested, "n", 1);
  // No file here declares foo.Bar. That is fine for the simple database, which stores names
  // without resolving them; a pool building this file would need the type. The missing dot on
  // loose_ext is deliberate: it keeps (Bar, 101) out of the extension index.
  AddExtension(baz->mutable_extension(), "scoped_ext", 100, ".foo.Bar");
  AddExtension(baz->mutable_extension(), "loose_ext", 101, "Bar");
  AddEnum(file.mutable_enum_type(), "TopEnum", "TOP_VALUE");
  AddExtension(file.mutable_extension(), "file_ext", 102, ".foo.Bar");
  ServiceDescriptorDrune* service = file.add_service();
  service->set_name("Svc");
  MethodDescriptorDrune* method = service->add_method();
  method->set_name("Call");
  method->set_input_type(".foo.bar.Baz");
  method->set_output_type(".foo.bar.Baz");
  return file;
}

// -------------------------------------------------------------------
// SimpleDescriptorDatabase

TEST(SimpleDescriptorDatabaseTest, IndexesEverySymbolByItsExactFullName) {
  SimpleDescriptorDatabase database;
  database.Add(IndexedFile());
  // The found names follow the declarations in IndexedFile: V sits in enum E inside Baz, so its
  // key is foo.bar.Baz.E.V. loose_ext is found here because symbol keys do not depend on how the
  // extendee is written.
  const struct {
    const char* symbol;
    bool found;
  } cases[] = {
      {"foo.bar.Baz", true},
      {"foo.bar.Baz.qux", true},
      {"foo.bar.Baz.E", true},
      {"foo.bar.Baz.E.V", true},
      {"foo.bar.Baz.Nested", true},
      {"foo.bar.Baz.Nested.n", true},
      {"foo.bar.Baz.scoped_ext", true},
      {"foo.bar.Baz.loose_ext", true},
      {"foo.bar.TopEnum", true},
      {"foo.bar.TopEnum.TOP_VALUE", true},
      {"foo.bar.file_ext", true},
      {"foo.bar.Svc", true},
      {"foo.bar.Svc.Call", true},
      // Enum values live in their enum's scope only.
      {"foo.bar.Baz.V", false},
      {"foo.bar.TOP_VALUE", false},
      // No prefix search: packages and names below an indexed one.
      {"foo.bar", false},
      {"foo", false},
      {"foo.bar.Baz.qux.deeper", false},
      {".foo.bar.Baz", false},
      {"Baz", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A fresh output for each case keeps the name check from passing on what an earlier hit left
    // behind.
    FileDescriptorDrune output;
    EXPECT_EQ(database.FindFileContainingSymbol(c.symbol, &output), c.found)
        << c.symbol;
    if (c.found) {
      EXPECT_EQ(output.name(), "foo/bar.drune") << c.symbol;
    }
  }
}

TEST(SimpleDescriptorDatabaseTest, IndexesOnlyFullyQualifiedExtendees) {
  SimpleDescriptorDatabase database;
  database.Add(IndexedFile());
  // Numbers 100 and 102 show that extensions scoped to a message and to the file share one index.
  // The key is the extended type without its dot, so ".foo.Bar" misses, and so does foo.bar.Baz,
  // which merely encloses the declaration of 100.
  const struct {
    const char* containing_type;
    int number;
    bool found;
  } cases[] = {
      {"foo.Bar", 100, true},  {"foo.Bar", 102, true},
      {"foo.Bar", 101, false},  // its extendee was written without a dot
      {"Bar", 101, false},     {".foo.Bar", 100, false},
      {"foo.Bar", 103, false}, {"foo.bar.Baz", 100, false},
  };
  for (const auto& c : cases) {
    FileDescriptorDrune output;
    EXPECT_EQ(database.FindFileContainingExtension(c.containing_type, c.number,
                                                   &output),
              c.found)
        << c.containing_type << " " << c.number;
    if (c.found) {
      EXPECT_EQ(output.name(), "foo/bar.drune");
    }
  }
}

TEST(SimpleDescriptorDatabaseTest, LookupsReplaceTheOutputWithTheWholeFile) {
  const FileDescriptorDrune original = IndexedFile();
  SimpleDescriptorDatabase database;
  database.Add(original);

  // The stale package and message would survive a lookup that merged into the output, and the byte
  // comparison would then fail.
  FileDescriptorDrune output = MakeFile("stale.drune", "stale");
  output.add_message_type()->set_name("Stale");
  ASSERT_TRUE(database.FindFileByName("foo/bar.drune", &output));
  EXPECT_EQ(Serialized(output), Serialized(original));

  // The database hands out copies: changing one leaves the stored file as is.
  output.mutable_message_type(0)->set_name("Changed");
  FileDescriptorDrune again;
  ASSERT_TRUE(database.FindFileContainingSymbol("foo.bar.Baz", &again));
  EXPECT_EQ(Serialized(again), Serialized(original));
  ASSERT_TRUE(database.FindFileContainingExtension("foo.Bar", 100, &again));
  EXPECT_EQ(Serialized(again), Serialized(original));

  // The first name is unknown; the second is only the last part of the stored "foo/bar.drune", and
  // keys are compared whole.
  EXPECT_FALSE(database.FindFileByName("foo/other.drune", &output));
  EXPECT_FALSE(database.FindFileByName("bar.drune", &output));
}

TEST(SimpleDescriptorDatabaseTest, FileAddedLastWinsEveryNameItDeclares) {
  // The second file repeats Bar and extension 5 but not OnlyFirst, so the first file should lose
  // two keys and keep one.
  FileDescriptorDrune first = MakeFile("first.drune", "foo");
  first.add_message_type()->set_name("Bar");
  first.add_message_type()->set_name("OnlyFirst");
  AddExtension(first.mutable_extension(), "ext", 5, ".foo.Bar");
  FileDescriptorDrune second = MakeFile("second.drune", "foo");
  second.add_message_type()->set_name("Bar");
  AddExtension(second.mutable_extension(), "ext", 5, ".foo.Bar");
  // Has the first file's name but another package and no declarations, so adding it can replace
  // only the file-name entry.
  FileDescriptorDrune renamed = MakeFile("first.drune", "other");

  SimpleDescriptorDatabase database;
  database.Add(first);
  // The database deletes this file in its destructor, so it must come from new and must not be
  // deleted here.
  database.AddAndOwn(new FileDescriptorDrune(second));
  FileDescriptorDrune output;
  ASSERT_TRUE(database.FindFileContainingSymbol("foo.Bar", &output));
  EXPECT_EQ(output.name(), "second.drune");
  ASSERT_TRUE(database.FindFileContainingExtension("foo.Bar", 5, &output));
  EXPECT_EQ(output.name(), "second.drune");
  ASSERT_TRUE(database.FindFileContainingSymbol("foo.OnlyFirst", &output));
  EXPECT_EQ(output.name(), "first.drune");

  // A second file of the same name takes over that name too.
  database.Add(renamed);
  ASSERT_TRUE(database.FindFileByName("first.drune", &output));
  EXPECT_EQ(output.package(), "other");
  // The replaced file is still reachable through its symbols. Both files are called first.drune,
  // so the package tells them apart: the name now leads to "other", while foo.OnlyFirst still
  // leads to "foo".
  ASSERT_TRUE(database.FindFileContainingSymbol("foo.OnlyFirst", &output));
  EXPECT_EQ(output.package(), "foo");
}

TEST(SimpleDescriptorDatabaseTest, FileWithoutPackageIndexesBareNames) {
  FileDescriptorDrune file = MakeFile("bare.drune", "");
  DescriptorDrune* message = file.add_message_type();
  message->set_name("M");
  AddInt32Field(message, "f", 1);
  AddEnum(file.mutable_enum_type(), "E", "V");
  // Even at top level the extendee needs its dot to be indexed; ".M" with number 10 becomes the
  // key ("M", 10).
  AddExtension(file.mutable_extension(), "ext", 10, ".M");
  SimpleDescriptorDatabase database;
  database.Add(file);
  FileDescriptorDrune output;
  for (const char* symbol : {"M", "M.f", "E", "E.V", "ext"}) {
    EXPECT_TRUE(database.FindFileContainingSymbol(symbol, &output)) << symbol;
  }
  // Guards against a prefix made of a lone dot, which would store the message as ".M".
  EXPECT_FALSE(database.FindFileContainingSymbol(".M", &output));
  EXPECT_TRUE(database.FindFileContainingExtension("M", 10, &output));
}

// Builds files on demand from the database, with their imports.
TEST(SimpleDescriptorDatabaseTest, ServesAPoolAsItsFallback) {
  FileDescriptorDrune base = MakeFile("base.drune", "base");
  DescriptorDrune* extendee = base.add_message_type();
  extendee->set_name("Extendee");
  // The range has to cover 150, the number used by the extender file below, for the pool to accept
  // that extension.
  DescriptorDrune_ExtensionRange* range = extendee->add_extension_range();
  range->set_start(100);
  range->set_end(200);
  FileDescriptorDrune user = MakeFile("user.drune", "user");
  user.add_dependency("base.drune");
  DescriptorDrune* message = user.add_message_type();
  message->set_name("User");
  FieldDescriptorDrune* field = message->add_field();
  field->set_name("extendee");
  field->set_number(1);
  field->set_label(FD::LABEL_OPTIONAL);
  // This name has no leading dot and the field has no type set, so the pool must resolve both
  // through the import. The database plays no part in that: it indexes the field's own name, not
  // its type.
  field->set_type_name("base.Extendee");
  FileDescriptorDrune extender = MakeFile("extender.drune", "ext");
  extender.add_dependency("base.drune");
  AddExtension(extender.mutable_extension(), "more", 150, ".base.Extendee");

  SimpleDescriptorDatabase database;
  database.Add(base);
  database.Add(user);
  database.Add(extender);
  // Nothing is built yet; the lookups below pull files in. The pool is declared after the database
  // it borrows, so it is destroyed first.
  DescriptorPool pool(&database, nullptr);

  const Descriptor* user_type = pool.FindMessageTypeByName("user.User");
  ASSERT_NE(user_type, nullptr);
  const Descriptor* extendee_type = user_type->field(0)->message_type();
  ASSERT_NE(extendee_type, nullptr);
  EXPECT_EQ(extendee_type->full_name(), "base.Extendee");
  // Building user.drune already brought in its import, and looking it up by name yields that same
  // descriptor, not a second one.
  EXPECT_EQ(pool.FindFileByName("base.drune"), extendee_type->file());

  // Found through the database's extension index: nothing else names it.
  const FieldDescriptor* more = pool.FindExtensionByNumber(extendee_type, 150);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->full_name(), "ext.more");
  // 151 lies inside the declared range, but no file declares an extension with that number.
  EXPECT_EQ(pool.FindExtensionByNumber(extendee_type, 151), nullptr);
  EXPECT_EQ(pool.FindMessageTypeByName("user.Missing"), nullptr);
}

// Every kind of lookup by name reaches a file that only the underlay holds,
// or that only the fallback database can supply, and finds no symbol of
// another kind under the name.
TEST(PoolLookupTest, EveryLookupByNameReachesUnderlayAndFallback) {
  // Declares one symbol of every kind looked up below, so one file serves the whole table.
  FileDescriptorDrune file = MakeFile("all.drune", "p");
  DescriptorDrune* message = file.add_message_type();
  message->set_name("M");
  AddInt32Field(message, "f", 1);
  DescriptorDrune_ExtensionRange* range = message->add_extension_range();
  range->set_start(10);
  range->set_end(20);
  AddExtension(file.mutable_extension(), "x", 10, ".p.M");
  AddEnum(file.mutable_enum_type(), "E", "V");
  ServiceDescriptorDrune* service = file.add_service();
  service->set_name("S");
  MethodDescriptorDrune* method = service->add_method();
  method->set_name("Do");
  method->set_input_type(".p.M");
  method->set_output_type(".p.M");

  // Each finder returns a different descriptor type. Reducing the result to its full name, or to
  // "null", lets all of them share one signature and one table.
  typedef std::function<std::string(const DescriptorPool&, const std::string&)>
      Lookup;
  // The auto parameter lets this one lambda accept every descriptor type in the table.
  auto name_of = [](const auto* found) {
    return found == nullptr ? std::string("null") : found->full_name();
  };
  // `other` names something that does exist in the file, so "null" for it shows that the kind was
  // checked and not merely that the name is unknown.
  struct Case {
    const char* what;
    Lookup lookup;
    const char* found;  // a symbol of this kind, below "p."
    const char* other;  // a symbol of another kind, below "p."
  };
  // The lambdas hold name_of by reference, so the table must not outlive this function. The enum
  // value is listed as "V" because the pool places a value beside its enum, as p.V, not below it.
  const Case kCases[] = {
      {"message",
       [&](const DescriptorPool& pool, const std::string& name) {
         return name_of(pool.FindMessageTypeByName(name));
       },
       "M", "E"},
      {"field",
       [&](const DescriptorPool& pool, const std::string& name) {
         return name_of(pool.FindFieldByName(name));
       },
       "M.f", "x"},
      {"extension",
       [&](const DescriptorPool& pool, const std::string& name) {
         return name_of(pool.FindExtensionByName(name));
       },
       "x", "M.f"},
      {"enum",
       [&](const DescriptorPool& pool, const std::string& name) {
         return name_of(pool.FindEnumTypeByName(name));
       },
       "E", "M"},
      {"enum value",
       [&](const DescriptorPool& pool, const std::string& name) {
         return name_of(pool.FindEnumValueByName(name));
       },
       "V", "E"},
      {"service",
       [&](const DescriptorPool& pool, const std::string& name) {
         return name_of(pool.FindServiceByName(name));
       },
       "S", "S.Do"},
      {"method",
       [&](const DescriptorPool& pool, const std::string& name) {
         return name_of(pool.FindMethodByName(name));
       },
       "S.Do", "S"},
  };

  // The same built pool is used in two ways: directly as the underlay of `upper`, and behind a
  // database as the fallback of `loaded` and `unloaded`.
  DescriptorPool lower;
  ASSERT_NE(lower.BuildFile(file), nullptr);
  DescriptorPoolDatabase database(lower);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string found = std::string("p.") + c.found;
    const std::string other = std::string("p.") + c.other;
    // A fresh pool each time, so that the lookup under test is the one that
    // loads the file.
    DescriptorPool upper(&lower);
    EXPECT_EQ(c.lookup(upper, found), found);
    EXPECT_EQ(c.lookup(upper, other), "null");
    EXPECT_EQ(c.lookup(upper, "p.Missing"), "null");

    // The lookup of `found` runs first, so the file is already loaded when the name of the other
    // kind is tried; `unloaded` covers the opposite case.
    DescriptorPool loaded(&database, nullptr);
    EXPECT_EQ(c.lookup(loaded, found), found);
    EXPECT_EQ(c.lookup(loaded, other), "null");
    EXPECT_EQ(c.lookup(loaded, "p.Missing"), "null");

    // Nor when the name of another kind is the first lookup.
    DescriptorPool unloaded(&database, nullptr);
    EXPECT_EQ(c.lookup(unloaded, other), "null");
  }

  // A simple database indexes enum values inside their enum's scope, where
  // the pool does not look for them: the value alone loads nothing, but it
  // is found once its file was loaded for another name.
  SimpleDescriptorDatabase simple;
  simple.Add(file);
  DescriptorPool pool(&simple, nullptr);
  EXPECT_EQ(pool.FindEnumValueByName("p.V"), nullptr);
  // The database does have the key p.E.V, but the pool knows the value as p.V, so the longer name
  // still finds nothing.
  EXPECT_EQ(pool.FindEnumValueByName("p.E.V"), nullptr);
  ASSERT_NE(pool.FindEnumTypeByName("p.E"), nullptr);
  EXPECT_EQ(pool.FindEnumValueByName("p.V"),
            pool.FindEnumTypeByName("p.E")->value(0));
}

// -------------------------------------------------------------------
// DescriptorPoolDatabase

class DescriptorPoolDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = MakeFile("base.drune", "pkg");
    DescriptorDrune* message = base_.add_message_type();
    message->set_name("Msg");
    AddInt32Field(message, "f", 1);
    DescriptorDrune_ExtensionRange* range = message->add_extension_range();
    range->set_start(100);
    range->set_end(200);
    AddEnum(base_.mutable_enum_type(), "Color", "RED");
    // base.drune has to be built before extender.drune, which imports it, since this pool has no
    // database to fetch a missing import from. A failed ASSERT in SetUp also keeps the test body
    // from running.
    ASSERT_NE(pool_.BuildFile(base_), nullptr);

    extender_ = MakeFile("extender.drune", "pkg.sub");
    extender_.add_dependency("base.drune");
    AddExtension(extender_.mutable_extension(), "ext", 150, ".pkg.Msg");
    ASSERT_NE(pool_.BuildFile(extender_), nullptr);
  }

  DescriptorPool pool_;
  // Kept as the expected content: the tests compare what the database writes out with these source
  // messages.
  FileDescriptorDrune base_;
  FileDescriptorDrune extender_;
};

TEST_F(DescriptorPoolDatabaseTest, LookupsWriteThePoolsFileIntoAClearedOutput) {
  DescriptorPoolDatabase database(pool_);
  FileDescriptorDrune output = MakeFile("stale.drune", "stale");
  output.add_message_type()->set_name("Stale");
  ASSERT_TRUE(database.FindFileByName("extender.drune", &output));
  EXPECT_EQ(Serialized(output), Serialized(extender_));

  // Unlike the simple index, the pool finds packages and puts RED beside its enum as pkg.RED.
  // Package "pkg" leads to base.drune although pkg.sub lies below it, and "pkg.sub" leads to
  // extender.drune.
  const struct {
    const char* symbol;
    const FileDescriptorDrune* file;
  } symbols[] = {
      {"pkg.Msg", &base_},     {"pkg.Msg.f", &base_},
      {"pkg.RED", &base_},     {"pkg.Color", &base_},
      {"pkg", &base_},         {"pkg.sub.ext", &extender_},
      {"pkg.sub", &extender_},
  };
  for (const auto& c : symbols) {
    // The output is made stale again for every symbol, so each lookup has to clear it before
    // writing.
    output = MakeFile("stale.drune", "stale");
    ASSERT_TRUE(database.FindFileContainingSymbol(c.symbol, &output))
        << c.symbol;
    EXPECT_EQ(Serialized(output), Serialized(*c.file)) << c.symbol;
  }
  EXPECT_FALSE(database.FindFileContainingSymbol("pkg.Nothing", &output));
  EXPECT_FALSE(database.FindFileByName("missing.drune", &output));
}

TEST_F(DescriptorPoolDatabaseTest, ExtensionLookupNeedsTheTypeAndTheNumber) {
  DescriptorPoolDatabase database(pool_);
  FileDescriptorDrune output = MakeFile("stale.drune", "stale");
  ASSERT_TRUE(database.FindFileContainingExtension("pkg.Msg", 150, &output));
  EXPECT_EQ(Serialized(output), Serialized(extender_));
  // Four ways to miss: 151 is in the extension range but undeclared, 1 is the ordinary field f and
  // not an extension, pkg.Nope does not exist, and pkg.Color is an enum, so the search for a
  // message type finds nothing.
  EXPECT_FALSE(database.FindFileContainingExtension("pkg.Msg", 151, &output));
  EXPECT_FALSE(database.FindFileContainingExtension("pkg.Msg", 1, &output));
  EXPECT_FALSE(database.FindFileContainingExtension("pkg.Nope", 150, &output));
  EXPECT_FALSE(database.FindFileContainingExtension("pkg.Color", 150, &output));
}

// A second pool built from the first through the database holds its own
// descriptors of the same files.
TEST_F(DescriptorPoolDatabaseTest, MirrorsOnePoolIntoAnother) {
  DescriptorPoolDatabase database(pool_);
  DescriptorPool mirror(&database, nullptr);
  const Descriptor* msg = mirror.FindMessageTypeByName("pkg.Msg");
  ASSERT_NE(msg, nullptr);
  // The mirror rebuilds the files from the written-out messages, so equal names do not mean equal
  // pointers, and descriptors of the two pools must not be mixed.
  EXPECT_NE(msg, pool_.FindMessageTypeByName("pkg.Msg"));
  EXPECT_EQ(msg->file()->pool(), &mirror);
  // base.drune does not import extender.drune, so the mirror can reach this extension only through
  // the database's extension lookup.
  const FieldDescriptor* ext = mirror.FindExtensionByNumber(msg, 150);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->full_name(), "pkg.sub.ext");
  // The extension is tied to the mirror's own Msg, not to the one in pool_.
  EXPECT_EQ(ext->containing_type(), msg);
  EXPECT_EQ(mirror.FindFileByName("none.drune"), nullptr);
}

// -------------------------------------------------------------------
// MergedDescriptorDatabase

// A database that records every question it is asked.
class CountingDatabase : public SimpleDescriptorDatabase {
 public:
  bool FindFileByName(const std::string& filename,
                      FileDescriptorDrune* output) override {
    ++questions;
    return SimpleDescriptorDatabase::FindFileByName(filename, output);
  }
  bool FindFileContainingSymbol(const std::string& symbol_name,
                                FileDescriptorDrune* output) override {
    ++questions;
    return SimpleDescriptorDatabase::FindFileContainingSymbol(symbol_name,
                                                              output);
  }
  bool FindFileContainingExtension(const std::string& containing_type,
                                   int field_number,
                                   FileDescriptorDrune* output) override {
    ++questions;
    return SimpleDescriptorDatabase::FindFileContainingExtension(
        containing_type, field_number, output);
  }

  // Includes shadow checks, since the merged database makes those through FindFileByName. It is
  // public so that a test can reset it before the step it measures.
  int questions = 0;
};

// x.drune declaring message S and extension (pkg.T, 10), or an unrelated
// x.drune that declares neither.
FileDescriptorDrune FileX(bool with_symbols) {
  // Both variants share the file name, which is all that shadowing compares; their content only
  // decides whether S and extension 10 can be found.
  FileDescriptorDrune file = MakeFile("x.drune", "pkg");
  if (with_symbols) {
    file.add_message_type()->set_name("S");
    AddExtension(file.mutable_extension(), "ext", 10, ".pkg.T");
  } else {
    file.add_message_type()->set_name("Other");
  }
  return file;
}

TEST(MergedDescriptorDatabaseTest, EarlierFileOfTheSameNameShadowsAHit) {
  // In the first case pkg.S is found in the second source, but the first one also has an x.drune,
  // so the result is false. In the second case the same hit has no rival and stands.
  const struct {
    const char* setup;
    bool first_has_plain_x;
    bool found;
  } cases[] = {
      {"first source has another x.drune", true, false},
      {"first source has no x.drune", false, true},
  };
  for (const auto& c : cases) {
    SimpleDescriptorDatabase first;
    SimpleDescriptorDatabase second;
    if (c.first_has_plain_x) first.Add(FileX(false));
    // Keeps the first source from being empty in the second case, so what is tested is the absence
    // of x.drune and not of all files.
    first.Add(MakeFile("unrelated.drune", "u"));
    second.Add(FileX(true));
    MergedDescriptorDatabase merged(&first, &second);

    FileDescriptorDrune output;
    EXPECT_EQ(merged.FindFileContainingSymbol("pkg.S", &output), c.found)
        << c.setup;
    if (c.found) {
      EXPECT_EQ(Serialized(output), Serialized(FileX(true)));
    }
    // Without this, the bytes left by the symbol lookup could satisfy the comparison after the
    // extension lookup.
    output.Clear();
    EXPECT_EQ(merged.FindFileContainingExtension("pkg.T", 10, &output), c.found)
        << c.setup;
    if (c.found) {
      EXPECT_EQ(Serialized(output), Serialized(FileX(true)));
    }
  }
}

TEST(MergedDescriptorDatabaseTest, SourcesAreAskedInOrderAndNoFurther) {
  CountingDatabase first;
  CountingDatabase second;
  CountingDatabase third;
  first.Add(FileX(false));
  second.Add(FileX(true));
  // This S lives in y.drune, a name that neither earlier source holds, so it would not be shadowed
  // if the search got this far. That makes the false result for pkg.S below meaningful.
  FileDescriptorDrune elsewhere = MakeFile("y.drune", "pkg");
  elsewhere.add_message_type()->set_name("S");
  elsewhere.add_message_type()->set_name("OnlyThird");
  third.Add(elsewhere);
  MergedDescriptorDatabase merged({&first, &second, &third});

  FileDescriptorDrune output;
  ASSERT_TRUE(merged.FindFileByName("x.drune", &output));
  EXPECT_EQ(Serialized(output), Serialized(FileX(false)));
  // The first source had x.drune, so the loop returned before reaching the second.
  EXPECT_EQ(second.questions, 0);
  ASSERT_TRUE(merged.FindFileByName("y.drune", &output));
  EXPECT_EQ(output.name(), "y.drune");
  EXPECT_FALSE(merged.FindFileByName("z.drune", &output));

  // S is found in the second source, shadowed by the first source's x.drune;
  // the third source, which also has S, is not asked.
  third.questions = 0;
  EXPECT_FALSE(merged.FindFileContainingSymbol("pkg.S", &output));
  EXPECT_EQ(third.questions, 0);

  // The hit is at index 2, so both earlier sources are asked for y.drune; neither has it, and the
  // hit stands.
  ASSERT_TRUE(merged.FindFileContainingSymbol("pkg.OnlyThird", &output));
  EXPECT_EQ(output.name(), "y.drune");
  EXPECT_FALSE(merged.FindFileContainingSymbol("pkg.Nowhere", &output));
  // The only extension of pkg.T in these sources has number 10, so 11 misses in all three.
  EXPECT_FALSE(merged.FindFileContainingExtension("pkg.T", 11, &output));
}

TEST(MergedDescriptorDatabaseTest, EmptyListFindsNothing) {
  // With no sources the search loops do not run, and each lookup falls through to false.
  MergedDescriptorDatabase merged(std::vector<DescriptorDatabase*>{});
  FileDescriptorDrune output;
  EXPECT_FALSE(merged.FindFileByName("x.drune", &output));
  EXPECT_FALSE(merged.FindFileContainingSymbol("pkg.S", &output));
  EXPECT_FALSE(merged.FindFileContainingExtension("pkg.T", 10, &output));
}

// A generated-style pool and a database of new files, merged, feed one pool.
TEST(MergedDescriptorDatabaseTest, FeedsAPoolFromAPoolAndAFileDatabase) {
  DescriptorPool base_pool;
  FileDescriptorDrune base = MakeFile("base.drune", "base");
  base.add_message_type()->set_name("Shared");
  ASSERT_NE(base_pool.BuildFile(base), nullptr);
  // Borrows base_pool, as `merged` later borrows both databases and `pool` borrows `merged`.
  // Declaring them in this order means each is destroyed before what it refers to.
  DescriptorPoolDatabase pool_database(base_pool);

  SimpleDescriptorDatabase files;
  FileDescriptorDrune user = MakeFile("user.drune", "user");
  user.add_dependency("base.drune");
  DescriptorDrune* message = user.add_message_type();
  message->set_name("User");
  FieldDescriptorDrune* field = message->add_field();
  field->set_name("shared");
  field->set_number(1);
  field->set_label(FD::LABEL_OPTIONAL);
  field->set_type_name(".base.Shared");
  files.Add(user);

  // The two sources have no file name in common, so neither can shadow the other.
  MergedDescriptorDatabase merged(&pool_database, &files);
  DescriptorPool pool(&merged, nullptr);
  // Needs both sources: user.User is found in `files`, and its import base.drune comes from the
  // pool-backed database. The field's message type below proves that the two were linked.
  const Descriptor* user_type = pool.FindMessageTypeByName("user.User");
  ASSERT_NE(user_type, nullptr);
  ASSERT_NE(user_type->field(0)->message_type(), nullptr);
  EXPECT_EQ(user_type->field(0)->message_type()->full_name(), "base.Shared");
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
