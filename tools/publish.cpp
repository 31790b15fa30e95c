// The vendor's publishing tool: writes the signed list of the files of the
// install plan into the folder the vendor publishes.
//   pravonell-publish SITE KEY [--serial N] [--date YYYY-MM-DD] [--room PATH=BYTES]...
//   pravonell-publish --public-key KEY
//   pravonell-publish --archives
// SITE is the folder whose files the download host serves by their URL
// paths; KEY the vendor's ECDSA P-256 private key (PEM). Each file of the
// plan (the eleven downloads and both WinRAR setups) is listed with its
// size and SHA-256, each archive with the room its content takes unpacked
// (--room, measured by scripts/publish). The serial is one more than the
// list already in SITE has, or the one given, which must be above it (and
// must be given when SITE has no list). The list goes to
// SITE/uploads/download/pravonell.lista, whole or not at all.
// --public-key prints the key's public half as the build setting
// PRAVONELL_VENDOR_KEY takes it; --archives the URL paths of the plan's
// archives, a line each.
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "engine/install_plan.h"
#include "engine/vendor_list.h"
#include "engine/error.h"
#include "platform/posix/posix_crypto.h"
#include "platform/posix/posix_files.h"

namespace {

using namespace pravonell;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "pravonell-publish: %s\n", message.c_str());
  std::exit(1);
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key ReadKey(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) Fail("cannot read the key " + path);
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  // Another curve of 256 bits (secp256k1, brainpool) would sign lists that
  // no installer can verify.
  char group[64] = "";
  if (key == nullptr || !EVP_PKEY_is_a(key, "EC") ||
      EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, nullptr) != 1 ||
      std::string(group) != "prime256v1") {
    EVP_PKEY_free(key);
    Fail(path + " is not an ECDSA P-256 private key");
  }
  return Key(key);
}

std::array<std::uint8_t, 64> PublicHalf(EVP_PKEY* key) {
  unsigned char point[65];
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", point, sizeof point, &length) != 1 ||
      length != 65 || point[0] != 0x04) {
    Fail("cannot read the key's public half");
  }
  std::array<std::uint8_t, 64> raw{};
  std::copy(point + 1, point + 65, raw.begin());
  return raw;
}

// The ECDSA signature of the digest, as the program checks it: r then s.
std::array<std::uint8_t, 64> Sign(EVP_PKEY* key, const Digest& digest) {
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  std::size_t length = 0;
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_sign(context.get(), nullptr, &length, digest.data(), digest.size()) != 1) {
    Fail("cannot sign");
  }
  std::string der(length, '\0');
  if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length, digest.data(),
                    digest.size()) != 1) {
    Fail("cannot sign");
  }
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, void (*)(ECDSA_SIG*)> signature(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(length)),
                                                              ECDSA_SIG_free);
  std::array<std::uint8_t, 64> raw{};
  if (!signature || BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw.data() + 32, 32) != 32) {
    Fail("cannot read the signature");
  }
  return raw;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// The serial of the list already published; nothing when there is none.
// One that is there but cannot be read stops the publication: the next
// serial could not be known, and a guess could go backwards.
std::optional<std::uint64_t> PublishedSerial(const std::string& listFile) {
  std::ifstream in(listFile, std::ios::binary);
  if (!in) {
    if (std::filesystem::exists(listFile)) Fail("cannot read the list already published, " + listFile);
    return std::nullopt;
  }
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);
  const std::optional<std::uint64_t> serial = line.rfind("serie ", 0) == 0 ? ListNumber(line.substr(6)) : std::nullopt;
  if (header != "pravonell-lista 1" || !serial) {
    Fail("the list already published, " + listFile + ", has no serial this tool can read: give the serial");
  }
  return serial;
}

