// Fakes of the run's ports that write every call, text and pause into one
// shared log, in the order they happen, so a test can compare a whole run.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/http/proxy_auth.h"
#include "engine/ports.h"
#include "engine/run_control.h"
#include "engine/waiting.h"
#include "tests/fakes/text.h"

namespace pravonell::testing {

using Log = std::vector<std::string>;

inline constexpr std::uint32_t kErrorAccessDenied = 5;

// What the simulated PC and vendor look like for one run.
struct World {
  std::wstring directoryText = L"C:\\VARNISCA\\";
  std::set<std::wstring> directories;
  std::set<std::wstring> files;
  std::set<std::wstring> heldFiles;        // another program holds them: never removed
  std::set<std::wstring> readOnlyFiles;    // removed only once made writable
  bool forceDirectoriesWorks = true;
  bool windows64 = true;
  bool windows32Only = false;
  std::vector<bool> probeAnswers;         // consumed one per probe
  std::wstring failingDownload;           // URL path whose transfer raises
  std::wstring failingDownloadError = L"HTTP/1.1 500 Internal Server Error";  // with this
  std::wstring proxyPromptCancelled;      // URL path whose proxy asks, and the person cancels
  std::wstring stoppedDownload;           // URL path during which the window closes
  std::wstring fullDiskDownload;          // URL path whose transfer finds the disk full
  std::uint64_t fullDiskMissing = 0;      // the bytes it lacks
  std::string serverEtag;                 // the validator every download answers with ("" for none)
  std::set<std::wstring> changedOnServer; // URL paths whose file the server now has anew
  std::map<std::wstring, bool> setupResults;  // by name; missing means success
  std::wstring failingExtraction;         // archive source path whose extraction fails
  std::wstring archiverStartFailure;      // why that archiver never ran ("" when it ran and failed)
  std::map<std::wstring, std::wstring> setupStartFailures;  // by name: why a failed setup never ran
  bool configWriteFails = false;
  std::optional<std::uint64_t> freeSpace;  // the room on the installation's disk, when known
  std::map<std::wstring, std::string> served;  // URL path -> the body the server sends (else its path)
  std::map<std::wstring, std::wstring> links;  // a link's path -> where it leads
  std::set<std::wstring> unreadableFolders;    // cannot be listed
  std::set<std::wstring> unremovableFolders;   // cannot be removed
  std::set<std::wstring> fullDiskFiles;        // a write into them finds the disk full
  bool configDiskFull = false;                 // the configuration write finds the disk full
  std::map<std::wstring, std::string> swappedOnceThere;  // replaced by another file once moved in
  std::map<std::wstring, std::size_t> readsFailAfter;     // reading fails past that many bytes
};

class FakeRunPorts;

// A folder held: counted while the hold lasts.
class FakeFolderHold final : public FolderHold {
 public:
  FakeFolderHold(FakeRunPorts& ports, std::wstring folder, FolderSharing sharing)
      : ports_(ports), folder_(std::move(folder)), sharing_(sharing) {}
  ~FakeFolderHold() override;
  bool StillPlain() override;

