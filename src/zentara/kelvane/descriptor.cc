// Building a file of descriptors from its schema message: the builder, which
// creates every element, resolves the names between them and validates the
// whole, reporting every problem; and the pool's entry points to it.

#include "zentara/kelvane/descriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/descriptor_internal.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/stubs/substitute.h"

namespace zentara {
namespace kelvane {

// ===================================================================
// Building descriptors from schema messages.

typedef DescriptorPool::ErrorCollector::ErrorLocation ErrorLocation;

// Builds one file into a pool. Every problem is reported and the build goes
// on, so that one call reports all of a file's problems; a file with any
// problem is then removed again without a trace.
class SchemaBuilder {
 public:
  // A builder serves one build: nothing here resets had_errors_, file_ or filename_ afterwards, so
  // the entry points make a new builder for each file. The pool is taken as const, yet the build
  // writes into it through tables_.
  SchemaBuilder(const DescriptorPool* pool,
                DescriptorPool::ErrorCollector* error_collector)
      : pool_(pool),
        tables_(pool->tables_.get()),
        error_collector_(error_collector) {}
  SchemaBuilder(const SchemaBuilder&) = delete;
  SchemaBuilder& operator=(const SchemaBuilder&) = delete;

  // Returns the finished descriptor, or null once any problem was reported, in which case what the
  // build put into the tables has been reverted. The result does not refer back to `drune`, whose
  // names and options are copied into the pool's tables.
  const FileDescriptor* BuildFile(const FileDescriptorDrune& drune);

 private:
  // The phases of BuildFile, in order. Each reports what it finds wrong and
  // goes on, except where it returns false.
  //
  // Whether the file is already being loaded from the fallback database
  // further up, that is, imports itself; reports that.
  bool ReportImportCycle(const FileDescriptorDrune& drune);
  // Builds the imports the pool lacks from the fallback database, if any.
  // A pool with a database builds only through BuildFileFromDatabase, which
  // holds the pool's mutex; the compiler's lock check cannot follow pool_
  // back to that pool, so this body is left unchecked.
  void LoadImportsFromDatabase(const FileDescriptorDrune& drune);
  // Creates file_ and enters it and its package into the pool; false (and
  // reported) when the pool has a file of that name already.
  bool AddFile(const FileDescriptorDrune& drune);
  // Finds each import among the pool's files and its underlay's.
  void ResolveImports(const FileDescriptorDrune& drune);
  // Builds every element the file declares, without resolving type names.
  void BuildElements(const FileDescriptorDrune& drune);
  // CrossLinkFile (below) resolves the names. Then, for a file without
  // errors, the lookup tables.
  void BuildLookupTables();

  // Sets `*child_count` to `count`, `*children` to a new array of `count`
  // elements, and calls `build_one(i, element)` for each element in order.
  template <typename T, typename BuildOne>
  void BuildChildren(int count, int* child_count, T** children,
                     BuildOne build_one);

  // Reports one problem and sets had_errors_, which is what makes BuildFile drop the file in the
  // end. It does not stop the caller, so a caller that cannot go on has to return by itself.
  void AddError(const std::string& element_name, const Message& descriptor,
                ErrorLocation location, const std::string& message);
  // Words its report after what the latest LookupSymbol left in undeclared_source_file_, so it has
  // to be called straight after the lookup that failed, before another one overwrites that field.
  void AddNotDefinedError(const std::string& element_name,
                          const Message& descriptor, ErrorLocation location,
                          const std::string& undefined_symbol);

  // The symbol with this full name in the pool or its underlays, subject to
  // the import rules.
  SymbolEntry FindSymbol(const std::string& name);
  // Resolves `name` as used inside the element named `relative_to`.
  SymbolEntry LookupSymbol(const std::string& name,
                           const std::string& relative_to);

  // Enters an element under its full name and under its name within `parent`. A null `parent`
  // stands for the file itself. When the name is taken, the earlier entry stays and the clash is
  // reported.
  void AddSymbol(const std::string& full_name, const void* parent,
                 const std::string& name, const Message& descriptor,
                 SymbolEntry symbol);
  void AddPackage(const std::string& name, const Message& descriptor);
  void ValidateSymbolName(NameKey name, NameKey full_name,
                          const Message& descriptor);
  // The returned string is held by the pool's tables, so descriptors can keep the pointer, and
  // children can build their own full names from it.
  const std::string* MakeFullName(const std::string& scope,
                                  const std::string& name);

  template <typename OptionsT>
  const OptionsT* CopyOptions(bool has_options, const OptionsT& options);

  void BuildMessage(const DescriptorDrune& drune, const Descriptor* parent,
                    Descriptor* result);
  void BuildField(const FieldDescriptorDrune& drune, const Descriptor* parent,
                  FieldDescriptor* result, bool is_extension);
  void ParseDefaultValue(const FieldDescriptorDrune& drune,
                         FieldDescriptor* result);
  void BuildExtensionRange(const DescriptorDrune_ExtensionRange& drune,
                           const Descriptor* parent,
                           Descriptor::ExtensionRange* result);
  void BuildEnum(const EnumDescriptorDrune& drune, const Descriptor* parent,
                 EnumDescriptor* result);
  void BuildEnumValue(const EnumValueDescriptorDrune& drune,
                      const EnumDescriptor* parent,
                      EnumValueDescriptor* result);
  void BuildService(const ServiceDescriptorDrune& drune,
                    ServiceDescriptor* result);
  void BuildMethod(const MethodDescriptorDrune& drune,
                   const ServiceDescriptor* parent, MethodDescriptor* result);
  void CheckExtensionRanges(const DescriptorDrune& drune,
                            const Descriptor* message);

  void CrossLinkFile(const FileDescriptorDrune& drune);
  void CrossLinkMessage(Descriptor* message, const DescriptorDrune& drune);
  void CrossLinkField(FieldDescriptor* field,
                      const FieldDescriptorDrune& drune);
  void CrossLinkEnumDefault(FieldDescriptor* field,
                            const FieldDescriptorDrune& drune);
  void CrossLinkMethod(MethodDescriptor* method,
                       const MethodDescriptorDrune& drune);
  void CrossLinkMethodType(const std::string& type_name,
                           const std::string& method_name,
                           const MethodDescriptorDrune& drune,
                           ErrorLocation location, const Descriptor** result);
  void ValidateMapKey(FieldDescriptor* field,
                      const FieldDescriptorDrune& drune);

  // Makes room in the pool's indexes for everything `drune` declares.
  void ReserveTables(const FileDescriptorDrune& drune);

  // The lookup tables of a file that built without errors.
  void BuildNumberTables(Descriptor* message);
  void BuildNumberTables(EnumDescriptor* enum_type);
  void ComputeInitializationCanFail();

