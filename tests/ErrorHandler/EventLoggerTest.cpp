// The event logger: event texts, layout, reports to each target, reading the event log back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ErrorHandler/Reporting.h"
#include "owutils/EventLogger.h"
#include "owutils/Exceptions.h"
#include "owutils/NamedObjects.h"
#include "platform/EventLog.h"
#include "owutils/Registry.h"
#include "support/Expect.h"
#include "support/OutputCapture.h"
#include "support/Stores.h"

using LumoException::EventLogger;
using LumoException::Exception;

namespace {

using Capture = OwTest::OutputCapture;

// A logger set up the way a host program would: targets and a registered source, not installed.
class TestLogger : public EventLogger {
 public:
  TestLogger(int exceptionTargets, int messageTargets, const char16_t* source = nullptr,
             const char16_t* messageFile = u"/nonexistent/OWTestMessages.so")
      : EventLogger(source, nullptr) {
    m_nExceptionTargets = exceptionTargets;
    m_nMessageTargets = messageTargets;
    if (source != nullptr) {
      m_strMessageFile = messageFile;
      m_hEventSource = RegisterSource(source, m_strMessageFile);
    }
  }
  static EventLogger* Install(EventLogger* logger) { return ReplaceInstalledLogger(logger); }
  std::vector<std::u16string> hooked;
  void OnMessage(const char16_t* text) override { hooked.emplace_back(text); }
};

class EventLoggerTest : public ::testing::Test {
 protected:
  OwTest::ScopedStateDirectory m_state{"logger"};
  const std::string& m_dir = m_state.Path();
};

bool Contains(const std::u16string& text, const std::u16string& part) { return text.find(part) != std::u16string::npos; }

int ThrowLine = 0;
void ThrowPrecondition() {
  ThrowLine = __LINE__ + 1;
  PRECONDITION(ThrowLine < 0);
}

}  // namespace

// The history of each exception of the chain comes newest first.
TEST(EventText, WrappedCauseWithItsHistory) {
  const int tryLine = __LINE__ + 2;
  try {
    CHECKPOINT_TRY
      ThrowPrecondition();
    CHECKPOINT_CATCH
    FAIL();
  } catch (Exception& e) {
    LumoException::Win32ErrorCode outer(u"CopyFile", 5, e);
    auto event = [](const char16_t* kind, int line) {
      return u"    --> " + std::u16string(kind) + u" ErrorHandler/EventLoggerTest.cpp(" +
             OwTest::Widen(std::to_string(line)) + u")\r\n";
    };
    EXPECT_EQ(EventLogger::BuildEventText(outer, u"Backup"),
              u"Exception 'Base:4'\r\n(Backup)\r\n\r\nWin32ErrorCode : " + outer.GetMessage() +
                  u"\r\nCAUSED BY PreconditionFailed0 : precondition failed for expression 'ThrowLine < 0'\r\n" +
                  event(u"RETHROWN FROM ", tryLine + 2) + event(u"CHECKPOINTED AT ", tryLine) +
                  event(u"THROWN FROM ", ThrowLine));
  }
  // Without a text, the header has no second line; an exception never thrown has no history.
  Exception plain(u"plain");
  EXPECT_EQ(EventLogger::BuildEventText(plain, nullptr), u"Exception ':0'\r\n\r\nException : plain\r\n");
}

TEST(EventText, HugeExceptionKeepsTheWholePiecesThatFit) {
  Exception big(std::u16string(5000, u'm').c_str());
  Exception outer(std::u16string(3000, u'o').c_str(), big);
  const Lumo::String text = EventLogger::BuildEventText(outer, nullptr);
  // The cause's line does not fit and is left out; the text is not lost.
  EXPECT_TRUE(Contains(text, std::u16string(3000, u'o')));
  EXPECT_FALSE(Contains(text, u"CAUSED BY"));
  EXPECT_LT(text.size(), EventLogger::kTextBufferSize);
}

// Known layouts; the wrap fuzz target checks the rules, and the bounds of the buffer, on any text.
TEST(WrapText, LinesOfNinetyWithIndentedContinuations) {
  const std::u16string lineBreak = u"\r\n" + std::u16string(20, u' ');
  char16_t out[EventLogger::kTextBufferSize];
  const std::u16string word(100, u'w');
  EventLogger::WrapText(word.c_str(), out);
  EXPECT_EQ(std::u16string(out), lineBreak + word + u" " + lineBreak + u"\r\n");

  EventLogger::WrapText(u"one  two\tthree\r\nfour", out);
  EXPECT_EQ(std::u16string(out), u"one two three " + lineBreak + u"four \r\n");
  char16_t small[8];  // cut at the end of a small buffer, without the final line end
  EventLogger::WrapText(u"abcdefghijkl", small, 8);
  EXPECT_EQ(std::u16string(small), u"abcdefg");
}

