// Security commands: types, digest, encrypt-file, decrypt-file, encrypt-string,
// decrypt-string, make-code, verify-key.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "Cli.h"
#include "owutils/CEncrypt.h"
#include "owutils/Directories.h"
#include "owutils/Environment.h"
#include "owutils/Exceptions.h"
#include "owutils/Files.h"
#include "owutils/Paths.h"
#include "owutils/SecretKey.h"

namespace owutil {

void AddFileEncryptionCommands(CLI::App& app, Commands& commands);

namespace {

// Accepts only codes 1 through 11, the same list that make-code's help spells out (1 blowfish up
// to 11 aes256); any other number is refused by ParseInteger under the name ENCTYPE.
int ParseEncType(const std::string& text) {
  return static_cast<int>(ParseInteger(text, "ENCTYPE", 1, 11));
}

// Uses the non-throwing overload, so a missing or unreadable file gives nullopt and Progress
// simply runs without a known total.
std::optional<std::uint64_t> NativeFileSize(const std::string& nativePath) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(nativePath, error);
  if (error) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// Builds the library string from the UTF-16 text that Lumo::String holds, by viewing it as its
// std::u16string base.
CString ToCString(const Lumo::String& text) { return CString(static_cast<const std::u16string&>(text)); }

// A file named on the command line (or in a digest list) in the library's form; relative names
// are taken from the current directory.
CString FileArgument(const std::string& nativePath, const char* what) {
  // An empty name is refused as a usage error that names the argument, e.g. "FILE is empty" or
  // "DIR is empty".
  if (nativePath.empty()) throw UsageError(std::string(what) + " is empty");
  std::error_code error;
  // The non-throwing overload is used; if it fails, the name is handed to LibraryPath exactly as
  // given instead.
  std::filesystem::path absolute = std::filesystem::absolute(nativePath, error);
  return ToCString(LibraryPath(error ? nativePath : absolute.string()));
}

// In JSON mode, digest entries carry null keyBits and displayName, while cipher entries take their
// display name from CEncrypt; the text mode prints one padded row per table entry under a header.
int Types(bool json) {
  if (json) {
    std::string out = "[";
    for (const TypeInfo& type : TypeTable()) {
      std::string display = type.digest ? "" : Utf8(Lumo::String(CEncrypt::GetEncryptionTypeString(type.code)));
      // out still being just "[" marks the first element, which gets a bare line break; every
      // later element is preceded by a comma.
      out += std::string(out.size() == 1 ? "\n" : ",\n") + "  {\"code\": " + std::to_string(type.code) +
             ", \"name\": " + JsonString(type.name) + ", \"kind\": " + (type.digest ? "\"digest\"" : "\"cipher\"") +
             ", \"keyBits\": " + (type.digest ? "null" : std::to_string(type.keyBits)) +
             ", \"blockBytes\": " + std::to_string(type.blockBytes) +
             ", \"displayName\": " + (type.digest ? "null" : JsonString(display)) + "}";
    }
    PrintLine(out + "\n]");
    return 0;
  }
  // One 256-byte buffer is reused for the header and every row; snprintf cuts off anything longer
  // rather than overrunning it.
  char line[256];
  std::snprintf(line, sizeof line, "%-4s  %-10s  %8s  %5s  %s", "CODE", "NAME", "KEY_BITS", "BLOCK", "DISPLAY_NAME");
  PrintLine(line);
  for (const TypeInfo& type : TypeTable()) {
    std::string display;
    if (type.digest) {
      // A digest shows its size in bits from blockBytes, e.g. 20 bytes gives "(digest of 160
      // bits)".
      display = "(digest of " + std::to_string(type.blockBytes * 8) + " bits)";
    } else {
      display = Utf8(Lumo::String(CEncrypt::GetEncryptionTypeString(type.code)));
    }
    std::string keyBits = type.digest ? "-" : std::to_string(type.keyBits);
    std::snprintf(line, sizeof line, "%-4d  %-10s  %8s  %5d  %s", type.code, type.name, keyBits.c_str(), type.blockBytes,
                  display.c_str());
    PrintLine(line);
  }
  return 0;
}

// Digests standard input with Digest over 64 KiB reads.
std::string DigestStdin(CEncrypt& digest) {
  // No total is passed because the size of standard input cannot be known in advance.
  Progress progress("(standard input)", std::nullopt);
  // The reset is needed because one CEncrypt is reused for every input in Digest and CheckDigests;
  // without it, earlier input would leak into this result.
  digest.ResetDigest();
  std::vector<BYTE> buffer(64 * 1024);
  size_t n;
  // fread returns 0 both at end of input and on error, so ferror after the loop tells the two
  // apart.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    // The cast to int cannot overflow, because n never exceeds the 65536-byte buffer.
    digest.Digest(buffer.data(), static_cast<int>(n));
    progress.Add(n);
  }
  if (std::ferror(stdin)) {
    progress.Finish(false);
    throw Failure("standard input: cannot read it");
  }
  progress.Finish(true);
  return CUtf8(digest.GetDigestResultString());
}

// Digests one file; on a terminal in one-second slices so that the display stays alive. On
// failure `hex` receives the reason instead.
bool DigestOneFile(CEncrypt& digest, const std::string& nativePath, std::string& hex) {
  CString path = FileArgument(nativePath, "FILE");
  // Only a path known to be a directory is refused here; when the attributes cannot be read, the
  // digest call below is still tried and reports its own reason.
  const DWORD attributes = Files::TryGetAttributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    hex = "it is a directory (digest --recursive DIR digests the files below it)";
    return false;
  }
  // Set up before the digest call, so that Text can give the reason for a failure, with "cannot
  // read it" as the default wording.
  ReasonCapture reason;
  BOOL ok = FALSE;
  // On a terminal, each DigestFileWTimeout call works for about one second; first and done carry
  // the state across calls, and the loop stops on failure or once done is set.
  if (StderrIsTerminal()) {
    Progress progress(nativePath, NativeFileSize(nativePath));
    BOOL first = TRUE, done = FALSE;
    do {
      ok = digest.DigestFileWTimeout(path, 1, &first, &done);
    } while (ok && !done);
    progress.Finish(ok != FALSE);
  } else {
    // Without a terminal there is nothing to keep alive, so one blocking call digests the whole
    // file.
    ok = digest.DigestFile(path);
  }
  if (!ok) {
    hex = reason.Text("cannot read it");
    return false;
  }
  hex = CUtf8(digest.GetDigestResultString());
  return true;
}

