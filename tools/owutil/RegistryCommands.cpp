// Registry commands: get, set, delete, list, export and import, on the library's registry store.
#include <cctype>
#include <cerrno>
#include <iostream>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Cli.h"
#include "RegFile.h"
#include "owutils/Registry.h"

namespace owutil {
namespace {

// Each subcommand parses into its own instance of this struct; fields it has no option for keep
// their defaults.
struct RegistryOptions {
  std::string key;
  std::string name;
  std::string value;
  std::string type = "sz";
  std::string file;
  bool json = false, recursive = false, deleteKey = false, defaultValue = false;
};

// A key path from the command line: its hive and the path below it.
struct KeyPath {
  HKEY hive;
  std::u16string hiveName;  // the long name
  // Empty when the path names the hive itself.
  Lumo::String subKey;
};

// Splits at the first backslash. The head must be one of the four hive names, in any case; the
// rest becomes the subkey with trailing backslashes dropped. "hkcu\Software\Test\" gives
// HKEY_CURRENT_USER and Software\Test, and "HKLM" alone gives an empty subkey.
KeyPath ParseKey(const std::string& text) {
  static const std::vector<std::pair<std::string, HKEY>> hives = {
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {"HKCU", HKEY_CURRENT_USER}};
  CheckTextSize(text, "KEY", 4096);
  std::string head = text.substr(0, text.find('\\'));
  std::string rest = head.size() < text.size() ? text.substr(head.size() + 1) : std::string();
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  // Two backslashes in a row, or an extra backslash right after the hive's separator, would name
  // an empty key, so the path is refused.
  if (rest.find("\\\\") != std::string::npos || (!rest.empty() && rest[0] == '\\'))
    throw UsageError("KEY has an empty name between two backslashes: '" + text + "'");
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& [name, hive] : hives) {
    if (head == name) {
      // Short hive names are answered with the long one, so messages and exports always show the
      // long form.
      return {hive, hive == HKEY_LOCAL_MACHINE ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER", Wide(rest, "KEY")};
    }
  }
  throw UsageError("KEY must start with its hive (HKEY_LOCAL_MACHINE\\..., HKLM\\..., HKEY_CURRENT_USER\\... or "
                   "HKCU\\...), not '" + text + "'");
}

std::u16string FullName(const KeyPath& path) {
  return path.subKey.empty() ? path.hiveName : path.hiveName + u"\\" + std::u16string(path.subKey);
}

// An open key, closed at the end of the scope.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (m_key != nullptr) Platform::RegCloseKey(m_key);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  // Hands out the slot that an open or create call fills. Call Reset first if a key is already
  // held, or that handle stays open.
  HKEY* Out() { return &m_key; }
  HKEY Get() const { return m_key; }
  void Reset() {
    if (m_key != nullptr) Platform::RegCloseKey(m_key);
    m_key = nullptr;
  }

 private:
  HKEY m_key = nullptr;
};

// Turns a nonzero registry result into a Failure naming what was touched, followed by the system's
// message for the code.
[[noreturn]] void RegistryFailure(LONG error, const std::string& what) {
  throw Failure("registry, " + what + ": " + ErrorText(static_cast<DWORD>(error)));
}

// Returns quietly on 0. The message names the key, plus the value name or "(default value)" when a
// name is passed. Not-found gets a short text instead of the system message.
void Check(LONG error, const std::u16string& key, const std::u16string* name = nullptr) {
  if (error == 0) return;
  std::string what = Utf8(Lumo::String(key));
  if (name != nullptr) what += name->empty() ? " (default value)" : ", " + Utf8(Lumo::String(*name));
  if (error == ERROR_FILE_NOT_FOUND) throw Failure("registry, " + what + ": not found");
  RegistryFailure(error, what);
}

// The values of an open key, in the store's order.
std::vector<RegValue> ReadValues(HKEY key, const std::u16string& keyName) {
  // The key's largest value-name and data sizes set the buffer sizes, so one enumeration call
  // normally suffices per value. The name buffer gets one extra unit for the terminator.
  DWORD count = 0, maxName = 0, maxData = 0;
  Check(Platform::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData,
                                   nullptr, nullptr),
        keyName);
  std::vector<RegValue> values;
  for (DWORD index = 0;; ++index) {
    std::u16string name(maxName + 1, u'\0');
    RegValue value;
    value.data.resize(maxData);
    DWORD nameLength = static_cast<DWORD>(name.size()), size = maxData, type = 0;
    LONG error = Platform::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, value.data.data(), &size);
    if (error == ERROR_MORE_DATA) {  // grown in between: measure again and retry this index
      Check(Platform::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName,
                                       &maxData, nullptr, nullptr),
            keyName);
      // Decremented so that the loop's ++index retries the same index with the new sizes.
      --index;
      continue;
    }
    // The normal end of the enumeration.
    if (error == ERROR_NO_MORE_ITEMS) break;
    Check(error, keyName);
    // The call reports the actual lengths, and trimming to them keeps only this value's name and
    // data.
    name.resize(nameLength);
    value.name = name;
    value.type = type;
    value.data.resize(size);
    values.push_back(std::move(value));
  }
  return values;
}

