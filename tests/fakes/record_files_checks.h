// The promises of RecordFiles that a record of downloads relies on, for any
// implementation: a read gives all of a file or nothing (never the first
// part of one over the limit), a write puts the bytes there whole, over a
// read-only file too, and a write that fails leaves nothing beside its
// place. Shared by the native tests (POSIX) and the Wine tests (Win32).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/error.h"
#include "engine/ports.h"

namespace pravonell::testing {

// folder: an empty folder (with its final separator); makeFolder makes a
// folder holding a file at a path, makeReadOnly marks a file read-only.
inline void ExpectRecordFilesKeepTheirPromises(RecordFiles& files, const std::wstring& folder,
                                               const std::function<void(const std::wstring&)>& makeFolder,
                                               const std::function<void(const std::wstring&)>& makeReadOnly) {
  const std::wstring record = folder + L"registro";
  files.WriteWhole(record, "abc");
  EXPECT_EQ(files.ReadWhole(record, 3), std::optional<std::string>("abc"));
  EXPECT_EQ(files.ReadWhole(record, 2), std::nullopt);  // over the limit: nothing, not "ab"
  EXPECT_FALSE(files.Stamp(record + L".parcial").has_value());

  makeReadOnly(record);
  files.WriteWhole(record, "defg");
  EXPECT_EQ(files.ReadWhole(record, 100), std::optional<std::string>("defg"));

  // A write whose last step fails (a folder stands where the file goes)
  // raises, and leaves no side file behind.
  const std::wstring blocked = folder + L"ocupado";
  makeFolder(blocked);
  EXPECT_THROW(files.WriteWhole(blocked, "xyz"), Error);
  EXPECT_FALSE(files.Stamp(blocked + L".parcial").has_value());

  makeReadOnly(record);
  files.MakeWritable(record);
  EXPECT_EQ(files.RemoveFile(record), 0u);
  EXPECT_EQ(files.ReadWhole(record, 100), std::nullopt);
}

}  // namespace pravonell::testing