// File names in digest lines as sha1sum writes them: a name holding a backslash or a line end is
// escaped, and its line starts with a backslash.
bool NeedsEscape(const std::string& name) { return name.find_first_of("\\\n\r") != std::string::npos; }

// The reverse of UnescapeName: a backslash becomes two, and line ends become \n and \r, e.g. a
// name a<LF>b becomes a\nb.
std::string EscapeName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Fails on a trailing lone backslash or on any escape other than \\, \n and \r; for example "x\t"
// fails, while "x\\y" yields x\y.
bool UnescapeName(const std::string& text, std::string& name) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    // A backslash at the very end has nothing after it to escape, so the line counts as badly
    // formatted.
    if (++i == text.size()) return false;
    if (text[i] == '\\') name += '\\';
    else if (text[i] == 'n') name += '\n';
    else if (text[i] == 'r') name += '\r';
    else return false;
  }
  return true;
}

// Two spaces separate the digest from the name; an escaped name also gets a leading backslash,
// e.g. "\HEX  a\nb".
std::string DigestLine(const std::string& hex, const std::string& name) {
  return NeedsEscape(name) ? "\\" + hex + "  " + EscapeName(name) : hex + "  " + name;
}

// textOption is kept so that --string can be detected through count() even when its TEXT is empty,
// which the text field alone cannot show.
struct DigestOptions {
  std::string type = "sha1";
  std::string text;
  CLI::Option* textOption = nullptr;
  std::vector<std::string> files;
  bool check = false, quiet = false, status = false, recursive = false, json = false;
};