std::vector<std::u16string> SubKeyNames(HKEY key, const std::u16string& keyName) {
  DWORD maxName = 0;
  Check(Platform::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxName, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
        keyName);
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    std::u16string name(maxName + 1, u'\0');
    DWORD length = static_cast<DWORD>(name.size());
    LONG error = Platform::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_MORE_DATA) {
      // For a name longer than measured, the buffer is enlarged to the reported length plus 256
      // units, and the same index is tried again.
      maxName = length + 256;
      --index;
      continue;
    }
    if (error == ERROR_NO_MORE_ITEMS) break;
    Check(error, keyName);
    name.resize(length);
    names.push_back(name);
  }
  return names;
}

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return nullptr;
  }
}

std::string TypeText(DWORD type) {
  const char* name = TypeName(type);
  // Types without a name show their number in decimal, e.g. REG_TYPE_42.
  return name != nullptr ? name : "REG_TYPE_" + std::to_string(type);
}

// Copies byte pairs into UTF-16 units in memory order; an odd last byte is dropped.
std::u16string Units(const std::vector<BYTE>& data) {
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  return text;
}

std::vector<std::string> MultiStrings(const std::vector<BYTE>& data) {
  std::u16string text = Units(data);
  std::vector<std::string> lines;
  // Stops at the end of the data or at an empty string, which is where the double terminator sits.
  // For example, a\0b\0\0 gives a and b. Data without terminators still yields its last piece, up
  // to the end.
  for (size_t start = 0; start < text.size() && text[start] != 0;) {
    size_t end = text.find(u'\0', start);
    if (end == std::u16string::npos) end = text.size();
    lines.push_back(Utf8(Lumo::String(text.substr(start, end - start))));
    start = end + 1;
  }
  return lines;
}

std::string Hex(const std::vector<BYTE>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (BYTE b : data) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The value as text: strings as they are (a multi-string one line each), numbers in decimal,
// anything else (and numbers of the wrong size) as hex.
std::string ValueText(const RegValue& value) {
  // Each case either returns its text or breaks to the hex form below. A REG_DWORD of 3 bytes, for
  // example, prints as six hex digits.
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return Utf8(Lumo::String(Units(value.data).c_str()));  // up to the terminator
    case REG_MULTI_SZ: {
      std::string lines;
      for (const std::string& line : MultiStrings(value.data)) lines += (lines.empty() ? "" : "\n") + line;
      return lines;
    }
    case REG_DWORD:
      if (value.data.size() == 4) {
        DWORD v;
        std::memcpy(&v, value.data.data(), 4);
        return std::to_string(v);
      }
      break;
    case REG_QWORD:
      if (value.data.size() == 8) {
        std::uint64_t v;
        std::memcpy(&v, value.data.data(), 8);
        return std::to_string(v);
      }
      break;
    default: break;
  }
  return Hex(value.data);
}

