// Faults of the registry and event-log stores: a writer process killed at any moment, and a
// writer whose disk fills up (file size limit). Afterwards the store must open and read, hold
// every record the writer saw committed, and take new records.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "StoreSupport.h"

namespace {

// Reads the child's lines; after `killAfter` confirmations (or at once when 0) waits `delay`
// and kills it, then drains what it had written. Returns the confirmed numbers.
std::vector<long> RunAndKill(const std::string& role, const std::map<std::string, std::string>& env, int killAfter,
                             std::chrono::microseconds delay, int& status) {
  OwTest::Child child = OwTest::StartChild(role, env);
  std::vector<long> confirmed;
  std::string line;
  bool killed = false;
  auto kill = [&] {
    std::this_thread::sleep_for(delay);
    ::kill(child.pid, SIGKILL);
    killed = true;
  };
  if (killAfter == 0) kill();
  while (OwTest::ReadLine(child.output, line)) {
    if (line.rfind("fail", 0) == 0) {
      ADD_FAILURE() << role << ": " << line;
      continue;
    }
    confirmed.push_back(std::atol(line.c_str()));
    if (!killed && static_cast<int>(confirmed.size()) >= killAfter) kill();
  }
  status = OwTest::Wait(child);
  return confirmed;
}

struct KillPoint {
  int after;
  int delayUs;
};
constexpr KillPoint kKillPoints[] = {{0, 2000}, {0, 20000}, {1, 0}, {5, 300}, {40, 0}, {120, 1000}};

// Which of the numbers 0... a writer of `role` saw committed (under `name`) are in the store.
void ExpectCommitted(const std::string& role, const std::string& name, const std::vector<long>& confirmed) {
  if (role == "registry-writer") {
    const std::u16string key = u"Software\\OwReliability\\" + OwTest::Widen(name);
    for (long i : confirmed) EXPECT_EQ(OwTest::ReadDword(key, u"V" + OwTest::Widen(std::to_string(i))), i) << i;
    return;
  }
  bool ok = false;
  const std::vector<OwTest::EventRecord> records = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok) << "the log cannot be read";
  std::map<std::u16string, int> seen;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) {
      EXPECT_GT(records[i].number, records[i - 1].number);
    }
    ++seen[records[i].firstString];
  }
  for (long i : confirmed) EXPECT_EQ(seen[OwTest::Widen(name + "-" + std::to_string(i))], 1) << i;
}

// The store takes a new record after the writer, numbered after the others.
void ExpectWritable(const std::string& role, const std::string& name) {
  if (role == "registry-writer") {
    const std::u16string key = u"Software\\OwReliability\\" + OwTest::Widen(name);
    EXPECT_EQ(OwTest::WriteDword(key, u"after", 1), ERROR_SUCCESS);
    EXPECT_EQ(OwTest::ReadDword(key, u"after"), 1);
    return;
  }
  bool ok = false;
  const std::vector<OwTest::EventRecord> before = OwTest::ReadApplicationLog(ok);
  const DWORD last = before.empty() ? 0 : before.back().number;
  const std::u16string text = OwTest::Widen(name + "-after");
  EXPECT_TRUE(OwTest::ReportEvent(u"OwReliability", {text}, 7));
  const std::vector<OwTest::EventRecord> after = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok && !after.empty());
  EXPECT_EQ(after.back().firstString, text);
  EXPECT_GT(after.back().number, last);
}

TEST(FaultInjectionStores, WriterKilledAnywhereLosesNoCommittedRecord) {
  int round = 0;
  for (const std::string role : {"registry-writer", "event-writer"}) {
    for (const KillPoint& point : kKillPoints) {
      const std::string name = "crash" + std::to_string(round++);
      SCOPED_TRACE(role + " " + name);
      int status = 0;
      const std::vector<long> confirmed = RunAndKill(role, {{"OWREL_KEY", name}, {"OWREL_TAG", name}}, point.after,
                                                     std::chrono::microseconds(point.delayUs), status);
      EXPECT_EQ(status, 128 + SIGKILL);
      EXPECT_GE(static_cast<int>(confirmed.size()), point.after);
      ExpectCommitted(role, name, confirmed);
      ExpectWritable(role, name);
    }
  }
}

// The writer's disk fills up: the failing write is reported as an error (not a crash, not
// success), the store still answers the writer, and afterwards holds every committed record.
TEST(FaultInjectionStores, FullDiskFailsTheWriteAndKeepsTheStore) {
  for (const std::string role : {"registry-writer", "event-writer"}) {
    OwTest::Child child = OwTest::StartChild(role, {{"OWREL_FULL", "1"}, {"OWREL_KEY", "full"}, {"OWREL_TAG", "full"}});
    std::vector<long> confirmed;
    std::vector<std::string> other;
    std::string line;
    while (OwTest::ReadLine(child.output, line)) {
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
        confirmed.push_back(std::atol(line.c_str()));
      } else {
        other.push_back(line);
      }
    }
    EXPECT_EQ(OwTest::Wait(child), 0) << role;
    ASSERT_FALSE(other.empty()) << role << ": the writes never failed";
    EXPECT_EQ(other[0].rfind("fail ", 0), 0u) << role << ": " << other[0];
    EXPECT_NE(other[0], "fail 0") << role;
    if (role == "registry-writer") {
      ASSERT_EQ(other.size(), 2u);
      EXPECT_EQ(other[1], "readable");
    }
    ExpectCommitted(role, "full", confirmed);
    ExpectWritable(role, "full");
    EXPECT_GT(confirmed.size(), 0u) << role;
  }
}

}  // namespace
