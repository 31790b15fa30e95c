// Files and folders on Windows.
#pragma once

#include "engine/ports.h"

namespace pravonell::win32 {

// The output file for a handle already opened for writing (it takes the
// handle over): what CreateOutputFile gives, for a handle made otherwise.
std::unique_ptr<OutputFile> OutputFileOf(void* handle, const std::wstring& path);

// Each member overrides a virtual of FileSystem, so callers reach this class through that
// interface; being final, it cannot be subclassed further.
class Win32FileSystem final : public FileSystem {
 public:
  bool DirectoryExists(const std::wstring& path) override;
  bool FileExists(const std::wstring& path) override;
  bool ForceDirectories(const std::wstring& path) override;
  // The caller owns the returned file through the unique_ptr, which ends it when the pointer is
  // destroyed or reset.
  std::unique_ptr<OutputFile> CreateOutputFile(const std::wstring& path) override;
  std::uint32_t RemoveFile(const std::wstring& path) override;
  void MakeWritable(const std::wstring& path) override;
  bool IsReadOnly(const std::wstring& path) override;
  bool IsLink(const std::wstring& path) override;
  // The caller owns the returned hold through the unique_ptr, for as long as it keeps that
  // pointer.
  std::unique_ptr<FolderHold> HoldFolder(const std::wstring& folder, FolderSharing sharing) override;
  FolderEntries ListFolder(const std::wstring& folder) override;
  std::uint32_t MoveWithoutReplacing(const std::wstring& from, const std::wstring& to) override;
  void RemoveFolderTree(const std::wstring& folder) override;
  void CopyReplacing(const std::wstring& from, const std::wstring& to) override;
  void MoveReplacing(const std::wstring& from, const std::wstring& to) override;
  std::unique_ptr<InputFile> OpenForReading(const std::wstring& path) override;
  // The optional result lets the answer come back empty, so callers must check it before reading a
  // value.
  std::optional<std::uint64_t> FreeSpace(const std::wstring& folder) override;
  std::optional<FileStamp> Stamp(const std::wstring& path) override;
  std::optional<std::string> ReadWhole(const std::wstring& path, std::size_t limit) override;
  void WriteWhole(const std::wstring& path, const std::string& bytes) override;
  // Like CreateOutputFile, this hands ownership of the opened file to the caller through the
  // unique_ptr.
  std::unique_ptr<OutputFile> OpenKeeping(const std::wstring& path, std::uint64_t keep) override;
};


}  // namespace pravonell::win32
