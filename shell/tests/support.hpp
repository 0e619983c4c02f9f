/*
 * TempDir owns a fresh folder under the system temporary path and removes it, with everything in
 * it, when it is destroyed. ScopedEnv saves a variable's current value when it is built and puts
 * that value back when it is destroyed. write_file and write_script create parent folders before
 * writing, and read_file returns a file's whole contents as bytes.
 */
#pragma once
// Small fixtures shared by the shell tests: a temporary folder, an environment variable set for
// the length of a test, files and scripts.
#include <stdlib.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace keldra::shell::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "keldra-shell-test.XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so afterwards pattern holds the
    // name of the folder it created.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // If the variable was unset, old_ stays empty, so the destructor unsets it again instead of
    // setting it to "".
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Not owned: the string it points to must outlive this object.
  const char* name_;
  std::optional<std::string> old_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream truncates any existing file, writes in binary mode and closes at the end
  // of the statement.
  std::ofstream(path, std::ios::binary) << content;
}

inline void write_script(const std::filesystem::path& path, const std::string& content) {
  write_file(path, content);
  ::chmod(path.c_str(), 0755);
}

// Reads the file byte for byte; an unopened stream yields nothing, so a missing file gives "".
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline boost::json::value json(const char* text) { return boost::json::parse(text); }

}  // namespace keldra::shell::testing