 private:
  FakeRunPorts& ports_;
  std::wstring folder_;
  FolderSharing sharing_;
};

class FakeRunPorts : public InstallForm,
                           public FileSystem,
                           public Pauses,
                           public Waits,
                           public StatusDisplay,
                           public WindowOps,
                           public Bitness,
                           public ReachabilityProbe,
                           public Downloader,
                           public Extraction,
                           public Setups,
                           public Shortcuts,
                           public CustomerConfig,
                           public InstallOverview {
 public:
  explicit FakeRunPorts(World world) : world_(std::move(world)) {}

  Log log;
  std::map<std::wstring, std::string> written;  // what was written into each file created
  Log overview;  // what the install page's heading was told, apart from the run's log
  RunControl* control = nullptr;  // the window asks it to stop
  MessagePump* pump = nullptr;    // what the downloader pumps through
  StatusDisplay* guardedDisplay = nullptr;  // what the downloader writes progress to

  // The window is closed at the next pump: the control is asked to stop.
  void CloseAtNextPump(RunControl& stopped) {
    control = &stopped;
    closeAtNextPump_ = true;
  }

  // What the PC and the vendor look like now; a test may change it between runs.
  World& world() { return world_; }

  // InstallForm
  std::wstring DirectoryText() override { return world_.directoryText; }

  // Where a path leads, as Windows opens it: a link on its way (one of its
  // folders, or the path itself when followLast) leads to its target.
  std::wstring Resolve(const std::wstring& path, bool followLast = true) const {
    std::wstring at = path;
    for (int hops = 0; hops < 8; ++hops) {
      bool followed = false;
      for (const auto& [link, target] : world_.links) {
        if (at == link ? followLast : at.rfind(link + L"\\", 0) == 0) {
          at = target + at.substr(link.size());
          followed = true;
          break;
        }
      }
      if (!followed) break;
    }
    return at;
  }

  // FileSystem: paths lead through links as on Windows; removing a folder
  // tree and asking whether a path is a link look at the path itself.
  bool DirectoryExists(const std::wstring& path) override {
    Add("DirectoryExists " + Utf8(path));
    return world_.directories.count(Resolve(path)) != 0;
  }
  bool FileExists(const std::wstring& path) override {
    Add("FileExists " + Utf8(path));
    return world_.files.count(Resolve(path)) != 0;
  }
  bool ForceDirectories(const std::wstring& path) override {
    Add("ForceDirectories " + Utf8(path));
    if (world_.forceDirectoriesWorks && world_.links.count(Resolve(path, false)) == 0) {
      world_.directories.insert(Resolve(path));
    }
    return world_.forceDirectoriesWorks;
  }
  // Someone who may write in the folder puts another file under the name;
  // false when the file is open for reading (held: Windows refuses the
  // write, the rename and the removal alike).
  bool SwapFile(const std::wstring& path, const std::string& bytes) {
    if (openForReading_[path] > 0) return false;
    world_.files.insert(path);
    written[path] = bytes;
    return true;
  }
  // Run as a setup or an archive is used (the setup's name, the archive's
  // source path): what someone does right then.
  std::function<void(const std::wstring& what)> onUse;
  // Run once a file was moved over a name (MoveReplacing's target).
  std::function<void(const std::wstring& path)> onMoved;
  // Asked before a file is opened for reading: false when another program
  // keeps it from being opened.
  std::function<bool(const std::wstring& path)> onOpenForReading;

  // Holds are bookkeeping, not logged: a held folder cannot be swapped.
  std::unique_ptr<FolderHold> HoldFolder(const std::wstring& folder, FolderSharing sharing) override {
    const std::wstring at = Resolve(folder, false);
    if (world_.links.count(at) != 0 || world_.directories.count(at) == 0) return nullptr;
    ++heldFolders_[at];
    if (sharing == FolderSharing::ReadOnly) ++heldForReading_[at];
    return std::make_unique<FakeFolderHold>(*this, at, sharing);
  }
  // Someone who may write in the installation folder makes an empty folder
  // a link where it stands (a junction: it needs the folder opened for
  // writing, not renamed); false when it is held for reading alone, or is
  // not empty.
  bool MakeLinkInPlace(const std::wstring& folder, const std::wstring& target) {
    const std::wstring at = Resolve(folder, false);
    if (heldForReading_[at] > 0 || world_.directories.count(at) == 0 || !Entries(at).files.empty() ||
        !Entries(at).folders.empty()) {
      return false;
    }
    world_.directories.erase(at);
    world_.links[at] = target;
    return true;
  }
  // Someone who may write in the installation folder renames a folder away
  // and puts a link to another folder under its name; false when the
  // folder is held (Windows refuses the rename).
  bool SwapForLink(const std::wstring& folder, const std::wstring& target) {
    const std::wstring at = Resolve(folder, false);
    if (heldFolders_[at] > 0) return false;
    const std::wstring away = at + L".antiga";
    for (auto* set : {&world_.files, &world_.directories}) {
      std::set<std::wstring> moved;
      for (auto it = set->begin(); it != set->end();) {
        if (*it == at || it->rfind(at + L"\\", 0) == 0) {
          moved.insert(away + it->substr(at.size()));
          if (written.count(*it) != 0) written[away + it->substr(at.size())] = written[*it];
          it = set->erase(it);
        } else {
          ++it;
        }
      }
      set->insert(moved.begin(), moved.end());
    }
    world_.links[at] = target;
    return true;
  }
  std::unique_ptr<OutputFile> CreateOutputFile(const std::wstring& path) override;
  std::uint32_t RemoveFile(const std::wstring& path) override {
    Add("RemoveFile " + Utf8(path));
    if (world_.heldFiles.count(path) != 0 || openForReading_[path] > 0) return kErrorSharingViolation;
    if (world_.readOnlyFiles.count(path) != 0) return kErrorAccessDenied;
    return world_.files.erase(path) != 0 ? 0 : kErrorFileNotFound;
  }
  void MakeWritable(const std::wstring& path) override {
    Add("MakeWritable " + Utf8(path));
    world_.readOnlyFiles.erase(path);
  }
  bool IsLink(const std::wstring& path) override { return world_.links.count(Resolve(path, false)) != 0; }
  bool IsReadOnly(const std::wstring& path) override { return world_.readOnlyFiles.count(Resolve(path)) != 0; }
  FolderEntries ListFolder(const std::wstring& listed) override {
    Add("ListFolder " + Utf8(listed));
    if (world_.unreadableFolders.count(listed) != 0) {
      throw Error(L"Não foi possível ler a pasta " + listed + L": Acesso negado");
    }
    const std::wstring folder = Resolve(listed);
    FolderEntries entries = Entries(folder);
    if (onListFolder) {
      const auto hook = onListFolder;  // the hook may clear itself
      hook(listed);
    }
    return entries;
  }
  // Run once a folder has been listed (what someone does right then).
  std::function<void(const std::wstring&)> onListFolder;
  FolderEntries Entries(const std::wstring& folder) {
    FolderEntries entries;
    const std::wstring prefix = folder + L"\\";
    const auto directChild = [&](const std::wstring& path) {
      return path.rfind(prefix, 0) == 0 && path.size() > prefix.size() &&
             path.find(L'\\', prefix.size()) == std::wstring::npos;
    };
    for (const std::wstring& path : world_.files) {
      if (directChild(path)) entries.files.push_back(path.substr(prefix.size()));
    }
    for (const std::wstring& path : world_.directories) {
      if (directChild(path)) entries.folders.push_back(path.substr(prefix.size()));
    }
    for (const auto& [path, target] : world_.links) {
      if (directChild(path)) entries.files.push_back(path.substr(prefix.size()));
    }
    return entries;
  }
  // A rename: the folders on the way are followed, the name itself is not
  // (a link is moved as a link).
  std::uint32_t MoveWithoutReplacing(const std::wstring& fromPath, const std::wstring& toPath) override {
    Add("Move " + Utf8(fromPath) + " -> " + Utf8(toPath));
    const std::wstring from = Resolve(fromPath, false), to = Resolve(toPath, false);
    if (world_.files.count(to) != 0 || world_.directories.count(to) != 0 || world_.links.count(to) != 0) {
      return kErrorAlreadyExists;
    }
    if (const auto link = world_.links.find(from); link != world_.links.end()) {
      world_.links[to] = link->second;
      world_.links.erase(from);
      return 0;
    }
    if (world_.files.erase(from) == 0) return kErrorFileNotFound;
    world_.files.insert(to);
    written[to] = written[from];
    written.erase(from);
    return 0;
  }
  // Follows the port's rule: a link (at the top or inside) goes as a link;
  // what it leads to lives under its own path, which is never touched.
  void RemoveFolderTree(const std::wstring& folder) override {
    Add("RemoveFolderTree " + Utf8(folder));
    if (world_.unremovableFolders.count(folder) != 0) throw Error(L"Não foi possível apagar " + folder + L".");
    if (world_.links.erase(Resolve(folder, false)) != 0) return;
    // A folder someone holds open cannot be removed (the run's own hold too).
    if (heldFolders_[Resolve(folder)] > 0) throw Error(L"Não foi possível apagar " + folder + L": em uso.");
    const std::wstring prefix = folder + L"\\";
    for (auto* set : {&world_.files, &world_.directories}) {
      for (auto it = set->begin(); it != set->end();) {
        it = it->rfind(prefix, 0) == 0 || *it == folder ? set->erase(it) : std::next(it);
      }
    }
    for (auto it = world_.links.begin(); it != world_.links.end();) {
      it = it->first.rfind(prefix, 0) == 0 ? world_.links.erase(it) : std::next(it);
    }
  }
  void CopyReplacing(const std::wstring& from, const std::wstring& to) override {
    Add("CopyReplacing " + Utf8(from) + " -> " + Utf8(to));
    if (world_.fullDiskFiles.count(to) != 0) throw DiskFull(L"Disk full.", written[from].size());
    world_.files.insert(to);
    written[to] = written[from];
  }
  void MoveReplacing(const std::wstring& from, const std::wstring& to) override {
    Add("MoveReplacing " + Utf8(from) + " -> " + Utf8(to));
    if (world_.heldFiles.count(to) != 0 || openForReading_[to] > 0 || openForReading_[from] > 0) {
      throw FileHeld(L"Cannot create file \"" + to + L"\". Held.");
    }
    if (world_.files.erase(from) == 0) throw Error(L"Cannot create file \"" + to + L"\".");
    world_.files.insert(to);
    written[to] = written[from];
    written.erase(from);
    ++stampTimes_[to];
    if (onMoved) onMoved(to);
    // Someone who may write in the folder puts another file under the
    // name the moment it is there.
    if (const auto swap = world_.swappedOnceThere.find(to); swap != world_.swappedOnceThere.end()) {
      written[to] = swap->second;
      world_.swappedOnceThere.erase(swap);
    }
  }
  std::unique_ptr<InputFile> OpenForReading(const std::wstring& path) override;
  std::optional<std::uint64_t> FreeSpace(const std::wstring&) override { return world_.freeSpace; }
  // A file or folder appears, as another program (the archiver) would make
  // it: through the links on its way.
  void Put(const std::wstring& path, const std::string& bytes = "") {
    world_.files.insert(Resolve(path));
    written[Resolve(path)] = bytes;
  }
  void PutFolder(const std::wstring& path) { world_.directories.insert(Resolve(path)); }
  bool HasFolder(const std::wstring& path) const { return world_.directories.count(path) != 0; }
  bool HasFile(const std::wstring& path) const { return world_.files.count(path) != 0; }

  // Pauses: a clock that only the slices of a pumped wait move on.
  std::uint64_t NowMs() override { return now_; }
  void Sleep(unsigned ms) override {
    now_ += ms;
    Add("Sleep " + std::to_string(ms));
  }

  // Waits: the run's pauses (the clock moves on by them), and waits that are
  // ready at once.
  void Pause(unsigned ms) override {
    now_ += ms;
    Add("Sleep " + std::to_string(ms));
  }
  bool Until(const std::function<bool(unsigned)>& ready, unsigned, OnStop) override {
    while (!ready(50)) {
    }
    return true;
  }

  // StatusDisplay
  void SetModuleText(const std::wstring& t) override { Add("module: " + Utf8(t)); }
  void SetModuleVisible(bool v) override { Add(v ? "module shown" : "module hidden"); }
  void SetStatusText(const std::wstring& t) override {
    status_ = t;
    Add("status: " + Utf8(t));
  }
  std::wstring StatusText() override { return status_; }
  void SetStatusVisible(bool v) override { Add(v ? "status shown" : "status hidden"); }
  void SetProgressMax(std::int32_t m) override {
    progressMax_ = m;
    Add("progress max " + std::to_string(m));
  }
  std::int32_t ProgressMax() override { return progressMax_; }
  void SetProgressPosition(std::int32_t p) override { Add("progress " + std::to_string(p)); }
  void SetCaption(const std::wstring& c) override { Add("caption: " + Utf8(c)); }

  // WindowOps
  void Repaint() override { Add("Repaint"); }
  void ProcessMessages() override {
    Add("ProcessMessages");
    if (closeAtNextPump_ && control != nullptr) {
      closeAtNextPump_ = false;
      control->RequestStop();
    }
  }
  void ShowMessage(const std::wstring& text) override { Add("Message: " + Utf8(text)); }
  void RequestClose() override { Add("RequestClose"); }

  // Bitness
  bool IsWindows64() override {
    Add("IsWindows64");
    return world_.windows64;
  }
  bool IsWindows32Only() override {
    Add("IsWindows32Only");
    return world_.windows32Only;
  }

  // ReachabilityProbe
  bool CheckURL(const std::wstring& url, int varnisca) override {
    Add("CheckURL '" + Utf8(url) + "' " + std::to_string(varnisca));
    if (nextProbe_ >= world_.probeAnswers.size()) {
      Add("UNEXPECTED PROBE");
      return false;
    }
    return world_.probeAnswers[nextProbe_++];
  }

  // Downloader: like the real one, the end of a transfer is shown also when
  // it fails, so a stopped run must not let that write through. It writes
  // the URL path as the file's body, tells the recorder as the real one
  // does, and keeps a complete file the server has not changed.
  Fetched Fetch(const std::wstring& urlPath, OutputFile& file, const KnownFile* known, TransferRecorder* recorder,
                bool fromOrigin) override;

  // RecordFiles: not logged, as bookkeeping beside the run's own steps.
  std::optional<FileStamp> Stamp(const std::wstring& path) override {
    if (world_.files.count(path) == 0) return std::nullopt;
    return FileStamp{written[path].size(), stampTimes_[path]};
  }
  std::optional<std::string> ReadWhole(const std::wstring& path, std::size_t limit) override {
    if (world_.files.count(path) == 0 || written[path].size() > limit) return std::nullopt;
    return written[path];
  }
  void WriteWhole(const std::wstring& path, const std::string& bytes) override {
    world_.files.insert(path);
    written[path] = bytes;
    ++stampTimes_[path];
  }
  std::unique_ptr<OutputFile> OpenKeeping(const std::wstring& path, std::uint64_t keep) override;
  // Another program changes a file: its write time moves on.
  void Touch(const std::wstring& path) { ++stampTimes_[path]; }

  // Extraction
  bool DescompactarWINRAR(const std::wstring& origem, const std::wstring& destino,
                          const std::wstring& tipo, bool win64) override {
    Add("Descompactar " + Utf8(origem) + " | " + Utf8(destino) + " | " + Utf8(tipo) + " | " +
        (win64 ? "64" : "32"));
    if (onUse) onUse(origem);
    failedStart_ = origem == world_.failingExtraction ? world_.archiverStartFailure : L"";
    return origem != world_.failingExtraction;
  }
  void DeletaArquivosRAR() override { Add("DeletaArquivosRAR"); }
  std::wstring ArchiverStartFailure() const override { return failedStart_; }

  // Setups
  bool InstalarAplicativo(const std::wstring& nome, const std::wstring& path) override {
    Add("InstalarAplicativo " + Utf8(nome) + " " + Utf8(path));
    if (onUse) onUse(nome);
    auto it = world_.setupResults.find(nome);
    const bool installed = it == world_.setupResults.end() || it->second;
    const auto why = world_.setupStartFailures.find(nome);
    failedSetupStart_ = !installed && why != world_.setupStartFailures.end() ? why->second : L"";
    return installed;
  }
  std::wstring SetupStartFailure() const override { return failedSetupStart_; }

  // Shortcuts
  void CriarAtalhos(const std::wstring& sistema) override { Add("CriarAtalhos " + Utf8(sistema)); }

  // CustomerConfig
  void GravarConfiguracao(const std::wstring& dir) override {
    Add("GravarConfiguracao " + Utf8(dir));
    if (world_.configWriteFails) throw Error(L"Unable to write to " + dir + L"Quilmarde.ini");
    if (world_.configDiskFull) throw DiskFull(L"Unable to write to " + dir + L"Quilmarde.ini", 0);
  }

  // InstallOverview
  void SetStep(InstallStep step, const std::wstring& detail) override {
    static const char* const kNames[] = {"download", "extract", "setups", "finish", "done"};
    overview.push_back(std::string(kNames[static_cast<int>(step)]) + (detail.empty() ? "" : " " + Utf8(detail)));
  }
  void SetStopped() override { overview.push_back("stopped"); }

  void Add(std::string entry) { log.push_back(std::move(entry)); }

 private:
  World world_;
  std::uint64_t now_ = 0;
  std::wstring status_;
  std::int32_t progressMax_ = 0;
  std::size_t nextProbe_ = 0;
  bool closeAtNextPump_ = false;
  std::map<std::wstring, std::uint64_t> stampTimes_;
  std::map<std::wstring, int> heldFolders_;
  std::map<std::wstring, int> heldForReading_;
  std::map<std::wstring, int> openForReading_;
  friend class FakeFolderHold;
  std::wstring failedStart_, failedSetupStart_;
};

class FakeOutputFile final : public OutputFile {
 public:
  FakeOutputFile(Log& log, std::string name, std::string& bytes, bool diskFull = false)
      : log_(log), name_(std::move(name)), bytes_(bytes), diskFull_(diskFull) {}
  ~FakeOutputFile() override { Close(); }
  void Write(std::span<const char> bytes) override {
    if (diskFull_) throw DiskFull(L"Disk full.", 0);
    bytes_.append(bytes.data(), bytes.size());
  }
  void SetLength(std::uint64_t) override {}
  void Restart() override { bytes_.clear(); }
  void Flush() override {}
  void EnsureRoom(std::uint64_t) override {}
  void Close() override {
    if (!closed_) log_.push_back("Close " + name_);
    closed_ = true;
  }