// Warnings are finished texts, not templates; without a registered handler nothing is reported.
TEST(DefaultLogger, EventHandlerReportsAreSkippedWhenTheEntryIsDeleted) {
  void* handler = LmObjectGet(u"LM_EVENT_HANDLER");
  Capture capture;
  LumoException::detail::ReportWarningToEventHandler(u"100% done, %1 stays");
  ASSERT_EQ(capture.debug.size(), 1u);
  EXPECT_EQ(capture.debug[0], u"100% done, %1 stays \r\n");

  ASSERT_TRUE(LmObjectDel(u"LM_EVENT_HANDLER"));
  LumoException::detail::ReportToEventHandler(Exception(u"first"), u"IsWow64");
  LumoException::detail::ReportWarningToEventHandler(u"lost");
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  EXCEPTION_POINTERS pointers{&record, nullptr};
  EXPECT_EQ(LumoException::AccessViolationFilter(EXCEPTION_ACCESS_VIOLATION, &pointers, u"probe"), 1);
  ASSERT_TRUE(LmObjectAdd(u"LM_EVENT_HANDLER", handler));
  EXPECT_EQ(capture.debug.size(), 1u);
}

TEST_F(EventLoggerTest, FullConstructorRegistersInstallsAndUninstalls) {
  // While the default logger is installed, a second one is refused.
  EXPECT_EQ(OwTest::Caught<LumoException::AssertionFailed0>([] { EventLogger(1, 1, nullptr, nullptr, nullptr, 0); })
                .m_expression,
            u"m_pEventLogger == NULL");
  EventLogger* saved = TestLogger::Install(nullptr);
  {
    EventLogger logger(3, 3, u"OWFull", u"/opt/ow/OWMessages.so", nullptr, 77);
    EXPECT_EQ(EventLogger::GetInstalledLogger(), &logger);
    EXPECT_EQ(logger.GetEventMessageFile(u"owfull"), u"/opt/ow/OWMessages.so");
    // A logger that was never installed leaves the installation alone when it goes.
    { EventLogger bystander(u"x", nullptr); }
    EXPECT_EQ(EventLogger::GetInstalledLogger(), &logger);
  }
  EXPECT_EQ(EventLogger::GetInstalledLogger(), nullptr);

  // A source without a message file fails the construction.
  EXPECT_THROW(EventLogger(1, 1, u"OWNoFile", nullptr, nullptr, 0), LumoException::PreconditionFailed0);
  // Message boxes for an owner that is not a window.
  EXPECT_EQ(OwTest::Caught<Exception>([] { EventLogger(4, 0, nullptr, nullptr, reinterpret_cast<HWND>(0x1234), 0); })
                .GetMessage(),
            u"Handle is not a window");
  EXPECT_EQ(EventLogger::GetInstalledLogger(), nullptr);
  TestLogger::Install(saved);
}

