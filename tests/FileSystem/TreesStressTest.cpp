// Tree operations under attack and at depth: another thread swaps sub-folders of the tree for
// links to a folder outside it while a removal, copy, count or size runs, many times over, and
// nothing outside may be touched, copied or counted; a tree 10,000 levels deep is counted,
// sized, walked, copied and removed exactly, with a bounded number of open descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "FsTestSupport.h"
#include "owutils/Directories.h"

using namespace FsTest;
namespace fs = std::filesystem;

namespace {

constexpr int kSubfolders = 12;
constexpr int kFilesPerFolder = 25;
constexpr int kOutsideFiles = 200;
constexpr int kRuns = 25;

// Swaps tree/dN with a link to the outside folder (an atomic exchange of the two names) and back,
// over and over, until stopped.
class Swapper {
 public:
  Swapper(std::string tree, std::string target) : m_tree(std::move(tree)), m_target(std::move(target)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~Swapper() {
    m_stop = true;
    m_thread.join();
  }
  unsigned Swaps() const { return m_swaps; }

 private:
  void Run() {
    for (unsigned i = 0; !m_stop; ++i) {
      std::string folder = m_tree + "/d" + std::to_string(i % kSubfolders);
      std::string link = m_tree + "/l" + std::to_string(i % kSubfolders);
      ::symlink(m_target.c_str(), link.c_str());
      if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
        ++m_swaps;
        std::this_thread::yield();
        ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      }
    }
  }
  std::string m_tree, m_target;
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned> m_swaps{0};
  std::thread m_thread;
};

void MakeTree(const std::string& native) {
  for (int d = 0; d < kSubfolders; ++d) {
    for (int f = 0; f < kFilesPerFolder; ++f) {
      WriteFile(native + "/d" + std::to_string(d) + "/sub/f" + std::to_string(f), "inside");
    }
  }
}

// How many of the outside files are missing or changed.
int OutsideTouched(const std::string& outside) {
  int touched = 0;
  for (int f = 0; f < kOutsideFiles; ++f) {
    if (ReadFile(outside + "/f" + std::to_string(f)) != "outside") ++touched;
  }
  return touched;
}

// Copied files that came from outside the tree.
int OutsideCopied(const std::string& copy) {
  int copied = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(copy, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && ReadFile(it->path().string()) == "outside") ++copied;
  }
  return copied;
}

}  // namespace

TEST(TreesStress, SwappedLinksNeverLeadOutOfTheTree) {
  Folder d;
  const std::string outside = d.Native("outside");
  for (int f = 0; f < kOutsideFiles; ++f) WriteFile(outside + "/f" + std::to_string(f), "outside");
  const ULONGLONG treeFiles = kSubfolders * kFilesPerFolder;

  unsigned swaps = 0;
  int touched = 0, copiedFromOutside = 0, overCounted = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string name = "tree" + std::to_string(run);
    MakeTree(d.Native(name));
    const CString tree = d / OwTest::Widen(name).c_str();
    {
      Swapper swapper(d.Native(name), outside);
      ULONGLONG dirs = 0, files = 0;
      bool stop = false;
      Directories::CountEntries(tree, true, stop, dirs, files);
      if (files > treeFiles) ++overCounted;
      if (Directories::GetTreeSize(tree, stop) > treeFiles * 6) ++overCounted;
      Directories::TryCopyDirectory(tree, d / (u"copy" + OwTest::Widen(std::to_string(run))).c_str());
      Directories::TryRemoveDirectoryTree(tree);
      swaps += swapper.Swaps();
    }
    touched += OutsideTouched(outside);
    copiedFromOutside += OutsideCopied(d.Native("copy" + std::to_string(run)));
    fs::remove_all(d.Native(name));
    fs::remove_all(d.Native("copy" + std::to_string(run)));
  }
  std::printf("tree race: %d runs, %u swaps, %d outside files touched, %d copied, %d over-counts\n", kRuns, swaps,
              touched, copiedFromOutside, overCounted);
  RecordProperty("swaps", static_cast<int>(swaps));
  EXPECT_GT(swaps, 0u);
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(copiedFromOutside, 0);
  EXPECT_EQ(overCounted, 0);
}

namespace {

constexpr int kDepth = 10000;

int OpenDescriptors() {
  int n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// top/d/d/.../d (kDepth levels) with the five-byte file "f" at the bottom, made through
// descriptors (the full path is far beyond PATH_MAX).
void MakeDeepTree(const std::string& top) {
  fs::create_directories(top);
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, "12345", 5), 5);
  ::close(file);
  ::close(fd);
}

struct DeepWalk {
  ULONGLONG entries = 0;
  size_t longestPath = 0;
  int mostDescriptors = 0;
};

bool VisitDeep(const char16_t* path, const WIN32_FIND_DATAW&, void* context) {
  auto* walk = static_cast<DeepWalk*>(context);
  ++walk->entries;
  walk->longestPath = std::max(walk->longestPath, std::char_traits<char16_t>::length(path));
  if (walk->entries % 1000 == 0) walk->mostDescriptors = std::max(walk->mostDescriptors, OpenDescriptors());
  return true;
}

}  // namespace

TEST(TreesStress, TenThousandLevelsAreCountedSizedWalkedCopiedAndRemoved) {
  Folder d;
  MakeDeepTree(d.Native("deep"));
  const int before = OpenDescriptors();
  Directories::CopyDirectory(d / u"deep", d / u"copy");
  bool stop = false;
  ULONGLONG dirs = 0, files = 0;
  Directories::CountEntries(d / u"copy", true, stop, dirs, files);
  EXPECT_EQ(dirs, static_cast<ULONGLONG>(kDepth));
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(Directories::GetTreeSize(d / u"deep", stop), 5u);
  DeepWalk walk;
  Directories::Enumerate(d / u"deep", &VisitDeep, &walk, stop, true);
  EXPECT_EQ(walk.entries, kDepth + 1u);
  EXPECT_EQ(walk.longestPath, (d / u"deep").GetLength() + 2u * kDepth + 2);
  EXPECT_LT(walk.mostDescriptors, before + 40) << "descriptors held open while walking";
  Directories::RemoveDirectoryTree(d / u"deep");
  EXPECT_TRUE(Directories::TryRemoveDirectoryTree(d / u"copy"));
  EXPECT_FALSE(NativeExists(d.Native("deep")));
  EXPECT_FALSE(NativeExists(d.Native("copy")));
  EXPECT_EQ(OpenDescriptors(), before);
}
