// Shared pieces of owutil: conversions, numbers, the type table, key options, progress display.
#include "Cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "owutils/CEncrypt.h"
#include "owutils/Environment.h"
#include "owutils/Exceptions.h"
#include "owutils/Files.h"
#include "owutils/Paths.h"

namespace owutil {

namespace {
// The process-wide flag that Reason reads.
bool g_verbose = false;

// System texts end with a line end and sometimes a space; these are cut so the text fits on one
// line.
std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}
}  // namespace

bool Verbose() { return g_verbose; }
void SetVerbose(bool verbose) { g_verbose = verbose; }

// --- Reasons ---------------------------------------------------------------------------------

std::string ErrorText(DWORD error) {
  // A text starting "error = 0x" counts as no text, so both cases give "error N" with N in
  // decimal.
  std::string text = TrimLineEnd(Utf8(LumoException::SystemErrorText(static_cast<int>(error), false)));
  if (text.empty() || text.rfind("error = 0x", 0) == 0) return "error " + std::to_string(error);
  return text;
}

std::string Reason(const LumoException::Exception& e) {
  const LumoException::Exception* innermost = &e;
  std::string reason;
  // Walks from the outermost exception inwards; each user message found overwrites the last one,
  // so the innermost that has one wins.
  for (const LumoException::Exception* x = &e; x != nullptr; x = x->GetCause()) {
    innermost = x;
    if (!x->GetUserMessage().empty()) reason = TrimLineEnd(Utf8(x->GetUserMessage()));
  }
  // No cause had a user message: the innermost exception's own message is used.
  if (reason.empty()) reason = TrimLineEnd(Utf8(innermost->GetMessage()));
  // Verbose mode adds the whole text form of the outermost exception.
  if (Verbose()) reason += "\n" + TrimLineEnd(Utf8(e.ToString()));
  return reason;
}

// Installs itself as the logger and keeps the one it replaced for the destructor.
ReasonCapture::ReasonCapture() { m_previous = ReplaceInstalledLogger(this); }

ReasonCapture::~ReasonCapture() {
  // Restores only while it is still the installed one, so a logger installed after it is not
  // overwritten.
  if (GetInstalledLogger() == this) ReplaceInstalledLogger(m_previous);
}

std::string ReasonCapture::Text(const std::string& fallback) const { return m_reason.empty() ? fallback : m_reason; }

void ReasonCapture::Clear() { m_reason.clear(); }

// Each report replaces the previous reason, so only the last one survives.
void ReasonCapture::OnException(const LumoException::Exception& e, const char16_t*) { m_reason = Reason(e); }

std::string OpenFailureReason(const std::string& nativeFile) {
  std::error_code error;
  // When the path cannot be made absolute, the string as given is used.
  std::filesystem::path absolute = std::filesystem::absolute(nativeFile, error);
  Lumo::String path = LibraryPath(error ? nativeFile : absolute.string());
  const DWORD attributes = Files::TryGetAttributes(CString(static_cast<const std::u16string&>(path)));
  // Unreadable attributes: the last system error explains why (not found, for example). A path
  // that exists is a directory or, failing that, reported as access denied.
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrorText(Platform::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a directory";
  return ErrorText(ERROR_ACCESS_DENIED);
}

// --- JSON ------------------------------------------------------------------------------------

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void Commands::Bind(CLI::App* sub, Action body) {
  // Parsing only stores the body in action; the caller runs it once parsing is over.
  sub->callback([this, body = std::move(body)] { action = body; });
}

// --- Text ------------------------------------------------------------------------------------

std::string Utf8(const Lumo::String& text) {
  Lumo::CharArrayHolder utf8 = text.ToUtf8();
  // A null conversion result gives an empty string.
  return utf8.Get() != nullptr ? std::string(utf8.Get()) : std::string();
}

std::string CUtf8(const CString& text) { return Utf8(Lumo::String(text.str())); }

Lumo::String Wide(const std::string& text, const char* what) {
  Lumo::String wide;
  try {
    // Invalid UTF-8 makes the library throw; it is rethrown as bad input (status 2) naming `what`.
    wide.AssignUtf8(text.c_str());
  } catch (LumoException::Exception&) {
    throw UsageError(std::string(what) + " is not valid UTF-8");
  }
  return wide;
}

namespace {
[[noreturn]] void OutputFailure(int error) {
  // Clears the error flag on standard output before raising.
  std::clearerr(stdout);
  throw Failure(std::string("cannot write to standard output: ") + std::strerror(error));
}
}  // namespace

void PrintText(const std::string& text) {
  // errno is reset first so that the reason reflects this write, not an earlier call.
  errno = 0;
  // A short write and a set error flag both count as failures.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) OutputFailure(errno);
}

void PrintLine(const std::string& text) { PrintText(text + "\n"); }

void FlushOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) OutputFailure(errno);
}

