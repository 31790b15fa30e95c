#include "engine/extraction.h"

#include "engine/command_line.h"
#include "engine/error.h"
#include "engine/program_start.h"

namespace pravonell {

std::wstring ArchiverExtraction::CommandLine(const std::wstring& origem, const std::wstring& destino,
                                             const std::wstring& tipo, bool win64) {
  // Each piece is quoted when it holds a blank, so neither the archiver's own
  // path nor a folder such as "C:\Minha Empresa\" is split into words.
  // -y answers yes to every question: started hidden, the archiver would
  // otherwise wait for ever on an unseen "overwrite?" when a file exists.
  std::wstring line = QuoteArgument(WinrarPath(win64)) + L" x -y " + QuoteArgument(origem + L".rar");
  if (tipo == L".exe") {
    const auto cut = origem.find_last_of(L"\\:");
    const std::wstring arquivo = (cut == std::wstring::npos ? origem : origem.substr(cut + 1)) + L".exe";
    line += L" " + QuoteArgument(arquivo) + L" " + QuoteArgument(destino);
  } else if (tipo == L"DD") {
    // The database goes into a folder of its own first (see MoveDatabaseIn).
    // The archiver takes its last argument for a folder only when it ends in
    // a backslash; without one it is a file name to look for in the archive.
    line += L" " + QuoteArgument(destino + kDatabaseStaging + L"\\");
  } else {
    line += L" " + QuoteArgument(destino);
  }
  return line;
}

bool ArchiverExtraction::DescompactarWINRAR(const std::wstring& origem, const std::wstring& destino,
                                            const std::wstring& tipo, bool win64) {
  startFailure_.clear();
  if (tipo == L"DD") {
    const std::wstring dados = state_.DirSistema + L"Dados";
    if (!files_.DirectoryExists(dados) && !files_.ForceDirectories(dados)) {
      window_.ShowMessage(L"Não foi possível criar a pasta do Banco de Dados");
      return false;
    }
    // The database's files are never written through a link the run did not
    // make: anyone may make one in the installation folder. Dados is held
    // until the database is in, so it cannot be renamed away for one
    // meanwhile, and it is looked at again before anything moves in.
    const std::unique_ptr<FolderHold> dadosHold = HoldRefusingLinks(dados, FolderSharing::MovesIn);
    // Whatever an earlier, interrupted extraction left there goes first (a
    // link there goes as a link, and what it leads to is left alone). The
    // folder made anew is held while the archiver fills it and its files
    // move out: swapped for a link meanwhile, it would lead the moves into
    // another folder, whose files would go into Dados.
    const std::wstring staging = destino + kDatabaseStaging;
    files_.RemoveFolderTree(staging);
    if (!files_.ForceDirectories(staging)) return false;
    std::unique_ptr<FolderHold> stagingHold = HoldRefusingLinks(staging, FolderSharing::ReadOnly);
    if (!RunArchiver(CommandLine(origem, destino, tipo, win64), win64)) return false;
    if (!dadosHold->StillPlain()) LinkRefused(dados);
    if (!MoveMissing(staging, dados)) return false;
    // What stays there is the archive's own copy of files Dados already has.
    stagingHold.reset();
    files_.RemoveFolderTree(staging);
    return true;
  }
  return RunArchiver(CommandLine(origem, destino, tipo, win64), win64);
}

bool ArchiverExtraction::RunArchiver(const std::wstring& commandLine, bool win64) {
  // A start that fails for a passing reason is tried again for a while (as
  // for the setups, Wine's "file not found" for an archiver that is there
  // means it is held).
  const std::wstring program = WinrarPath(win64);
  Started started = StartRetrying(
      waits_, clock_, retry_, [&] { return processes_.Start(commandLine, /*hidden=*/true); },
      [&](std::uint32_t error) { return error == kErrorFileNotFound && files_.FileExists(program); });
  if (!started.process) {
    startFailure_ = StartFailureText(started);
    return false;
  }
  std::unique_ptr<Process> archiver = std::move(started.process);
  // The window stays alive while the archiver works; the next step needs
  // what this archive holds, so it is waited for. A run stopped meanwhile
  // ends the archiver too: it is ours, hidden, and nobody would see it.
  try {
    waits_.Until([&](unsigned ms) { return archiver->Wait(ms); }, Waits::kNoLimit);
  } catch (const RunStopped&) {
    archiver->Terminate();
    throw;
  }
  return archiver->ExitCode() == 0;
}

[[noreturn]] void ArchiverExtraction::LinkRefused(const std::wstring& folder) {
  throw Error(L"A pasta " + folder +
              L" leva a outro lugar (é um link). Por segurança, o Pravonell não grava através de links que não "
              L"criou: troque-o por uma pasta comum e execute o Pravonell novamente.");
}

std::unique_ptr<FolderHold> ArchiverExtraction::HoldRefusingLinks(const std::wstring& folder, FolderSharing sharing) {
  std::unique_ptr<FolderHold> hold = files_.HoldFolder(folder, sharing);
  if (!hold) LinkRefused(folder);
  return hold;
}

// The database's files are the customer's once they are in Dados: a live
// database, or an earlier run's. The archive is unpacked into a folder of
// its own, and each file is then moved into Dados only where Dados lacks it.
// A move is a rename within the volume, so a file appears in Dados whole or
// not at all: an extraction cut off (a close, a power cut) leaves its
// half-written file in the staging folder, which the next run empties.
// Both folders are held (by the caller, and here for the folders within),
// so no path of a move leads anywhere else.
//
// A folder that cannot be listed stops the run (ListFolder raises with the
// system's reason): taken as empty, it would pass for moved.
bool ArchiverExtraction::MoveMissing(const std::wstring& from, const std::wstring& to) {
  const FolderEntries entries = files_.ListFolder(from);
  for (const std::wstring& name : entries.files) {
    const std::wstring target = to + L"\\" + name;
    // A link in the staging folder is not the archive's: it is not moved in.
    if (files_.IsLink(from + L"\\" + name)) continue;
    if (files_.FileExists(target) || files_.DirectoryExists(target)) continue;
    // A file an antivirus is still scanning is waited for a while.
    const std::uint32_t error = RetryWhileHeld(
        waits_, clock_, retry_, [&] { return files_.MoveWithoutReplacing(from + L"\\" + name, target); },
        IsHeldError);
    // A name taken meanwhile is someone else's file, and stays theirs. Any
    // other failure stops the run with the system's code: the archive is
    // fine, and the next run unpacks it again.
    if (error != 0 && error != kErrorAlreadyExists && error != kErrorFileExists) {
      throw Error(L"Não foi possível mover " + from + L"\\" + name + L" para " + target + L" (código " +
                  std::to_wstring(error) + L"). Execute o Pravonell novamente.");
    }
  }
  for (const std::wstring& name : entries.folders) {
    const std::wstring source = from + L"\\" + name, target = to + L"\\" + name;
    if (files_.FileExists(target)) continue;
    // A folder of the staging folder that became a link since it was
    // listed is neither followed nor moved in; what the archiver wrote
    // there went elsewhere, so the run stops, saying so.
    const std::unique_ptr<FolderHold> sourceHold = HoldRefusingLinks(source, FolderSharing::ReadOnly);
    if (files_.IsLink(target)) LinkRefused(target);
    if (!files_.DirectoryExists(target) && !files_.ForceDirectories(target)) return false;
    const std::unique_ptr<FolderHold> targetHold = HoldRefusingLinks(target, FolderSharing::MovesIn);
    if (!targetHold->StillPlain()) LinkRefused(target);
    if (!MoveMissing(source, target)) return false;
  }
  return true;
}

void ArchiverExtraction::DeletaArquivosRAR() {
  for (const wchar_t* name : kArchivesToDelete) {
    const std::wstring path = state_.DirSistema + name;
    const std::uint32_t error =
        RetryWhileHeld(waits_, clock_, retry_, [&] { return files_.RemoveFile(path); }, IsHeldError);
    if (error == 0) waits_.Pause(900);
    pump_.ProcessMessages();
  }
}

}  // namespace pravonell