// {"name": ..., "type": "REG_SZ", "data": ...}: a string, an array of strings, a number, or hex.
std::string ValueJson(const RegValue& value) {
  std::string data;
  // Uses the same size rule as ValueText, so a number here is always the unquoted decimal text. A
  // REG_DWORD with bytes 07 04 00 00 gives "data": 1031.
  const bool number = (value.type == REG_DWORD && value.data.size() == 4) || (value.type == REG_QWORD && value.data.size() == 8);
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || number) {
    data = number ? ValueText(value) : JsonString(ValueText(value));
  } else if (value.type == REG_MULTI_SZ) {
    data = "[";
    // `data` is just "[" before the first element, which decides whether a separator comes first.
    for (const std::string& line : MultiStrings(value.data)) data += (data.size() == 1 ? "" : ", ") + JsonString(line);
    data += "]";
  } else {
    data = JsonString(Hex(value.data));
  }
  return "{\"name\": " + JsonString(Utf8(Lumo::String(value.name))) + ", \"type\": " + JsonString(TypeText(value.type)) +
         ", \"data\": " + data + "}";
}

int RegistryGet(const RegistryOptions& options) {
  KeyPath path = ParseKey(options.key);
  // An empty NAME reads the key's default value.
  Lumo::String name = Wide(options.name, "NAME");
  OpenKey key;
  Check(Platform::RegOpenKeyExW(path.hive, path.subKey.c_str(), 0, KEY_READ, key.Out()), FullName(path));
  RegValue value;
  value.name = name;
  DWORD size = 0;
  LONG error;
  // Asks for the size first, then reads into a buffer of that size. ERROR_MORE_DATA on the second
  // call repeats the pair. Any other result ends the loop and goes to Check.
  for (;;) {
    error = Platform::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, nullptr, &size);
    if (error != 0) break;
    value.data.resize(size);
    error = Platform::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, value.data.data(), &size);
    if (error != ERROR_MORE_DATA) break;  // grown in between: ask again
  }
  Check(error, FullName(path), &value.name);
  // Trims to the size reported by the last call.
  value.data.resize(size);
  if (options.json) {
    std::string json = ValueJson(value);
    // Drops the opening brace of the value object, so the key becomes its first member.
    PrintLine("{\"key\": " + JsonString(Utf8(Lumo::String(FullName(path)))) + ", " + json.substr(1));
  } else {
    PrintLine(ValueText(value));
  }
  return 0;
}

int RegistrySet(const RegistryOptions& options) {
  KeyPath path = ParseKey(options.key);
  // Writing straight into a hive is refused; a subkey must be given.
  if (path.subKey.empty()) throw UsageError("KEY must name a key below its hive");
  Lumo::String name = Wide(options.name, "NAME");
  std::string type = options.type;
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<BYTE> data;
  DWORD regType;
  if (type == "dword") {
    regType = REG_DWORD;
    // Both signed and unsigned 32-bit input are accepted, and -1 is stored as 0xFFFFFFFF.
    DWORD value = static_cast<DWORD>(ParseInteger(options.value, "VALUE", INT32_MIN, UINT32_MAX));
    data.resize(4);
    std::memcpy(data.data(), &value, 4);
  } else if (type == "sz") {
    regType = REG_SZ;
    // The limit is counted in the argument's UTF-8 bytes, before conversion.
    if (options.value.size() > 1024 * 1024) throw UsageError("VALUE is too long (at most 1 MiB)");
    Lumo::String text = Wide(options.value, "VALUE");
    // The size includes one terminating zero unit, copied from c_str.
    data.resize((text.size() + 1) * 2);
    std::memcpy(data.data(), text.c_str(), data.size());
  } else {
    throw UsageError("--type must be sz or dword, not '" + options.type + "'");
  }
  OpenKey key;
  DWORD disposition = 0;
  // Creates the key and any missing parents, or opens it if it already exists. The disposition is
  // not looked at.
  Check(Platform::RegCreateKeyExW(path.hive, path.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_WRITE | KEY_QUERY_VALUE, nullptr, key.Out(), &disposition),
        FullName(path));
  Check(Platform::RegSetValueExW(key.Get(), name.c_str(), 0, regType, data.data(), static_cast<DWORD>(data.size())),
        FullName(path), &name);
  return 0;
}

