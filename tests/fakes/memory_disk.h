// Files in memory for the download record and the files it speaks of.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "engine/download_records.h"
#include "engine/error.h"
#include "engine/waiting.h"

namespace pravonell::testing {

// A disk in memory: files by path, each with a write time that moves
// on whenever the file changes.
class MemoryDisk final : public RecordFiles {
 public:
  // Contents by path; each change to a file also moves its entry in times on by one.
  std::map<std::wstring, std::string> files;
  // Stamp pairs a file's size with this counter, so two writes of equal size still differ:
  // Put("a","x") twice gives times 1, then 2.
  std::map<std::wstring, std::uint64_t> times;

  std::optional<FileStamp> Stamp(const std::wstring& path) override {
    if (files.count(path) == 0) return std::nullopt;
    return FileStamp{files[path].size(), times[path]};
  }
  std::optional<std::string> ReadWhole(const std::wstring& path, std::size_t limit) override {
    // A file longer than limit gives nothing, never its first limit bytes.
    if (files.count(path) == 0 || files[path].size() > limit) return std::nullopt;
    return files[path];
  }
  // Paths whose whole writes fail (a full disk, a file held open), and
  // paths that cannot be removed either (held without sharing).
  std::set<std::wstring> failingWrites;
  // RemoveFile refuses these with a sharing violation and leaves file and time as they were.
  std::set<std::wstring> held;

  void WriteWhole(const std::wstring& path, const std::string& bytes) override {
    // Raising before Put leaves the old contents and time untouched.
    if (failingWrites.count(path) != 0) throw Error(L"Cannot create file \"" + path + L"\". Disco cheio.");
    Put(path, bytes);
  }
  // Removing an absent path also returns 0.
  std::uint32_t RemoveFile(const std::wstring& path) override {
    if (held.count(path) != 0) return kErrorSharingViolation;
    files.erase(path);
    times.erase(path);
    return 0;
  }
  void MakeWritable(const std::wstring&) override {}
  // Unlike WriteWhole, Put ignores failingWrites, so tests can set files up freely.
  void Put(const std::wstring& path, const std::string& bytes) {
    files[path] = bytes;
    ++times[path];
  }
  // Makes a missing file empty, then cuts or zero-pads it to keep bytes; the time moves only when
  // the size changes (10 bytes, keep 4: time +1; keep 10: unchanged).
  std::unique_ptr<OutputFile> OpenKeeping(const std::wstring& path, std::uint64_t keep) override {
    std::string& bytes = files[path];
    if (bytes.size() != keep) {
      bytes.resize(keep);
      ++times[path];
    }
    return std::make_unique<File>(*this, path);
  }
  std::unique_ptr<OutputFile> Create(const std::wstring& path) {
    files[path].clear();
    ++times[path];
    return std::make_unique<File>(*this, path);
  }

 private:
  class File final : public OutputFile {
   public:
    File(MemoryDisk& disk, std::wstring path) : disk_(disk), path_(std::move(path)) {
      // Writes continue after the bytes already there.
      position_ = disk_.files[path_].size();
    }
    void Write(std::span<const char> data) override {
      std::string& bytes = disk_.files[path_];
      // Growing first lets a write run past the end: "abcd" at position 2 with "xyz" becomes
      // "abxyz".
      if (bytes.size() < position_ + data.size()) bytes.resize(position_ + data.size());
      bytes.replace(position_, data.size(), data.data(), data.size());
      position_ += data.size();
      ++disk_.times[path_];
    }
    // The position stays, so a later write past the new length pads with zero bytes.
    void SetLength(std::uint64_t length) override {
      disk_.files[path_].resize(length);
      ++disk_.times[path_];
    }
    void Restart() override {
      disk_.files[path_].clear();
      position_ = 0;
      ++disk_.times[path_];
    }
    void Flush() override {}
    void EnsureRoom(std::uint64_t) override {}
    void Close() override {}

   private:
    MemoryDisk& disk_;
    std::wstring path_;
    std::size_t position_ = 0;
  };
};

}  // namespace pravonell::testing
