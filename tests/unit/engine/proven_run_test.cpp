// The installation run with the vendor's key: the signed list is fetched
// right after the first probe that answers, every file is used only once it
// is shown to be the vendor's, and a run started again uses what is already
// in the folder only by its hash.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/installation_run.h"
#include "tests/fakes/run_fakes.h"
#include "tests/fakes/toy_crypto.h"
#include "tests/fakes/wired_run.h"

namespace pravonell::testing {
namespace {

const std::wstring kDir = L"C:\\VARNISCA\\";
const std::wstring kList = L"/uploads/download/pravonell.lista";
// The list, and a file asked for again after a wrong one came, are asked of
// the server itself, past any cache on the way.
const std::string kNoCache = " (no-cache)";
const std::wstring kWinrarSetup = L"/uploads/download/file/72/winrar-x64-601br.exe";
const std::wstring kKestrimo = L"/uploads/download/file/59/Kestrimo.7z";
const std::wstring kDados = L"/uploads/download/file/66/DADOS.7z";
const std::wstring kFbclient = L"/uploads/download/file/91/fbclient.dll";
constexpr std::uint64_t kRoom = 4 * 1024 * 1024;  // what each archive takes unpacked

std::vector<std::wstring> PlanPaths() {
  std::vector<std::wstring> paths;
  for (const ModuleRow& row : kModuleTable) paths.push_back(row.urlPath);
  paths.push_back(kWinrar64x);
  paths.push_back(kWinrar86x);
  return paths;
}

bool IsArchive(const std::wstring& path) {
  for (const ModuleRow& row : kModuleTable) {
    if (row.urlPath == path) return row.archiveBase != nullptr;
  }
  return false;
}

// The vendor's files and their list, signed with `key`.
struct Vendor {
  ToyCrypto crypto;
  VendorKey key{ToyKey(1), 10};
  std::map<std::wstring, std::string> files;
  std::uint64_t serial = 12;

  Vendor() {
    for (const std::wstring& path : PlanPaths()) files[path] = "o arquivo " + Utf8(path) + " do fornecedor";
  }
  std::string List(const std::array<std::uint8_t, 64>& signer) {
    VendorList list;
    list.serial = serial;
    list.date = "2026-12-11";
    for (const auto& [path, bytes] : files) {
      list.files.push_back({Utf8(path), bytes.size(), crypto.Sha256Of(bytes),
                            IsArchive(path) ? std::optional<std::uint64_t>(kRoom) : std::nullopt});
    }
    return crypto.SignedList(list, signer);
  }
  // What the server sends: the vendor's files and list, unless changed.
  void Serve(World& world) {
    world.served = files;
    world.served[kList] = List(key.publicKey);
  }
};

World FreshPc(Vendor& vendor, std::vector<bool> probes = {true, true, true, true}) {
  World world;
  world.probeAnswers = std::move(probes);
  vendor.Serve(world);
  return world;
}

struct Installer : WiredFakes {
  explicit Installer(World world, Vendor& vendor) : WiredFakes(std::move(world)), vendor_(vendor) {}
  // Runs the installation; the error it raised, "" for none.
  std::string Go() {
    fake.log.clear();
    RunPorts ports = Ports();
    ports.vendorKey = &vendor_.key;
    ports.crypto = &vendor_.crypto;
    InstallationRun run(state, ports);
    try {
      run.InstalarSistema();
    } catch (const Error& e) {
      return Utf8(e.message());
    }
    return "";
  }
  bool Logged(const std::string& line) const {
    return std::find(fake.log.begin(), fake.log.end(), line) != fake.log.end();
  }
  std::vector<std::string> Fetches() const {
    std::vector<std::string> fetched;
    for (const std::string& line : fake.log) {
      if (line.rfind("BaixarArquivo ", 0) == 0) fetched.push_back(line.substr(14));
    }
    return fetched;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const std::string& line : fake.log) {
      if (line.rfind("Message: ", 0) == 0) messages.push_back(line.substr(9));
    }
    return messages;
  }

