#include "customer/config_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/error.h"
#include "tests/fakes/fake_customer_page.h"
#include "tests/fakes/run_fakes.h"
#include "tests/fakes/text.h"

namespace pravonell::testing {
namespace {

class RecordingProfile final : public ProfileWriter {
 public:
  Log log;
  std::string failingKey;
  std::uint32_t failure = 5;  // what the failing key answers

  std::uint32_t WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                            const std::wstring& path) override {
    log.push_back("write [" + Utf8(section) + "] " + Utf8(key) + "=" + Utf8(value) + " in " +
                  Utf8(path));
    return Utf8(key) != failingKey ? 0 : failure;
  }
  void Flush(const std::wstring& path) override {
    log.push_back("flush " + Utf8(path));
    if (filesLog != nullptr) filesLog->push_back("flush " + Utf8(path));
  }
  Log* filesLog = nullptr;  // the files' log, to see a flush among the moves
};

struct Fixture {
  explicit Fixture(bool fileExists) : files([&] {
    World world;
    if (fileExists) world.files = {L"C:\\VARNISCA\\Quilmarde.ini"};
    return world;
  }()) {
    page.texts[Field::CpfCnpj] = L"123.456.789-09";
    page.texts[Field::NomeRazao] = L" JOSE DA SILVA";
    page.texts[Field::Email] = L"jose@exemplo.com.br ";
  }
  FakeRunPorts files;
  RecordingProfile profile{[this] {
    RecordingProfile made;
    made.filesLog = &files.log;
    return made;
  }()};
  FakeCustomerPage page;
  ConfigWriter writer{files, profile, page};
};

// The keys go into a copy of the file, which replaces it in one step once
// they are all written and flushed.
TEST(GravarConfiguracao, WritesTheThreeKeysInOrderIntoACopyThatReplacesTheFile) {
  Fixture f(true);
  f.files.Put(L"C:\\VARNISCA\\Quilmarde.ini", "[GERAL]\r\nVersao=2026.12\r\n");
  f.writer.GravarConfiguracao(L"C:\\VARNISCA\\");
  const std::string ini = " in C:\\VARNISCA\\Quilmarde.ini.gravando";
  EXPECT_EQ(Lines(f.profile.log),
            Lines({"write [BANCO_DADOS] CNPJEmpresa=12345678909" + ini,
                   "write [BANCO_DADOS] NOMERAZAO= JOSE DA SILVA" + ini,
                   "write [BANCO_DADOS] EMAIL=jose@exemplo.com.br " + ini,
                   "flush C:\\VARNISCA\\Quilmarde.ini.gravando"}));
  const auto copy = std::find(f.files.log.begin(), f.files.log.end(),
                              "CopyReplacing C:\\VARNISCA\\Quilmarde.ini -> C:\\VARNISCA\\Quilmarde.ini.gravando");
  const auto move = std::find(f.files.log.begin(), f.files.log.end(),
                              "MoveReplacing C:\\VARNISCA\\Quilmarde.ini.gravando -> C:\\VARNISCA\\Quilmarde.ini");
  EXPECT_NE(copy, f.files.log.end());
  EXPECT_NE(move, f.files.log.end());
  EXPECT_LT(copy, move);
  // The copy was written out before it moved.
  const auto flush = std::find(f.files.log.begin(), f.files.log.end(), "flush C:\\VARNISCA\\Quilmarde.ini.gravando");
  EXPECT_LT(flush, move);
  EXPECT_FALSE(f.files.HasFile(L"C:\\VARNISCA\\Quilmarde.ini.gravando"));
}

TEST(GravarConfiguracao, AlphanumericCnpjIsWrittenWhole) {
  Fixture f(true);
  f.page.texts[Field::CpfCnpj] = L"12.ABC.345/01DE-35";
  f.writer.GravarConfiguracao(L"C:\\VARNISCA\\");
  ASSERT_FALSE(f.profile.log.empty());
  EXPECT_EQ(f.profile.log[0],
            "write [BANCO_DADOS] CNPJEmpresa=12ABC34501DE35 in C:\\VARNISCA\\Quilmarde.ini.gravando");
}

TEST(GravarConfiguracao, MissingFileWritesNothing) {
  Fixture f(false);
  f.writer.GravarConfiguracao(L"C:\\VARNISCA\\");
  EXPECT_TRUE(f.profile.log.empty());
}

// A key that cannot be written stops the later ones; the copy goes, and
// the file is left as it was.
TEST(GravarConfiguracao, FailedWriteStopsTheLaterKeysAndLeavesTheFileAsItWas) {
  Fixture f(true);
  f.files.Put(L"C:\\VARNISCA\\Quilmarde.ini", "[GERAL]\r\nVersao=2026.12\r\n");
  f.profile.failingKey = "NOMERAZAO";
  try {
    f.writer.GravarConfiguracao(L"C:\\VARNISCA\\");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(Utf8(e.message()), "Unable to write to C:\\VARNISCA\\Quilmarde.ini");
  }
  ASSERT_EQ(f.profile.log.size(), 3u);
  EXPECT_EQ(f.profile.log[1].substr(0, 30), "write [BANCO_DADOS] NOMERAZAO=");
  EXPECT_EQ(f.profile.log[2], "flush C:\\VARNISCA\\Quilmarde.ini.gravando");
  EXPECT_FALSE(f.files.HasFile(L"C:\\VARNISCA\\Quilmarde.ini.gravando"));
  EXPECT_EQ(f.files.written[L"C:\\VARNISCA\\Quilmarde.ini"], "[GERAL]\r\nVersao=2026.12\r\n");
  for (const std::string& line : f.files.log) EXPECT_EQ(line.rfind("MoveReplacing", 0), std::string::npos) << line;
}

// A read-only file is not written; one another program holds cannot be
// replaced: either way the error is the configuration's own, and no copy
// (with the customer's data in it) stays behind.
TEST(GravarConfiguracao, FileThatCannotBeReplacedLeavesNoCopy) {
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "held");
    Fixture f(true);
    (readOnly ? f.files.world().readOnlyFiles : f.files.world().heldFiles).insert(L"C:\\VARNISCA\\Quilmarde.ini");
    try {
      f.writer.GravarConfiguracao(L"C:\\VARNISCA\\");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(Utf8(e.message()), "Unable to write to C:\\VARNISCA\\Quilmarde.ini");
    }
    EXPECT_EQ(f.profile.log.empty(), readOnly);  // read-only: not even tried
    EXPECT_FALSE(f.files.HasFile(L"C:\\VARNISCA\\Quilmarde.ini.gravando"));
  }
}

// A disk without room for the writing is told before anything is written,
// with how much is missing; one that fills meanwhile is a full disk too.
TEST(GravarConfiguracao, DiskWithoutRoomIsAFullDisk) {
  Fixture small(true);
  small.files.Put(L"C:\\VARNISCA\\Quilmarde.ini", std::string(100000, 'x'));
  small.files.world().freeSpace = 100000;
  try {
    small.writer.GravarConfiguracao(L"C:\\VARNISCA\\");
    FAIL() << "no error";
  } catch (const DiskFull& full) {
    EXPECT_GT(full.missingBytes(), 100000u + ConfigWriter::kWritingRoom);
  }
  EXPECT_TRUE(small.profile.log.empty());
  EXPECT_EQ(small.files.written[L"C:\\VARNISCA\\Quilmarde.ini"], std::string(100000, 'x'));

  Fixture full(true);
  full.profile.failingKey = "CNPJEmpresa";
  full.profile.failure = 112;
  EXPECT_THROW(full.writer.GravarConfiguracao(L"C:\\VARNISCA\\"), DiskFull);
  EXPECT_FALSE(full.files.HasFile(L"C:\\VARNISCA\\Quilmarde.ini.gravando"));
}

}  // namespace
}  // namespace pravonell::testing