// The files below the native directory `dir`, in name order, each named as `dir` joined with its
// place below it; links are not followed (nor digested).
std::vector<std::string> FilesBelow(const std::string& dir) {
  CString root = FileArgument(dir, "DIR");
  const DWORD attributes = Files::TryGetAttributes(root);
  // A path that does not exist is a failure reported with the system's error text, rather than an
  // empty list.
  if (attributes == INVALID_FILE_ATTRIBUTES) throw Failure(dir + ": " + ErrorText(Platform::GetLastError()));
  // A plain file is returned on its own, so "digest -r file" still digests that file.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {dir};
  // The walk state goes to the capture-less callback through the void* context argument.
  struct Walk {
    std::string nativeRoot, shownRoot;
    std::vector<std::string> files;
  } walk;
  // Trailing slashes are trimmed (a lone "/" is kept) so that the "root/" prefix test below
  // matches.
  walk.nativeRoot = CUtf8(Paths::ToNativePath(root));
  while (walk.nativeRoot.size() > 1 && walk.nativeRoot.back() == '/') walk.nativeRoot.pop_back();
  // The names that get printed start with the user's own spelling of DIR rather than the absolute
  // native path.
  walk.shownRoot = dir;
  while (walk.shownRoot.size() > 1 && walk.shownRoot.back() == '/') walk.shownRoot.pop_back();
  bool stop = false;
  Directories::Enumerate(
      root,
      [](const char16_t* path, const WIN32_FIND_DATAW& data, void* context) {
        // Returning true keeps the enumeration going; directories themselves and reparse points
        // are never added to the list.
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return true;
        auto& w = *static_cast<Walk*>(context);
        std::string native = CUtf8(Paths::ToNativePath(CString(path)));
        // Example: native root /home/u/photos, found /home/u/photos/2020/a.jpg, DIR given as
        // photos/, giving photos/2020/a.jpg; a root of "/" avoids a doubled slash. Paths outside
        // the root are kept as native.
        if (native.compare(0, w.nativeRoot.size() + 1, w.nativeRoot + "/") == 0)
          native = w.shownRoot + (w.shownRoot == "/" ? "" : "/") + native.substr(w.nativeRoot.size() + 1);
        w.files.push_back(native);
        return true;
      },
      &walk, stop, true);
  return walk.files;
}

// One line of a digest list: "HEX  NAME", "HEX *NAME" or, escaped, "\HEX  NAME".
bool ParseDigestLine(std::string line, size_t hexLength, std::string& hex, std::string& name) {
  // Dropping a final CR lets lists with CRLF line ends parse too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  bool escaped = !line.empty() && line[0] == '\\';
  if (escaped) line.erase(0, 1);
  // The line needs exactly hexLength characters, then a space, then a space or '*', then a name;
  // for sha1 (40 digits) that means at least 43 characters.
  if (line.size() < hexLength + 2 || line[hexLength] != ' ' || (line[hexLength + 1] != ' ' && line[hexLength + 1] != '*'))
    return false;
  hex = line.substr(0, hexLength);
  if (!IsHexText(hex)) return false;
  // The expected digest is lower-cased before it is compared with the computed text, so upper-case
  // lists are accepted.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string rest = line.substr(hexLength + 2);
  // A line with no name after the separator is counted as badly formatted.
  if (rest.empty()) return false;
  if (!escaped) {
    name = rest;
    return true;
  }
  return UnescapeName(rest, name);
}