void CheckTextSize(const std::string& text, const char* what, size_t maxBytes) {
  if (text.empty()) throw UsageError(std::string(what) + " is empty");
  // The limit is in bytes, not characters.
  if (text.size() > maxBytes)
    throw UsageError(std::string(what) + " is too long (" + std::to_string(text.size()) + " bytes; at most " +
                     std::to_string(maxBytes) + ")");
}

// --- Numbers ---------------------------------------------------------------------------------

std::int64_t ParseInteger(const std::string& text, const char* what, std::int64_t min, std::int64_t max) {
  std::string_view digits = text;
  bool negative = false;
  // The sign is taken off by hand because from_chars into an unsigned type does not accept one.
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // At least one digit must follow "0x"; "0x" alone stays decimal and fails as not a number.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  // Parsing into an unsigned 64-bit value lets the magnitude of INT64_MIN fit; values beyond
  // 2^64-1 return an error.
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // Rejects no digits, trailing characters, and a second sign such as "--5".
  bool ok = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  std::int64_t value = 0;
  if (ok) {
    if (negative) {
      // A negative may reach 2^63; the unsigned 0 - magnitude wraps to the two's complement
      // pattern, so "-0x10" gives magnitude 16 and value -16.
      ok = magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1;
      value = ok ? static_cast<std::int64_t>(0 - magnitude) : 0;
    } else {
      ok = magnitude <= static_cast<std::uint64_t>(INT64_MAX);
      value = static_cast<std::int64_t>(magnitude);
    }
  }
  if (!ok) throw UsageError(std::string(what) + " must be a whole number, not '" + text + "'");
  // The range is checked only after a valid number, with its own message.
  if (value < min || value > max)
    throw UsageError(std::string(what) + " must be between " + std::to_string(min) + " and " + std::to_string(max) +
                     ", not " + text);
  return value;
}

bool IsHexText(const std::string& text) {
  // Each byte goes to isxdigit as unsigned char, so bytes above 0x7f are valid arguments.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// --- Paths -----------------------------------------------------------------------------------

Lumo::String LibraryPath(const std::string& nativePath) {
  // The bytes as the system takes them: any name, resolved by the file system as for any program.
  if (nativePath.empty()) throw UsageError("the file name is empty");
  return Lumo::String(Paths::FromNativePath(nativePath).str());
}

// --- Types -----------------------------------------------------------------------------------

const std::vector<TypeInfo>& TypeTable() {
  // Built once on first call; the references handed out stay valid for the whole run.
  static const std::vector<TypeInfo> table = {
      {1, "blowfish", 448, 8, false},  {2, "3des", 192, 8, false},      {3, "des", 128, 8, false},
      {4, "safer-sk", 128, 8, false},  {5, "idea", 128, 8, false},      {6, "rc5", 2048, 8, false},
      {7, "blowfish2", 448, 8, false}, {8, "des2", 128, 8, false},      {9, "twofish", 128, 16, false},
      {10, "mars", 128, 16, false},    {11, "aes128", 128, 16, false},  {12, "aes192", 192, 16, false},
      {13, "aes256", 256, 16, false},  {20, "sha1", 0, 20, true},       {21, "ripemd160", 0, 20, true},
      {22, "md5", 0, 16, true},        {30, "crc32", 0, 4, true},
  };
  return table;
}

const TypeInfo& ParseType(const std::string& text) {
  std::string lower = text;
  // Names match in any case; codes are compared as decimal text, so "11" finds aes128 but "011"
  // finds nothing.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const TypeInfo& type : TypeTable()) {
    if (lower == type.name || lower == std::to_string(type.code)) return type;
  }
  // The codes in this message are written out by hand, not taken from the table.
  throw UsageError("unknown type '" + text + "' (codes 1-13, 20, 21, 22, 30 or names " + TypeNames(false) + ", " +
                   TypeNames(true) + ")");
}