  ProgramState state;

 private:
  Vendor& vendor_;
};

const char* const kSuccess = "Sistema instalado com sucesso. Atalhos foram criados na área de trabalho.";

std::vector<std::string> PlanInOrder() {
  std::vector<std::string> fetched = {Utf8(kList) + kNoCache, Utf8(kWinrarSetup)};
  for (const ModuleRow& row : kModuleTable) fetched.push_back(Utf8(row.urlPath));
  return fetched;
}

TEST(ProvenRun, TheListComesFirstAndEachFileIsMovedInOnlyOnceProven) {
  Vendor vendor;
  Installer run(FreshPc(vendor), vendor);
  EXPECT_EQ(run.Go(), "");
  EXPECT_EQ(run.Messages(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(run.Fetches(), PlanInOrder());
  // The list right after the probe, before the WinRAR setup's first byte.
  const auto at = [&](const std::string& line) {
    return std::find(run.fake.log.begin(), run.fake.log.end(), line) - run.fake.log.begin();
  };
  EXPECT_EQ(at("BaixarArquivo " + Utf8(kList) + kNoCache), at("CheckURL '' 1") + 2);  // after the list's module text
  EXPECT_LT(at("MoveReplacing C:\\VARNISCA\\Winrar.exe.baixando -> C:\\VARNISCA\\Winrar.exe"),
            at("InstalarAplicativo Winrar C:\\VARNISCA\\"));
  for (const ModuleRow& row : kModuleTable) {
    SCOPED_TRACE(Utf8(row.localFile));
    const std::string file = Utf8(kDir + row.localFile);
    EXPECT_TRUE(run.Logged("Create " + file + ".baixando"));
    EXPECT_TRUE(run.Logged("MoveReplacing " + file + ".baixando -> " + file));
  }
  EXPECT_EQ(run.fake.written[kDir + L"fbclient.dll"], vendor.files[kFbclient]);
}

// Another file in place of one (another valid archive, a filter's block
// page, another program): fetched whole once more, never left under its
// name, never run, unpacked or installed; the run says which file, and a
// later run with the vendor's file finishes.
TEST(ProvenRun, FileThatIsNotTheVendorsIsNeverUsed) {
  const struct {
    const char* name;
    std::wstring path;
    std::string served;
    std::string local;
  } rows[] = {
      {"another valid archive in place of the updater's", kKestrimo, "o arquivo /uploads/download/file/22/Polvarin.7z",
       "Kestrimo.rar"},
      {"a block page in place of the Firebird library", kFbclient, "<html>Acesso bloqueado</html>", "fbclient.dll"},
      {"another program in place of the WinRAR setup", kWinrarSetup, "MZ outro programa", "Winrar.exe"},
      {"more bytes than the vendor's file",
       kDados, std::string(5000, 'd'), "Dados.rar"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Vendor vendor;
    World world = FreshPc(vendor);
    world.served[row.path] = row.served;
    Installer run(world, vendor);
    EXPECT_EQ(run.Go(), "");
    const std::string file = Utf8(kDir) + row.local;
    EXPECT_EQ(run.Messages(),
              std::vector<std::string>{"O arquivo " + row.local +
                                       " recebido não é o do fornecedor: a rede entregou outro conteúdo no lugar "
                                       "dele (um filtro de conteúdo, um portal de acesso ou um proxy). Nada dele foi "
                                       "usado. Verifique a conexão com a internet e execute o Pravonell novamente."});
    const std::vector<std::string> fetched = run.Fetches();
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), Utf8(row.path)), 1);
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), Utf8(row.path) + kNoCache), 1);  // once more, whole
    EXPECT_FALSE(run.fake.HasFile(WidenLatin1(file)));
    EXPECT_FALSE(run.fake.HasFile(WidenLatin1(file + ".baixando")));
    // Nothing is unpacked or run from the moment the file came.
    const auto came = std::find(run.fake.log.begin(), run.fake.log.end(), "BaixarArquivo " + Utf8(row.path));
    ASSERT_NE(came, run.fake.log.end());
    for (auto line = came; line != run.fake.log.end(); ++line) {
      EXPECT_NE(line->rfind("Descompactar", 0), 0u) << *line;
      EXPECT_NE(line->rfind("InstalarAplicativo", 0), 0u) << *line;
    }
    EXPECT_TRUE(run.fake.HasFile(kDir + L"INSTALACAO-INCOMPLETA.txt"));

    // The network delivers the vendor's file again: the next run finishes.
    vendor.Serve(run.fake.world());
    run.fake.world().probeAnswers = {true, true, true, true, true, true, true, true};
    EXPECT_EQ(run.Go(), "");
    EXPECT_EQ(run.Messages().back(), kSuccess);
  }
}