// --check: reads digest lists as sha1sum -c does and checks every file they name.
int CheckDigests(const DigestOptions& options, const TypeInfo& type) {
  // One digest object serves every named file; each run resets it first.
  CEncrypt digest(type.code, TRUE);
  std::vector<std::string> lists = options.files;
  // With no FILE, the digest list is read from standard input.
  if (lists.empty()) lists.push_back("-");
  // Two hex digits per digest byte, e.g. sha1's 20 bytes give 40 digits.
  const size_t hexLength = static_cast<size_t>(type.blockBytes) * 2;
  int status = 0;
  for (const std::string& list : lists) {
    // An empty list name ends the whole check as a usage error, unlike an unreadable list, which
    // only sets status and moves on.
    if (list.empty()) throw UsageError("FILE is empty");
    std::ifstream file;
    if (list != "-") {
      file.open(list, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "owutil: %s: cannot read the digest list: %s\n", list.c_str(), OpenFailureReason(list).c_str());
        status = 1;
        continue;
      }
    }
    std::istream& in = list == "-" ? std::cin : file;
    size_t lines = 0, good = 0, bad = 0, mismatched = 0, unreadable = 0;
    std::string line;
    while (std::getline(in, line)) {
      ++lines;
      std::string expected, name;
      if (!ParseDigestLine(line, hexLength, expected, name)) {
        ++bad;
        continue;
      }
      ++good;
      std::string actual;
      // A listed name of "-" digests standard input instead of a file.
      const bool read = name == "-" ? (actual = DigestStdin(digest), true) : DigestOneFile(digest, name, actual);
      // Names holding a backslash or a line end are shown escaped, with a leading backslash, as in
      // the list format.
      const std::string shown = NeedsEscape(name) ? "\\" + EscapeName(name) : name;
      if (!read) {
        ++unreadable;
        if (!options.status) {
          std::fprintf(stderr, "owutil: %s: %s\n", name.c_str(), actual.c_str());
          PrintLine(shown + ": FAILED open or read");
        }
      } else if (actual != expected) {
        ++mismatched;
        if (!options.status) PrintLine(shown + ": FAILED");
      } else if (!options.quiet && !options.status) {
        PrintLine(shown + ": OK");
      }
    }
    // Standard output is flushed before the summary goes to standard error, so the two streams
    // keep their order on a shared terminal.
    FlushOutput();
    const char* listName = list == "-" ? "standard input" : list.c_str();
    // A list without a single valid line is an error even under --status.
    if (good == 0) {
      std::fprintf(stderr, "owutil: %s: no properly formatted %s checksum lines found\n", listName, type.name);
      status = 1;
      continue;
    }
    // --status skips every summary warning; only the exit status reports mismatches or unreadable
    // files.
    if (options.status) {
      if (mismatched + unreadable > 0) status = 1;
      continue;
    }
    auto plural = [](size_t n, const char* one, const char* many) { return n == 1 ? one : many; };
    if (bad > 0)
      std::fprintf(stderr, "owutil: WARNING: %zu %s improperly formatted\n", bad, plural(bad, "line is", "lines are"));
    if (unreadable > 0)
      std::fprintf(stderr, "owutil: WARNING: %zu listed %s could not be read\n", unreadable,
                   plural(unreadable, "file", "files"));
    if (mismatched > 0)
      std::fprintf(stderr, "owutil: WARNING: %zu computed %s did NOT match\n", mismatched,
                   plural(mismatched, "checksum", "checksums"));
    if (mismatched + unreadable > 0) status = 1;
  }
  return status;
}

int Digest(const DigestOptions& options) {
  const TypeInfo& type = ParseDigestType(options.type);
  if (options.check) {
    // --check treats FILE as digest lists, so --string, --recursive and --json are refused with
    // it.
    if (options.textOption->count() > 0 || options.recursive || options.json)
      throw UsageError("--check goes with neither --string, --recursive nor --json");
    return CheckDigests(options, type);
  }
  if ((options.quiet || options.status)) throw UsageError("--quiet and --status go with --check only");
  CEncrypt digest(type.code, TRUE);
  std::string json = "{\"type\": " + JsonString(type.name) + ", \"results\": [";
  // The first result is detected by the text still ending in '[', so it gets no leading comma.
  auto jsonItem = [&](const std::string& name, bool isNull, const char* key, const std::string& value) {
    json += std::string(json.back() == '[' ? "\n" : ",\n") + "  {\"name\": " + (isNull ? "null" : JsonString(name)) +
            ", \"" + key + "\": " + JsonString(value) + "}";
  };
  // --string digests only TEXT, so it cannot be combined with FILE arguments.
  if (options.textOption->count() > 0) {
    if (!options.files.empty()) throw UsageError("--string and FILE cannot be given together");
    digest.DigestString(ToCString(Wide(options.text, "TEXT")));
    const std::string hex = CUtf8(digest.GetDigestResultString());
    if (!options.json) {
      PrintLine(hex);
      return 0;
    }
    // A string digest has no name, so "name" is written as null.
    jsonItem("", true, "digest", hex);
    PrintLine(json + "\n]}");
    return 0;
  }
  std::vector<std::string> files;
  for (const std::string& file : options.files) {
    // "-" is never walked, even with --recursive; it stays standard input.
    if (options.recursive && file != "-") {
      std::vector<std::string> below = FilesBelow(file);
      files.insert(files.end(), below.begin(), below.end());
    } else {
      files.push_back(file);
    }
  }
  // No FILE means standard input, except with --recursive, which needs a directory.
  if (options.files.empty()) {
    if (options.recursive) throw UsageError("--recursive needs a DIR");
    files.push_back("-");
  }
  int status = 0;
  // A file that fails sets status 1 but does not stop the rest; in JSON it becomes an "error"
  // entry.
  for (const std::string& file : files) {
    std::string hex;
    if (file == "-") {
      hex = DigestStdin(digest);
    } else if (!DigestOneFile(digest, file, hex)) {
      std::fprintf(stderr, "owutil: %s: cannot digest the file: %s\n", file.c_str(), hex.c_str());
      status = 1;
      if (options.json) jsonItem(file, false, "error", hex);
      continue;
    }
    if (options.json) {
      jsonItem(file, false, "digest", hex);
    } else {
      PrintLine(DigestLine(hex, file));
      // Each line is flushed as soon as its file is done, so output shows up while long runs go
      // on.
      FlushOutput();
    }
  }
  // files can be empty here only when every directory walk found nothing; then "]" follows "["
  // directly.
  if (options.json) PrintLine(json + (files.empty() ? "]}" : "\n]}"));
  return status;
}

