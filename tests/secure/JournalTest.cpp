// Journaled in-place encryption: the result equals EncryptFile's, and a run interrupted anywhere
// (stopped, killed, power cut at or between sync points, a torn write) finishes on the next run;
// damaged, foreign and mismatched journals are refused without touching the file.
//
// The files live in a private folder in memory (/dev/shm) when there is one, so that the many
// syncs cost nothing; the simulated power cut does not depend on real syncs.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "Reliability/ReliabilitySupport.h"
#include "owutils/CEncrypt.h"
#include "platform/Errors.h"
#include "platform/FaultInjection.h"

namespace {

using OwTest::Bytes;
namespace FI = Platform::FaultInjection;

constexpr DWORD kZone = 32 * 1024;  // many zones in a small file

std::string FastDirectory() {
  std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/owutils-journal-XXXXXX"
                                                                   : OwTest::MakeTempDirectory("journal") + "/j-XXXXXX";
  char* made = mkdtemp(pattern.data());
  return made != nullptr ? made : OwTest::MakeTempDirectory("journal");
}

class JournalTest : public ::testing::Test {
 public:
  void SetUp() override { m_dir = FastDirectory(); }
  void TearDown() override {
    FI::Disarm();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  std::string Native(const std::string& name = "data.bin") const { return m_dir + "/" + name; }
  CString Path(const std::string& name = "data.bin") const { return OwTest::LibraryPath(Native(name)); }
  bool JournalExists(const std::string& name = "data.bin") const {
    return std::filesystem::exists(Native(name) + ".owjournal");
  }
  // What EncryptFile makes of `plain`.
  static Bytes Encrypted(CEncrypt& cipher, Bytes data) {
    const size_t whole = data.size() / cipher.GetBlockSize() * cipher.GetBlockSize();
    if (whole > 0) cipher.Encrypt(data.data(), static_cast<int>(whole));
    return data;
  }
  static FileJournalOptions Zones(DWORD zone = kZone) {
    FileJournalOptions options;
    options.zoneBytes = zone;
    return options;
  }
  static void Flip(const std::string& native, size_t at) {
    Bytes data = OwTest::ReadNative(native);
    ASSERT_LT(at, data.size());
    data[at] ^= 0x40;
    OwTest::WriteNative(native, data);
  }

  std::string m_dir;
  OwTest::OutputCapture m_reports;
};

// Files of no block, less than a block and exactly one zone: the result is EncryptFile's, and no
// journal is left.
TEST_F(JournalTest, SmallAndZoneSizedFilesAsThePlainForm) {
  CEncrypt aes(ENC_AES_128, TRUE, CString(u"k"));
  for (size_t size : {size_t{0}, size_t{7}, size_t{kZone}}) {
    const Bytes plain = OwTest::Pattern(size);
    OwTest::WriteNative(Native(), plain);
    ASSERT_TRUE(aes.EncryptFileJournaled(Path(), Zones())) << size;
    EXPECT_EQ(OwTest::ReadNative(Native()), Encrypted(aes, plain)) << size;
    EXPECT_FALSE(JournalExists());
  }
}

// A stopped run leaves a journal that says how far it got; the same call finishes the job, in
// either direction, and a journal in another folder works the same way.
TEST_F(JournalTest, StopsOnRequestAndResumes) {
  const Bytes plain = OwTest::Pattern(10 * kZone + 100);
  CEncrypt aes(ENC_AES_256, TRUE, CString(u"k"));
  const Bytes cipher = Encrypted(aes, plain);
  std::filesystem::create_directories(m_dir + "/journals");
  for (const bool elsewhere : {false, true}) {
    for (const bool encrypt : {true, false}) {
      OwTest::WriteNative(Native(), encrypt ? plain : cipher);
      std::atomic<bool> stop{false};
      FileJournalOptions options = Zones();
      options.stop = &stop;
      if (elsewhere) options.journalDirectory = OwTest::LibraryPath(m_dir + "/journals");
      options.progress = [&](ULONGLONG done, ULONGLONG) { stop = done >= 3 * kZone; };
      const BOOL ok = encrypt ? aes.EncryptFileJournaled(Path(), options) : aes.DecryptFileJournaled(Path(), options);
      ASSERT_FALSE(ok);
      EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

      FileJournalStatus status;
      ASSERT_TRUE(CEncrypt::QueryFileJournal(Path(), options.journalDirectory, &status));
      EXPECT_TRUE(status.exists && status.valid);
      EXPECT_EQ(status.encrypting, encrypt);
      EXPECT_EQ(status.type, ENC_AES_256);
      EXPECT_EQ(status.fileSize, plain.size());
      EXPECT_EQ(status.recorded, 3u * kZone);
      EXPECT_EQ(status.durable, 3u * kZone);
      EXPECT_EQ(std::filesystem::exists(m_dir + "/journals/data.bin.owjournal"), elsewhere);

      options.stop = nullptr;
      options.progress = nullptr;
      ASSERT_TRUE(encrypt ? aes.EncryptFileJournaled(Path(), options) : aes.DecryptFileJournaled(Path(), options));
      EXPECT_EQ(OwTest::ReadNative(Native()), encrypt ? cipher : plain);
      ASSERT_TRUE(CEncrypt::QueryFileJournal(Path(), options.journalDirectory, &status));
      EXPECT_FALSE(status.exists);
    }
  }
}

// The power goes at every sync point and at every write between them, with every unsynced
// write lost, or some of its sectors kept (a write torn inside a chunk). The next run finishes.
TEST_F(JournalTest, PowerCutAtEverySyncPointAndBetween) {
  const Bytes plain = OwTest::Pattern(6 * kZone + 300, 3);
  CEncrypt bf(ENC_BLOWFISH, TRUE, CString(u"power"));
  const Bytes cipher = Encrypted(bf, plain);
  int cuts = 0;
  for (const bool encrypt : {true, false}) {
    for (const char* operation : {"FlushFileBuffers", "WriteFile"}) {
      for (const unsigned seed : {0u, 7u}) {
        for (unsigned skip = 0;; ++skip) {
          SCOPED_TRACE(testing::Message() << operation << " " << skip << " seed " << seed << " encrypt " << encrypt);
          OwTest::WriteNative(Native(), encrypt ? plain : cipher);
          ASSERT_TRUE(FI::ArmPowerCut(operation, skip, seed));
          const BOOL ok = encrypt ? bf.EncryptFileJournaled(Path(), Zones()) : bf.DecryptFileJournaled(Path(), Zones());
          const bool cut = FI::PowerIsOff();
          FI::Disarm();
          if (!cut) {  // past the last call: the run finished before the cut could come
            ASSERT_TRUE(ok);
            break;
          }
          ++cuts;
          ASSERT_FALSE(ok);
          ASSERT_TRUE(encrypt ? bf.EncryptFileJournaled(Path(), Zones()) : bf.DecryptFileJournaled(Path(), Zones()))
              << Platform::GetLastError();
          ASSERT_EQ(OwTest::ReadNative(Native()), encrypt ? cipher : plain);
          ASSERT_FALSE(JournalExists());
        }
      }
    }
  }
  EXPECT_GT(cuts, 60);
}

// A chunk whose write tore inside itself: some sectors new, the others old. Only the old ones
// are transformed on the next run.
TEST_F(JournalTest, WriteTornInsideAChunk) {
  const Bytes plain = OwTest::Pattern(4 * kZone, 5);
  CEncrypt aes(ENC_AES_128, TRUE, CString(u"torn"));
  const Bytes cipher = Encrypted(aes, plain);
  OwTest::WriteNative(Native(), plain);
  std::atomic<bool> stop{false};
  FileJournalOptions options = Zones();
  options.stop = &stop;
  options.progress = [&](ULONGLONG done, ULONGLONG) { stop = done >= kZone; };
  ASSERT_FALSE(aes.EncryptFileJournaled(Path(), options));
  // Record the second zone, as the run would before writing it, and tear its write: sectors
  // 0-2 and 5 of the zone new, the rest old.
  ASSERT_TRUE(FI::ArmPowerCut("FlushFileBuffers", 1));
  options.stop = nullptr;
  options.progress = nullptr;
  EXPECT_FALSE(aes.EncryptFileJournaled(Path(), options));
  FI::Disarm();
  Bytes torn = OwTest::ReadNative(Native());
  ASSERT_EQ(Bytes(torn.begin() + kZone, torn.begin() + 2 * kZone), Bytes(plain.begin() + kZone, plain.begin() + 2 * kZone));
  for (size_t sector : {0, 1, 2, 5}) {
    const size_t at = kZone + sector * 512;
    std::copy(cipher.begin() + at, cipher.begin() + at + 512, torn.begin() + at);
  }
  const size_t half = kZone + 7 * 512 + 8;  // half the first block of sector 7: a sector torn inside
  std::copy(cipher.begin() + half, cipher.begin() + half + 8, torn.begin() + half);
  OwTest::WriteNative(Native(), torn);
  // A sector that is neither: refused, nothing changed. Then with whole sectors: finished.
  EXPECT_FALSE(aes.EncryptFileJournaled(Path(), options));
  EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_FILE_CORRUPT));
  EXPECT_EQ(OwTest::ReadNative(Native()), torn);
  std::copy(plain.begin() + half, plain.begin() + half + 8, torn.begin() + half);
  OwTest::WriteNative(Native(), torn);
  ASSERT_TRUE(aes.EncryptFileJournaled(Path(), options)) << Platform::GetLastError();
  EXPECT_EQ(OwTest::ReadNative(Native()), cipher);
}

