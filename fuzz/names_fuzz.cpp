// Native names and the library's names: every native name (any bytes but '/' and NUL) maps to
// one library name and back to exactly those bytes, through the path map and through a real
// file found by a search; every library name either maps to no file or comes back as itself;
// native text (UTF-16 with byte escapes) round-trips any bytes.
//
// The input is cut into a native name (bytes, '/' and NUL replaced) and a library name (UTF-16
// from pairs of bytes, separators replaced).
#include <fcntl.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/PathMap.h"

namespace {

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = OwFuzz::Sandbox() + "/c";
  FuzzedDataProvider input(data, size);
  std::string name = input.ConsumeRandomLengthString(255);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  std::u16string libraryName;
  while (input.remaining_bytes() >= 2) {
    auto unit = static_cast<char16_t>(input.ConsumeIntegral<uint16_t>());
    if (unit == u'\\' || unit == u'/' || unit == 0) unit = u'_';
    libraryName.push_back(unit);
  }

  // Native text: any bytes come back.
  std::string back;
  FUZZ_CHECK(Platform::NativeTextToBytes(Platform::NativeTextFromBytes(name), back) && back == name);

  if (!name.empty() && !IsDots(name)) {
    // Native name -> library name -> the same bytes.
    const std::u16string path = Platform::MapFromNative(root + "/" + name);
    FUZZ_CHECK(path.rfind(u"C:\\", 0) == 0);
    const std::u16string mapped = path.substr(3);
    FUZZ_CHECK(mapped.find(u'\\') == std::u16string::npos && mapped.find(u'/') == std::u16string::npos);
    std::string native;
    FUZZ_CHECK(Platform::MapToNative(path.c_str(), native));
    FUZZ_CHECK(native == root + "/" + name);

    // A real file of that name is found under that library name, and only under it.
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      ::close(fd);
      WIN32_FIND_DATAW found;
      HANDLE find = Platform::FindFirstFileW(u"C:\\*", &found);
      FUZZ_CHECK(find != INVALID_HANDLE_VALUE);
      int matches = 0;
      do {
        if (std::u16string(found.cFileName) == mapped) ++matches;
      } while (Platform::FindNextFileW(find, &found));
      Platform::FindClose(find);
      FUZZ_CHECK(matches == 1);
      FUZZ_CHECK(Platform::DeleteFileW(path.c_str()));
      FUZZ_CHECK(::access(native.c_str(), F_OK) != 0);
    }
  }

  // Library name -> native name -> the same library name, or no file at all.
  if (!libraryName.empty() && libraryName != u"." && libraryName != u"..") {
    const std::u16string path = u"C:\\" + libraryName;
    std::string native;
    if (Platform::MapToNative(path.c_str(), native)) {
      FUZZ_CHECK(Platform::MapFromNative(native) == path);
    } else {
      FUZZ_CHECK(Platform::GetLastError() == ERROR_INVALID_NAME);
    }
  }
  return 0;
}