TEST_F(EventLoggerTest, SourceLoggerTakesTheReportsOverForAScope) {
  struct Client : LumoException::SourceEventLogger {
    using SourceEventLogger::SourceEventLogger;
    void OnException(const Exception&, const char16_t* text) override {
      seen.emplace_back(text);
      Platform::SetLastError(0);  // a hook's own system calls
    }
    std::vector<std::u16string> seen;
  };
  EventLogger* installed = EventLogger::GetInstalledLogger();
  void* handler = LmObjectGet(u"LM_EVENT_HANDLER");
  Client client(u"OWClient", u"/nonexistent/OWClientMessages.so", 0x100);
  Client other(u"OWOther", u"/nonexistent/OWClientMessages.so");
  EXPECT_EQ(EventLogger::GetInstalledLogger(), installed);  // not installed by construction
  Exception e(u"boom");
  {
    LumoException::TakeOverReports takeover(client);
    {
      LumoException::TakeOverReports inner(other);
      e.Report(u"inner");
    }
    // Both roads lead to the client, and a report leaves the last error as it found it.
    Platform::SetLastError(ERROR_ACCESS_DENIED);
    e.Report(u"installed");
    LumoException::detail::ReportToEventHandler(e, u"handler");
    EXPECT_EQ(Platform::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(EventLogger::GetInstalledLogger(), installed);
  EXPECT_EQ(LmObjectGet(u"LM_EVENT_HANDLER"), handler);
  EXPECT_EQ(client.seen, (std::vector<std::u16string>{u"installed", u"handler"}));
  EXPECT_EQ(other.seen, (std::vector<std::u16string>{u"inner"}));
}

TEST_F(EventLoggerTest, ReportStringsPassesAtMostSixteenInserts) {
  TestLogger logger(0, LumoException::ToEventLog | LumoException::ToDebugger, u"OWStrings");
  Lumo::StringList strings;
  for (int i = 0; i < 20; ++i) strings.push_back(OwTest::Widen("s" + std::to_string(i)));
  Capture capture;
  EXPECT_TRUE(logger.ReportStrings(4, 1000, strings, 0, nullptr));
  // No message text: each string goes to the debugger on its own.
  ASSERT_EQ(capture.debug.size(), 16u);
  EXPECT_EQ(capture.debug[15], u"s15");

  bool ok = false;
  const auto events = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok && events.size() == 1u);
  EXPECT_EQ(events[0].numStrings, 16);

  // The event log as a target, but no source.
  TestLogger noSource(0, LumoException::ToEventLog);
  EXPECT_FALSE(noSource.ReportStrings(1, 1, strings, 0, nullptr));
  EXPECT_FALSE(noSource.ReportSystemError(5));
}

TEST_F(EventLoggerTest, MessagesAndSystemErrorsReachEveryTarget) {
  TestLogger logger(0, 7, u"OWTargets");
  Capture capture;
  logger.ReportMessage(2, 42, u"Disk %1!s! is %2!d!%% full", u"C:", 93);
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0], u"OWTargets: Disk C: is 93% full \r\n");
  EXPECT_EQ(capture.debug.back(), u"Disk C: is 93% full \r\n");
  ASSERT_EQ(logger.hooked.size(), 1u);
  // A template that cannot be formatted reports nothing.
  logger.ReportMessage(2, u"%1!f!", 1.5);
  logger.ReportMessage(2, nullptr);
  EXPECT_EQ(logger.hooked.size(), 1u);

  EXPECT_TRUE(logger.ReportSystemError(ERROR_ACCESS_DENIED));
  // The system text's own box, then the one of the record's strings.
  ASSERT_GE(capture.boxes.size(), 3u);
  EXPECT_EQ(capture.boxes[capture.boxes.size() - 2], u"System Event: Access is denied.\r\n");
  EXPECT_EQ(capture.boxes.back(), u"OWTargets: Access is denied.\r\n");
  EXPECT_FALSE(logger.ReportSystemError(0x7FFF1234));

  Lumo::StringList records;
  DWORD next = 0;
  logger.ReadEventLog(1, 10, true, records, next);
  ASSERT_EQ(records.size(), 2u);  // the laid-out message and the system text
  EXPECT_TRUE(Contains(records[0], u" - Warning]\nDisk C: is 93% full \r\n")) << OwTest::Narrow(records[0]);
}

// The store's own paging is the platform's; the logger carries the record number on, lays the
// records out and ends backward paging after the oldest record.
TEST_F(EventLoggerTest, ReadEventLogPagesInBothDirections) {
  TestLogger logger(0, LumoException::ToEventLog, u"OWPages");
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(logger.ReportStrings(2, 0x20000000u + i, {OwTest::Widen("line" + std::to_string(i)), u"second"}, 0, nullptr));
  }
  Lumo::StringList records;
  DWORD next = 0;
  logger.ReadEventLog(1, 2, true, records, next);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(next, 3u);
  // Without a message for the event, the inserts, one per line, after the head line.
  const size_t head = records[0].find(u" - Warning]\n");
  EXPECT_EQ(records[0].substr(head), u" - Warning]\nline1\nsecond");

  next = 0;
  logger.ReadEventLog(1, 10, false, records, next);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(Contains(records[0], u"line3"));
  // Paging backwards ends after the oldest record instead of starting again at the newest.
  logger.ReadEventLog(1, 10, false, records, next);
  EXPECT_TRUE(records.empty());

  // Nothing asked for, another log, and a log type that does not exist: no records, no failure.
  for (int log : {1, 3, 9}) {
    next = 0;
    logger.ReadEventLog(log, log == 1 ? 0 : 10, true, records, next);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(next, 0u);
  }
}

// The shipped English message module, copied onto drive C of the test's drive map.
bool InstallMessageModule(const char16_t*& windowsPath) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return false;
  const auto module = exe.parent_path().parent_path() / "lib" / "OWAppMsg409.so";
  if (!std::filesystem::exists(module)) return false;
  std::filesystem::create_directories(OwTest::SandboxDirectory() + "/drive-c/Messages");
  std::filesystem::copy_file(module, OwTest::SandboxDirectory() + "/drive-c/Messages/OWAppMsg409.so",
                             std::filesystem::copy_options::overwrite_existing, error);
  windowsPath = u"C:\\Messages\\OWAppMsg409.so";
  return !error;
}

