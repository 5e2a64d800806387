// POSIX backend: remembers what unsynced writes replaced, for the simulated power cut.
#include "platform/posix/UnsyncedWrites.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"

namespace Platform::posix {
namespace {

// A file as the power cut sees it: its own descriptor, so it can be restored after the handle
// that wrote it was closed.
class DescriptorFile : public FaultInjection::UndoableFile {
 public:
  explicit DescriptorFile(int fd) noexcept : m_fd(fd) {}
  ~DescriptorFile() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  void Put(std::uint64_t offset, const void* data, size_t size) noexcept override {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::pwrite(m_fd, bytes, size, static_cast<off_t>(offset));
      if (n <= 0) return;
      bytes += n;
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
  }
  void Cut(std::uint64_t size) noexcept override {
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) return;
  }

 private:
  int m_fd;
};

std::uint64_t KeyOf(const struct stat& st) noexcept {
  return (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
}

}  // namespace

void RememberWrite(int fd, off_t offset, size_t size) noexcept {
  if (!FaultInjection::RecordingWrites()) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (offset < 0) {  // the file position
    offset = ::lseek(fd, 0, (::fcntl(fd, F_GETFL) & O_APPEND) != 0 ? SEEK_END : SEEK_CUR);
    if (offset < 0) return;
  }
  std::vector<std::uint8_t> previous;
  if (offset < st.st_size) {
    previous.resize(static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), st.st_size - offset)));
    size_t got = 0;
    while (got < previous.size()) {
      const ssize_t n = ::pread(fd, previous.data() + got, previous.size() - got, offset + static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    previous.resize(got);
  }
  // A description of its own (not a dup): it must not share the handle's lock.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int copy = ::open(self.c_str(), O_WRONLY | O_CLOEXEC);
  if (copy < 0) return;
  try {
    FaultInjection::RecordWrite(KeyOf(st), std::make_shared<DescriptorFile>(copy), static_cast<std::uint64_t>(offset),
                                size, static_cast<std::uint64_t>(st.st_size), std::move(previous));
  } catch (...) {
    // Out of memory in a test helper: the write is simply not undone.
  }
}

void ForgetWrites(int fd) noexcept {
  struct stat st;
  if (::fstat(fd, &st) == 0) FaultInjection::FileSynced(KeyOf(st));
}

}  // namespace Platform::posix