TEST(ProvenRun, ListThatCannotBeConfirmedStopsBeforeAnyFile) {
  const std::string network =
      ". Por segurança, nada foi baixado nem instalado. Verifique a conexão com a internet (um filtro de conteúdo, "
      "um portal de acesso ou um proxy podem estar entregando outra coisa no lugar dela) e execute o Pravonell "
      "novamente.";
  const std::string vendorSide =
      ". Por segurança, nada foi baixado nem instalado. Execute o Pravonell novamente mais tarde; se o problema "
      "continuar, entre em contato com o suporte da Varnisca.";
  const std::string start = "Não foi possível confirmar a lista de arquivos do fornecedor: ";
  const struct {
    const char* name;
    std::function<void(Vendor&, World&)> change;
    std::string message;
  } rows[] = {
      {"missing on the server", [](Vendor&, World& w) { w.failingDownload = kList; },
       start + "o servidor não a entregou (HTTP/1.1 500 Internal Server Error)" + network},
      {"not reached, in the system's own words",
       [](Vendor&, World& w) {
         w.failingDownload = kList;
         w.failingDownloadError = L"Socket Error # 10061\r\nNenhuma conexão pôde ser feita.";
       },
       start + "o servidor não a entregou (Socket Error # 10061\r\nNenhuma conexão pôde ser feita.)" + network},
      {"cut", [](Vendor&, World& w) { w.served[kList].resize(w.served[kList].size() / 2); },
       start + "ela chegou incompleta" + network},
      {"a portal's page", [](Vendor&, World& w) { w.served[kList] = "<html>Faça login</html>"; },
       start + "ela não está no formato esperado" + network},
      {"signed by another key", [](Vendor& v, World& w) { w.served[kList] = v.List(ToyKey(9)); },
       start + "a assinatura dela não é a do fornecedor" + network},
      {"older than this installer",
       [](Vendor& v, World& w) {
         v.serial = 9;
         v.Serve(w);
       },
       start + "ela é mais antiga que esta versão do instalador" + vendorSide},
      {"lacking a file of the plan",
       [](Vendor& v, World& w) {
         v.files.erase(kDados);
         v.Serve(w);
       },
       start + "falta nela o arquivo Dados.rar" + vendorSide},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Vendor vendor;
    World world = FreshPc(vendor);
    row.change(vendor, world);
    Installer run(world, vendor);
    EXPECT_EQ(run.Go(), "");
    EXPECT_EQ(run.Messages(), std::vector<std::string>{row.message});
    EXPECT_EQ(run.Fetches(), std::vector<std::string>{Utf8(kList) + kNoCache});
  }
}

// The list's serial stays with the unfinished installation: a run started
// again refuses an older list, even one the build's floor allows.
TEST(ProvenRun, OlderListIsRefusedByARunStartedAgain) {
  Vendor vendor;
  vendor.serial = 13;
  World world = FreshPc(vendor);
  world.setupResults[L"Firebird"] = false;
  Installer run(world, vendor);
  run.Go();
  ASSERT_EQ(run.Messages().back(), "Firebird não foi instalado.");

  vendor.serial = 12;  // an older publication, replayed
  vendor.Serve(run.fake.world());
  run.fake.world().probeAnswers = {true, true, true, true};
  run.Go();
  EXPECT_EQ(run.Messages(),
            std::vector<std::string>{"Não foi possível confirmar a lista de arquivos do fornecedor: ela é mais antiga "
                                     "que a já usada nesta instalação. Por segurança, nada foi baixado nem instalado. "
                                     "Execute o Pravonell novamente mais tarde; se o problema continuar, entre em "
                                     "contato com o suporte da Varnisca."});
  EXPECT_EQ(run.Fetches(), std::vector<std::string>{Utf8(kList) + kNoCache});
}

