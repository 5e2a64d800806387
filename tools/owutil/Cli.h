// What every command group of owutil shares: the error classes that decide the exit status,
// text conversions at the edge of the program, the type table, the key options and the
// progress bar.
//
// Exit status: 0 success, 1 the operation failed (a file could not be processed, a key is
// invalid, standard output could not be written), 2 bad input (unknown option, malformed number
// or hex, unknown type, empty names, oversized texts). Results go to standard output, messages to
// standard error: "owutil: <file or store>: <the system's reason>". The library's exception dumps
// (with their source places) are shown only with -v / --verbose.
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "owutils/CString.h"
#include "owutils/EventLogger.h"
#include "owutils/Exception.h"
#include "owutils/WinTypes.h"
#include "owutils/tstring.h"

namespace owutil {

// Bad input: printed as "owutil: <message>" and exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The operation failed: printed as "owutil: <message>" and exit status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// -v / --verbose: failures show the library's whole exception text.
bool Verbose();
void SetVerbose(bool verbose);

// --- Reasons ---------------------------------------------------------------------------------
// The system's text for a Win32 error code, one line without its line end ("Access is
// denied."); "error N" when the system has none.
std::string ErrorText(DWORD error);
// The reason an exception gives: the user message of the innermost cause that has one (the
// system's text of a Win32 failure), else the innermost message. With --verbose, the whole text
// form follows on the next lines.
std::string Reason(const LumoException::Exception& e);

// Why a file that could not be opened for reading cannot: its path's system reason (not found,
// access denied...), or "it is a directory".
std::string OpenFailureReason(const std::string& nativeFile);

// While alive, catches the exceptions that library calls report instead of raising (the file
// operations of CEncrypt, for example) so that the tool can say why a call returned FALSE. The
// logger installed before is put back at the end of the scope. One at a time, on one thread.
class ReasonCapture : private LumoException::EventLogger {
 public:
  ReasonCapture();
  ~ReasonCapture() override;
  // The reason of the last report since construction or Clear(), or `fallback`.
  std::string Text(const std::string& fallback) const;
  void Clear();

 private:
  void OnException(const LumoException::Exception& e, const char16_t* text) override;
  LumoException::EventLogger* m_previous = nullptr;
  std::string m_reason;
};

// --- JSON ------------------------------------------------------------------------------------
// A JSON string literal for UTF-8 `text`.
std::string JsonString(const std::string& text);

// The command chosen on the command line, run once parsing is over.
using Action = std::function<int()>;

struct Commands {
  Action action;
  // Binds `body` to `sub`: parsing `sub` selects it as the action.
  void Bind(CLI::App* sub, Action body);
};

// --- Text ------------------------------------------------------------------------------------
std::string Utf8(const Lumo::String& text);
std::string CUtf8(const CString& text);
// Strict UTF-8 from the command line; invalid bytes are bad input naming `what`.
Lumo::String Wide(const std::string& text, const char* what);
// Writes `text` and a line end to standard output. A failed write raises Failure naming standard
// output and the reason (a full disk, a closed pipe).
void PrintLine(const std::string& text);
void PrintText(const std::string& text);
// Flushes standard output; a failure raises as PrintLine does.
void FlushOutput();
// Refuses (as bad input naming `what`) an empty text or one longer than `maxBytes`.
void CheckTextSize(const std::string& text, const char* what, size_t maxBytes);

// --- Numbers ---------------------------------------------------------------------------------
// Whole numbers in decimal, or in hex with a 0x prefix; anything else (or out of range) is bad
// input naming `what`.
std::int64_t ParseInteger(const std::string& text, const char* what, std::int64_t min, std::int64_t max);
// True when `text` is one or more hexadecimal digits.
bool IsHexText(const std::string& text);

// --- Paths -----------------------------------------------------------------------------------
// A native path from the command line in the library's form.
Lumo::String LibraryPath(const std::string& nativePath);

// --- Types -----------------------------------------------------------------------------------
struct TypeInfo {
  int code;          // the type code of CEncrypt
  const char* name;  // the command-line name
  int keyBits;       // derived key length at full strength; 0 for digests
  int blockBytes;    // cipher block, or digest length
  bool digest;
};

const std::vector<TypeInfo>& TypeTable();
// A type given as its code or its name (case-insensitive); unknown types are bad input.
const TypeInfo& ParseType(const std::string& text);
// The same, and the type must be a cipher (or a digest when `wantDigest`).
const TypeInfo& ParseCipherType(const std::string& text);
const TypeInfo& ParseDigestType(const std::string& text);
// "blowfish, 3des, ..." for help texts.
std::string TypeNames(bool digests);

// --- Keys ------------------------------------------------------------------------------------
// -k KEY, --key-file FILE or --key-stdin (first line). Exactly one is required; the key is never
// printed, not even in error messages. A key holds no NUL byte and at most kMaxKeyBytes; a key
// file that other users may read is used with a warning on standard error.
class KeyOptions {
 public:
  static constexpr size_t kMaxKeyBytes = 64 * 1024;
  void Add(CLI::App* sub);
  Lumo::String Read() const;

 private:
  std::string m_key;
  std::string m_keyFile;
  bool m_keyStdin = false;
  CLI::Option* m_keyOption = nullptr;
  CLI::Option* m_fileOption = nullptr;
};

// --- Host services the library does not offer ------------------------------------------------
bool StderrIsTerminal();
bool SetEnvironmentVariable(const char* name, const std::string& value);
std::string GetEnvironmentVariable(const char* name);

// --- Progress ----------------------------------------------------------------------------------
// A one-line progress display on standard error, redrawn a few times a second from a thread of
// its own: bytes done (of the total when known), elapsed time, rate and (with a total) the time
// left. Only drawn when
// standard error is a terminal; otherwise every call does nothing.
class Progress {
 public:
  Progress(std::string label, std::optional<std::uint64_t> totalBytes);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Add(std::uint64_t bytes) {
    m_done += bytes;
    m_counting = true;
  }
  // Draws the final line (or clears it on failure) and stops the thread.
  void Finish(bool ok);

 private:
  void Draw(bool final);

  std::string m_label;
  std::optional<std::uint64_t> m_total;
  std::atomic<std::uint64_t> m_done{0};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_counting{false};  // false: only the total and the time are known
  std::chrono::steady_clock::time_point m_start;
  std::thread m_thread;
  bool m_enabled = false;
  bool m_finished = false;
};

std::string FormatBytes(double bytes);

// What --reduced really does with a cipher type, as a sentence for standard error:
// "--reduced: aes256 is replaced by Blowfish with a 56-bit key".
std::string ReducedNotice(const TypeInfo& type);

// --- Command groups ----------------------------------------------------------------------------
void AddSecurityCommands(CLI::App& app, Commands& commands);
void AddCodecCommands(CLI::App& app, Commands& commands);
void AddInfoCommands(CLI::App& app, Commands& commands);
void AddEventLogCommands(CLI::App& app, Commands& commands);
void AddRegistryCommands(CLI::App& app, Commands& commands);
void AddDemoCommand(CLI::App& app, Commands& commands);
// --version: the tool's, the library's and the OEM record's versions.
int VersionCommand();
// --generate man|bash: the manual page or the bash completion, from the command tree of `app`.
int GenerateCommand(const CLI::App& app, const std::string& what);

}  // namespace owutil