  // The pool being built into. Its underlay chain, its fallback database and its
  // enforce_dependencies_ setting decide where names and imports are looked for and which of them
  // may be used.
  const DescriptorPool* pool_;
  // The pool's tables, used without further locking: a build runs with the
  // pool's mutex held, if it has one.
  PoolTables* tables_;
  // May be null, as it is for a plain BuildFile call; AddError then writes the problems to the
  // error log instead.
  DescriptorPool::ErrorCollector* error_collector_;
  // Set by AddError and not cleared again. BuildFile reads it after cross-linking to choose
  // between reverting the tables and finishing the file.
  bool had_errors_ = false;
  // Kept apart from file_ because errors can be reported before file_ exists, for instance for an
  // import cycle.
  std::string filename_;
  // Null until AddFile runs, so ReportImportCycle and LoadImportsFromDatabase, which come earlier,
  // must not use it.
  FileDescriptor* file_ = nullptr;
  // The file holding a symbol that FindSymbol found but hid because that file is not imported;
  // null when the last lookup met no such symbol. LookupSymbol clears it at its start.
  const FileDescriptor* undeclared_source_file_ = nullptr;
};

const ErrorLocation kLocationName =
    DescriptorPool::ErrorCollector::LOCATION_NAME;
const ErrorLocation kLocationNumber =
    DescriptorPool::ErrorCollector::LOCATION_NUMBER;
const ErrorLocation kLocationType =
    DescriptorPool::ErrorCollector::LOCATION_TYPE;
const ErrorLocation kLocationExtendee =
    DescriptorPool::ErrorCollector::LOCATION_EXTENDEE;
const ErrorLocation kLocationDefaultValue =
    DescriptorPool::ErrorCollector::LOCATION_DEFAULT_VALUE;
const ErrorLocation kLocationInputType =
    DescriptorPool::ErrorCollector::LOCATION_INPUT_TYPE;
const ErrorLocation kLocationOutputType =
    DescriptorPool::ErrorCollector::LOCATION_OUTPUT_TYPE;
const ErrorLocation kLocationOther =
    DescriptorPool::ErrorCollector::LOCATION_OTHER;

void SchemaBuilder::AddError(const std::string& element_name,
                             const Message& descriptor, ErrorLocation location,
                             const std::string& message) {
  if (error_collector_ == nullptr) {
    // The heading naming the file is logged once, ahead of the first problem. This relies on
    // had_errors_ still being false here, so the flag may only be set after the logging below.
    if (!had_errors_) {
      KELVANE_LOG(ERROR) << "Invalid drune descriptor for file \"" << filename_
                         << "\":";
    }
    KELVANE_LOG(ERROR) << "  " << element_name << ": " << message;
  } else {
    error_collector_->AddError(filename_, element_name, &descriptor, location,
                               message);
  }
  had_errors_ = true;
}

void SchemaBuilder::AddNotDefinedError(const std::string& element_name,
                                       const Message& descriptor,
                                       ErrorLocation location,
                                       const std::string& undefined_symbol) {
  // Two different mistakes end in a null lookup result: the name exists nowhere in reach, or it
  // exists in a file that is not imported. The second gets a message naming the file to import.
  if (undeclared_source_file_ == nullptr) {
    AddError(element_name, descriptor, location,
             "\"" + undefined_symbol + "\" is not defined.");
  } else {
    AddError(element_name, descriptor, location,
             "\"" + undefined_symbol + "\" seems to be defined in \"" +
                 undeclared_source_file_->name() +
                 "\", which is not imported by \"" + filename_ +
                 "\".  To use it here, please add the necessary import.");
  }
}

namespace {

// Whether `file`'s package is `package_name` or lies inside it.
bool IsInPackage(const FileDescriptor* file, const std::string& package_name) {
  const std::string& package = file->package();
  // A package shorter than `package_name` fails here too, because the compared part is then too
  // short to be equal. That makes the index used below valid whenever the sizes differ.
  if (package.compare(0, package_name.size(), package_name) != 0) return false;
  // A shared prefix is not enough; it has to end at a component boundary. For `package_name`
  // "foo", the package "foo.bar" has a '.' at index 3 and counts as inside, while "foobar" has a
  // 'b' there and does not.
  return package.size() == package_name.size() ||
         package[package_name.size()] == '.';
}

}  // namespace

// Searches the pool's own tables first and then each underlay outwards, stopping at the first hit.
// If the pool enforces dependencies, the hit must also be visible from file_: defined in it, in a
// direct import, or be a package that one of those shares. A hit that is not visible comes back as
// null, just like a missing name, but leaves undeclared_source_file_ set.
SymbolEntry SchemaBuilder::FindSymbol(const std::string& name) {
  SymbolEntry result = tables_->SymbolByName(name);
  for (const DescriptorPool* underlay = pool_->underlay_;
       result.IsNull() && underlay != nullptr; underlay = underlay->underlay_) {
    // Each underlay has its own mutex, possibly none, and it is held just for this one lookup. The
    // pool under construction needs no lock here, as its mutex is already held by whoever started
    // the build.
    internal::MutexLockMaybe lock(underlay->mutex_.get());
    result = underlay->tables_->SymbolByName(name);
  }
  if (result.IsNull() || !pool_->enforce_dependencies_) return result;

  const FileDescriptor* symbol_file = result.file();
  if (symbol_file == file_) return result;
  // Only direct imports count; an import of an import does not make its symbols visible. A slot of
  // a failed import holds null and simply does not match.
  for (int i = 0; i < file_->dependency_count(); ++i) {
    if (symbol_file == file_->dependency(i)) return result;
  }
  // A package entry names just one file, the one that registered it first, although many files may
  // share the package. Suppose a and b both declare package foo and a came first: a file that
  // imports only b would fail the tests above, so packages are also matched by name against this
  // file and its imports.
  if (result.kind == SymbolEntry::SYMBOL_PACKAGE) {
    if (IsInPackage(file_, name)) return result;
    for (int i = 0; i < file_->dependency_count(); ++i) {
      const FileDescriptor* dependency = file_->dependency(i);
      // ResolveImports leaves null in the slot of an import it could not find, and the build still
      // goes on to look up names, so the pointer has to be tested before IsInPackage reads it.
      if (dependency != nullptr && IsInPackage(dependency, name)) {
        return result;
      }
    }
  }
  // A later hidden hit overwrites an earlier one. During one LookupSymbol call the message
  // therefore names the file of the last hidden symbol met, which belongs to the outermost scope
  // that had one.
  undeclared_source_file_ = symbol_file;
  return kNullSymbol;
}

// Walks outwards from the scope around `relative_to`. For "Bar.Baz" used in "pkg.Msg.field" it
// looks for "pkg.Msg.Bar", then "pkg.Bar", and finally for "Bar.Baz" at the root. If "pkg.Bar" is
// found, the answer is whatever "pkg.Bar.Baz" gives, even null. A symbol hidden by the import
// rules counts as not found, so the walk continues past it.
SymbolEntry SchemaBuilder::LookupSymbol(const std::string& name,
                                        const std::string& relative_to) {
  // Without this reset, a name that is truly undefined could be blamed on a file left over from an
  // earlier lookup.
  undeclared_source_file_ = nullptr;
  // A leading dot marks a fully qualified name: ".pkg.Msg" is looked up as "pkg.Msg" from the
  // root, with no walk through the scopes.
  if (!name.empty() && name[0] == '.') return FindSymbol(name.substr(1));

  // Only the first component decides the scope, so that a dotted name is
  // never resolved half in one scope and half in an outer one.
  const std::string::size_type first_dot = name.find('.');
  const std::string first_part =
      first_dot == std::string::npos ? name : name.substr(0, first_dot);
  std::string scope = relative_to;
  while (true) {
    const std::string::size_type last_dot = scope.rfind('.');
    if (last_dot == std::string::npos) return FindSymbol(name);
    // The first pass cuts off the last component of `relative_to`, the using element's own name,
    // so the search starts in the scope that contains it. Each further pass drops one more
    // enclosing scope, which is why the loop ends.
    scope.erase(last_dot);
    SymbolEntry result = FindSymbol(scope + "." + first_part);
    if (!result.IsNull()) {
      // The first component has settled the scope, so the complete name is looked up there once
      // and the result is final, whether found or not.
      if (first_part.size() < name.size()) {
        return FindSymbol(scope + "." + name);
      }
      return result;
    }
  }
}

void SchemaBuilder::AddSymbol(const std::string& full_name, const void* parent,
                              const std::string& name,
                              const Message& descriptor, SymbolEntry symbol) {
  // File-level elements have no parent descriptor, so the file takes that place as the key for
  // lookups by parent and name.
  if (parent == nullptr) parent = file_;
  if (tables_->InsertSymbol(full_name, parent, name, symbol)) return;

  // The insertion failed because the pool's own tables hold the name already, so the lookup goes
  // to these tables directly and skips the import rules: the clash has to be reported even if the
  // other file is not imported.
  const FileDescriptor* other_file = tables_->SymbolByName(full_name).file();
  if (other_file == file_) {
    // The message splits the full name at its last dot: a second "pkg.Foo" is reported as "Foo"
    // already defined in "pkg". A name without a dot has no scope to mention and takes the shorter
    // form.
    const std::string::size_type dot = full_name.rfind('.');
    if (dot == std::string::npos) {
      AddError(full_name, descriptor, kLocationName,
               "\"" + full_name + "\" is already defined.");
    } else {
      AddError(full_name, descriptor, kLocationName,
               "\"" + full_name.substr(dot + 1) +
                   "\" is already defined in \"" + full_name.substr(0, dot) +
                   "\".");
    }
  } else {
    AddError(full_name, descriptor, kLocationName,
             "\"" + full_name + "\" is already defined in file \"" +
                 (other_file == nullptr ? std::string() : other_file->name()) +
                 "\".");
  }
}

// With "a.b.c" while "a" is already a package, this enters "a.b.c" and "a.b", stops at "a", and
// then checks the component "b" followed by "c". AddFile passes the package text already copied
// into the tables rather than the string in the schema message.
void SchemaBuilder::AddPackage(const std::string& name,
                               const Message& descriptor) {
  // Registers the package and each enclosing package, innermost first, until
  // one already exists; then checks the new components, outermost first.
  // Every enclosing package's key is a prefix of the package string itself,
  // so a package of many components costs neither stack nor copies.
  std::vector<NameKey> added;
  NameKey package = name;
  while (true) {
    if (!tables_->InsertSymbol(package, nullptr, package,
                               SymbolEntry::Package(file_))) {
      SymbolEntry existing = tables_->SymbolByName(package);
      // Sharing a package between files is normal, so an existing package entry is no error. An
      // existing message, enum or other element of that name is one, because the name cannot mean
      // both.
      if (existing.kind != SymbolEntry::SYMBOL_PACKAGE) {
        const std::string package_name(package);
        AddError(package_name, descriptor, kLocationName,
                 "\"" + package_name +
                     "\" is already defined (as something other than a "
                     "package) in file \"" +
                     existing.file()->name() + "\".");
      }
      // Stops in either case. If the entry is a package, its enclosing packages were entered along
      // with it, so there is nothing further out to add.
      break;
    }
    added.push_back(package);
    const NameKey::size_type dot = package.rfind('.');
    if (dot == NameKey::npos) break;
    package = package.substr(0, dot);
  }
  for (auto it = added.rbegin(); it != added.rend(); ++it) {
    const NameKey::size_type dot = it->rfind('.');
    ValidateSymbolName(dot == NameKey::npos ? *it : it->substr(dot + 1), *it,
                       descriptor);
  }
}

// Checks a single component, so a dot inside `name` is rejected like other punctuation.
// `full_name` only labels the report. The loop does not stop at the first bad character; each one
// is reported by itself, so "a-b-c" gives two errors.
void SchemaBuilder::ValidateSymbolName(NameKey name, NameKey full_name,
                                       const Message& descriptor) {
  if (name.empty()) {
    AddError(std::string(full_name), descriptor, kLocationName,
             "Missing name.");
    return;
  }
  for (char c : name) {
    // Compared as signed bytes: every byte of 128 or above is rejected.
    const signed char ch = static_cast<signed char>(c);
    if ((ch < 'a' || ch > 'z') && (ch < 'A' || ch > 'Z') &&
        (ch < '0' || ch > '9') && ch != '_') {
      AddError(std::string(full_name), descriptor, kLocationName,
               "\"" + std::string(name) + "\" is not a valid identifier.");
    }
  }
}

const std::string* SchemaBuilder::MakeFullName(const std::string& scope,
                                               const std::string& name) {
  // Without a package, a top-level "Msg" is named "Msg" and not ".Msg"; a leading dot would keep
  // it from matching in LookupSymbol, which strips that dot before searching.
  if (scope.empty()) return tables_->CopyString(name);
  return tables_->JoinStrings(scope, ".", name);
}

template <typename OptionsT>
const OptionsT* SchemaBuilder::CopyOptions(bool has_options,
                                           const OptionsT& options) {
  // Elements without options share the default instance, which saves an allocation and keeps
  // options() usable. Given options are copied, since the schema message may be gone long before
  // the descriptor is.
  if (!has_options) return &OptionsT::default_instance();
  OptionsT* copy = tables_->NewOptions<OptionsT>();
  copy->CopyFrom(options);
  return copy;
}

// Runs the phases in a fixed order. Imports are loaded before the checkpoint, elements are built
// before names are linked, and the lookup tables come last because they rely on a file without
// errors. Both failure exits after the first Mark go through Revert.
const FileDescriptor* SchemaBuilder::BuildFile(
    const FileDescriptorDrune& drune) {
  filename_ = drune.name();
  // Has to come before the imports are loaded: loading them would start the same chain of builds
  // again, and a cycle would recurse without end.
  if (ReportImportCycle(drune)) return nullptr;
  LoadImportsFromDatabase(drune);

  // The checkpoint that Revert goes back to. It is set after the imports were loaded, so that a
  // failure of this file does not undo imports that built successfully.
  tables_->Mark();
  ReserveTables(drune);
  if (!AddFile(drune)) {
    tables_->Revert();
    return nullptr;
  }
  ResolveImports(drune);
  BuildElements(drune);
  CrossLinkFile(drune);

  // Checked once, after linking, so that problems from both building and linking are reported in
  // one call.
  if (had_errors_) {
    tables_->Revert();
    return nullptr;
  }
  BuildLookupTables();
  // Moves the checkpoint past the finished file, so that a Revert in a later build does not take
  // this one away.
  tables_->Mark();
  return file_;
}

// Compares the name with the files whose imports are being loaded right now. With a, b and c in
// progress and b asked for again, the message reads "b -> c -> b": it starts at the match, so a,
// which merely led to the cycle, is left out. Without a fallback database the list stays empty and
// this returns false.
bool SchemaBuilder::ReportImportCycle(const FileDescriptorDrune& drune) {
  const std::vector<std::string>& loading = tables_->loading_files_;
  for (size_t i = 0; i < loading.size(); ++i) {
    if (loading[i] != drune.name()) continue;
    std::string message = "File recursively imports itself: ";
    for (size_t j = i; j < loading.size(); ++j) {
      message += loading[j];
      message += " -> ";
    }
    message += drune.name();
    AddError(drune.name(), drune, kLocationOther, message);
    return true;
  }
  return false;
}

void SchemaBuilder::LoadImportsFromDatabase(const FileDescriptorDrune& drune)
    KELVANE_NO_THREAD_SAFETY_ANALYSIS {
  if (pool_->fallback_database_ == nullptr) return;
  // Each import is a complete build with its own checkpoint.
  tables_->loading_files_.push_back(drune.name());
  for (int i = 0; i < drune.dependency_size(); ++i) {
    const std::string& dependency = drune.dependency(i);
    // Imports that the pool or its underlay already has are not requested again. A file still in
    // progress is not in the tables yet, so a cyclic import does pass this test, and the nested
    // build then reports the cycle.
    if (tables_->FileByName(dependency) == nullptr &&
        (pool_->underlay_ == nullptr ||
         pool_->underlay_->FindFileByName(dependency) == nullptr)) {
      // The result is not looked at here. If the import failed, ResolveImports finds it absent
      // from the tables and reports that against this file.
      pool_->TryFindFileInFallbackDatabase(dependency);
    }
  }
  // Matches the push above, so that the list again holds just the files further up. If the name
  // stayed, a later import of this file could be taken for a cycle.
  tables_->loading_files_.pop_back();
}

bool SchemaBuilder::AddFile(const FileDescriptorDrune& drune) {
  file_ = tables_->NewArray<FileDescriptor>(1);
  file_->options_ = &FileOptions::default_instance();

  // A missing name is reported but does not end the build; the file goes on under the empty string
  // that name() returns, so that its other problems are found too.
  if (!drune.has_name()) {
    AddError("", drune, kLocationOther,
             "Missing field: FileDescriptorDrune.name.");
  }
  file_->name_ = tables_->CopyString(drune.name());
  file_->package_ = tables_->CopyString(drune.package());
  file_->pool_ = pool_;

  // The one failure that ends the build early. Going on would compare this file's elements with
  // those of the file already there and report a clash for each of them.
  if (!tables_->InsertFile(file_)) {
    AddError(drune.name(), drune, kLocationOther,
             "A file with this name is already in the pool.");
    return false;
  }

  if (!file_->package().empty()) AddPackage(file_->package(), drune);
  return true;
}

// Keeps one slot per listed import, in the order of the schema message, including duplicates and
// failed ones. An import that was not found is stored as null, so code running before the error
// check in BuildFile has to allow for null entries.
void SchemaBuilder::ResolveImports(const FileDescriptorDrune& drune) {
  const int dependency_count = drune.dependency_size();
  const FileDescriptor** dependencies =
      tables_->NewArray<const FileDescriptor*>(dependency_count);
  std::set<std::string> seen_dependencies;
  for (int i = 0; i < dependency_count; ++i) {
    const std::string& name = drune.dependency(i);
    // A duplicate is reported but still resolved like any other import, so that its slot is filled
    // and the indexes stay in step with the schema message.
    if (!seen_dependencies.insert(name).second) {
      AddError(drune.name(), drune, kLocationOther,
               "Import \"" + name + "\" was listed twice.");
    }
    const FileDescriptor* dependency = tables_->FileByName(name);
    // A file is never its own import: that is a cycle, not a dependency.
    if (dependency == file_) dependency = nullptr;
    if (dependency == nullptr && pool_->underlay_ != nullptr) {
      dependency = pool_->underlay_->FindFileByName(name);
    }
    if (dependency == nullptr) {
      // With a database the import was already tried by LoadImportsFromDatabase, so it is either
      // unknown there or failed to build. Without one, the caller was expected to build the import
      // beforehand.
      if (pool_->fallback_database_ != nullptr) {
        AddError(drune.name(), drune, kLocationOther,
                 "Import \"" + name + "\" was not found or had errors.");
      } else {
        AddError(drune.name(), drune, kLocationOther,
                 "Import \"" + name + "\" has not been loaded.");
      }
    }
    dependencies[i] = dependency;
  }
  file_->dependencies_ = dependencies;
  file_->dependency_count_ = dependency_count;
}

template <typename T, typename BuildOne>
void SchemaBuilder::BuildChildren(int count, int* child_count, T** children,
                                  BuildOne build_one) {
  *child_count = count;
  *children = tables_->NewArray<T>(count);
  // The count and the array are already in place when the first element is built. While element i
  // is being built, those after it are therefore counted but still blank.
  for (int i = 0; i < count; ++i) build_one(i, &(*children)[i]);
}

void SchemaBuilder::BuildElements(const FileDescriptorDrune& drune) {
  // The null passed as parent marks top-level elements: their scope is the package, and AddSymbol
  // files them under the file.
  BuildChildren(drune.message_type_size(), &file_->message_type_count_,
                &file_->message_types_, [&](int i, Descriptor* message) {
                  BuildMessage(drune.message_type(i), nullptr, message);
                });
  BuildChildren(drune.enum_type_size(), &file_->enum_type_count_,
                &file_->enum_types_, [&](int i, EnumDescriptor* enum_type) {
                  BuildEnum(drune.enum_type(i), nullptr, enum_type);
                });
  BuildChildren(drune.service_size(), &file_->service_count_, &file_->services_,
                [&](int i, ServiceDescriptor* service) {
                  BuildService(drune.service(i), service);
                });
  BuildChildren(drune.extension_size(), &file_->extension_count_,
                &file_->extensions_, [&](int i, FieldDescriptor* extension) {
                  // BuildField is not told the position, so the caller sets the index. Extensions
                  // are numbered by their place among the extensions declared in the same scope,
                  // separately from fields.
                  extension->index_ = i;
                  BuildField(drune.extension(i), nullptr, extension, true);
                });

  file_->options_ = CopyOptions(drune.has_options(), drune.options());
}

void SchemaBuilder::BuildLookupTables() {
  for (int i = 0; i < file_->message_type_count_; ++i) {
    BuildNumberTables(&file_->message_types_[i]);
  }
  for (int i = 0; i < file_->enum_type_count_; ++i) {
    BuildNumberTables(&file_->enum_types_[i]);
  }
  ComputeInitializationCanFail();
}

namespace {

// Counts index entries before anything is built. A message with three fields and a nested enum of
// two values gives 1 + 3 + 1 + 2 = 7 symbols, 3 fields and 2 values.
struct ElementCounts {
  size_t symbols = 0;
  size_t fields = 0;
  size_t values = 0;

