// The exception root: post-cloned state, wrapping, history, text form, reporting, the
// structured-exception classes and filter.
#include <gtest/gtest.h>

#include <vector>

#include "owutils/EventLogger.h"
#include "owutils/Exceptions.h"
#include "platform/Errors.h"
#include "support/OutputCapture.h"

using LumoException::Exception;
using OwTest::Narrow;

namespace {

// Takes the installed event logger (the library's default one) out for one test, so that Report
// takes its path for a process without a logger.
class WithoutInstalledLogger : public LumoException::EventLogger {
 public:
  // ReplaceInstalledLogger is a protected static of EventLogger, which is why this helper derives
  // from it. The constructor installs no logger and keeps the previous one; the destructor puts it
  // back, so the object's scope bounds the test.
  WithoutInstalledLogger() : m_saved(ReplaceInstalledLogger(nullptr)) {}
  ~WithoutInstalledLogger() override { ReplaceInstalledLogger(m_saved); }

 private:
  EventLogger* m_saved;
};

// The line of the PRECONDITION is written out first. The condition then always fails, because
// lineOut was just dereferenced and so is not null.
void ThrowPrecondition(int* lineOut) {
  *lineOut = __LINE__ + 1;
  PRECONDITION(lineOut == nullptr);
}

}  // namespace

// A clone takes everything; what is recorded into the source afterwards is dropped. A null
// message is an empty one.
TEST(ExceptionCore, CloneLeavesTheSourcePostCloned) {
  // The cast selects the const char16_t* constructor; a null message prints as an empty one.
  EXPECT_EQ(Narrow(Exception(static_cast<const char16_t*>(nullptr)).ToString()), "exception Exception : \n");
  Exception e(u"original");
  e.SetUserMessage(u"for the user");
  // This history entry goes with the clone, which the size check below confirms.
  e.RecordThrow(u"a\\b\\c.cpp", 10);
  std::unique_ptr<Exception> clone(e.Clone());
  EXPECT_EQ(Narrow(clone->GetMessage()), "original");
  EXPECT_EQ(Narrow(clone->GetUserMessage()), "for the user");
  ASSERT_EQ(clone->GetHistory().size(), 1u);
  // After Clone, the source answers with this fixed text and has an empty history, no user message
  // and no cause.
  EXPECT_EQ(Narrow(e.GetMessage()), "invalid use of post-cloned exception");
  EXPECT_TRUE(e.GetHistory().empty());
  EXPECT_TRUE(e.GetUserMessage().empty());
  EXPECT_EQ(e.GetCause(), nullptr);
  // Records made after cloning are dropped, so the history stays empty.
  e.RecordThrow(u"x.cpp", 1);
  e.RecordCheckpoint(u"x.cpp", 2);
  EXPECT_TRUE(e.GetHistory().empty());
  EXPECT_EQ(Narrow(e.ToString()), "exception Exception : invalid use of post-cloned exception\n");
}

// The user messages of the whole chain, outermost first, replace what the list held.
TEST(ExceptionCore, UserMessagesOfTheChain) {
  LumoException::NotImplemented inner(u"Fast path");
  inner.SetUserMessage(u"inner text");
  UnableToOpenFile outer(u"C:\\f.txt", inner);
  outer.SetUserMessage(u"outer text");
  // The stale entry shows that GetUserMessages replaces the list's contents rather than appending
  // to it.
  Lumo::StringList messages{u"stale"};
  outer.GetUserMessages(messages);
  EXPECT_EQ(messages, (Lumo::StringList{u"outer text", u"inner text"}));
}

TEST(ExceptionCore, ThrownCheckpointedRethrownTextFormLineByLine) {
  int throwLine = 0, tryLine = 0, catchLine = 0, wrapLine = 0;
  try {
    try {
      // tryLine is the CHECKPOINT_TRY line. catchLine is the line of the call two lines further
      // down, which the inner history reports as its latest "thrown from".
      tryLine = __LINE__ + 1;
      CHECKPOINT_TRY
        catchLine = __LINE__ + 2;
        ThrowPrecondition(&throwLine);
      CHECKPOINT_CATCH
    } catch (Exception& e) {
      wrapLine = __LINE__ + 1;
      // THROW_AT records wrapLine as the first entry of the new exception's history; e becomes its
      // cause.
      THROW_AT(UnableToCopyFile(u"a", u"b", e));
    }
    FAIL() << "no exception";
  } catch (UnableToCopyFile& e) {
    // Unlike the event-log layout, the text form puts a space before the parenthesis and ends each
    // entry with a plain newline.
    auto at = [](const char* kind, int line) {
      return "    " + std::string(kind) + " ErrorHandler/ExceptionCoreTest.cpp (" + std::to_string(line) + ")\n";
    };
    // The outer exception's history comes first, then the "caused by" line. The inner history
    // follows newest first: the call line, the checkpoint, then the PRECONDITION line.
    EXPECT_EQ(Narrow(e.ToString()),
              "exception UnableToCopyFile : Unable to copy file from 'a' to 'b'\n" + at("thrown from", wrapLine) +
                  "caused by exception PreconditionFailed0 : precondition failed for expression 'lineOut == "
                  "nullptr'\n" +
                  at("thrown from", catchLine) + at("checkpointed at", tryLine) + at("thrown from", throwLine));
    // The root cause id comes from the innermost exception, PreconditionFailed0, not from
    // UnableToCopyFile.
    EXPECT_EQ(Narrow(e.GetRootCauseId()), "Base:4");
  }
}