// Every refusal leaves file and journal as they were.
TEST_F(JournalTest, RefusesDamagedForeignAndMismatchedJournals) {
  const Bytes plain = OwTest::Pattern(6 * kZone + 9, 2);
  struct Case {
    const char* what;
    std::function<void(JournalTest&)> spoil;  // damages the journal or the file
    int type;
    const char16_t* key;
    bool encrypt;
    DWORD error;
  } cases[] = {
      {"header byte", [](JournalTest& t) { t.Flip(t.Native() + ".owjournal", 60); }, ENC_AES_128, u"k", true,
       ERROR_FILE_CORRUPT},
      {"record byte", [](JournalTest& t) { t.Flip(t.Native() + ".owjournal", 600); }, ENC_AES_128, u"k", true,
       ERROR_FILE_CORRUPT},
      {"processed file byte", [](JournalTest& t) { t.Flip(t.Native(), kZone + 10); }, ENC_AES_128, u"k", true,
       ERROR_FILE_CORRUPT},
      {"another file",
       [](JournalTest& t) {
         std::filesystem::copy_file(t.Native(), t.Native("copy.bin"));
         std::filesystem::rename(t.Native("copy.bin"), t.Native());
       },
       ENC_AES_128, u"k", true, ERROR_FILE_INVALID},
      {"another key", nullptr, ENC_AES_128, u"K", true, ERROR_INVALID_PASSWORD},
      {"other direction", nullptr, ENC_AES_128, u"k", false, ERROR_INVALID_FUNCTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove(Native() + ".owjournal", ignored);
    OwTest::WriteNative(Native(), plain);
    // Power cut before the third zone is written: three zones recorded, none synced, so a
    // later run must check them all against the file.
    CEncrypt aes(ENC_AES_128, TRUE, CString(u"k"));
    ASSERT_TRUE(FI::ArmPowerCut("WriteFile", 6));
    ASSERT_FALSE(aes.EncryptFileJournaled(Path(), Zones()));
    FI::Disarm();
    if (c.spoil) c.spoil(*this);
    const Bytes file = OwTest::ReadNative(Native());
    const Bytes journal = OwTest::ReadNative(Native() + ".owjournal");
    CEncrypt other(c.type, TRUE, CString(c.key));
    EXPECT_FALSE(c.encrypt ? other.EncryptFileJournaled(Path()) : other.DecryptFileJournaled(Path()));
    EXPECT_EQ(Platform::GetLastError(), c.error);
    EXPECT_EQ(OwTest::ReadNative(Native()), file);
    EXPECT_EQ(OwTest::ReadNative(Native() + ".owjournal"), journal);
  }
  // Undamaged, the same state finishes.
  CEncrypt aes(ENC_AES_128, TRUE, CString(u"k"));
  ASSERT_TRUE(aes.EncryptFileJournaled(Path()));
  EXPECT_EQ(OwTest::ReadNative(Native()), Encrypted(aes, plain));
}

// SIGKILL at random moments of a child's run, in both directions; each time the next run
// finishes and the file is byte for byte what the uninterrupted job gives.
TEST_F(JournalTest, KilledAtRandomMomentsAndResumed) {
  const Bytes plain = OwTest::Pattern(2 << 20, 9);
  CEncrypt aes(ENC_AES_128, TRUE, CString(u"kill"));
  const Bytes cipher = Encrypted(aes, plain);
  const FileJournalOptions options = Zones(32 * 1024);

  // How long one uninterrupted run takes here, to spread the kills over it.
  OwTest::WriteNative(Native(), plain);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(aes.EncryptFileJournaled(Path(), options));
  long span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();

  std::mt19937 random(20261207);
  int interrupted = 0;
  bool encrypt = true;  // the file holds the ciphertext now: the first run decrypts
  // Until 50 runs were killed part-way; a run that ends before its kill makes the next delays
  // shorter (the machine may be faster now than when the run was timed).
  for (int run = 0; interrupted < 50 && run < 300; ++run) {
    encrypt = !encrypt;
    const long delay = std::uniform_int_distribution<long>(0, span)(random);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const BOOL ok = encrypt ? aes.EncryptFileJournaled(Path(), options) : aes.DecryptFileJournaled(Path(), options);
      ::_exit(ok ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const Bytes& want = encrypt ? cipher : plain;
    if (!WIFSIGNALED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      span = span * 3 / 4 + 1;
    } else if (JournalExists() || OwTest::ReadNative(Native()) != want) {  // else killed once done
      ++interrupted;
      ASSERT_TRUE(encrypt ? aes.EncryptFileJournaled(Path(), options) : aes.DecryptFileJournaled(Path(), options))
          << "run " << run << " error " << Platform::GetLastError();
    }
    ASSERT_EQ(OwTest::ReadNative(Native()), want) << "run " << run;
    ASSERT_FALSE(JournalExists());
  }
  EXPECT_EQ(interrupted, 50);
}

}  // namespace