  void AddEnum(const EnumDescriptorDrune& drune) {
    // The enum itself is one symbol and each value is another, because values have full names of
    // their own.
    symbols += 1 + drune.value_size();
    values += drune.value_size();
  }
  void AddMessage(const DescriptorDrune& drune) {
    // Extensions declared inside the message count as fields as well, since CrossLinkField enters
    // both kinds into the index by number.
    symbols += 1 + drune.field_size() + drune.extension_size();
    fields += drune.field_size() + drune.extension_size();
    for (int i = 0; i < drune.nested_type_size(); ++i) {
      AddMessage(drune.nested_type(i));
    }
    for (int i = 0; i < drune.enum_type_size(); ++i)
      AddEnum(drune.enum_type(i));
  }
};

}  // namespace

// Sizes the indexes once for the whole file. The count covers the declared elements but not the
// package names that AddPackage enters. It runs after the first Mark and before anything is
// inserted.
void SchemaBuilder::ReserveTables(const FileDescriptorDrune& drune) {
  ElementCounts counts;
  for (int i = 0; i < drune.message_type_size(); ++i) {
    counts.AddMessage(drune.message_type(i));
  }
  for (int i = 0; i < drune.enum_type_size(); ++i) {
    counts.AddEnum(drune.enum_type(i));
  }
  for (int i = 0; i < drune.service_size(); ++i) {
    counts.symbols += 1 + drune.service(i).method_size();
  }
  counts.symbols += drune.extension_size();
  counts.fields += drune.extension_size();
  tables_->Reserve(counts.symbols, counts.fields, counts.values);
}

namespace {

// `items` sorted by number, equal numbers kept in declaration order; also
// the first number and whether the numbers run from it without gap or
// repetition.
template <typename T>
const T** SortedByNumber(T* items, int count, const T** sorted,
                         int* first_number, bool* dense) {
  for (int i = 0; i < count; ++i) sorted[i] = items + i;
  // A stable sort is needed because enum values may share a number; the value declared first then
  // also comes first among its equals.
  std::stable_sort(sorted, sorted + count, [](const T* a, const T* b) {
    return a->number() < b->number();
  });
  *first_number = count == 0 ? 0 : sorted[0]->number();
  *dense = true;
  // Numbers 5, 3, 4 sort to 3, 4, 5 and are dense from 3. Numbers 1, 2, 4 are not, since the third
  // should be 3, and neither are 1, 1, where the second should be 2. With no items at all the loop
  // does not run, leaving a first number of 0 and dense as true.
  for (int i = 1; i < count; ++i) {
    if (static_cast<long long>(sorted[i]->number()) != *first_number + i) {
      *dense = false;
    }
  }
  return sorted;
}

}  // namespace

// Descends into nested messages and their enums, so calling it for the top-level messages covers
// the whole tree. The sorted array holds pointers into fields_, which keeps its declaration order.
void SchemaBuilder::BuildNumberTables(Descriptor* message) {
  message->fields_in_number_order_ = SortedByNumber<FieldDescriptor>(
      message->fields_, message->field_count_,
      tables_->NewArray<const FieldDescriptor*>(message->field_count_),
      &message->first_field_number_, &message->field_numbers_dense_);
  for (int i = 0; i < message->nested_type_count_; ++i) {
    BuildNumberTables(&message->nested_types_[i]);
  }
  for (int i = 0; i < message->enum_type_count_; ++i) {
    BuildNumberTables(&message->enum_types_[i]);
  }
}

void SchemaBuilder::BuildNumberTables(EnumDescriptor* enum_type) {
  enum_type->values_in_number_order_ = SortedByNumber<EnumValueDescriptor>(
      enum_type->values_, enum_type->value_count_,
      tables_->NewArray<const EnumValueDescriptor*>(enum_type->value_count_),
      &enum_type->first_value_number_, &enum_type->value_numbers_dense_);
}

// Marks the messages for which a check for missing required fields can fail, directly or through a
// field's message type. It needs message_type() to be linked, so it must run after CrossLinkFile.
void SchemaBuilder::ComputeInitializationCanFail() {
  std::vector<Descriptor*> messages;
  for (int i = 0; i < file_->message_type_count_; ++i) {
    messages.push_back(&file_->message_types_[i]);
  }
  // The list grows while it is walked, as nested types are appended at the end. That is why the
  // loop uses an index and reads size() again each time; push_back could invalidate an iterator.
  for (size_t i = 0; i < messages.size(); ++i) {
    Descriptor* message = messages[i];
    for (int j = 0; j < message->nested_type_count_; ++j) {
      messages.push_back(&message->nested_types_[j]);
    }
    // A message open to extensions is counted as able to fail from the start, because extensions
    // may be declared in files built later and what they contain cannot be known here.
    message->initialization_can_fail_ = message->extension_range_count_ > 0;
    for (int j = 0; j < message->field_count_; ++j) {
      if (message->fields_[j].is_required()) {
        message->initialization_can_fail_ = true;
      }
    }
  }
  // Types of imported files are final; those of this file may refer to each
  // other in cycles, so the flag spreads until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    // Flags only change from false to true, so the passes must come to an end. If A has a field of
    // type B, B one of type C, and C has a required field, the first pass over A, B, C marks B,
    // the second marks A, and the third changes nothing.
    for (Descriptor* message : messages) {
      if (message->initialization_can_fail_) continue;
      for (int j = 0; j < message->field_count_; ++j) {
        // Null for fields that are not of a message type. For a type from an imported file this
        // reads the flag that was computed when that file was built.
        const Descriptor* type = message->fields_[j].message_type();
        if (type != nullptr && type->initialization_can_fail_) {
          message->initialization_can_fail_ = true;
          changed = true;
          break;
        }
      }
    }
  }
}

// The names, the file and the parent are set before the children are built, since those take their
// scope from full_name(). The message's own symbol is entered after its children, and the range
// check comes last because it needs both the fields and the extension ranges.
void SchemaBuilder::BuildMessage(const DescriptorDrune& drune,
                                 const Descriptor* parent, Descriptor* result) {
  const std::string& scope =
      parent == nullptr ? file_->package() : parent->full_name();
  // For a nested type the parent's full name is the scope: "Inner" in "pkg.Outer" becomes
  // "pkg.Outer.Inner".
  const std::string* full_name = MakeFullName(scope, drune.name());
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->name_ = tables_->CopyString(drune.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->containing_type_ = parent;
  // Keeps options() usable while the children are being built; the message's own options replace
  // this further down.
  result->options_ = &MessageOptions::default_instance();

  BuildChildren(drune.field_size(), &result->field_count_, &result->fields_,
                [&](int i, FieldDescriptor* field) {
                  field->index_ = i;
                  BuildField(drune.field(i), result, field, false);
                });
  BuildChildren(drune.nested_type_size(), &result->nested_type_count_,
                &result->nested_types_, [&](int i, Descriptor* nested) {
                  BuildMessage(drune.nested_type(i), result, nested);
                });
  BuildChildren(drune.enum_type_size(), &result->enum_type_count_,
                &result->enum_types_, [&](int i, EnumDescriptor* enum_type) {
                  BuildEnum(drune.enum_type(i), result, enum_type);
                });
  BuildChildren(drune.extension_range_size(), &result->extension_range_count_,
                &result->extension_ranges_,
                [&](int i, Descriptor::ExtensionRange* range) {
                  BuildExtensionRange(drune.extension_range(i), result, range);
                });
  BuildChildren(drune.extension_size(), &result->extension_count_,
                &result->extensions_, [&](int i, FieldDescriptor* extension) {
                  extension->index_ = i;
                  BuildField(drune.extension(i), result, extension, true);
                });

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent, *result->name_, drune, SymbolEntry(result));

  CheckExtensionRanges(drune, result);
}

namespace {

// The printed last number of a range; 64-bit so that no end overflows.
std::string LastNumberText(int32 end) {
  // The stored end is exclusive while messages show the last number included: a range stored as
  // 100 and 200 is printed as "100 to 199".
  return SimpleItoa(static_cast<long long>(end) - 1);
}

}  // namespace

// Works on half-open ranges: with start 100 and end 200, the field numbers 100 and 199 lie inside
// and 200 does not. `drune` is needed just to attach the report to the schema message of the
// offending range, which has the same index as the built one.
void SchemaBuilder::CheckExtensionRanges(const DescriptorDrune& drune,
                                         const Descriptor* message) {
  for (int i = 0; i < message->field_count(); ++i) {
    const FieldDescriptor* field = message->field(i);
    for (int j = 0; j < message->extension_range_count(); ++j) {
      const Descriptor::ExtensionRange* range = message->extension_range(j);
      if (range->start <= field->number() && field->number() < range->end) {
        AddError(field->full_name(), drune.extension_range(j), kLocationNumber,
                 strings::Substitute(
                     "Extension range $0 to $1 includes field \"$2\" ($3).",
                     range->start, LastNumberText(range->end), field->name(),
                     field->number()));
      }
    }
  }
  for (int j = 0; j < message->extension_range_count(); ++j) {
    const Descriptor::ExtensionRange* later = message->extension_range(j);
    for (int i = 0; i < j; ++i) {
      const Descriptor::ExtensionRange* earlier = message->extension_range(i);
      // Two half-open ranges overlap when each starts before the other ends. 150 to 250 against
      // 100 to 200 gives 150 < 200 and 100 < 250, an overlap; 200 to 300 against 100 to 200 fails
      // at 200 < 200, so adjoining ranges are allowed. As i stays below j, each pair is tested
      // once and blamed on the later range.
      if (later->start < earlier->end && earlier->start < later->end) {
        AddError(
            message->full_name(), drune.extension_range(j), kLocationNumber,
            strings::Substitute("Extension range $0 to $1 overlaps with "
                                "already-defined range $2 to $3.",
                                later->start, LastNumberText(later->end),
                                earlier->start, LastNumberText(earlier->end)));
      }
    }
  }
}

// Builds fields and extensions alike, as far as that works without looking up names. What depends
// on other elements, meaning the type, the extendee, an enum default and the uniqueness of the
// number, is left to CrossLinkField.
void SchemaBuilder::BuildField(const FieldDescriptorDrune& drune,
                               const Descriptor* parent,
                               FieldDescriptor* result, bool is_extension) {
  const std::string& scope =
      parent == nullptr ? file_->package() : parent->full_name();
  const std::string* full_name = MakeFullName(scope, drune.name());
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->name_ = tables_->CopyString(drune.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->number_ = drune.number();
  result->is_extension_ = is_extension;
  result->options_ = &FieldOptions::default_instance();
  result->has_default_value_ = drune.has_default_value();

  // The schema message's setters store any number; one outside the tables
  // would index past them, so it is reported and replaced by the placeholder.
  const int type = static_cast<int>(drune.type());
  if (type >= 1 && type <= FieldDescriptor::MAX_TYPE) {
    result->type_ = static_cast<FieldDescriptor::Type>(type);
  } else {
    // Zero lies outside the valid range, which starts at 1. It lets the build go on and find more
    // problems, and since an error is reported with it, such a field does not reach a finished
    // file.
    result->type_ = static_cast<FieldDescriptor::Type>(0);
    AddError(*full_name, drune, kLocationType,
             strings::Substitute("Field type $0 is not valid.", type));
  }
  const int label = static_cast<int>(drune.label());
  if (label >= 1 && label <= FieldDescriptor::MAX_LABEL) {
    result->label_ = static_cast<FieldDescriptor::Label>(label);
  } else {
    result->label_ = static_cast<FieldDescriptor::Label>(0);
    AddError(*full_name, drune, kLocationType,
             strings::Substitute("Field label $0 is not valid.", label));
  }

  // A field may give a type name and leave out the type; whether it is a message or an enum is
  // then known only after linking. CrossLinkField sets up or rejects the default in that case.
  if (drune.has_type()) ParseDefaultValue(drune, result);

  // The tests form one chain, so a bad number is reported once, for the first rule it breaks. Both
  // ends of the reserved block count as reserved.
  if (result->number_ <= 0) {
    AddError(*full_name, drune, kLocationNumber,
             "Field numbers must be positive integers.");
  } else if (result->number_ > FieldDescriptor::kMaxNumber) {
    AddError(*full_name, drune, kLocationNumber,
             strings::Substitute("Field numbers cannot be greater than $0.",
                                 FieldDescriptor::kMaxNumber));
  } else if (result->number_ >= FieldDescriptor::kFirstReservedNumber &&
             result->number_ <= FieldDescriptor::kLastReservedNumber) {
    AddError(*full_name, drune, kLocationNumber,
             strings::Substitute(
                 "Field numbers $0 through $1 are reserved for the kelvane "
                 "library implementation.",
                 FieldDescriptor::kFirstReservedNumber,
                 FieldDescriptor::kLastReservedNumber));
  }

  if (is_extension) {
    if (!drune.has_extendee()) {
      AddError(*full_name, drune, kLocationExtendee,
               "FieldDescriptorDrune.extendee not set for extension field.");
    }
    // For an extension, `parent` is just the place of its declaration. The message it extends
    // becomes containing_type_, which stays null until CrossLinkField has looked up the extendee.
    result->extension_scope_ = parent;
  } else {
    if (drune.has_extendee()) {
      AddError(*full_name, drune, kLocationExtendee,
               "FieldDescriptorDrune.extendee set for non-extension field.");
    }
    result->containing_type_ = parent;
  }

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent, *result->name_, drune, SymbolEntry(result));
}

namespace {

// Narrows as round-to-nearest does, without the undefined behaviour of a cast
// from beyond the float range: a value less than half a unit in the last
// place above the largest float rounds down to it (the largest float printed
// with nine digits is such a value); from that midpoint on it becomes
// infinite.
float NarrowToFloat(double value) {
  const float kMax = std::numeric_limits<float>::max();
  const float kInfinity = std::numeric_limits<float>::infinity();
  // This is (2 - 2^-24) * 2^127, halfway between the largest float, (2 - 2^-23) * 2^127, and
  // 2^128, the next step if the exponent had room. A double holds it exactly.
  const double kOverflowMidpoint = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  // The midpoint itself counts as overflow, because round-to-nearest resolves a tie to the even
  // neighbour, which here is 2^128. Values between the largest float and the midpoint are handled
  // by the two tests after these. A NaN fails all four comparisons and reaches the cast, which
  // keeps it a NaN.
  if (value >= kOverflowMidpoint) return kInfinity;
  if (value <= -kOverflowMidpoint) return -kInfinity;
  if (value > kMax) return kMax;
  if (value < -kMax) return -kMax;
  return static_cast<float>(value);
}

}  // namespace

// Fills the default slot that matches the field's C++ type. The numeric cases leave the switch and
// share the check at the end that the whole text was used; the other cases finish by themselves
// and return.
void SchemaBuilder::ParseDefaultValue(const FieldDescriptorDrune& drune,
                                      FieldDescriptor* result) {
  const FieldDescriptor::CppType cpp_type = result->cpp_type();
  if (!drune.has_default_value()) {
    switch (cpp_type) {
      case FieldDescriptor::CPPTYPE_STRING:
        // Fields without a default share one empty string, so that the pointer can be followed
        // without a null test.
        result->default_value_string_ = &kSharedEmptyString;
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        // Stays null for the moment: the default is the first value of the enum, and the enum is
        // not known until CrossLinkEnumDefault runs.
        result->default_value_enum_ = nullptr;
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        result->default_value_float_ = 0.0f;
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        result->default_value_double_ = 0.0;
        break;
      default:
        // Zero of every integer kind and false: the slot starts cleared.
        break;
    }
    return;
  }

  const std::string& text = drune.default_value();
  const char* begin = text.c_str();
  char* end = nullptr;
  switch (cpp_type) {
    case FieldDescriptor::CPPTYPE_INT32:
      // Base 0 lets the prefix choose the base, as in C source: "0x10" gives 16 and "010" gives 8.
      result->default_value_int32_ = strto32_adaptor(begin, &end, 0);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      result->default_value_int64_ =
          static_cast<int64>(std::strtoll(begin, &end, 0));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      result->default_value_uint32_ = strtou32_adaptor(begin, &end, 0);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      result->default_value_uint64_ =
          static_cast<uint64>(std::strtoull(begin, &end, 0));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      result->default_value_double_ = NoLocaleStrtod(begin, &end);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      // The text is read as a double first and narrowed afterwards, so a value beyond the float
      // range ends as the largest float or as infinity by the rule in NarrowToFloat.
      result->default_value_float_ = NarrowToFloat(NoLocaleStrtod(begin, &end));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      if (text == "true") {
        result->default_value_bool_ = true;
      } else if (text == "false") {
        result->default_value_bool_ = false;
      } else {
        // The match is exact, so "1", "True" and an empty text are errors.
        AddError(result->full_name(), drune, kLocationDefaultValue,
                 "Boolean default must be true or false.");
      }
      return;
    case FieldDescriptor::CPPTYPE_ENUM:
      // Resolved by name once the enum type is linked.
      result->default_value_enum_ = nullptr;
      return;
    case FieldDescriptor::CPPTYPE_STRING:
      // The default of a bytes field is written with C escapes so that it can carry arbitrary
      // bytes; it is decoded here. The default of a string field is taken as it stands,
      // backslashes included.
      if (result->type() == FieldDescriptor::TYPE_BYTES) {
        result->default_value_string_ =
            tables_->CopyString(UnescapeCEscapeString(text));
      } else {
        result->default_value_string_ = tables_->CopyString(text);
      }
      return;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      AddError(result->full_name(), drune, kLocationDefaultValue,
               "Messages can't have default values.");
      // Clearing the flag keeps CrossLinkField from reporting the same mistake a second time once
      // the message type is linked.
      result->has_default_value_ = false;
      return;
    default:
      // An invalid type, already reported.
      return;
  }
  // The whole text must be the number: an embedded NUL counts as garbage.
  if (text.empty() || end != begin + text.size()) {
    // A text such as "12abc" stops the parser at 'a', before the end. An empty text needs its own
    // test, because the parser then stops at the very start, which is also the end, and the
    // comparison alone would accept it.
    AddError(result->full_name(), drune, kLocationDefaultValue,
             "Couldn't parse default value.");
  }
}

void SchemaBuilder::BuildExtensionRange(
    const DescriptorDrune_ExtensionRange& drune, const Descriptor* parent,
    Descriptor::ExtensionRange* result) {
  // The start is included and the end is not. The range is stored even if a check below fails, and
  // the three checks are independent, so one range can cause several errors.
  result->start = drune.start();
  result->end = drune.end();
  if (result->start <= 0) {
    AddError(parent->full_name(), drune, kLocationNumber,
             "Extension numbers must be positive integers.");
  }
  // The end is exclusive, so a range whose last number is kMaxNumber has kMaxNumber + 1 as its
  // end, and that is still allowed.
  if (result->end > FieldDescriptor::kMaxNumber + 1) {
    AddError(parent->full_name(), drune, kLocationNumber,
             strings::Substitute("Extension numbers cannot be greater than $0.",
                                 FieldDescriptor::kMaxNumber));
  }
  // Equal numbers describe an empty range, which is rejected just like a reversed one.
  if (result->end <= result->start) {
    AddError(parent->full_name(), drune, kLocationNumber,
             "Extension range end number must be greater than start number.");
  }
}

void SchemaBuilder::BuildEnum(const EnumDescriptorDrune& drune,
                              const Descriptor* parent,
                              EnumDescriptor* result) {
  const std::string& scope =
      parent == nullptr ? file_->package() : parent->full_name();
  const std::string* full_name = MakeFullName(scope, drune.name());
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->name_ = tables_->CopyString(drune.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->containing_type_ = parent;
  result->options_ = &EnumOptions::default_instance();

  // The build goes on with an empty enum, so later steps cannot count on a first value;
  // CrossLinkEnumDefault tests for this.
  if (drune.value_size() == 0) {
    AddError(*full_name, drune, kLocationName,
             "Enums must contain at least one value.");
  }
  // Needs the enum's name, full name and containing type to be set already, since BuildEnumValue
  // derives each value's full name and parent from them.
  BuildChildren(drune.value_size(), &result->value_count_, &result->values_,
                [&](int i, EnumValueDescriptor* value) {
                  BuildEnumValue(drune.value(i), result, value);
                });

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent, *result->name_, drune, SymbolEntry(result));
}

void SchemaBuilder::BuildEnumValue(const EnumValueDescriptorDrune& drune,
                                   const EnumDescriptor* parent,
                                   EnumValueDescriptor* result) {
  result->name_ = tables_->CopyString(drune.name());
  result->number_ = drune.number();
  result->type_ = parent;
  result->options_ = &EnumValueOptions::default_instance();

  // A sibling of its enum: the enum's full name with the enum's own name cut
  // off, then the value's name.
  const std::string& enum_full_name = parent->full_name();
  // For the enum "pkg.Msg.Color" the last five characters are cut off, leaving "pkg.Msg.", and the
  // value RED becomes "pkg.Msg.RED". An enum "Color" outside any package leaves an empty prefix,
  // so the value is plain "RED".
  const std::string* full_name = tables_->JoinStrings(
      std::string_view(enum_full_name)
          .substr(0, enum_full_name.size() - parent->name().size()),
      "", drune.name());
  result->full_name_ = full_name;
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  // The parent given here is the scope around the enum. Two enums in the same scope therefore
  // cannot both have a value named RED; the second one is reported as already defined.
  AddSymbol(*full_name, parent->containing_type(), *result->name_, drune,
            SymbolEntry(result));
  // Also under the enum itself, for EnumDescriptor::FindValueByName; a clash
  // was reported by AddSymbol already.
  tables_->AddSymbolByParent(parent, *result->name_, SymbolEntry(result));
  // Several names may share a number: the first one declared keeps it.
  tables_->AddEnumValueByNumber(result);
}

void SchemaBuilder::BuildService(const ServiceDescriptorDrune& drune,
                                 ServiceDescriptor* result) {
  // Services exist only at file level, so the package is their scope and AddSymbol below gets a
  // null parent.
  const std::string* full_name = MakeFullName(file_->package(), drune.name());
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->name_ = tables_->CopyString(drune.name());
  result->full_name_ = full_name;
  result->file_ = file_;
  result->options_ = &ServiceOptions::default_instance();

  BuildChildren(drune.method_size(), &result->method_count_, &result->methods_,
                [&](int i, MethodDescriptor* method) {
                  BuildMethod(drune.method(i), result, method);
                });

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, nullptr, *result->name_, drune, SymbolEntry(result));
}