// A type not derived from Exception leaves CHECKPOINT_CATCH as it entered, so std::runtime_error
// still reaches EXPECT_THROW.
TEST(ExceptionCore, CheckpointLetsForeignExceptionsPassUntouched) {
  EXPECT_THROW(
      {
        CHECKPOINT_TRY
          throw std::runtime_error("foreign");
        CHECKPOINT_CATCH
      },
      std::runtime_error);
}

// Worked cases: a bare name stays as it is, and null gives "". "..\\Strings\\tstring.cpp" keeps
// its folder, while "x\\a.cpp" and "\\x\\a.cpp" keep only the name. A POSIX build path keeps only
// its last folder and the name.
TEST(ExceptionCore, ShortFileName) {
  EXPECT_EQ(Narrow(Exception::ShortFileName(u"secure.cpp")), "secure.cpp");
  EXPECT_EQ(Narrow(Exception::ShortFileName(u"..\\Strings\\tstring.cpp")), "Strings\\tstring.cpp");
  EXPECT_EQ(Narrow(Exception::ShortFileName(nullptr)), "");
  EXPECT_EQ(Narrow(Exception::ShortFileName(u"x\\a.cpp")), "a.cpp");
  EXPECT_EQ(Narrow(Exception::ShortFileName(u"\\x\\a.cpp")), "a.cpp");  // only the first character precedes
  // Build paths on POSIX: never leak the build machine's absolute path.
  EXPECT_EQ(Narrow(Exception::ShortFileName(u"/home/build/src/ErrorHandler/EventLogger.cpp")),
            "ErrorHandler/EventLogger.cpp");
}

// Without an installed logger, reports go to the debugger output: the place, then the text form.
TEST(ExceptionCore, CatchAndReportReportsAndContinues) {
  // It must outlive both reports below; otherwise they would reach the default logger instead of
  // the debugger output.
  WithoutInstalledLogger noLogger;
  OwTest::OutputCapture capture;
  int catchLine = 0;
  int tryLine = __LINE__ + 1;
  // The first block throws NotImplemented through THROW_AT. The second throws an int, which
  // CATCH_AND_REPORT reports as UnhandledException; execution continues after each one.
  CHECKPOINT_TRY
    catchLine = __LINE__ + 2;
    THROW_AT(LumoException::NotImplemented(u"x"));
  CATCH_AND_REPORT
  CHECKPOINT_TRY
    throw 42;
  CATCH_AND_REPORT
  std::vector<std::string> lines;
  for (const auto& text : capture.debug) lines.push_back(Narrow(text));
  // Two debug lines per report: the place of the throw, then the text form. The place line of the
  // first report uses catchLine, the THROW_AT line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ErrorHandler/ExceptionCoreTest.cpp(" + std::to_string(catchLine) + ") unexpected failure");
  EXPECT_NE(lines[1].find("checkpointed at ErrorHandler/ExceptionCoreTest.cpp (" + std::to_string(tryLine) + ")"),
            std::string::npos);
  EXPECT_NE(lines[3].find("exception UnhandledException : Caught an unhandled exception"), std::string::npos);
}

TEST(StructuredExceptions, NamesMessagesAndTheAccessViolationFilter) {
  EXPECT_EQ(Narrow(LumoException::StructuredExceptionName(0xC0000005u)), "ACCESS_VIOLATION");
  EXPECT_EQ(Narrow(LumoException::StructuredExceptionName(0xC00000FDu)), "STACK_OVERFLOW");
  EXPECT_EQ(Narrow(LumoException::StructuredExceptionName(0x80000003u)), "BREAKPOINT");
  EXPECT_EQ(Narrow(LumoException::StructuredExceptionName(0x12345678u)), "Unknown");

  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xC0000005u;
  record.ExceptionAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000));
  record.NumberParameters = 2;
  // Parameter 0 set to 1 is read as a write, as the message below shows; parameter 1 is the target
  // address.
  record.ExceptionInformation[0] = 1;
  record.ExceptionInformation[1] = 0x20;
  EXCEPTION_POINTERS pointers{&record, nullptr};
  // Addresses are zero-padded to two hex digits per pointer byte, so on a 64-bit build 0x1000
  // prints as sixteen digits.
  const std::string address = std::string(2 * sizeof(void*) - 4, '0') + "1000";
  const std::string target = std::string(2 * sizeof(void*) - 2, '0') + "20";
  LumoException::AccessViolation write(&pointers);
  EXPECT_EQ(Narrow(write.GetMessage()), "ACCESS_VIOLATION (0xc0000005) at address 0x" + address +
                                            ". Attempting to write to address 0x" + target + ".");
  // The same record is reused with another code. Only the access-violation message adds the target
  // address, so this message ends after the address.
  record.ExceptionCode = 0xC0000094u;
  LumoException::StructuredException divide(&pointers);
  EXPECT_EQ(Narrow(divide.GetMessage()), "INT_DIVIDE_BY_ZERO (0xc0000094) at address 0x" + address + ".");

  // The filter takes access violations only, with or without their record.
  EXPECT_EQ(LumoException::AccessViolationFilter(0xC0000094u, &pointers, u"x"), EXCEPTION_CONTINUE_SEARCH);
  // A null pointers argument is still accepted when the code is an access violation.
  EXPECT_EQ(LumoException::AccessViolationFilter(0xC0000005u, nullptr, u"x"), EXCEPTION_EXECUTE_HANDLER);
}