// A run started again over a folder that holds every file: nothing but the
// list is asked for, whatever the record says (it is only a hint), and the
// files are used by their hashes alone. One changed on disk since is
// fetched anew.
TEST(ProvenRun, RunStartedAgainUsesWhatIsThereByItsHashAlone) {
  Vendor vendor;
  World world = FreshPc(vendor);
  world.setupResults[L"Firebird"] = false;
  Installer run(world, vendor);
  run.Go();
  ASSERT_EQ(run.Messages().back(), "Firebird não foi instalado.");

  run.fake.world().setupResults.clear();
  run.fake.world().probeAnswers = {true, true, true, true};
  run.fake.world().files.erase(L"C:\\Program Files\\WinRAR\\Winrar.exe");
  run.fake.Put(L"C:\\Program Files\\WinRAR\\Winrar.exe");
  // Someone changed the reports in place, keeping their size.
  std::string& reports = run.fake.written[kDir + L"Relatorios.rar"];
  reports[0] = reports[0] == 'X' ? 'Y' : 'X';
  run.fake.written.erase(kDir + L"INSTALACAO-INCOMPLETA.downloads");  // no record at all: the hashes decide
  run.fake.world().files.erase(kDir + L"INSTALACAO-INCOMPLETA.downloads");
  EXPECT_EQ(run.Go(), "");
  EXPECT_EQ(run.Messages(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(run.Fetches(), (std::vector<std::string>{Utf8(kList) + kNoCache, "/uploads/download/file/50/Relatorios.7z"}));
  EXPECT_EQ(run.fake.written[kDir + L"Relatorios.rar"], vendor.files[L"/uploads/download/file/50/Relatorios.7z"]);
}

// A part an earlier run left in the side file is continued from the bytes
// the record says are there, and the whole is proven by its hash at the
// end; a part whose bytes are not the vendor's makes the whole file come
// once more.
TEST(ProvenRun, PartLeftByAnEarlierRunIsContinuedAndProvenAtTheEnd) {
  enum Part { TheVendors, SomethingElse, Unreadable };
  for (Part part : {TheVendors, SomethingElse, Unreadable}) {
    const bool partIsTheVendors = part != SomethingElse;
    SCOPED_TRACE(part == TheVendors      ? "the vendor's part"
                 : part == SomethingElse ? "a part of something else"
                                         : "a part whose reading fails half-way");
    Vendor vendor;
    World world = FreshPc(vendor);
    world.serverEtag = "\"d1\"";
    world.files.insert(L"C:\\Program Files\\WinRAR\\Winrar.exe");
    world.directories.insert(kDir);
    world.files.insert(kDir + L"INSTALACAO-INCOMPLETA.txt");
    Installer run(world, vendor);
    const std::string& dados = vendor.files[kDados];
    const std::size_t half = dados.size() / 2;
    run.fake.Put(kDir + L"Dados.rar.baixando", partIsTheVendors ? dados.substr(0, half) : std::string(half, '?'));
    // What was read before the failure is not hashed into the whole file.
    if (part == Unreadable) run.fake.world().readsFailAfter[kDir + L"Dados.rar.baixando"] = half / 2;
    {
      DownloadRecords earlier(run.fake, kDir, kDir + L"INSTALACAO-INCOMPLETA.downloads");
      earlier.UseList(12);
      earlier.Began(L"Dados.rar.baixando", "\"d1\"", "", dados.size());
      earlier.Written(L"Dados.rar.baixando", half);
    }
    EXPECT_EQ(run.Go(), "");
    EXPECT_EQ(run.Messages(), std::vector<std::string>{kSuccess});
    const std::vector<std::string> fetched = run.Fetches();
    const std::string continued = Utf8(kDados) + " (Range: bytes=" + std::to_string(half) + "-)";
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), continued), part == Unreadable ? 0 : 1);
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), Utf8(kDados)), part == Unreadable ? 1 : 0);
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), Utf8(kDados) + kNoCache), part == SomethingElse ? 1 : 0);
    EXPECT_EQ(run.fake.written[kDir + L"Dados.rar"], dados);
  }
}