// "delete KEY NAME" removes one value, "delete KEY --default" the default value, and only
// "delete KEY --key" the key itself (--recursive: with everything below it).
int RegistryDelete(const RegistryOptions& options) {
  KeyPath path = ParseKey(options.key);
  // Exactly one of NAME, --default and --key must be given. An empty NAME with no flag gets the
  // message that names all three ways.
  const int forms = (options.name.empty() ? 0 : 1) + (options.defaultValue ? 1 : 0) + (options.deleteKey ? 1 : 0);
  if (forms != 1) {
    throw UsageError(options.name.empty() && forms == 0
                         ? "NAME is empty: give the value's NAME, --default for the default value or --key for the key"
                         : "give one of NAME, --default and --key");
  }
  if (options.recursive && !options.deleteKey) throw UsageError("--recursive goes with --key");
  if (options.deleteKey) {
    if (path.subKey.empty()) throw UsageError("a hive cannot be deleted");
    if (options.recursive) {
      OpenKey probe;  // RegDeleteTreeW on a missing key would say nothing useful
      Check(Platform::RegOpenKeyExW(path.hive, path.subKey.c_str(), 0, KEY_READ, probe.Out()), FullName(path));
      Check(Platform::RegDeleteTreeW(path.hive, path.subKey.c_str()), FullName(path));
      return 0;
    }
    // When the delete is refused with access denied, the key is opened and its subkeys are
    // counted. If there are any, that is reported; otherwise Check reports the original error.
    LONG error = Platform::RegDeleteKeyW(path.hive, path.subKey.c_str());
    if (error == ERROR_ACCESS_DENIED) {
      OpenKey key;
      DWORD subKeys = 0;
      if (Platform::RegOpenKeyExW(path.hive, path.subKey.c_str(), 0, KEY_READ, key.Out()) == 0 &&
          Platform::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr) == 0 &&
          subKeys > 0)
        throw Failure("registry, " + Utf8(Lumo::String(FullName(path))) +
                      ": the key has subkeys; delete them first or add --recursive");
    }
    Check(error, FullName(path));
    return 0;
  }
  Lumo::String name = Wide(options.name, "NAME");
  OpenKey key;
  // Only set-value access is needed here. --default arrives with NAME empty, which removes the
  // default value.
  Check(Platform::RegOpenKeyExW(path.hive, path.subKey.c_str(), 0, KEY_SET_VALUE, key.Out()), FullName(path));
  Check(Platform::RegDeleteValueW(key.Get(), name.c_str()), FullName(path), &name);
  return 0;
}

// Visits KEY (and with `recursive` every key below it, parents first, in name order).
template <typename Visit>
void Walk(HKEY hive, const std::u16string& subKey, const std::u16string& fullName, bool recursive, int depth,
          const Visit& visit) {
  // Each level keeps its own key open until its children are done, so the depth limit also bounds
  // how many handles are open at once.
  if (depth > 512) throw Failure("registry, " + Utf8(Lumo::String(fullName)) + ": keys nested too deep");
  OpenKey key;
  Check(Platform::RegOpenKeyExW(hive, subKey.c_str(), 0, KEY_READ, key.Out()), fullName);
  std::vector<RegValue> values = ReadValues(key.Get(), fullName);
  // Values and subkey names are read before `visit` runs, so the visitor sees this key complete.
  std::vector<std::u16string> subKeys = SubKeyNames(key.Get(), fullName);
  visit(fullName, values, subKeys, depth);
  if (!recursive) return;
  for (const std::u16string& name : subKeys) {
    // Below the hive itself, the child's subkey is just its name, with no leading backslash.
    const std::u16string child = subKey.empty() ? name : subKey + u"\\" + name;
    Walk(hive, child, fullName + u"\\" + name, recursive, depth + 1, visit);
  }
}