struct CipherOptions {
  std::string type;
  KeyOptions key;
  bool reduced = false;
  std::vector<std::string> items;  // files, or the one text
};

// The key is read before the notice is printed, and --reduced passes FALSE as the second argument
// to CEncrypt instead of TRUE.
std::unique_ptr<CEncrypt> MakeCipher(const CipherOptions& options) {
  const TypeInfo& type = ParseCipherType(options.type);
  Lumo::String key = options.key.Read();
  if (options.reduced) std::fprintf(stderr, "owutil: %s\n", ReducedNotice(type).c_str());
  return std::make_unique<CEncrypt>(type.code, options.reduced ? FALSE : TRUE, ToCString(key));
}

int EncryptString(const CipherOptions& options) {
  Lumo::String text = Wide(options.items.at(0), "TEXT");
  // Empty text is refused before any key is read.
  if (text.empty()) throw UsageError("TEXT is empty");
  std::unique_ptr<CEncrypt> cipher = MakeCipher(options);
  PrintLine(CUtf8(cipher->EncryptString(ToCString(text))));
  return 0;
}

int DecryptString(const CipherOptions& options) {
  const std::string& hex = options.items.at(0);
  // HEX is checked before the key is read, so malformed input fails first.
  if (!IsHexText(hex)) throw UsageError("HEX must be hexadecimal digits, not '" + hex + "'");
  // Each byte takes two hex digits, so an odd count cannot be ciphertext.
  if (hex.size() % 2 != 0) throw UsageError("HEX must have an even number of digits");
  std::unique_ptr<CEncrypt> cipher = MakeCipher(options);
  PrintLine(CUtf8(cipher->DecryptString(ToCString(Wide(hex, "HEX")))));
  return 0;
}

struct CodeOptions {
  std::string encType;
  KeyOptions key;
  std::string code;
};

int MakeCode(const CodeOptions& options) {
  const int encType = ParseEncType(options.encType);
  PrintLine(Utf8(MakeSecretKeyCode(options.key.Read(), encType)));
  return 0;
}

// Prints "valid" or "invalid" and returns 0 or 1, so scripts can test the exit status.
int VerifyKey(const CodeOptions& options) {
  int encType = ParseEncType(options.encType);
  // Only the digits are checked here; the length of CODE is left to VerifySecretKey.
  if (!IsHexText(options.code)) throw UsageError("CODE must be hexadecimal digits, not '" + options.code + "'");
  Lumo::String key = options.key.Read();
  bool valid = VerifySecretKey(key, Wide(options.code, "CODE"), encType);
  PrintLine(valid ? "valid" : "invalid");
  return valid ? 0 : 1;
}

// Adds the required -t option, the key options and, when asked, --reduced to one subcommand.
void AddCipherOptions(CLI::App* sub, CipherOptions& options, bool withReduced) {
  sub->add_option("-t,--type", options.type, "cipher: code 1-13 or " + TypeNames(false))->required()->type_name("TYPE");
  options.key.Add(sub);
  if (withReduced)
    sub->add_flag("--reduced", options.reduced, "reduced key strength (export grade: Blowfish or single DES with a 32- "
                                                "to 56-bit key; said on standard error)");
}

}  // namespace

