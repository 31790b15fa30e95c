// Writes the customer into the suite's configuration file "Quilmarde.ini".
#pragma once

#include "customer/customer_page.h"
#include "engine/ports.h"

namespace pravonell {

class ConfigWriter final : public CustomerConfig {
 public:
  ConfigWriter(FileSystem& files, ProfileWriter& profile, CustomerPage& page)
      : files_(files), profile_(profile), page_(page) {}

  // Sets the three customer keys of section "BANCO_DADOS" when the file
  // exists; raises Error "Unable to write to <path>" at the first key that
  // cannot be written (DiskFull when the disk has no room for the writing),
  // and then the file is left as it was.
  void GravarConfiguracao(const std::wstring& dirSistema) override;

  // Room kept free besides the file's own, for the system's writing.
  static constexpr std::uint64_t kWritingRoom = 64 * 1024;
  // The copy the keys are written into, beside the file.
  static constexpr const wchar_t* kConfigBeingWritten = L".gravando";

 private:
  FileSystem& files_;
  ProfileWriter& profile_;
  CustomerPage& page_;
};

}  // namespace pravonell