void SchemaBuilder::BuildMethod(const MethodDescriptorDrune& drune,
                                const ServiceDescriptor* parent,
                                MethodDescriptor* result) {
  result->name_ = tables_->CopyString(drune.name());
  result->service_ = parent;
  // Methods are scoped by their service, so two services may use the same method name. The
  // service's full name is ready at this point because BuildService sets it before building the
  // methods.
  const std::string* full_name =
      tables_->JoinStrings(parent->full_name(), ".", drune.name());
  result->full_name_ = full_name;
  ValidateSymbolName(drune.name(), *full_name, drune);

  result->options_ = CopyOptions(drune.has_options(), drune.options());

  AddSymbol(*full_name, parent, *result->name_, drune, SymbolEntry(result));
}

// -------------------------------------------------------------------
// Cross-linking: runs once every element of the file exists, so that names
// may refer to elements declared later.

void SchemaBuilder::CrossLinkFile(const FileDescriptorDrune& drune) {
  // The built elements and the schema message are walked side by side. This works because
  // BuildChildren made one element per entry, in the same order, so index i means the same thing
  // in both. File-level enums have no names to resolve and are not visited.
  for (int i = 0; i < file_->message_type_count_; ++i) {
    CrossLinkMessage(&file_->message_types_[i], drune.message_type(i));
  }
  for (int i = 0; i < file_->extension_count_; ++i) {
    CrossLinkField(&file_->extensions_[i], drune.extension(i));
  }
  for (int i = 0; i < file_->service_count_; ++i) {
    ServiceDescriptor* service = &file_->services_[i];
    for (int j = 0; j < service->method_count_; ++j) {
      CrossLinkMethod(&service->methods_[j], drune.service(i).method(j));
    }
  }
}

