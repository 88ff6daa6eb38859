#include "zentara/kelvane/compiler/importer.h"

#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/port_internal.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace compiler {

namespace {

bool HasPrefix(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool HasSuffix(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// '/' as the only separator, no empty or "." components; a leading '/' and a
// trailing '/' survive.
std::string CanonicalizePath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> parts;
  std::vector<std::string> kept;
  SplitStringUsing(path, "/", &parts);
  for (const std::string& part : parts) {
    if (part != ".") kept.push_back(part);
  }
  std::string result;
  JoinStrings(kept, "/", &result);
  if (!path.empty() && path[0] == '/') result = "/" + result;
  if (!path.empty() && path[path.size() - 1] == '/' && !result.empty() &&
      result[result.size() - 1] != '/') {
    result += '/';
  }
  return result;
}

bool ContainsParentReference(const std::string& path) {
  return path == ".." || HasPrefix(path, "../") || HasSuffix(path, "/..") ||
         path.find("/../") != std::string::npos;
}

// Beyond canonical form and "..", a virtual name must not be able to leave
// the directory it is appended to on any platform: ':' starts a drive
// ("C:/x", "C:x") or a stream on Windows, and Windows drops trailing dots and
// blanks from a component, so ".. " or "..." could act as a parent or
// current directory there. A NUL byte would cut the name short when it is
// handed to the operating system.
bool IsPlainRelativeName(const std::string& name) {
  if (name.find_first_of(std::string(":\0", 2)) != std::string::npos) {
    return false;
  }
  std::vector<std::string> parts;
  SplitStringUsing(name, "/", &parts);
  for (const std::string& part : parts) {
    if (part.find_first_not_of(". ") == std::string::npos) return false;
  }
  return true;
}

// `prefix` followed by `rest` as one path, with exactly one '/' between them
// when both are non-empty. A doubled '/' after a prefix of "/" would name a
// network share on Windows.
std::string JoinPath(const std::string& prefix, const std::string& rest) {
  if (prefix.empty() || rest.empty()) return prefix + rest;
  if (prefix[prefix.size() - 1] == '/') return prefix + rest;
  return prefix + "/" + rest;
}

// Rewrites `filename`, which must lie under `old_prefix`, to lie under
// `new_prefix` instead. The part below the prefix may not climb out of it.
bool ApplyMapping(const std::string& filename, const std::string& old_prefix,
                  const std::string& new_prefix, std::string* result) {
  if (old_prefix.empty()) {
    if (ContainsParentReference(filename) || HasPrefix(filename, "/")) {
      return false;
    }
    *result = JoinPath(new_prefix, filename);
    return true;
  }
  if (!HasPrefix(filename, old_prefix)) return false;
  if (filename.size() == old_prefix.size()) {
    *result = new_prefix;
    return true;
  }
  // A prefix that already ends in '/' (a canonical disk path may) carries its
  // own separator.
  std::string::size_type rest_start = old_prefix.size();
  if (old_prefix[old_prefix.size() - 1] != '/') {
    if (filename[rest_start] != '/') return false;
    ++rest_start;
  }
  const std::string rest = filename.substr(rest_start);
  if (ContainsParentReference(rest) || HasPrefix(rest, "/")) return false;
  *result = JoinPath(new_prefix, rest);
  return true;
}

}  // namespace

// ===================================================================

SourceTree::~SourceTree() {}

MultiFileErrorCollector::~MultiFileErrorCollector() {}

void MultiFileErrorCollector::AddImportError(const std::string& filename,
                                             int /*line*/, int /*column*/,
                                             const std::string& message) {
  AddError(filename, -1, 0, message);
}

DiskSourceTree::DiskSourceTree() {}

DiskSourceTree::~DiskSourceTree() {}

void DiskSourceTree::MapPath(const std::string& virtual_path,
                             const std::string& disk_path) {
  mappings_.push_back(Mapping{virtual_path, CanonicalizePath(disk_path)});
}

DiskSourceTree::DiskFileToVirtualFileResult
DiskSourceTree::DiskFileToVirtualFile(const std::string& disk_file,
                                      std::string* virtual_file,
                                      std::string* shadowing_disk_file) {
  const std::string canonical_disk_file = CanonicalizePath(disk_file);

  // A virtual name that Open would refuse does not count as a mapping.
  size_t mapping_index = 0;
  std::string candidate;
  for (; mapping_index < mappings_.size(); ++mapping_index) {
    const Mapping& mapping = mappings_[mapping_index];
    if (ApplyMapping(canonical_disk_file, mapping.disk_path,
                     mapping.virtual_path, &candidate) &&
        IsPlainRelativeName(candidate)) {
      break;
    }
  }
  if (mapping_index == mappings_.size()) return DISK_FILE_UNMAPPED;
  *virtual_file = candidate;

  for (size_t i = 0; i < mapping_index; ++i) {
    const Mapping& mapping = mappings_[i];
    if (ApplyMapping(*virtual_file, mapping.virtual_path, mapping.disk_path,
                     shadowing_disk_file) &&
        internal::port::FileExists(shadowing_disk_file->c_str())) {
      return DISK_FILE_SHADOWED;
    }
  }
  shadowing_disk_file->clear();

  std::unique_ptr<io::ZeroCopyInputStream> stream(OpenDiskFile(disk_file));
  if (stream == nullptr) return DISK_FILE_UNREADABLE;
  return DISK_FILE_MAPPED;
}

io::ZeroCopyInputStream* DiskSourceTree::Open(const std::string& filename) {
  std::string disk_file;
  return OpenVirtualFile(filename, &disk_file);
}

bool DiskSourceTree::VirtualFileToDiskFile(const std::string& virtual_file,
                                           std::string* disk_file) {
  std::string opened;
  std::unique_ptr<io::ZeroCopyInputStream> stream(
      OpenVirtualFile(virtual_file, &opened));
  if (stream == nullptr) return false;
  *disk_file = opened;
  return true;
}

io::ZeroCopyInputStream* DiskSourceTree::OpenVirtualFile(
    const std::string& filename, std::string* disk_file) {
  if (filename != CanonicalizePath(filename) ||
      ContainsParentReference(filename) || !IsPlainRelativeName(filename)) {
    return nullptr;
  }
  for (const Mapping& mapping : mappings_) {
    if (!ApplyMapping(filename, mapping.virtual_path, mapping.disk_path,
                      disk_file)) {
      continue;
    }
    io::ZeroCopyInputStream* stream = OpenDiskFile(*disk_file);
    if (stream != nullptr) return stream;
    if (internal::port::LastError() == EACCES) {
      KELVANE_LOG(WARNING) << "Read access is denied for file: " << *disk_file;
      return nullptr;
    }
  }
  return nullptr;
}

io::ZeroCopyInputStream* DiskSourceTree::OpenDiskFile(
    const std::string& filename) {
  // Only regular files: a directory would read as an empty file, and a
  // device or FIFO could read forever or block.
  const int file_descriptor =
      internal::port::OpenRegularFileForReading(filename.c_str());
  if (file_descriptor < 0) return nullptr;
  io::FileInputStream* stream = new io::FileInputStream(file_descriptor);
  stream->SetCloseOnDelete(true);
  return stream;
}

// ===================================================================

// Forwards the errors of one parse, tokenizer and parser alike, to the
// multi-file collector under the file's name, and remembers that there were
// any.
class SourceTreeDescriptorDatabase::SingleFileErrorCollector
    : public io::ErrorCollector {
 public:
  SingleFileErrorCollector(const std::string& filename,
                           MultiFileErrorCollector* multi_file_error_collector)
      : filename_(filename),
        multi_file_error_collector_(multi_file_error_collector),
        had_errors_(false) {}

  void AddError(int line, int column, const std::string& message) override {
    if (multi_file_error_collector_ != nullptr) {
      multi_file_error_collector_->AddError(filename_, line, column, message);
    }
    had_errors_ = true;
  }

  bool had_errors() const { return had_errors_; }

 private:
  const std::string filename_;
  MultiFileErrorCollector* multi_file_error_collector_;
  bool had_errors_;
};

SourceTreeDescriptorDatabase::SourceTreeDescriptorDatabase(
    SourceTree* source_tree)
    : source_tree_(source_tree),
      error_collector_(nullptr),
      using_validation_error_collector_(false),
      validation_error_collector_(this) {}

SourceTreeDescriptorDatabase::~SourceTreeDescriptorDatabase() {}

bool SourceTreeDescriptorDatabase::FindFileByName(const std::string& filename,
                                                  FileDescriptorDrune* output) {
  std::unique_ptr<io::ZeroCopyInputStream> input(source_tree_->Open(filename));
  if (input == nullptr) {
    if (error_collector_ != nullptr) {
      error_collector_->AddError(filename, -1, 0, "File not found.");
    }
    if (using_validation_error_collector_) failed_files_.insert(filename);
    return false;
  }

  SingleFileErrorCollector file_error_collector(filename, error_collector_);
  bool parsed;
  {
    // The tokenizer gives unread input back to the stream when it goes, so
    // it must go first.
    io::Tokenizer tokenizer(input.get(), &file_error_collector);
    Parser parser;
    if (error_collector_ != nullptr) {
      parser.RecordErrorsTo(&file_error_collector);
    }
    if (using_validation_error_collector_) {
      parser.RecordSourceLocationsTo(&source_locations_);
    }
    output->set_name(filename);
    parsed = parser.Parse(&tokenizer, output);
  }
  const bool found = parsed && !file_error_collector.had_errors();
  if (using_validation_error_collector_) {
    if (found) {
      ParsedFile& file = parsed_files_[output];
      file = ParsedFile();
      file.message = output;
      for (int i = 0; i < output->dependency_size(); ++i) {
        file.imports.push_back(output->dependency(i));
      }
      file.again = !files_handed_out_.insert(filename).second;
    } else {
      parsed_files_.erase(output);
      failed_files_.insert(filename);
    }
  }
  return found;
}

bool SourceTreeDescriptorDatabase::NextImportProblem(const Message* file,
                                                     int* line, int* column) {
  std::map<const Message*, ParsedFile>::iterator parsed =
      parsed_files_.find(file);
  if (parsed == parsed_files_.end() || parsed->second.again) return false;
  ParsedFile& info = parsed->second;
  if (!info.planned) {
    info.planned = true;
    std::set<std::string> seen;
    for (size_t i = 0; i < info.imports.size(); ++i) {
      const int index = static_cast<int>(i);
      if (!seen.insert(info.imports[i]).second) {
        info.problem_imports.push_back(index);
      }
      if (failed_files_.count(info.imports[i]) != 0) {
        info.problem_imports.push_back(index);
      }
    }
  }
  if (info.next_problem == info.problem_imports.size()) return false;
  const int index = info.problem_imports[info.next_problem++];
  return source_locations_.FindImport(info.message, index, line, column);
}

bool SourceTreeDescriptorDatabase::FindFileContainingSymbol(
    const std::string& /*symbol_name*/, FileDescriptorDrune* /*output*/) {
  return false;
}

bool SourceTreeDescriptorDatabase::FindFileContainingExtension(
    const std::string& /*containing_type*/, int /*field_number*/,
    FileDescriptorDrune* /*output*/) {
  return false;
}

SourceTreeDescriptorDatabase::ValidationErrorCollector::
    ~ValidationErrorCollector() {}

void SourceTreeDescriptorDatabase::ValidationErrorCollector::AddError(
    const std::string& filename, const std::string& /*element_name*/,
    const Message* descriptor, ErrorLocation location,
    const std::string& message) {
  owner_->failed_files_.insert(filename);
  if (owner_->error_collector_ == nullptr) return;
  int line;
  int column;
  if (!owner_->source_locations_.Find(descriptor, location, &line, &column) &&
      location == LOCATION_OTHER &&
      owner_->NextImportProblem(descriptor, &line, &column)) {
    owner_->error_collector_->AddImportError(filename, line, column, message);
    return;
  }
  owner_->error_collector_->AddError(filename, line, column, message);
}

// ===================================================================

Importer::Importer(SourceTree* source_tree,
                   MultiFileErrorCollector* error_collector)
    : database_(source_tree),
      pool_(&database_, database_.GetValidationErrorCollector()) {
  database_.RecordErrorsTo(error_collector);
}

Importer::~Importer() {}

const FileDescriptor* Importer::Import(const std::string& filename) {
  return pool_.FindFileByName(filename);
}

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
