#include "owutils/LmProbes.h"

#include <gtest/gtest.h>

// The connection tests need a listening socket of their own; only 127.0.0.1 is ever reached.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "owutils/EventLogger.h"
#include "owutils/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Wow64.h"
#include "support/Helpers.h"
#include "support/OutputCapture.h"

namespace {

using Lumo::String;

// A TCP socket on 127.0.0.1 and an ephemeral port; listening unless told otherwise (then the
// port is released again at once, and stays closed for the test).
class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    m_port = ntohs(address.sin_port);
    EXPECT_EQ(listening ? listen(m_fd, 8) : close(m_fd), 0);
    if (!listening) m_fd = -1;
  }
  ~LoopbackPort() {
    if (m_fd >= 0) close(m_fd);
  }
  std::u16string Url(const char* scheme, const char* rest = "/") const {
    return OwTest::Widen(std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + rest);
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

TEST(LmInternetCheckConnection, TrueWhenTheHostAcceptsAConnection) {
  LoopbackPort listener(true);
  EXPECT_TRUE(LmInternetCheckConnection(listener.Url("http").c_str()));
  // Only the connection is made: no TLS handshake for https.
  EXPECT_TRUE(LmInternetCheckConnection(listener.Url("https").c_str()));
}

// Keeps the exceptions the library reports, while a TakeOverReports names it the logger.
struct KeepingLogger : LumoException::EventLogger {
  KeepingLogger() : EventLogger(nullptr, nullptr) {}
  void OnException(const LumoException::Exception& e, const char16_t* text) override {
    reports.push_back(String(e.GetType().name) + u"|" + String(text) + u"|" + e.GetMessage());
  }
  std::vector<String> reports;
};

TEST(LmInternetCheckConnection, UnreadableAddressIsReportedAsAnAccessViolation) {
  // Two pages, the second unreadable; text that runs into it has no terminator before it.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* base = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  char* const wall = base + page;
  for (char* p = base; p < wall; ++p) *p = 'a';  // 0x6161 units, never 0
  ASSERT_EQ(mprotect(wall, page, PROT_NONE), 0);
  const struct {
    const char* text;   // where the caller's text starts
    const char* fault;  // the first address that cannot be read
  } rows[] = {
      {wall, wall},                      // no readable unit at all
      {wall - 3, wall},                  // unaligned, a unit split by the wall
      {base, wall},                      // a whole page of text
      {reinterpret_cast<const char*>(16), reinterpret_cast<const char*>(16)},  // never mapped
  };
  KeepingLogger logger;
  LumoException::TakeOverReports takeover(logger);
  for (const auto& row : rows) {
    logger.reports.clear();
    EXPECT_FALSE(LmInternetCheckConnection(reinterpret_cast<const char16_t*>(row.text)));
    ASSERT_EQ(logger.reports.size(), 1u);
    String tail;
    tail.Format(u"Attempting to read from address 0x%p.", row.fault);
    EXPECT_EQ(logger.reports[0].find(u"AccessViolation|LmInternetCheckConnection|ACCESS_VIOLATION"), 0u)
        << OwTest::Narrow(logger.reports[0]);
    EXPECT_NE(logger.reports[0].find(tail), String::npos) << OwTest::Narrow(logger.reports[0]);
  }
  // A readable address is no violation, null included.
  logger.reports.clear();
  EXPECT_FALSE(LmInternetCheckConnection(nullptr));
  EXPECT_TRUE(logger.reports.empty());
  munmap(base, 2 * page);
}

TEST(LmInternetCheckConnection, FalseForAClosedPortAndMalformedAddresses) {
  LoopbackPort closed(false);
  EXPECT_FALSE(LmInternetCheckConnection(closed.Url("http").c_str()));
  for (const char16_t* url : {u"", u"not a url", u"127.0.0.1:80", u"http://", u"http://[::1", u"http://127.0.0.1:99999/",
                              u"http://127.0.0.1:port/", u"unknown-scheme://127.0.0.1/"}) {
    EXPECT_FALSE(LmInternetCheckConnection(url)) << OwTest::Narrow(url);
  }
}

TEST(LmHasInternetConnection, AnswersWithoutFailing) {
  EXPECT_EQ(LmHasInternetConnection(), LmHasInternetConnection());  // the machine's answer, stable, never a throw
}

TEST(LmGetExchangeWriterNameForVssQvr, FixedNamesAndUnexpectedValues) {
  EXPECT_EQ(std::u16string(LmGetExchangeWriterNameForVssQvr(Exchange2010)), u"MS-EX2010");
  EXPECT_EQ(std::u16string(LmGetExchangeWriterNameForVssQvr(Exchange2013)), u"MS-EX2013");
  EXPECT_EQ(std::u16string(LmGetExchangeWriterNameForVssQvr(Exchange2016)), u"ms-ex2016");
  EXPECT_THROW(LmGetExchangeWriterNameForVssQvr(static_cast<ExchangeServerVersion>(4)), LumoException::UnexpectedValue);
}

// The account fuzz target checks the splitting rules on any text; these reach each branch.
TEST(ParseToDomainAndUser, SplitsAtTheSeparatorOrLeavesTheOutputsAlone) {
  String domain(u"keep-d"), user(u"keep-u");
  ParseToDomainAndUser(u"alice@corp.example", domain, user);
  EXPECT_EQ(domain + u"|" + user, String(u"keep-d|keep-u"));
  ParseToDomainAndUser(u"CORP/alice", domain, user);
  EXPECT_EQ(domain + u"|" + user, String(u"CORP|alice"));
}

// The file-system type of every mount point of this process (a later mount hides an earlier one).
std::map<std::string, std::string> Mounts() {
  std::map<std::string, std::string> mounts;
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field, type;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> field && field != "-") {
    }
    if (fields >> type && point.find('\\') == std::string::npos) mounts[point] = type;
  }
  return mounts;
}