void SchemaBuilder::CrossLinkMessage(Descriptor* message,
                                     const DescriptorDrune& drune) {
  // Only element kinds that refer to others by name are visited: nested messages for their own
  // fields, then fields and extensions.
  for (int i = 0; i < message->nested_type_count_; ++i) {
    CrossLinkMessage(&message->nested_types_[i], drune.nested_type(i));
  }
  for (int i = 0; i < message->field_count_; ++i) {
    CrossLinkField(&message->fields_[i], drune.field(i));
  }
  for (int i = 0; i < message->extension_count_; ++i) {
    CrossLinkField(&message->extensions_[i], drune.extension(i));
  }
}

// Resolves the extendee first, then the type, then checks the map key, and finally enters the
// field by number in its containing type. An unresolved or wrong kind of name ends the work on
// this field, since the later checks would only repeat the trouble.
void SchemaBuilder::CrossLinkField(FieldDescriptor* field,
                                   const FieldDescriptorDrune& drune) {
  const std::string& full_name = field->full_name();

  if (drune.has_extendee()) {
    SymbolEntry extendee = LookupSymbol(drune.extendee(), full_name);
    if (extendee.IsNull()) {
      AddNotDefinedError(full_name, drune, kLocationExtendee, drune.extendee());
      return;
    }
    if (extendee.kind != SymbolEntry::SYMBOL_MESSAGE) {
      AddError(full_name, drune, kLocationExtendee,
               "\"" + drune.extendee() + "\" is not a message type.");
      return;
    }
    // From here on the extension belongs to the message it extends, and that message is the one
    // its number is entered in below. A number outside the declared ranges is reported without
    // stopping, so that the type is checked too.
    field->containing_type_ = extendee.message;
    if (!extendee.message->IsExtensionNumber(field->number())) {
      AddError(full_name, drune, kLocationNumber,
               strings::Substitute(
                   "\"$0\" does not declare $1 as an extension number.",
                   extendee.message->full_name(), field->number()));
    }
  }

  if (drune.has_type_name()) {
    SymbolEntry type = LookupSymbol(drune.type_name(), full_name);
    if (type.IsNull()) {
      AddNotDefinedError(full_name, drune, kLocationType, drune.type_name());
      return;
    }
    // Only the type name was given, so the kind of the symbol found decides the type. When a type
    // was given as well, the switch below checks that the two agree.
    if (!drune.has_type()) {
      if (type.kind == SymbolEntry::SYMBOL_MESSAGE) {
        field->type_ = FieldDescriptor::TYPE_MESSAGE;
      } else if (type.kind == SymbolEntry::SYMBOL_ENUM) {
        field->type_ = FieldDescriptor::TYPE_ENUM;
      } else {
        AddError(full_name, drune, kLocationType,
                 "\"" + drune.type_name() + "\" is not a type.");
        return;
      }
    }
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (type.kind != SymbolEntry::SYMBOL_MESSAGE) {
          AddError(full_name, drune, kLocationType,
                   "\"" + drune.type_name() + "\" is not a message type.");
          return;
        }
        field->message_type_ = type.message;
        // Reached with a default only if the type had been left out; otherwise ParseDefaultValue
        // has already reported the default and cleared the flag.
        if (field->has_default_value()) {
          AddError(full_name, drune, kLocationDefaultValue,
                   "Messages can't have default values.");
        }
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        if (type.kind != SymbolEntry::SYMBOL_ENUM) {
          AddError(full_name, drune, kLocationType,
                   "\"" + drune.type_name() + "\" is not an enum type.");
          return;
        }
        field->enum_type_ = type.enum_type;
        CrossLinkEnumDefault(field, drune);
        break;
      default:
        AddError(full_name, drune, kLocationType,
                 "Field with primitive type has type_name.");
        break;
    }
  } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
             field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    AddError(full_name, drune, kLocationType,
             "Field with message or enum type missing type_name.");
  }

  // Has to follow the type lookup, because the key is searched for in the message type linked
  // above.
  if (drune.has_options() && drune.options().has_experimental_map_key()) {
    ValidateMapKey(field, drune);
  }

  // An extension whose extendee is missing (already reported) has nothing to
  // be numbered in.
  const Descriptor* containing_type = field->containing_type();
  if (containing_type == nullptr) return;

  // The first field to use a number keeps it and later ones are reported. Extensions are entered
  // under their extendee, so two of them clash even if they were declared in different scopes.
  if (!tables_->AddFieldByNumber(field)) {
    const FieldDescriptor* conflicting =
        tables_->FieldByNumber(containing_type, field->number());
    // An extension is named in full, because the one it clashes with may have been declared in
    // another scope or file. Two plain fields share one message, so the short name is enough.
    if (field->is_extension()) {
      AddError(
          full_name, drune, kLocationNumber,
          strings::Substitute("Extension number $0 has already been used "
                              "in \"$1\" by extension \"$2\".",
                              field->number(), containing_type->full_name(),
                              conflicting->full_name()));
    } else {
      AddError(
          full_name, drune, kLocationNumber,
          strings::Substitute("Field number $0 has already been used in "
                              "\"$1\" by field \"$2\".",
                              field->number(), containing_type->full_name(),
                              conflicting->name()));
    }
  }

  // Reads the options of the containing message, which is possible because BuildMessage copied
  // them before any linking began.
  if (containing_type->options().message_set_wire_format()) {
    if (field->is_extension()) {
      // The type itself is compared, not the C++ type, so another type that is also represented as
      // a message in C++ is not accepted here.
      if (!field->is_optional() ||
          field->type() != FieldDescriptor::TYPE_MESSAGE) {
        AddError(full_name, drune, kLocationType,
                 "Extensions of MessageSets must be optional messages.");
      }
    } else {
      AddError(full_name, drune, kLocationName,
               "MessageSets cannot have fields, only extensions.");
    }
  }
}