int RegistryList(const RegistryOptions& options) {
  KeyPath path = ParseKey(options.key);
  if (!options.json) {
    bool first = true;
    Walk(path.hive, path.subKey, FullName(path), options.recursive, 0,
         [&](const std::u16string& name, const std::vector<RegValue>& values, const std::vector<std::u16string>& subKeys,
             int) {
           // Keys are separated by one blank line.
           if (!first) PrintLine("");
           first = false;
           PrintLine(Utf8(Lumo::String(name)));
           for (const RegValue& value : values) {
             std::string text = ValueText(value);
             // Newlines between multi-string parts become the two characters backslash and 0,
             // keeping each value on one line. `at += 2` steps over the inserted text.
             for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\0");
             PrintLine("    " + (value.name.empty() ? std::string("(Default)") : Utf8(Lumo::String(value.name))) + "    " +
                       TypeText(value.type) + "    " + text);
           }
           // Without --recursive, subkeys are listed by full name after the values. With it, they
           // appear as keys of their own.
           if (!options.recursive) {
             for (const std::u16string& subKey : subKeys) PrintLine(Utf8(Lumo::String(name + u"\\" + subKey)));
           }
         });
    return 0;
  }
  // One object per key: {"key", "values", "subkeys"}; nested objects with --recursive, names
  // only without.
  std::vector<std::string> open;  // the JSON text of the keys not yet closed, by depth
  std::string out;
  // Pops every object deeper than `depth`. Each finished object is appended to its parent's
  // subkeys array, with a comma unless that array is still empty; the outermost one becomes `out`.
  auto close = [&](size_t depth) {
    while (open.size() > depth) {
      std::string done = open.back() + "]}";
      open.pop_back();
      if (open.empty()) {
        out = done;
      } else {
        open.back() += (open.back().back() == '[' ? "" : ", ") + done;
      }
    }
  };
  Walk(path.hive, path.subKey, FullName(path), options.recursive, 0,
       [&](const std::u16string& name, const std::vector<RegValue>& values, const std::vector<std::u16string>& subKeys,
           int depth) {
         // A key at depth d first closes the previous key at d and all of its descendants. For
         // root, A, A1 and then B, visiting B closes A1 into A and A into root before B is opened.
         close(static_cast<size_t>(depth));
         std::string node = "{\"key\": " + JsonString(Utf8(Lumo::String(name))) + ", \"values\": [";
         for (size_t i = 0; i < values.size(); ++i) node += (i == 0 ? "" : ", ") + ValueJson(values[i]);
         node += "], \"subkeys\": [";
         if (!options.recursive) {
           for (size_t i = 0; i < subKeys.size(); ++i)
             node += (i == 0 ? "" : ", ") + std::string("{\"key\": ") + JsonString(Utf8(Lumo::String(name + u"\\" + subKeys[i]))) + "}";
         }
         open.push_back(node);
       });
  // Closes whatever is still open, ending with the root object in `out`.
  close(0);
  PrintLine(out);
  return 0;
}

int RegistryExport(const RegistryOptions& options) {
  KeyPath path = ParseKey(options.key);
  if (options.file.empty()) throw UsageError("FILE is empty");
  std::vector<RegKeyBlock> blocks;
  // Export always walks the whole tree below KEY, whatever --recursive says.
  Walk(path.hive, path.subKey, FullName(path), true, 0,
       [&](const std::u16string& name, const std::vector<RegValue>& values, const std::vector<std::u16string>&, int) {
         blocks.push_back({name, values});
       });
  const std::string bytes = WriteRegFile(blocks);
  // '-' sends the bytes to standard output and skips the temporary file.
  if (options.file == "-") {
    PrintText(bytes);
    return 0;
  }
  // Written to a new file of an unforeseeable name beside the target and renamed over it: a
  // failed export leaves no half file, and nobody can have laid a link in its way.
  std::string temporary;
  std::random_device random;
  for (int attempt = 0; temporary.empty() && attempt < 16; ++attempt) {
    temporary = options.file + ".tmp" + std::to_string(random()) + std::to_string(random());
    std::error_code error;
    // symlink_status does not follow links, so a name already taken by a file, a directory or a
    // link is passed over, and another random name is tried.
    if (std::filesystem::symlink_status(temporary, error).type() != std::filesystem::file_type::not_found) temporary.clear();
  }
  if (temporary.empty()) throw Failure(options.file + ": cannot write the export: no free temporary name beside it");
  // errno is cleared so that a stream failure reports its own cause. EIO is reported when the
  // stream fails without setting errno.
  errno = 0;
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  std::string reason = out ? std::string() : std::strerror(errno != 0 ? errno : EIO);
  std::error_code renamed;
  if (reason.empty()) std::filesystem::rename(temporary, options.file, renamed);  // replaces the target
  if (renamed) reason = renamed.message();
  // On any failure, the temporary file is removed before the error is thrown.
  if (!reason.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw Failure(options.file + ": cannot write the export: " + reason);
  }
  return 0;
}

