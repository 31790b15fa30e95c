/*
 * Reads and writes the vendor's signed file list. CheckVendorList works through the fetched bytes
 * in a fixed order. It checks the size and header, then splits off the last signature line and
 * verifies the ECDSA signature over the SHA-256 of everything before it. Only then does ParseBody
 * read the body strictly, after which the serial is compared with the key's floor and the earlier
 * run's serial. ListBody and SignedListText write the same format back, with HexOf giving the
 * lowercase digits FromHex accepts, so a written list parses again.
 */
#include "engine/vendor_list.h"

#include <set>

namespace pravonell {

namespace {

// The header line with its LF; both CheckVendorList and ParseBody compare raw bytes against it, so
// a CR LF ending or any other first line fails there.
constexpr std::string_view kHeader = "pravonell-lista 1\n";
// The signature line's first word and its space; CheckVendorList skips this many bytes after the
// LF to reach the hex.
constexpr std::string_view kSignatureWord = "assinatura ";
// At most this many "arquivo" lines; ParseBody counts every line after serial and date against it.
constexpr std::size_t kMostFiles = 1000;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // lower case only: one spelling of each list
}

// Decodes exactly 2N lowercase hex digits into N bytes, first pair first; any other length or
// digit gives nothing, e.g. "0a" with N=1 gives {10}, "0A" gives nothing.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> FromHex(std::string_view hex) {
  if (hex.size() != 2 * N) return std::nullopt;
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}