void AddSecurityCommands(CLI::App& app, Commands& commands) {
  // Options live in shared_ptrs captured by the bound lambdas, so they outlive this function until
  // the subcommand runs.
  auto typesJson = std::make_shared<bool>(false);
  CLI::App* types = app.add_subcommand("types", "list every type code with its name, key bits, block size and display name");
  types->add_flag("--json", *typesJson, "print them as a JSON array");
  commands.Bind(types, [typesJson] { return Types(*typesJson); });

  auto digest = std::make_shared<DigestOptions>();
  CLI::App* dg = app.add_subcommand("digest", "digest files (or standard input for '-' or no FILE), printed as 'HEX  FILE'");
  dg->add_option("-t,--type", digest->type, "digest: sha1 (default), ripemd160, md5, crc32 or code 20, 21, 22, 30")
      ->type_name("TYPE");
  digest->textOption = dg->add_option("--string", digest->text, "digest TEXT's UTF-8 bytes instead, printed as 'HEX'")
                           ->type_name("TEXT");
  dg->add_option("FILE", digest->files, "files to digest ('-' is standard input); with --check, digest lists; with "
                                         "--recursive, directories")
      ->type_name("FILE");
  dg->add_flag("-c,--check", digest->check, "read 'HEX  NAME' lines (as digest or sha1sum write them) from each FILE and "
                                            "check every NAME: prints 'NAME: OK' or 'NAME: FAILED', exit 1 on any failure");
  dg->add_flag("--quiet", digest->quiet, "with --check: print no 'OK' lines");
  dg->add_flag("--status", digest->status, "with --check: print nothing; the exit status tells");
  dg->add_flag("-r,--recursive", digest->recursive, "digest every file below each directory FILE (links are not followed)");
  dg->add_flag("--json", digest->json, "print {\"type\": ..., \"results\": [{\"name\": ..., \"digest\" or \"error\": ...}]}");
  dg->footer("Examples: owutil digest -t md5 report.pdf\n"
             "          owutil digest -r photos > photos.sha1 && owutil digest -c photos.sha1");
  commands.Bind(dg, [digest] { return Digest(*digest); });

  // Registers encrypt-file and decrypt-file right after digest, so they are added to the app in
  // that place.
  AddFileEncryptionCommands(app, commands);  // encrypt-file, decrypt-file (FileCommands.cpp)

  auto encryptString = std::make_shared<CipherOptions>();
  CLI::App* es = app.add_subcommand("encrypt-string", "encrypt TEXT's UTF-8 bytes, printed as lower-case hex");
  AddCipherOptions(es, *encryptString, true);
  es->add_option("TEXT", encryptString->items, "the text")->required()->expected(1);
  es->footer("Example: owutil encrypt-string -t twofish -k secret 'some text'");
  commands.Bind(es, [encryptString] { return EncryptString(*encryptString); });

  auto decryptString = std::make_shared<CipherOptions>();
  CLI::App* ds = app.add_subcommand("decrypt-string", "decrypt HEX made by encrypt-string, printed as text");
  AddCipherOptions(ds, *decryptString, true);
  ds->add_option("HEX", decryptString->items, "the hex ciphertext")->required()->expected(1);
  commands.Bind(ds, [decryptString] { return DecryptString(*decryptString); });

  auto makeCode = std::make_shared<CodeOptions>();
  // The code printed here is what verify-key checks a key against, using the same ENCTYPE.
  CLI::App* mc = app.add_subcommand("make-code", "print the 64-digit secret-key code that verify-key accepts");
  mc->add_option("-e,--enc-type", makeCode->encType,
                 "1 blowfish, 2 3des, 3 des, 4 safer-sk, 5 idea, 6 rc5, 7 twofish, 8 mars, 9 aes128, 10 aes192, 11 aes256")
      ->required()
      ->type_name("ENCTYPE");
  makeCode->key.Add(mc);
  mc->footer("Example: owutil make-code -e 9 --key-stdin < key.txt");
  commands.Bind(mc, [makeCode] { return MakeCode(*makeCode); });

  auto verify = std::make_shared<CodeOptions>();
  CLI::App* vk = app.add_subcommand("verify-key", "check a key against a secret-key code: prints 'valid' (exit 0) or "
                                                  "'invalid' (exit 1)");
  vk->add_option("-e,--enc-type", verify->encType, "encryption type 1-11, as for make-code")->required()->type_name("ENCTYPE");
  verify->key.Add(vk);
  // CODE is a required option here, not a positional argument.
  vk->add_option("-c,--code", verify->code, "the hex code")->required()->type_name("CODE");
  vk->footer("Example: owutil verify-key -e 9 --key-file key.txt -c 3f0a...");
  commands.Bind(vk, [verify] { return VerifyKey(*verify); });
}

}  // namespace owutil