void SchemaBuilder::CrossLinkEnumDefault(FieldDescriptor* field,
                                         const FieldDescriptorDrune& drune) {
  const EnumDescriptor* enum_type = field->enum_type_;
  // Without a declared default, the first value in declaration order is used, whatever its number.
  // An enum without values, already reported, leaves null.
  if (!field->has_default_value()) {
    field->default_value_enum_ =
        enum_type->value_count() > 0 ? enum_type->value(0) : nullptr;
    return;
  }
  // Values are siblings of their enum, so searching relative to the enum's own name begins in the
  // right scope: the default "RED" of "pkg.Color" is first looked up as "pkg.RED".
  SymbolEntry value =
      LookupSymbol(drune.default_value(), enum_type->full_name());
  // The search can move outwards and end at something else of that name, such as a value of a
  // different enum, so both the kind of the symbol and the enum it belongs to are checked.
  if (value.kind == SymbolEntry::SYMBOL_ENUM_VALUE &&
      value.enum_value->type() == enum_type) {
    field->default_value_enum_ = value.enum_value;
  } else {
    AddError(field->full_name(), drune, kLocationDefaultValue,
             "Enum type \"" + enum_type->full_name() +
                 "\" has no value named \"" + drune.default_value() + "\".");
  }
}

// Each test prepares the next one: the item type exists only for message fields, and the key can
// be examined only once it was found. The first failure ends the check, and experimental_map_key_
// is set only after the last one.
void SchemaBuilder::ValidateMapKey(FieldDescriptor* field,
                                   const FieldDescriptorDrune& drune) {
  if (!field->is_repeated()) {
    AddError(field->full_name(), drune, kLocationType,
             "map type is only allowed for repeated fields.");
    return;
  }
  if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    AddError(field->full_name(), drune, kLocationType,
             "map type is only allowed for fields with a message type.");
    return;
  }
  const Descriptor* item_type = field->message_type();
  // Possible when the field was declared as a message but has no type name. CrossLinkField reports
  // that and still comes here.
  if (item_type == nullptr) {
    AddError(field->full_name(), drune, kLocationType,
             "Could not find field type.");
    return;
  }
  const std::string& key_name = drune.options().experimental_map_key();
  // LookupSymbol drops the last component of the scope it is given, so the key name is appended to
  // the item type's name as a filler. For the key "id" in "pkg.Item", the first name tried is
  // "pkg.Item.id".
  SymbolEntry key =
      LookupSymbol(key_name, item_type->full_name() + "." + key_name);
  // An extension declared inside the item type also has a name below that type, yet it is a field
  // of the message it extends, so it cannot serve as a key.
  if (key.kind != SymbolEntry::SYMBOL_FIELD || key.field->is_extension()) {
    AddError(field->full_name(), drune, kLocationType,
             "Could not find field named \"" + key_name + "\" in type \"" +
                 item_type->full_name() + "\".");
    return;
  }
  if (key.field->is_repeated()) {
    AddError(field->full_name(), drune, kLocationType,
             "map_key must not name a repeated field.");
    return;
  }
  if (key.field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    AddError(field->full_name(), drune, kLocationType,
             "map key must name a scalar or string field.");
    return;
  }
  field->experimental_map_key_ = key.field;
}