 private:
  Log& log_;
  std::string name_;
  std::string& bytes_;
  bool diskFull_;
  bool closed_ = false;
};

// A file read from its start; one whose reading fails (a bad sector, a
// file cut meanwhile) gives that many bytes first, then raises.
class FakeInputFile final : public InputFile {
 public:
  // open: the count of this path's open files, which this one is in until it goes.
  FakeInputFile(std::string bytes, std::optional<std::size_t> failAfter, int& open)
      : bytes_(std::move(bytes)), failAfter_(failAfter), open_(open) {
    ++open_;
  }
  ~FakeInputFile() override { --open_; }
  std::size_t Read(std::span<char> buffer) override {
    if (failAfter_ && at_ >= *failAfter_) throw Error(L"Cannot read file. Erro de E/S.");
    std::size_t take = std::min(buffer.size(), bytes_.size() - at_);
    if (failAfter_) take = std::min(take, *failAfter_ - at_);
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + take), buffer.begin());
    at_ += take;
    return take;
  }

 private:
  std::string bytes_;
  std::optional<std::size_t> failAfter_;
  int& open_;
  std::size_t at_ = 0;
};

inline FakeFolderHold::~FakeFolderHold() {
  --ports_.heldFolders_[folder_];
  if (sharing_ == FolderSharing::ReadOnly) --ports_.heldForReading_[folder_];
}