struct DriveMap : OwTest::ScopedEnvironment {
  explicit DriveMap(const std::string& extra)
      : OwTest::ScopedEnvironment("OWUTILS_DRIVES", std::getenv("OWUTILS_DRIVES") + (";" + extra)) {}
};

TEST(GetDriveDeviceType, UnmappedOrMissingDrivesAreUnknown) {
  DriveMap map("M=" + OwTest::SandboxDirectory() + "/no-such-folder");
  EXPECT_EQ(GetDriveDeviceType(u"Q:\\"), LmDriveUnknown);
  EXPECT_EQ(GetDriveDeviceType(u"M:\\"), LmDriveUnknown);
  EXPECT_EQ(GetDriveDeviceType(u""), LmDriveUnknown);
  EXPECT_EQ(GetDriveDeviceType(u"\\\\noserver\\share\\"), LmDriveUnknown);  // no UNC root configured
}

// A removable disk would be classified by its medium; the disks of a build machine are fixed.
TEST(GetDriveDeviceType, RamDiskFromTmpfsAndDiskFileSystemsFixed) {
  std::string tmpfs, disk;
  for (const auto& [point, fs] : Mounts()) {
    if (fs == "tmpfs") tmpfs = point;
    if (fs == "ext4" || fs == "xfs" || fs == "btrfs" || fs == "overlay") disk = point;
  }
  if (tmpfs.empty() || disk.empty()) GTEST_SKIP() << "no tmpfs or no disk-backed mount here";
  DriveMap map("R=" + tmpfs + ";F=" + disk);
  EXPECT_EQ(GetDriveDeviceType(u"R:\\"), LmDriveRamDisk) << tmpfs;
  EXPECT_EQ(GetDriveDeviceType(u"r:"), LmDriveRamDisk) << tmpfs;  // only the letter counts
  const LmDriveType type = GetDriveDeviceType(u"F:\\");
  EXPECT_TRUE(type == LmDriveFixed || type == LmDriveRemovable) << disk << " gave " << type;
}

TEST(GetDriveDeviceType, UncRootsAreRemote) {
  const std::string unc = OwTest::MakeTempDirectory("unc");
  std::filesystem::create_directories(unc + "/server/share");
  OwTest::ScopedEnvironment root("OWUTILS_UNC_ROOT", unc);
  EXPECT_EQ(GetDriveDeviceType(u"\\\\server\\share\\"), LmDriveRemote);
}

// A failure of the system function (Wow64Test proves the answers) is reported and reads as 0.
BOOL WINAPI FailWow64(HANDLE, BOOL*) {
  Platform::SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST(IsWow64Test, FailureIsReportedAndAnswersZero) {
  OwTest::OutputCapture output;
  Platform::SetKernelFunctionOverride("IsWow64Process", reinterpret_cast<void*>(&FailWow64));
  EXPECT_EQ(IsWow64(), 0);
  Platform::ClearKernelFunctionOverrides();
  EXPECT_NE(output.Narrow().find("(IsWow64)"), std::string::npos) << output.Narrow();
}

}  // namespace
