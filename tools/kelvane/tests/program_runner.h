// Running the built kelvane program from a test: one process per run, its
// standard streams redirected to files, so that on Windows only the program
// itself starts under Wine. Shared by the program's end-to-end tests.

#ifndef KELVANE_TOOLS_TESTS_PROGRAM_RUNNER_H_
#define KELVANE_TOOLS_TESTS_PROGRAM_RUNNER_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <process.h>
#  include <sys/stat.h>
#else
#  include <sys/wait.h>
#endif

namespace program_runner {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

#if defined(_WIN32)

// Runs `argv` with its standard streams redirected to the files, directly
// rather than through cmd.exe: under Wine every process start costs.
inline int Spawn(const std::vector<std::string>& argv,
                 const std::string& in_path, const std::string& out_path,
                 const std::string& err_path) {
  std::fflush(stdout);
  std::fflush(stderr);
  // In text mode, as a shell hands them over: the child inherits the mode,
  // so the program must switch its streams to binary itself.
  const int files[3] = {
      _open(in_path.c_str(), _O_RDONLY | _O_TEXT),
      _open(out_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT,
            _S_IREAD | _S_IWRITE),
      _open(err_path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT,
            _S_IREAD | _S_IWRITE)};
  int saved[3];
  for (int fd = 0; fd < 3; ++fd) {
    saved[fd] = _dup(fd);
    _dup2(files[fd], fd);
    _close(files[fd]);
  }
  // _spawnv joins the arguments with spaces: quote each one.
  std::vector<std::string> quoted;
  for (const std::string& arg : argv) quoted.push_back("\"" + arg + "\"");
  std::vector<const char*> pointers;
  for (const std::string& arg : quoted) pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  const intptr_t status = _spawnv(_P_WAIT, argv[0].c_str(), pointers.data());
  for (int fd = 0; fd < 3; ++fd) {
    _dup2(saved[fd], fd);
    _close(saved[fd]);
  }
  return static_cast<int>(status);
}

#else

// Runs `argv` through the shell, with its standard streams redirected to the
// files.
inline int Spawn(const std::vector<std::string>& argv,
                 const std::string& in_path, const std::string& out_path,
                 const std::string& err_path) {
  auto quote = [](const std::string& argument) {
    std::string quoted = "'";
    for (char c : argument) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    return quoted + "'";
  };
  std::string command;
  for (const std::string& arg : argv) command += quote(arg) + " ";
  command +=
      "<" + quote(in_path) + " >" + quote(out_path) + " 2>" + quote(err_path);
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

// Runs `argv` (the program first) with standard input from `input`, through
// the files `file_stem` + ".stdin", ".stdout" and ".stderr".
inline Result Run(const std::vector<std::string>& argv,
                  const std::string& input, const std::string& file_stem) {
  const std::string in_path = file_stem + ".stdin";
  const std::string out_path = file_stem + ".stdout";
  const std::string err_path = file_stem + ".stderr";
  WriteFile(in_path, input);
  const int status = Spawn(argv, in_path, out_path, err_path);
  Result result{status, ReadFile(out_path), ReadFile(err_path)};
#if defined(_WIN32)
  // Standard error is in text mode on Windows.
  std::string err;
  for (char c : result.err) {
    if (c != '\r') err += c;
  }
  result.err = err;
#endif
  return result;
}

// Replaces every occurrence of each name (such as "$WORK") in `text` with
// its value.
inline std::string ReplaceNames(
    std::string text,
    const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& name : names) {
    for (std::string::size_type at;
         (at = text.find(name.first)) != std::string::npos;) {
      text.replace(at, name.first.size(), name.second);
    }
  }
  return text;
}

// The arguments of a test program: PROGRAM SOURCE_DIR WORK_DIR, after
// GoogleTest took its own. False after printing the usage.
inline bool ReadArguments(int argc, char** argv, std::string* program,
                          std::string* source_dir, std::string* work_dir) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROGRAM SOURCE_DIR WORK_DIR\n", argv[0]);
    return false;
  }
  *program = argv[1];
  *source_dir = argv[2];
  *work_dir = argv[3];
  return true;
}

// The main() of a program test, run as "TEST PROGRAM SOURCE_DIR WORK_DIR"
// (after any test options): fills in the three paths and runs the tests.
inline int Main(int argc, char** argv, std::string* program,
                std::string* source_dir, std::string* work_dir) {
  testing::InitGoogleTest(&argc, argv);
  if (!ReadArguments(argc, argv, program, source_dir, work_dir)) return 2;
  return RUN_ALL_TESTS();
}

}  // namespace program_runner

#endif  // KELVANE_TOOLS_TESTS_PROGRAM_RUNNER_H_
