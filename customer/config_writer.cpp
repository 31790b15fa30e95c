#include "customer/config_writer.h"

#include <optional>

#include "customer/tax_id.h"
#include "engine/error.h"
#include "engine/install_plan.h"

namespace pravonell {

namespace {

// Makes the profile writer write out its cached copy on every way out,
// a failed write included.
class FlushOnExit {
 public:
  FlushOnExit(ProfileWriter& profile, const std::wstring& path) : profile_(profile), path_(path) {}
  ~FlushOnExit() { profile_.Flush(path_); }
  FlushOnExit(const FlushOnExit&) = delete;
  FlushOnExit& operator=(const FlushOnExit&) = delete;

 private:
  ProfileWriter& profile_;
  const std::wstring& path_;
};

}  // namespace

// The profile API rewrites the whole file, and on a disk without room for
// it some systems leave the file cut short and say nothing. So the room is
// looked at first, and the keys go into a copy of the file that replaces it
// in one step once they are all written: the configuration is the old one
// or the new one, never a file cut short by a full disk, and a write that
// fails leaves it as it was. (After a power cut the next run, which the
// mark still calls for, fetches and writes it again.)
void ConfigWriter::GravarConfiguracao(const std::wstring& dirSistema) {
  const std::wstring path = dirSistema + kConfigFile;
  if (!files_.FileExists(path)) return;
  // A file marked read-only is not written (nor replaced by a copy that is not).
  if (files_.IsReadOnly(path)) throw Error(L"Unable to write to " + path);

  const std::pair<const wchar_t*, std::wstring> keys[] = {
      {L"CNPJEmpresa", TaxIdOf(page_.Text(Field::CpfCnpj))},
      {L"NOMERAZAO", page_.Text(Field::NomeRazao)},
      {L"EMAIL", page_.Text(Field::Email)},
  };
  // The copy, and the file rewritten with the keys: twice the file, and room
  // for the keys' text in the widest encoding.
  std::uint64_t needed = kWritingRoom;
  if (const std::optional<FileStamp> stamp = files_.Stamp(path)) needed += 2 * stamp->size;
  for (const auto& [key, value] : keys) needed += 2 * (std::wstring(key).size() + value.size() + 2);
  if (const std::optional<std::uint64_t> free = files_.FreeSpace(dirSistema); free && *free < needed) {
    throw DiskFull(L"Unable to write to " + path, needed - *free);
  }

  const std::wstring copy = path + kConfigBeingWritten;
  files_.CopyReplacing(path, copy);
  try {
    {
      // The copy is written out before it takes the file's place.
      FlushOnExit flush(profile_, copy);
      for (const auto& [key, value] : keys) {
        const std::uint32_t error = profile_.WriteString(L"BANCO_DADOS", key, value, copy);
        // A full disk is said as every full disk of the run is: with the room to make.
        if (error == kErrorDiskFull || error == kErrorHandleDiskFull) {
          throw DiskFull(L"Unable to write to " + path, 0);
        }
        if (error != 0) throw Error(L"Unable to write to " + path);
      }
    }
    files_.MoveReplacing(copy, path);
  } catch (const Error& e) {
    // The copy, with the customer's data in it, does not stay behind.
    files_.MakeWritable(copy);
    files_.RemoveFile(copy);
    if (dynamic_cast<const DiskFull*>(&e) != nullptr) throw;
    throw Error(L"Unable to write to " + path);
  }
}

}  // namespace pravonell