// A path on the download host: "/" and then letters, digits, '.', '_', '-'
// and '/', with no empty, "." or ".." part.
bool PlainPath(std::string_view path) {
  // Ends are checked first: "/" alone (size 1) and "/a/" fail here, so the loop never sees a
  // leading or trailing slash.
  if (path.size() < 2 || path.size() > 200 || path[0] != '/' || path.back() == '/') return false;
  std::size_t partStart = 1;
  // Runs one past the end so the last part is checked like the others: in "/a//b" the part between
  // the slashes is empty and refuses the path.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string_view part = path.substr(partStart, i - partStart);
      if (part.empty() || part == "." || part == "..") return false;
      partStart = i + 1;
      continue;
    }
    // Any other byte, such as a space, backslash, '%' or '?', refuses the path.
    const char c = path[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool PlainDate(std::string_view date) {
  // The shape is checked first, so the stoi calls below only see digits and cannot throw.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (date[i] < '0' || date[i] > '9') return false;
  }
  const int year = std::stoi(std::string(date.substr(0, 4)));
  const int month = std::stoi(std::string(date.substr(5, 2)));
  const int day = std::stoi(std::string(date.substr(8, 2)));
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The table allows February 29; the leap rule below then refuses it in common years, e.g.
  // 2100-02-29 fails because 2100 divides by 100 but not by 400.
  if (year < 2000 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

// Splits at each single space and keeps empty words, so "a  b" gives three words and a trailing
// space an empty last one; the exact word counts callers demand thus refuse doubled or trailing
// spaces.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      words.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

// The signed part of a well-formed list, strictly: every line in its place,
// each exactly as the vendor's tool writes it.
std::optional<VendorList> ParseBody(std::string_view body) {
  if (body.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  std::vector<std::string_view> lines;
  std::size_t at = kHeader.size();
  while (at < body.size()) {
    const std::size_t end = body.find('\n', at);
    // Every line must end in LF; the body CheckVendorList passes ends with the LF before the
    // signature line, so its last file line is whole.
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  // At least serial, date and one file line; 1002 lines (1000 files) pass, 1003 do not.
  if (lines.size() < 3 || lines.size() - 2 > kMostFiles) return std::nullopt;
  VendorList list;
  const std::vector<std::string_view> serial = Words(lines[0]), date = Words(lines[1]);
  if (serial.size() != 2 || serial[0] != "serie" || date.size() != 2 || date[0] != "data") return std::nullopt;
  const std::optional<std::uint64_t> number = ListNumber(serial[1]);
  // Serial 0 is refused, and the date must be a real calendar day from the year 2000 on.
  if (!number || *number == 0 || !PlainDate(date[1])) return std::nullopt;
  list.serial = *number;
  list.date = std::string(date[1]);
  // The set holds views into body, which outlives it; a repeated path makes insert's second false
  // and refuses the whole list, so Find never has two matches.
  std::set<std::string_view> paths;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::vector<std::string_view> words = Words(lines[i]);
    // Exactly five words: "arquivo", the path, the size, 64 hex digits, and the room or "-".
    if (words.size() != 5 || words[0] != "arquivo" || !PlainPath(words[1]) || !paths.insert(words[1]).second) {
      return std::nullopt;
    }
    ListedFile file;
    file.path = std::string(words[1]);
    const std::optional<std::uint64_t> size = ListNumber(words[2]);
    const auto sha = FromHex<32>(words[3]);
    if (!size || !sha) return std::nullopt;
    file.size = *size;
    file.sha256 = *sha;
    // "-" leaves room empty; anything else must pass ListNumber.
    if (words[4] != "-") {
      file.room = ListNumber(words[4]);
      if (!file.room) return std::nullopt;
    }
    list.files.push_back(std::move(file));
  }
  return list;
}

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// At most 15 digits keeps the value below 10^15, far under the uint64 limit, so the multiply
// cannot overflow; "0" passes but "07" does not, giving each number one spelling.
std::optional<std::uint64_t> ListNumber(std::string_view text) {
  if (text.empty() || text.size() > 15 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Linear search by exact bytes; ParseBody's duplicate check makes the first match the only one.
const ListedFile* VendorList::Find(std::string_view path) const {
  for (const ListedFile& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::optional<std::array<std::uint8_t, 64>> PublicKeyFromHex(std::string_view hex) { return FromHex<64>(hex); }

// Two lowercase digits per byte, high nibble first, e.g. {0xAB} gives "ab", the spelling FromHex
// reads back.
std::string HexOf(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

ListCheck CheckVendorList(std::string_view bytes, Crypto& crypto, const VendorKey& key, std::uint64_t usedBefore,
                          const std::vector<std::string>& required) {
  ListCheck check;
  // Each refusal returns the check with only problem and detail set; list stays empty.
  const auto refuse = [&](ListProblem problem, std::string detail = {}) {
    check.problem = problem;
    check.detail = std::move(detail);
    return check;
  };
  // A block page, a portal's login form, another file: not a list at all.
  if (bytes.size() > kLargestList) return refuse(ListProblem::Unreadable);
  // Fewer bytes than the header that match its start mean the transfer stopped early, e.g.
  // "pravonell-li" is Cut; a mismatch anywhere means another kind of file.
  if (bytes.substr(0, kHeader.size()) != kHeader) {
    return kHeader.substr(0, bytes.size()) == bytes ? refuse(ListProblem::Cut) : refuse(ListProblem::Unreadable);
  }
  // The signature is the last line; without it whole, the list was cut.
  const std::size_t line = bytes.rfind("\nassinatura ");
  // rfind takes the last such line; bytes not ending in LF mean the signature line itself was cut.
  if (line == std::string_view::npos || bytes.back() != '\n') return refuse(ListProblem::Cut);
  const std::string_view body = bytes.substr(0, line + 1);
  // The hex runs from after "assinatura " to just before the final LF: the total, minus line+1,
  // minus the eleven bytes of word and space, minus one for the LF.
  const std::string_view signatureHex =
      bytes.substr(line + 1 + kSignatureWord.size(), bytes.size() - line - 2 - kSignatureWord.size());
  const auto signature = FromHex<64>(signatureHex);
  if (!signature) {
    // Under 128 characters reads as a signature cut short; 128 or more that are not all lowercase
    // hex is something else.
    return signatureHex.size() < 128 ? refuse(ListProblem::Cut) : refuse(ListProblem::Unreadable);
  }
  // The hash covers body, which ends with the LF before the signature line, exactly what ListBody
  // produces.
  std::unique_ptr<Sha256> hash = crypto.NewSha256();
  hash->Add(std::span(body.data(), body.size()));
  if (!crypto.VerifyP256(key.publicKey, hash->Finish(), *signature)) return refuse(ListProblem::NotTheVendors);
  // Signed by the vendor and still not readable: a list of a format this
  // installer does not know.
  std::optional<VendorList> list = ParseBody(body);
  if (!list) return refuse(ListProblem::Unreadable);
  // Floor is checked first, so a list below both reports BelowFloor; an equal serial passes both,
  // so a later run may reuse the same list.
  if (list->serial < key.floor) return refuse(ListProblem::BelowFloor);
  if (list->serial < usedBefore) return refuse(ListProblem::OlderThanUsed);
  // The first required path not found verbatim is named in detail.
  for (const std::string& path : required) {
    if (list->Find(path) == nullptr) return refuse(ListProblem::LacksFile, path);
  }
  check.list = std::move(list);
  return check;
}

// Writes lines in the order and spelling ParseBody demands, so a list it parsed comes back byte
// for byte as the body it was read from.
std::string ListBody(const VendorList& list) {
  std::string text(kHeader);
  text += "serie " + Decimal(list.serial) + "\n";
  text += "data " + list.date + "\n";
  for (const ListedFile& file : list.files) {
    text += "arquivo " + file.path + " " + Decimal(file.size) + " " + HexOf(file.sha256) + " " +
            (file.room ? Decimal(*file.room) : "-") + "\n";
  }
  return text;
}

// The signature line goes last, so CheckVendorList's rfind finds it and hashes exactly ListBody's
// output.
std::string SignedListText(const VendorList& list, const std::array<std::uint8_t, 64>& signature) {
  return ListBody(list) + std::string(kSignatureWord) + HexOf(signature) + "\n";
}

}  // namespace pravonell