void SchemaBuilder::CrossLinkMethod(MethodDescriptor* method,
                                    const MethodDescriptorDrune& drune) {
  // Input and output are resolved independently, so that a method with two bad types has both
  // reported in one build.
  CrossLinkMethodType(drune.input_type(), method->full_name(), drune,
                      kLocationInputType, &method->input_type_);
  CrossLinkMethodType(drune.output_type(), method->full_name(), drune,
                      kLocationOutputType, &method->output_type_);
}

void SchemaBuilder::CrossLinkMethodType(const std::string& type_name,
                                        const std::string& method_name,
                                        const MethodDescriptorDrune& drune,
                                        ErrorLocation location,
                                        const Descriptor** result) {
  // The method's full name is the starting point, so the search covers the service's scope first,
  // then the package and the scopes around it. On failure `*result` is left untouched and the
  // reported error keeps the file from being finished.
  SymbolEntry type = LookupSymbol(type_name, method_name);
  if (type.IsNull()) {
    AddNotDefinedError(method_name, drune, location, type_name);
  } else if (type.kind != SymbolEntry::SYMBOL_MESSAGE) {
    AddError(method_name, drune, location,
             "\"" + type_name + "\" is not a message type.");
  } else {
    *result = type.message;
  }
}

// -------------------------------------------------------------------
// Entry points.