int RegistryImport(const RegistryOptions& options) {
  if (options.file.empty()) throw UsageError("FILE is empty");
  // Input is capped while it is read, so neither a file nor standard input can grow the buffer
  // past 64 MiB.
  constexpr size_t kMaxBytes = 64u << 20;
  std::string bytes;
  {
    std::ifstream in;
    std::istream* stream = &std::cin;
    if (options.file != "-") {
      in.open(options.file, std::ios::binary);
      if (!in) throw Failure(options.file + ": cannot read the file: " + OpenFailureReason(options.file));
      stream = &in;
    }
    std::vector<char> buffer(64 * 1024);
    // The last partial chunk makes read fail, but gcount still holds its bytes. The loop ends only
    // when a read returns nothing.
    while (stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || stream->gcount() > 0) {
      bytes.append(buffer.data(), static_cast<size_t>(stream->gcount()));
      if (bytes.size() > kMaxBytes) throw UsageError(options.file + ": larger than 64 MiB; not a registry export");
    }
  }
  std::vector<RegChange> changes;
  std::string error;
  // A parse error stops the import before any registry call.
  if (!ReadRegFile(bytes, changes, error)) throw UsageError(options.file + ": " + error);
  // Every key name is checked before anything is changed.
  std::vector<KeyPath> paths;
  for (const RegChange& change : changes) {
    try {
      paths.push_back(ParseKey(Utf8(Lumo::String(change.path))));
    } catch (const UsageError& e) {
      throw UsageError(options.file + ": line " + std::to_string(change.line) + ": " + e.what());
    }
    // A bare hive line is accepted and only opens the hive. Deleting a hive, or setting or
    // deleting a value directly in it, is refused before anything changes.
    if (paths.back().subKey.empty() && change.kind != RegChange::CreateKey)
      throw UsageError(options.file + ": line " + std::to_string(change.line) + ": a hive itself cannot be changed");
  }
  // Holds the key of the most recent CreateKey. ReadRegFile lets value changes come only after a
  // key line that is not a delete, so SetValue and DeleteValue find a key open here.
  OpenKey key;
  std::u16string keyName;
  for (size_t i = 0; i < changes.size(); ++i) {
    const RegChange& change = changes[i];
    const KeyPath& path = paths[i];
    switch (change.kind) {
      case RegChange::DeleteKey: {
        // A key that is already missing is not an error.
        LONG result = Platform::RegDeleteTreeW(path.hive, path.subKey.c_str());
        if (result != ERROR_FILE_NOT_FOUND) Check(result, FullName(path));
        break;
      }
      case RegChange::CreateKey: {
        // Closes the previous key before its slot is reused.
        key.Reset();
        DWORD disposition = 0;
        keyName = FullName(path);
        Check(Platform::RegCreateKeyExW(path.hive, path.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_WRITE | KEY_QUERY_VALUE, nullptr, key.Out(), &disposition),
              keyName);
        break;
      }
      case RegChange::SetValue:
        // Type and data go in exactly as parsed, so a hex(N): line writes any type number with its
        // raw bytes.
        Check(Platform::RegSetValueExW(key.Get(), change.value.name.c_str(), 0, change.value.type, change.value.data.data(),
                                       static_cast<DWORD>(change.value.data.size())),
              keyName, &change.value.name);
        break;
      case RegChange::DeleteValue: {
        LONG result = Platform::RegDeleteValueW(key.Get(), change.value.name.c_str());
        // A value that is already missing is not an error.
        if (result != ERROR_FILE_NOT_FOUND) Check(result, keyName, &change.value.name);
        break;
      }
    }
  }
  return 0;
}

}  // namespace