// A file proven when it came and swapped for another in the folder before
// its use (by anyone who may write there): it is shown once more to be the
// vendor's through a hold that lets nothing change it until its use is
// over, so the other file is never run or unpacked. It is removed, and the
// next run fetches the vendor's again.
TEST(ProvenRun, FileSwappedInTheFolderBeforeItsUseIsNeverUsed) {
  const struct {
    const char* name;
    std::wstring local;
    std::wstring path;
    std::string use;  // the step that would use it
    bool removed;     // taken away rather than replaced: not waited for
  } rows[] = {
      {"the WinRAR setup, before it runs", L"Winrar.exe", kWinrarSetup, "InstalarAplicativo Winrar", false},
      {"an archive, before it is unpacked", L"Kestrimo.rar", kKestrimo, "Descompactar C:\\VARNISCA\\Kestrimo ", false},
      {"an archive removed before it is unpacked", L"Kestrimo.rar", kKestrimo, "Descompactar C:\\VARNISCA\\Kestrimo ",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Vendor vendor;
    World world = FreshPc(vendor);
    if (!row.removed) world.swappedOnceThere[kDir + row.local] = "MZ outro programa";
    Installer run(world, vendor);
    if (row.removed) {
      run.fake.onMoved = [&](const std::wstring& path) {
        if (path == kDir + row.local) run.fake.world().files.erase(path);
      };
    }
    EXPECT_EQ(run.Go(), "");
    EXPECT_EQ(std::count(run.fake.log.begin(), run.fake.log.end(), "Sleep 1000"), 0);  // nothing waited for
    run.fake.onMoved = {};
    EXPECT_EQ(run.Messages(), std::vector<std::string>{
                                  "O arquivo " + Utf8(row.local) +
                                  " foi trocado ou alterado neste computador depois de baixado e conferido (por outro "
                                  "programa ou outra pessoa). Nada dele foi usado. Execute o Pravonell novamente."});
    for (const std::string& line : run.fake.log) EXPECT_NE(line.rfind(row.use, 0), 0u) << line;
    EXPECT_FALSE(run.fake.HasFile(kDir + row.local));

    run.fake.world().probeAnswers = {true, true, true, true, true, true};
    EXPECT_EQ(run.Go(), "");
    EXPECT_EQ(run.Messages(), std::vector<std::string>{kSuccess});
    const std::vector<std::string> fetched = run.Fetches();
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), Utf8(row.path)), 1);
    EXPECT_EQ(run.fake.written[kDir + row.local], vendor.files[row.path]);
  }
}

// A file another program keeps from being read at its use (an antivirus
// that will not let go) is waited for a while, then the run stops saying so:
// it is not taken for another file, and it stays for the next run.
TEST(ProvenRun, FileThatCannotBeReadAtItsUseIsNotTakenForAnother) {
  Vendor vendor;
  World world = FreshPc(vendor);
  world.files.insert(L"C:\\Program Files\\WinRAR\\Winrar.exe");
  Installer run(world, vendor);
  // Readable when it came and was proven; from its move on, never again.
  bool heldFromNowOn = false;
  run.fake.onMoved = [&](const std::wstring& path) {
    if (path == kDir + L"Kestrimo.rar") heldFromNowOn = true;
  };
  run.fake.onOpenForReading = [&](const std::wstring& path) {
    return !(heldFromNowOn && path == kDir + L"Kestrimo.rar");
  };
  EXPECT_EQ(run.Go(), "");
  EXPECT_EQ(run.Messages(), std::vector<std::string>{
                                "Não foi possível ler o arquivo C:\\VARNISCA\\Kestrimo.rar: outro programa o está "
                                "usando. Feche-o (ou aguarde o antivírus) e execute o Pravonell novamente."});
  EXPECT_TRUE(run.fake.HasFile(kDir + L"Kestrimo.rar"));
  EXPECT_GE(std::count(run.fake.log.begin(), run.fake.log.end(), "Sleep 1000"), 40);  // waited for it a while
  for (const std::string& line : run.fake.log) EXPECT_NE(line.rfind("Descompactar", 0), 0u) << line;
}

