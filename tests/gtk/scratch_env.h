// A private scratch folder per test, with XDG_RUNTIME_DIR, XDG_CONFIG_HOME and HOME pointed
// into it and restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zelk::platform::gtk::testing {

// Makes a fresh folder with three subfolders of mode 0700, points the environment at them, and on
// destruction puts the variables back and deletes the folder. Code that reads these variables must
// be constructed after this object. The environment belongs to the whole process, so two live
// objects must end in reverse order.
class ScratchEnv {
 public:
  ScratchEnv() {
    // mkdtemp writes the chosen name over the six X's in place, hence the mutable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zelk-gtk-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    root = pattern;
    runtime = root / "runtime";
    config = root / "config";
    home = root / "home";
    for (const auto& dir : {runtime, config, home}) {
      std::filesystem::create_directory(dir);
      ::chmod(dir.c_str(), 0700);
    }
    set("XDG_RUNTIME_DIR", runtime.string());
    set("XDG_CONFIG_HOME", config.string());
    set("HOME", home.string());
  }
  ~ScratchEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  ScratchEnv(const ScratchEnv&) = delete;
  ScratchEnv& operator=(const ScratchEnv&) = delete;

  // Sets (or with nothing, removes) a variable for the life of this object.
  void set(const std::string& name, std::optional<std::string> value) {
    // Only the first change of a name saves its value; a later one would save the test's own.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

  std::filesystem::path root, runtime, config, home;

 private:
  // An empty optional means the variable was not set before, so it is unset again.
  std::map<std::string, std::optional<std::string>> saved_;
};

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st{};
  // lstat looks at a link itself. 0xFFFF lies above 07777, so a failure matches no real mode.
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

}  // namespace zelk::platform::gtk::testing