const TypeInfo& ParseCipherType(const std::string& text) {
  const TypeInfo& type = ParseType(text);
  if (type.digest) throw UsageError("type '" + text + "' is a digest; a cipher is needed here (" + TypeNames(false) + ")");
  return type;
}

const TypeInfo& ParseDigestType(const std::string& text) {
  const TypeInfo& type = ParseType(text);
  if (!type.digest) throw UsageError("type '" + text + "' is a cipher; a digest is needed here (" + TypeNames(true) + ")");
  return type;
}

std::string TypeNames(bool digests) {
  std::string names;
  for (const TypeInfo& type : TypeTable()) {
    // Names keep table order, ciphers or digests only.
    if (type.digest != digests) continue;
    if (!names.empty()) names += ", ";
    names += type.name;
  }
  return names;
}

// --- Keys ------------------------------------------------------------------------------------

void KeyOptions::Add(CLI::App* sub) {
  m_keyOption = sub->add_option("-k,--key", m_key, "the key text (visible to other users in the process list; "
                                                    "prefer --key-file or --key-stdin)");
  m_fileOption = sub->add_option("--key-file", m_keyFile, "read the key from the first line of FILE");
  CLI::Option* stdinOption = sub->add_flag("--key-stdin", m_keyStdin, "read the key from the first line of standard input");
  // The three sources exclude each other, so giving two is refused while parsing; giving none is
  // caught only by Read.
  m_keyOption->excludes(m_fileOption)->excludes(stdinOption);
  m_fileOption->excludes(stdinOption);
  m_keyOption->type_name("KEY");
  m_fileOption->type_name("FILE");
}

namespace {
// The first line of `in` without its line end, refused when it holds a NUL byte or does not end
// within kMaxKeyBytes.
std::string ReadKeyLine(std::istream& in) {
  std::string key;
  char c;
  // Reads byte by byte up to the first LF; the end of input ends the key too. The size check comes
  // before each append, so exactly kMaxKeyBytes bytes are accepted and one more is refused.
  while (in.get(c) && c != '\n') {
    if (c == '\0') throw UsageError("the key holds a NUL byte");
    if (key.size() == KeyOptions::kMaxKeyBytes)
      throw UsageError("the key is longer than " + std::to_string(KeyOptions::kMaxKeyBytes / 1024) + " KiB");
    key += c;
  }
  while (!key.empty() && key.back() == '\r') key.pop_back();
  return key;
}

// Like ssh with a private key: a key file that others may read is worth a word.
void WarnWhenOthersCanRead(const std::string& file) {
  std::error_code error;
  std::filesystem::perms perms = std::filesystem::status(file, error).permissions();
  using std::filesystem::perms;
  // No warning when the status cannot be read or neither group nor others have read permission.
  if (error || (perms & (perms::group_read | perms::others_read)) == perms::none) return;
  // Where the file system keeps no owner, group and others (Windows), every read and execute bit
  // reads as set: there is nothing to say.
  const auto executeAll = perms::owner_exec | perms::group_exec | perms::others_exec;
  if ((perms & executeAll) == executeAll) return;
  std::fprintf(stderr, "owutil: warning: the key file '%s' can be read by other users (chmod 600 it)\n", file.c_str());
}

[[noreturn]] void KeyFileFailure(const std::string& file) {
  throw UsageError("cannot read the key file '" + file + "': " + OpenFailureReason(file));
}
}  // namespace

Lumo::String KeyOptions::Read() const {
  std::string key;
  // The option's count is checked rather than m_key itself, so an empty -k is still this source
  // and is then refused as empty.
  if (m_keyOption != nullptr && m_keyOption->count() > 0) {
    key = m_key;
    if (key.size() > kMaxKeyBytes)
      throw UsageError("the key is longer than " + std::to_string(kMaxKeyBytes / 1024) + " KiB");
  } else if (m_fileOption != nullptr && m_fileOption->count() > 0) {
    std::error_code error;
    // A directory is refused before opening, with the reason "it is a directory".
    if (std::filesystem::is_directory(m_keyFile, error)) KeyFileFailure(m_keyFile);
    std::ifstream file(m_keyFile, std::ios::binary);
    if (!file) KeyFileFailure(m_keyFile);
    // The warning comes only once the file has opened, before the key is read.
    WarnWhenOthersCanRead(m_keyFile);
    key = ReadKeyLine(file);
  } else if (m_keyStdin) {
    key = ReadKeyLine(std::cin);
  } else {
    throw UsageError("a key is needed: -k KEY, --key-file FILE or --key-stdin");
  }
  // An empty key is refused whatever its source.
  if (key.empty()) throw UsageError("the key is empty");
  return Wide(key, "the key");
}