inline bool FakeFolderHold::StillPlain() { return ports_.world().links.count(folder_) == 0; }

inline std::unique_ptr<InputFile> FakeRunPorts::OpenForReading(const std::wstring& path) {
  if (world_.files.count(path) == 0 || (onOpenForReading && !onOpenForReading(path))) return nullptr;
  const auto fails = world_.readsFailAfter.find(path);
  return std::make_unique<FakeInputFile>(
      written[path], fails != world_.readsFailAfter.end() ? std::optional(fails->second) : std::nullopt,
      openForReading_[path]);
}

inline std::unique_ptr<OutputFile> FakeRunPorts::CreateOutputFile(const std::wstring& path) {
  Add("Create " + Utf8(path));
  world_.files.insert(path);
  written[path].clear();
  return std::make_unique<FakeOutputFile>(log, Utf8(path), written[path], world_.fullDiskFiles.count(path) != 0);
}

inline std::unique_ptr<OutputFile> FakeRunPorts::OpenKeeping(const std::wstring& path, std::uint64_t keep) {
  Add("Open " + Utf8(path) + " keeping " + std::to_string(keep));
  world_.files.insert(path);
  written[path].resize(keep);
  return std::make_unique<FakeOutputFile>(log, Utf8(path), written[path]);
}

inline Fetched FakeRunPorts::Fetch(const std::wstring& urlPath, OutputFile& file, const KnownFile* known,
                                   TransferRecorder* recorder, bool fromOrigin) {
  std::string asked;
  if (known != nullptr) {
    asked = known->complete ? " (If-None-Match: " + known->etag + ")"
                            : " (Range: bytes=" + std::to_string(known->have) + "-)";
  }
  if (fromOrigin) asked += " (no-cache)";
  Add("BaixarArquivo " + Utf8(urlPath) + asked);
  // A proxy that asks answers before any byte of the file comes.
  if (urlPath == world_.proxyPromptCancelled) {
    throw http::ProxyAuthCancelled(L"A autenticação no proxy foi cancelada. O que já foi baixado está guardado: "
                                   L"execute o Pravonell novamente para continuar.");
  }
  if (known != nullptr && known->complete && world_.changedOnServer.count(urlPath) == 0) return Fetched::Kept;
  const auto served = world_.served.find(urlPath);
  if (!world_.serverEtag.empty() || served != world_.served.end()) {
    const std::string body = served != world_.served.end() ? served->second : Utf8(urlPath);
    const bool resumed = known != nullptr && !known->complete && world_.changedOnServer.count(urlPath) == 0;
    // As the real client: a file asked for whole is written from where it
    // was opened (empty); only an answer that replaces a kept part or a
    // confirmed file starts it over.
    if (!resumed && known != nullptr) file.Restart();
    if (recorder != nullptr && !resumed) recorder->Began(world_.serverEtag, "", body.size());
    const std::string rest = body.substr(resumed ? std::min<std::size_t>(known->have, body.size()) : 0);
    file.Write(rest);
    if (recorder != nullptr) recorder->Written(body.size());
  }
  try {
    if (urlPath == world_.stoppedDownload) {
      closeAtNextPump_ = true;
      pump->ProcessMessages();
    }
    if (urlPath == world_.failingDownload) throw Error(world_.failingDownloadError);
    if (urlPath == world_.fullDiskDownload) throw DiskFull(L"Disk full.", world_.fullDiskMissing);
  } catch (...) {
    guardedDisplay->SetStatusText(L"Download Finalizado ...");
    throw;
  }
  if (recorder != nullptr) recorder->Whole();
  return Fetched::Body;
}

}  // namespace pravonell::testing
