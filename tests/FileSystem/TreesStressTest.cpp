// Tree operations under attack and at depth: sub-folders swapped for links to an outside folder
// while a removal, copy, count or size runs; a tree 10,000 levels deep, with few descriptors open.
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

// The tree holds 12 × 25 = 300 files inside it; 200 files sit in the outside folder that the links
// point to.
constexpr int kSubfolders = 12;
constexpr int kFilesPerFolder = 25;
constexpr int kOutsideFiles = 200;

// The regular files below `dir` holding `content`.
int FilesHolding(const std::string& dir, const std::string& content) {
  int found = 0;
  std::error_code ec;
  // With the error_code overload a missing folder gives the end iterator, so a tree already
  // removed counts 0 instead of throwing.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && ReadFile(it->path().string()) == content) ++found;
  }
  return found;
}

}  // namespace

TEST(TreesStress, SwappedLinksNeverLeadOutOfTheTree) {
  Folder d;
  const std::string outside = d.Native("outside");
  for (int f = 0; f < kOutsideFiles; ++f) WriteFile(outside + "/f" + std::to_string(f), "outside");
  // 300 files, each holding the six bytes "inside", give 1800 bytes for the whole tree.
  const ULONGLONG treeFiles = kSubfolders * kFilesPerFolder;

  std::atomic<unsigned> swaps{0};
  int touched = 0, copiedFromOutside = 0, overCounted = 0;
  // Each of the 25 runs builds a fresh tree and copy name, so a run never meets what is left of
  // the one before it.
  for (int run = 0; run < 25; ++run) {
    const std::string name = "tree" + std::to_string(run), copy = "copy" + std::to_string(run);
    for (int f = 0; f < kSubfolders * kFilesPerFolder; ++f) {
      // f % 12 picks the folder, so each d0 to d11 gets 25 files in its "sub" folder.
      WriteFile(d.Native(name) + "/d" + std::to_string(f % kSubfolders) + "/sub/f" + std::to_string(f), "inside");
    }
    const CString tree = d / OwTest::Widen(name).c_str();
    // Swaps tree/dN with a link to the outside folder (an atomic exchange of the two names) and back.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      for (unsigned i = 0; !stop; ++i) {
        const std::string folder = d.Native(name) + "/d" + std::to_string(i % kSubfolders);
        const std::string link = d.Native(name) + "/l" + std::to_string(i % kSubfolders);
        ::symlink(outside.c_str(), link.c_str());
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
          ++swaps;
          // Yielding leaves the link in place for a moment so a running walk can meet it.
          std::this_thread::yield();
          ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        }
      }
    });
    ULONGLONG dirs = 0, files = 0;
    bool stopped = false;
    // More than 300 files, or more than 1800 bytes, can only come from following a link into the
    // outside folder.
    Directories::CountEntries(tree, true, stopped, dirs, files);
    if (files > treeFiles) ++overCounted;
    if (Directories::GetTreeSize(tree, stopped) > treeFiles * 6) ++overCounted;
    // The Try forms are used because the race may make the copy or the removal fail part way,
    // which is allowed here; only leaving the tree is not.
    Directories::TryCopyDirectory(tree, d / OwTest::Widen(copy).c_str());
    Directories::TryRemoveDirectoryTree(tree);
    // The swapper is stopped and joined before the checks, so no exchange is still under way while
    // the outside folder and the copy are counted.
    stop = true;
    swapper.join();
    // Outside files removed or rewritten during the run lower the count below 200.
    touched += kOutsideFiles - FilesHolding(outside, "outside");
    copiedFromOutside += FilesHolding(d.Native(copy), "outside");
    fs::remove_all(d.Native(name));
    fs::remove_all(d.Native(copy));
  }
  std::printf("tree race: %u swaps, %d outside files touched, %d copied, %d over-counts\n", swaps.load(), touched,
              copiedFromOutside, overCounted);
  // At least one swap must have happened, or the race was never exercised.
  EXPECT_GT(swaps, 0u);
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(copiedFromOutside, 0);
  EXPECT_EQ(overCounted, 0);
}

namespace {

constexpr int kDepth = 10000;

// The directory iterator's own descriptor is open during each count, so successive readings stay
// comparable.
int OpenDescriptors() { return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {})); }

// Counts the entries walked (first) and the most descriptors open meanwhile (second).
bool VisitDeep(const char16_t*, const WIN32_FIND_DATAW&, void* context) {
  auto* walk = static_cast<std::pair<ULONGLONG, int>*>(context);
  // Only every 1000th entry samples the descriptors, which keeps the walk fast.
  if (++walk->first % 1000 == 0) walk->second = std::max(walk->second, OpenDescriptors());
  return true;
}

}  // namespace

TEST(TreesStress, TenThousandLevelsAreCountedSizedWalkedCopiedAndRemoved) {
  Folder d;
  // deep/d/d/.../d with the five-byte file "f" at the bottom, made through descriptors (the full
  // path is far beyond PATH_MAX).
  fs::create_directories(d.Native("deep"));
  // Each level is made and opened relative to the one above, then the parent's descriptor is
  // closed, so at most two are open at a time and no full path is ever built.
  int fd = ::open(d.Native("deep").c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  const int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, "12345", 5), 5);
  ::close(file);
  ::close(fd);

  // The baseline for both the bound while walking and the final check that every descriptor was
  // closed again.
  const int before = OpenDescriptors();
  Directories::CopyDirectory(d / u"deep", d / u"copy");
  bool stop = false;
  ULONGLONG dirs = 0, files = 0;
  Directories::CountEntries(d / u"copy", true, stop, dirs, files);
  // The copy has one folder per level, 10,000 in all, with the root not counted, and the single
  // file at the bottom.
  EXPECT_EQ(dirs, static_cast<ULONGLONG>(kDepth));
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(Directories::GetTreeSize(d / u"deep", stop), 5u);
  std::pair<ULONGLONG, int> walk{0, 0};
  Directories::Enumerate(d / u"deep", &VisitDeep, &walk, stop, true);
  // The walk visits every folder and the file: 10,000 + 1 entries.
  EXPECT_EQ(walk.first, kDepth + 1u);
  EXPECT_LT(walk.second, before + 40) << "descriptors held open while walking";
  Directories::RemoveDirectoryTree(d / u"deep");
  EXPECT_TRUE(Directories::TryRemoveDirectoryTree(d / u"copy"));
  EXPECT_FALSE(NativeExists(d.Native("deep")));
  EXPECT_FALSE(NativeExists(d.Native("copy")));
  // Back at the baseline: nothing opened by the copy, count, walk or removals is left open.
  EXPECT_EQ(OpenDescriptors(), before);
}
