// Keys and signatures made by the real minisign tool, in a temporary folder of the test's own,
// and ZIP archives made with libzip: what update packages look like to the updater.
#pragma once

#include <sodium.h>
#include <stdlib.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "src/base/utf8_path.h"
#include "tests/fakes/unique_dir.h"

namespace zelk::testkit {

// The minisign and node programs run on the build machine; the Windows build's tests run
// under Wine, where they cannot be started, and leave the cases that need them out.
#ifdef _WIN32
inline constexpr bool kHostTools = false;
#else
inline constexpr bool kHostTools = true;
#endif
inline constexpr const char* kNoHostTools = "needs the build machine's minisign or node";

inline std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A temporary folder removed with its owner.
class TempDir {
 public:
  TempDir() {
    path_ = make_unique_dir(std::filesystem::temp_directory_path(), "zelk-updater-test-").value_or(std::filesystem::path());
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A minisign key pair made with `minisign -G` (no password).
class MinisignKey {
 public:
  MinisignKey() {
    const auto pub = dir_.path() / "key.pub";
    const auto sec = dir_.path() / "key.sec";
    ok_ = std::system(("minisign -G -W -p " + shell_quote(pub.string()) + " -s " + shell_quote(sec.string()) +
                       " >/dev/null 2>&1 </dev/null")
                          .c_str()) == 0;
    public_file_ = read_file(pub);
  }
  bool ok() const { return ok_ && !public_file_.empty(); }
  // The key as the settings hold it: base64 of the key file.
  std::string public_key_setting() const { return base64(public_file_); }
  std::filesystem::path secret_file() const { return dir_.path() / "key.sec"; }

  // base64 of the .minisig file `minisign -S` writes for `data`. `legacy`: "-l" (plain Ed25519
  // over the bytes). An empty `trusted` leaves minisign's own trusted comment.
  std::string sign(const std::string& data, const std::string& trusted = "", bool legacy = false) const {
    const auto file = dir_.path() / ("data-" + std::to_string(++count_));
    write_file(file, data);
    std::string command = "minisign -S -s " + shell_quote(secret_file().string()) + " -m " + shell_quote(file.string());
    if (legacy) command += " -l";
    if (!trusted.empty()) command += " -t " + shell_quote(trusted);
    if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0) return {};
    return base64(read_file(file.string() + ".minisig"));
  }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::string public_file_;
  mutable int count_ = 0;
};

struct ZipEntry {
  std::string name;
  std::string content;
  unsigned mode = 0100644;  // Unix type and permission bits; 0: no Unix attributes
};

// A ZIP archive in memory.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  const auto path = dir.path() / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(utf8_from_path(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return {};
  for (const auto& entry : entries) {
    zip_int64_t index;
    if (!entry.name.empty() && entry.name.back() == '/') {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    }
    if (index >= 0 && entry.mode != 0)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(entry.mode) << 16);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return {};
  }
  return read_file(path);
}

}  // namespace zelk::testkit