void AddRegistryCommands(CLI::App& app, Commands& commands) {
  CLI::App* registry = app.add_subcommand("registry", "read and change the registry store");
  // Exactly one of the subcommands below must follow "registry".
  registry->require_subcommand(1);
  registry->footer("KEY is a full path starting with its hive: HKEY_LOCAL_MACHINE\\... or HKLM\\..., "
                   "HKEY_CURRENT_USER\\... or HKCU\\...");

  // Each subcommand parses into its own shared options, which its bound lambda holds by pointer.
  auto get = std::make_shared<RegistryOptions>();
  CLI::App* g = registry->add_subcommand("get", "print value NAME of KEY (the default value without NAME)");
  g->add_option("KEY", get->key, "the key")->required();
  // NAME is optional here; left out, it stays empty and get reads the default value.
  g->add_option("NAME", get->name, "the value name");
  g->add_flag("--json", get->json, "print {\"key\": ..., \"name\": ..., \"type\": \"REG_SZ\", \"data\": ...}");
  g->footer("Example: owutil registry get 'HKLM\\Software\\Orbis Works\\Orbis Works Orbis Agent' LanguageId");
  commands.Bind(g, [get] { return RegistryGet(*get); });

  auto set = std::make_shared<RegistryOptions>();
  CLI::App* s = registry->add_subcommand("set", "write value NAME of KEY, creating the key");
  s->add_option("KEY", set->key, "the key")->required();
  s->add_option("NAME", set->name, "the value name ('' for the default value)")->required();
  s->add_option("VALUE", set->value, "the value; a dword in decimal or as 0x hex")->required();
  s->add_option("--type", set->type, "sz (default) or dword")->type_name("TYPE");
  s->footer("Example: owutil registry set 'HKLM\\Software\\Orbis Works\\Orbis Works Orbis Agent' LanguageId 0x407 "
            "--type dword");
  commands.Bind(s, [set] { return RegistrySet(*set); });

  auto del = std::make_shared<RegistryOptions>();
  CLI::App* d = registry->add_subcommand("delete", "delete value NAME of KEY; --default: its default value; --key: KEY "
                                                   "itself");
  d->add_option("KEY", del->key, "the key")->required();
  d->add_option("NAME", del->name, "the value name (never empty)");
  d->add_flag("--default", del->defaultValue, "delete the key's default value");
  d->add_flag("--key", del->deleteKey, "delete KEY itself (it must have no subkeys unless --recursive)");
  d->add_flag("--recursive", del->recursive, "with --key: delete KEY with every key and value below it");
  d->footer("Examples: owutil registry delete 'HKCU\\Software\\Test' Colour\n"
            "          owutil registry delete 'HKCU\\Software\\Test' --key --recursive");
  commands.Bind(d, [del] { return RegistryDelete(*del); });

  auto list = std::make_shared<RegistryOptions>();
  CLI::App* l = registry->add_subcommand("list", "list the values of KEY with their types, and its subkeys");
  l->add_option("KEY", list->key, "the key")->required();
  l->add_flag("--recursive", list->recursive, "list every key below KEY too");
  l->add_flag("--json", list->json, "print {\"key\": ..., \"values\": [...], \"subkeys\": [...]}");
  l->footer("Example: owutil registry list 'HKLM\\Software\\Orbis Works' --recursive");
  commands.Bind(l, [list] { return RegistryList(*list); });

  auto exp = std::make_shared<RegistryOptions>();
  CLI::App* e = registry->add_subcommand("export", "write KEY and everything below it to FILE as a .reg file "
                                                   "(UTF-16LE, as the registry editor writes it)");
  e->add_option("KEY", exp->key, "the key")->required();
  e->add_option("FILE", exp->file, "the file ('-': standard output)")->required();
  e->footer("Example: owutil registry export 'HKLM\\Software\\Orbis Works' backup.reg");
  commands.Bind(e, [exp] { return RegistryExport(*exp); });

  auto imp = std::make_shared<RegistryOptions>();
  CLI::App* i = registry->add_subcommand("import", "apply a .reg file (UTF-16 with byte-order mark, or UTF-8); the "
                                                   "whole file is checked before anything changes");
  i->add_option("FILE", imp->file, "the file ('-': standard input)")->required();
  i->footer("Example: owutil registry import backup.reg");
  commands.Bind(i, [imp] { return RegistryImport(*imp); });
}

}  // namespace owutil
