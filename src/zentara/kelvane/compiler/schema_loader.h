// Loading the schema files a user names, as a compiler front end does: each
// with everything it imports, looked up through an ordered list of import
// directories, and every problem handed back as a record of file, line,
// column and message, in the order a reader of a compiler's report expects.
// The program and the Python module both load through this, so that what one
// prints the other raises, line for line; how the records are shown (and
// what is added to them) is up to each.
//
//   SchemaLoader loader(import_dirs, words);
//   std::vector<const FileDescriptor*> files;
//   std::vector<SchemaProblem> problems;
//   if (!loader.Load(names, &files, &problems)) { ... show problems ... }

#ifndef ZENTARA_KELVANE_COMPILER_SCHEMA_LOADER_H_
#define ZENTARA_KELVANE_COMPILER_SCHEMA_LOADER_H_

#include <memory>
#include <string>
#include <vector>

#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace compiler {

// One problem of a load: zero-based `line` and `column`, or a `line` of -1
// (column 0) when it concerns the whole file.
struct KELVANE_EXPORT SchemaProblem {
  std::string file;
  int line;
  int column;
  std::string message;
  // What the loader can add, from the source around the problem: the token
  // found and the field for a bad default, that a construct is not
  // supported, where a missing import was looked for. Empty when nothing;
  // without a "note: " prefix.
  std::string note;

  // Where the problem is, as compilers name it: "file:line:column" with
  // 1-based numbers, or "file" without a position.
  std::string Where() const;
};

// How a front end's users know its import directories, for the problems of
// a file they named by a path that has no import name: the words fill in
// "Shadowed by "PATH", which an earlier <one_directory> holds under the same
// import name "NAME"." and make up the whole message for a file outside all;
// `add_directory` ends the note on a missing import ("add one with -I").
struct SchemaLoaderWords {
  std::string one_directory;
  std::string outside_every_directory;
  std::string add_directory;
};

// Keeps the problems of a load in order; the loader's own, not exported.
class SchemaProblemCollector;

// Loads schema files through an Importer over a DiskSourceTree that maps the
// import root to each import directory in turn. Not thread-safe; the pool
// and the source tree it hands out live as long as the loader.
class KELVANE_EXPORT SchemaLoader {
 public:
  SchemaLoader(const std::vector<std::string>& import_dirs,
               const SchemaLoaderWords& words);
  ~SchemaLoader();
  SchemaLoader(const SchemaLoader&) = delete;
  SchemaLoader& operator=(const SchemaLoader&) = delete;

  // Builds every file of `names`, as import statements name them. A name that
  // is no import name found in the import directories but a path (of any
  // form) to a file inside one is turned into that file's import name,
  // unless an earlier directory holds another file of that name. On success
  // `*files` holds the built files in order. False if any file failed; every
  // file is still tried. Either way `*problems` receives every problem,
  // sorted: by the named file they belong to, in the order of `names` (the
  // problems of the files it imports before its own), then by file in the
  // order first reported, then by position. The problems of an import (its
  // file failed to load, or was imported before) stand at its statement.
  bool Load(const std::vector<std::string>& names,
            std::vector<const FileDescriptor*>* files,
            std::vector<SchemaProblem>* problems);

  // The pool holding every file built so far.
  const DescriptorPool* pool() const;
  // The tree the files are read through, to read them again (to look at the
  // source around a problem, or to find a file's path on disk).
  DiskSourceTree* source_tree() { return &source_tree_; }

 private:
  std::vector<std::string> import_dirs_;
  SchemaLoaderWords words_;
  DiskSourceTree source_tree_;
  std::unique_ptr<SchemaProblemCollector> collector_;
  std::unique_ptr<Importer> importer_;
};

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_SCHEMA_LOADER_H_