const char* ProblemText(ListProblem problem) {
  switch (problem) {
    case ListProblem::None: return "none";
    case ListProblem::Unreachable: return "it could not be read";
    case ListProblem::Cut: return "it is cut";
    case ListProblem::Unreadable: return "it is not well formed";
    case ListProblem::NotTheVendors: return "its signature does not verify";
    case ListProblem::BelowFloor: return "its serial is below the floor";
    case ListProblem::OlderThanUsed: return "its serial is older";
    case ListProblem::LacksFile: return "a file of the plan is missing";
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--archives") {
    for (const ModuleRow& row : kModuleTable) {
      if (row.archiveBase != nullptr) std::printf("%s\n", Narrow(row.urlPath).c_str());
    }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--public-key") {
    std::printf("%s\n", HexOf(PublicHalf(ReadKey(argv[2]).get())).c_str());
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: pravonell-publish SITE KEY [--serial N] [--date YYYY-MM-DD] [--room PATH=BYTES]...\n"
                 "       pravonell-publish --public-key KEY\n");
    return 2;
  }
  const std::string site = argv[1];
  const Key key = ReadKey(argv[2]);
  const std::string listFile = site + Narrow(kVendorListPath);
  VendorList list;
  list.date = Today();
  std::map<std::string, std::uint64_t> rooms;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) Fail("no value for " + option);
    const std::string value = argv[++i];
    if (option == "--serial") {
      const std::optional<std::uint64_t> serial = ListNumber(value);
      if (!serial || *serial == 0) Fail("--serial takes a number from 1 on, not \"" + value + "\"");
      list.serial = *serial;
    } else if (option == "--date") {
      list.date = value;
    } else if (option == "--room") {
      const auto equals = value.find('=');
      const std::optional<std::uint64_t> room =
          equals == std::string::npos ? std::nullopt : ListNumber(value.substr(equals + 1));
      if (!room) Fail("--room takes PATH=BYTES, not \"" + value + "\"");
      rooms[value.substr(0, equals)] = *room;
    } else {
      Fail("unknown option " + option);
    }
  }
  // The serial only grows: an installer that used a list refuses an older
  // one, and two publications under one serial could be swapped for each
  // other. Without a list to follow (the first publication, or a copy of
  // the site without it) the serial must be given.
  const std::optional<std::uint64_t> published = PublishedSerial(listFile);
  if (list.serial == 0) {
    if (!published) {
      Fail("there is no list in " + site + " to follow: give the serial (1 for the first publication, else one more "
           "than the published list's)");
    }
    list.serial = *published + 1;
  } else if (published && list.serial <= *published) {
    Fail("serial " + std::to_string(list.serial) + " is not above the published list's " +
         std::to_string(*published) + ": installers that used that list would refuse this one");
  }

  std::vector<std::pair<std::wstring, bool>> plan;  // URL path, and whether it is an archive
  for (const ModuleRow& row : kModuleTable) plan.emplace_back(row.urlPath, row.archiveBase != nullptr);
  plan.emplace_back(kWinrar64x, false);
  plan.emplace_back(kWinrar86x, false);
  posix::OpenSslCrypto crypto;
  for (const auto& [wide, archive] : plan) {
    const std::string path = Narrow(wide);
    std::ifstream in(site + path, std::ios::binary);
    if (!in || !std::filesystem::is_regular_file(site + path)) Fail("the plan's file " + site + path + " is not there");
    std::unique_ptr<Sha256> hash = crypto.NewSha256();
    ListedFile file;
    file.path = path;
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      hash->Add(std::span(block.data(), static_cast<std::size_t>(in.gcount())));
      file.size += static_cast<std::uint64_t>(in.gcount());
    }
    file.sha256 = hash->Finish();
    if (archive) {
      const auto room = rooms.find(path);
      if (room == rooms.end()) Fail("no --room for the archive " + path);
      file.room = room->second;
      rooms.erase(room);
    }
    if (in.bad()) Fail("cannot read " + site + path);
    list.files.push_back(std::move(file));
  }
  if (!rooms.empty()) Fail("--room for " + rooms.begin()->first + ", which is no archive of the plan");

  std::unique_ptr<Sha256> bodyHash = crypto.NewSha256();
  const std::string body = ListBody(list);
  bodyHash->Add(body);
  const std::string text = SignedListText(list, Sign(key.get(), bodyHash->Finish()));
  // The check the installer makes, made here too before anything is written.
  VendorKey check{PublicHalf(key.get()), 0};
  std::vector<std::string> required;
  for (const auto& entry : plan) required.push_back(Narrow(entry.first));
  if (const ListCheck own = CheckVendorList(text, crypto, check, 0, required); own.problem != ListProblem::None) {
    Fail(std::string("the list written does not pass the installer's own check: ") + ProblemText(own.problem) +
         (own.detail.empty() ? "" : " (" + own.detail + ")"));
  }
  // Written beside its place, put on the disk, then renamed over the old
  // list: the site serves the old list or the new one, whole.
  try {
    posix::PosixRecordFiles().WriteWhole(std::wstring(listFile.begin(), listFile.end()), text);
  } catch (const Error& e) {
    Fail("cannot write " + listFile + ": " + Narrow(e.message()));
  }
  std::printf("published: %s\nserial: %llu\ndate: %s\nfiles: %zu\npublic key: %s\n", listFile.c_str(),
              static_cast<unsigned long long>(list.serial), list.date.c_str(), list.files.size(),
              HexOf(check.publicKey).c_str());
  return 0;
}
