// The native tools' record files against the real file system.
#include "platform/posix/posix_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/fakes/record_files_checks.h"

namespace pravonell::testing {
namespace {

std::string Narrow(const std::wstring& path) { return std::string(path.begin(), path.end()); }

// (A rename replaces a read-only file here: the check's read-only step
// shows something on Windows alone.)
TEST(PosixRecordFiles, KeepTheirPromises) {
  char name[] = "/tmp/pravonell-files-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = std::string(name) + "/";
  posix::PosixRecordFiles files;
  ExpectRecordFilesKeepTheirPromises(
      files, std::wstring(dir.begin(), dir.end()),
      [](const std::wstring& path) {
        mkdir(Narrow(path).c_str(), 0755);
        std::ofstream(Narrow(path) + "/dentro") << "x";
      },
      [](const std::wstring& path) { chmod(Narrow(path).c_str(), 0444); });
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
}  // namespace pravonell::testing