// And while the file is in use (the setup runs, the archiver unpacks), and
// from the moment the tools archive put the two setups there until they
// run, the file is held: another file cannot be put under its name.
TEST(ProvenRun, FileInUseIsHeldAgainstASwap) {
  const std::wstring firebirdSetup = kDir + L"Ferramentas\\Firebird\\Firebird50-64.exe";
  const std::wstring acbrSetup = kDir + L"Ferramentas\\ACBRMonitor.exe";
  const struct {
    const char* name;
    std::wstring when;  // the setup's name, or the archive's source
    std::wstring file;
  } rows[] = {
      {"the WinRAR setup, while it runs", L"Winrar", kDir + L"Winrar.exe"},
      {"an archive, while it is unpacked", kDir + L"Kestrimo", kDir + L"Kestrimo.rar"},
      {"the ACBrNFeMonitor setup, while the Firebird setup runs", L"Firebird", acbrSetup},
      {"the Firebird setup, while it runs", L"Firebird", firebirdSetup},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Vendor vendor;
    Installer run(FreshPc(vendor), vendor);
    // What the tools archive unpacks.
    run.fake.Put(firebirdSetup, "o instalador do Firebird");
    run.fake.Put(acbrSetup, "o instalador do ACBrNFeMonitor");
    int tries = 0;
    bool swapped = false;
    run.fake.onUse = [&](const std::wstring& what) {
      if (what != row.when) return;
      ++tries;
      swapped = swapped || run.fake.SwapFile(row.file, "MZ outro programa");
    };
    EXPECT_EQ(run.Go(), "");
    EXPECT_EQ(run.Messages(), std::vector<std::string>{kSuccess});
    EXPECT_EQ(tries, 1);
    EXPECT_FALSE(swapped) << "another file was put there while it was in use";
  }
}

// The room the whole installation needs (what is still to be fetched, and
// what each archive takes unpacked) is checked before the first byte.
TEST(ProvenRun, DiskWithoutRoomForTheWholeInstallationIsToldBeforeTheFirstByte) {
  Vendor vendor;
  std::uint64_t downloads = 0;
  for (const ModuleRow& row : kModuleTable) downloads += vendor.files[row.urlPath].size();
  downloads += vendor.files[kWinrarSetup].size();
  const std::uint64_t needed = downloads + 9 * kRoom;
  for (std::uint64_t free : {needed - 1, needed - 3 * 1024 * 1024, needed}) {
    SCOPED_TRACE(free);
    World world = FreshPc(vendor);
    world.freeSpace = free;
    Installer run(world, vendor);
    EXPECT_EQ(run.Go(), "");
    if (free >= needed) {
      EXPECT_EQ(run.Messages(), std::vector<std::string>{kSuccess});
      continue;
    }
    const std::string megabytes = free == needed - 1 ? "1" : "3";
    EXPECT_EQ(run.Messages(), std::vector<std::string>{"Não há espaço suficiente no disco para instalar o sistema. "
                                                       "Libere " + megabytes +
                                                       " MB e execute o Pravonell novamente."});
    EXPECT_EQ(run.Fetches(), std::vector<std::string>{Utf8(kList) + kNoCache});
  }
}

}  // namespace
}  // namespace pravonell::testing