const FileDescriptor* DescriptorPool::BuildFile(
    const FileDescriptorDrune& drune) {
  // Without a collector the problems go to the error log, and the caller just gets null.
  return BuildFileCollectingErrors(drune, nullptr);
}

const FileDescriptor* DescriptorPool::BuildFileCollectingErrors(
    const FileDescriptorDrune& drune, ErrorCollector* error_collector) {
  // A pool with a database must get its files through BuildFileFromDatabase, where the mutex is
  // held. A violation ends the process and is not reported as a build error.
  KELVANE_CHECK(fallback_database_ == NULL)
      << "Cannot call BuildFile on a DescriptorPool that uses a "
         "DescriptorDatabase.  You must instead find a way to get your file "
         "into the underlying database.";
  // This entry point takes no lock, so it insists on a pool that has none; callers have to keep
  // other threads away from the pool during the build.
  KELVANE_CHECK(mutex_ == NULL);
  return SchemaBuilder(this, error_collector).BuildFile(drune);
}

const FileDescriptor* DescriptorPool::BuildFileFromDatabase(
    const FileDescriptorDrune& drune) const {
  // Problems go to the collector the pool was set up with, as a lookup that triggers this build
  // has none of its own to pass. The imports of the file come through here again, each with its
  // own builder.
  return SchemaBuilder(this, fallback_error_collector_).BuildFile(drune);
}

const FileDescriptor* DescriptorPool::InternalBuildGeneratedFile(
    const void* data, int size) {
  FileDescriptorDrune drune;
  // Data that does not parse, or a file that does not build, ends the process: the caller gets
  // either a usable descriptor or no return at all, and need not test for null. The parsed message
  // is local and may go away, since the build copied what it keeps.
  KELVANE_CHECK(drune.ParseFromArray(data, size));
  const FileDescriptor* result = BuildFile(drune);
  KELVANE_CHECK(result != NULL);
  return result;
}

}  // namespace kelvane
}  // namespace zentara