// --- Progress ----------------------------------------------------------------------------------

std::string FormatBytes(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Divides until under 1024 or at TiB: 1536 gives "1.5 KiB", 1000 stays "1000 B".
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

std::string ReducedNotice(const TypeInfo& type) {
  // The type that --reduced maps to; when it equals the type's own code the type is kept in
  // reduced form ("uses"), otherwise it is replaced. Any mapped code not named in a case reads as
  // 56-bit Blowfish.
  const int used = CEncrypt::MapReducedType(type.code, TRUE);
  std::string cipher;
  switch (used) {
    case ENC_BLOWFISH: cipher = "Blowfish with a 32-bit key"; break;
    case ENC_DES: cipher = "single DES with a 40-bit key"; break;
    case ENC_DES_2: cipher = "single DES with a 56-bit key"; break;
    default: cipher = "Blowfish with a 56-bit key"; break;
  }
  const char* verb = used == type.code ? " uses " : " is replaced by ";
  return std::string("--reduced: ") + type.name + verb + cipher + " (export grade; not a strong cipher)";
}

Progress::Progress(std::string label, std::optional<std::uint64_t> totalBytes)
    : m_label(std::move(label)), m_total(totalBytes), m_start(std::chrono::steady_clock::now()),
      m_enabled(StderrIsTerminal()) {
  // Without a terminal no thread is started, and Finish only sets its flag.
  if (!m_enabled) return;
  // Redraws about every 200 ms, checking the stop flag every 50 ms so that Finish does not wait
  // out a whole interval.
  m_thread = std::thread([this] {
    while (!m_stop.load()) {
      Draw(false);
      for (int i = 0; i < 4 && !m_stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
}

Progress::~Progress() { Finish(false); }

void Progress::Finish(bool ok) {
  // A second call does nothing, so the destructor's Finish(false) after an explicit Finish(true)
  // leaves the final line alone.
  if (m_finished) return;
  m_finished = true;
  if (!m_enabled) return;
  // The thread is stopped and joined before the final draw so that its lines cannot interleave
  // with it.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (ok) {
    Draw(true);
  } else {
    // On failure the line is wiped: carriage return, then erase to the end of the line.
    std::fprintf(stderr, "\r\033[K");
  }
  std::fflush(stderr);
}

void Progress::Draw(bool final) {
  static const char spinner[] = "|/-\\";
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  bool counting = m_counting.load();
  // The final line shows the known total even when the bytes added fall short of it.
  double done = static_cast<double>(final && m_total ? *m_total : m_done.load());
  std::string line = "\r\033[K" + m_label + " ";
  // A bar needs counted bytes and a nonzero total: 3 MiB done of 12 gives fraction 0.25 and 6 of
  // 24 marks filled.
  if (counting && m_total && *m_total > 0 && !final) {
    constexpr int width = 24;
    double fraction = std::min(1.0, done / static_cast<double>(*m_total));
    int filled = static_cast<int>(fraction * width);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3.0f%% ", fraction * 100.0);
    line += "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + percent;
    line += FormatBytes(done) + " of " + FormatBytes(static_cast<double>(*m_total));
  } else if (counting || final) {
    line += FormatBytes(done);
  } else {
    // Before any bytes are counted, a spinner that turns five steps a second stands in for the
    // bar.
    line += std::string(1, spinner[static_cast<int>(seconds * 5) % 4]) + " ";
    if (m_total) line += FormatBytes(static_cast<double>(*m_total));
  }
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, final ? " in %.1f s" : ", %.1f s", seconds);
  line += elapsed;
  // A rate is shown only once bytes have been counted and some time has passed.
  if ((counting || final) && seconds > 0.0 && done > 0) {
    const double rate = done / seconds;
    line += ", " + FormatBytes(rate) + "/s";
    if (!final && m_total && *m_total > done && rate > 0.0) {
      // Seconds left, rounded, shown as minutes and seconds: 125 becomes "2:05 left".
      const auto left = static_cast<long long>((static_cast<double>(*m_total) - done) / rate + 0.5);
      char text[48];
      std::snprintf(text, sizeof text, ", %lld:%02lld left", left / 60, left % 60);
      line += text;
    }
  }
  if (final) line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace owutil