TEST_F(EventLoggerTest, MessagesOfTheSourcesMessageModule) {
  const char16_t* messageFile = nullptr;
  if (!InstallMessageModule(messageFile)) GTEST_SKIP() << "the message module is not built";
  TestLogger logger(0, LumoException::ToEventLog | LumoException::ToDebugger, u"OWWithMessages", messageFile);
  Capture capture;
  // The message takes one insert; a second one is ignored, a missing one reads as empty.
  ASSERT_TRUE(logger.ReportStrings(1, 0xE0001002, {u"D:\\", u"unused"}, 0, nullptr));
  ASSERT_TRUE(logger.ReportStrings(1, 0xE0001004, {}, 0, nullptr));
  ASSERT_TRUE(logger.ReportStrings(1, 0x12345, {u"no such message"}, 0, nullptr));
  EXPECT_EQ(capture.debug, (std::vector<std::u16string>{u"There is not enough free space on D:\\.\r\n",
                                                         u"The connection to the server  was lost.\r\n",
                                                         u"no such message"}));

  // A source that names its publisher instead of a message file.
  const std::u16string guid = u"{6B1A3F2E-0000-4000-8000-000000000001}";
  auto setString = [](const std::u16string& path, const char16_t* name, const std::u16string& value) {
    OwTest::RegKey key;
    ASSERT_EQ(Platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                        &key.h, nullptr),
              ERROR_SUCCESS);
    Platform::RegSetValueExW(key.h, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2));
  };
  setString(u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\OWPublished", u"ProviderGuid", guid);
  setString(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers\\" + guid, u"MessageFileName",
            messageFile);
  ASSERT_TRUE(OwTest::ReportEvent(u"OWPublished", {u"E:\\"}, 0xE0001002));
  Lumo::StringList records;
  DWORD next = 4;  // the three records above
  logger.ReadEventLog(1, 10, true, records, next);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(Contains(records[0], u" - Information]\nThere is not enough free space on E:\\.\r\n"));
}

TEST_F(EventLoggerTest, WarningsWithAnEventIdReachTheRegisteredLogger) {
  TestLogger logger(0, LumoException::ToEventLog, u"OWWarnings");
  void* handler = LmObjectGet(u"LM_EVENT_HANDLER");
  ASSERT_TRUE(LmObjectAdd(u"LM_EVENT_HANDLER", static_cast<EventLogger*>(&logger)));
  LumoException::detail::ReportWarningToEventHandler(0x40001234, u"Crash reporting: 50% of %1");
  ASSERT_TRUE(LmObjectAdd(u"LM_EVENT_HANDLER", handler));
  bool ok = false;
  const auto events = OwTest::ReadApplicationLog(ok);
  ASSERT_TRUE(ok && events.size() == 1u);
  EXPECT_EQ(events[0].eventId, 0x40001234u);
  EXPECT_EQ(events[0].eventType, 2);
  EXPECT_EQ(events[0].firstString, u"Crash reporting: 50% of %1 \r\n");
}

TEST_F(EventLoggerTest, DamagedStoreIsAnEventLogFailure) {
  std::filesystem::create_directories(m_dir);
  std::ofstream(m_dir + "/eventlog.db", std::ios::binary) << std::string(4096, '\x17');
  TestLogger logger(0, 0);
  Lumo::StringList records{u"stale"};
  DWORD next = 4;
  const auto e = OwTest::Caught<LumoException::EventLogFailure>([&] { logger.ReadEventLog(1, 0, true, records, next); });
  EXPECT_EQ(e.m_method, u"OpenEventLog");
  EXPECT_EQ(e.m_error, ERROR_EVENTLOG_FILE_CORRUPT);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(next, 4u);
}

TEST_F(EventLoggerTest, ConcurrencyReportsFromManyThreadsStayWhole) {
  TestLogger logger(LumoException::ToDebugger, LumoException::ToDebugger | LumoException::ToEventLog, u"OWThreads");
  Capture capture;
  constexpr int kThreads = 4;
  constexpr int kReports = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      const std::u16string id = OwTest::Widen(std::to_string(t));
      for (int i = 0; i < kReports; ++i) {
        // Three pieces of output per report: they must come out together.
        logger.ReportStrings(4, 1, {id + u"a", id + u"b", id + u"c"}, 0, nullptr);
        logger.ReportException(Exception(id.c_str()), nullptr);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(capture.debug.size(), static_cast<size_t>(kThreads * kReports * 4));
  for (size_t i = 0; i < capture.debug.size(); ++i) {
    const std::u16string& first = capture.debug[i];
    if (first.size() == 2 && first[1] == u'a') {
      EXPECT_EQ(capture.debug[++i], first.substr(0, 1) + u"b");
      EXPECT_EQ(capture.debug[++i], first.substr(0, 1) + u"c");
    } else {
      EXPECT_EQ(first.find(u"Exception ':0'\r\n\r\nException : "), 0u);
    }
  }
  bool ok = false;
  EXPECT_EQ(OwTest::ReadApplicationLog(ok).size(), static_cast<size_t>(kThreads * kReports));
}
