// The exception catalogue: type record, message, cause wrapping. Every class comes from one row
// of its definition through the same macro; the table holds the rows whose constructors do more
// than put their arguments into a format.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "owutils/Exceptions.h"
#include "platform/Errors.h"
#include "support/TestEnvironment.h"
#include "support/Wine.h"

using LumoException::Exception;
using OwTest::Narrow;

namespace {

struct Row {
  std::function<Exception*()> make;
  std::function<Exception*(const Exception&)> makeWithCause;
  const char* module;
  const char* name;
  int code;
  std::string message;
};

// The same constructor arguments feed both lambdas, and __VA_OPT__(, ) adds the comma only when
// there are arguments, so a row without arguments such as PoolMgrUnableToCheckoutObject builds
// Class(cause). #Class turns the class name into the expected type-record name. The lambdas
// capture nothing, so every argument must be a literal or a static object.
#define ROW(Class, module, code, message, ...)                                                          \
  Row {                                                                                                 \
    [] { return static_cast<Exception*>(new Class(__VA_ARGS__)); },                                     \
        [](const Exception& cause) { return static_cast<Exception*>(new Class(__VA_ARGS__ __VA_OPT__(, ) cause)); }, \
        module, #Class, code, message                                                                   \
  }

// A class-library exception with a fixed text; the MFCException row expects this text as its own
// message.
class TextException : public CException {
 public:
  // Copies at most maxChars - 1 characters but writes the terminator after the whole text, so the
  // buffer must hold all 21 characters plus the terminator.
  BOOL GetErrorMessage(char16_t* buffer, UINT maxChars, UINT*) const override {
    const std::u16string text = u"class library failure";
    text.copy(buffer, maxChars - 1);
    buffer[text.size()] = 0;
    return TRUE;
  }
};

// The system's text of error 5 (its wording differs under Wine).
std::string Denied() { return OwTest::SystemText(ERROR_ACCESS_DENIED, "Access is denied."); }
// The form SystemErrorText(5, true) gives: the code as 0x80070005, the system text and a CRLF.
std::string DeniedCode() { return "error = 0x80070005, " + Denied() + "\r\n"; }

// Rebuilt on each call; the object arguments are function statics so that capture-free lambdas can
// name them and &classLibraryFailure stays valid for every row built later.
std::vector<Row> Catalogue() {
  static TextException classLibraryFailure;
  static std::runtime_error stdError("standard failure");
  // Carries the same 0x80070005 code as DeniedCode, so its message holds the same system text as
  // Denied().
  static ComError comError(static_cast<HRESULT>(0x80070005u), u"desc", u"src");
  using namespace LumoException;
  // BeginThreadFailure has four rows, one per error code, because each code picks its own ending
  // text; an unlisted code such as 12 gives "unknown error".
  return {
      ROW(AssertionFailed2, "Base", 3, "assertion violation for expression 'x' with value1 '1'  value2 '2'", u"x", 1, 2),
      ROW(Win32ErrorCode, "Base", 8, "Function: CreateFile, " + DeniedCode(), u"CreateFile", 5),
      ROW(BeginThreadFailure, "Base", 10, "Unable to start thread, error code 11, too many threads", 11),
      ROW(BeginThreadFailure, "Base", 10, "Unable to start thread, error code 12, unknown error", 12),
      ROW(BeginThreadFailure, "Base", 10, "Unable to start thread, error code 13, insufficient resources", 13),
      ROW(BeginThreadFailure, "Base", 10,
          "Unable to start thread, error code 22, invalid argument or the stack size is incorrect", 22),
      ROW(MemoryAllocationFailure, "Base", 14, "Unable to allocate 4096 bytes using new", size_t{4096}, u"new"),
      ROW(STLException, "Base", 100, "standard failure", stdError),
      ROW(MFCException, "Base", 101, "class library failure", &classLibraryFailure),
      ROW(COMException, "Base", 102, "Description: desc\nError: 0x80070005\nError Message: " + Denied() + "\nSource: src", comError),
      ROW(HResultException, "Base", 103, "Description: CoCreate, error = 0x80004005, " + OwTest::SystemText(0x80004005u, "Unspecified error.") + "\r\n", u"CoCreate",
          static_cast<HRESULT>(0x80004005u)),
      ROW(StdFileError, "Base", 105,
          "Function 'fopen' failed for file 'a.txt', error 2: " + Narrow(Platform::ErrnoText(2)), u"fopen", u"a.txt", 2),
      ROW(EventLogFailure, "Base", 2, "EventLog method 'ReadEventLog' failed, code: 5, message: " + DeniedCode(), u"ReadEventLog", 5),
      ROW(PoolMgrUnableToCheckoutObject, "PoolMgr", 2, "Pool is empty"),
      ROW(ProcessManagerCommandTimeout, "ProcessManager", 15, "Command 'c' did not complete within 30 seconds", CString(u"c"), 30),
      ROW(FailedToGetDiskFreeSpaceEx, "Base", 20, "Unable to determine free space for path C:\\, " + DeniedCode(), u"C:\\", 5),
      ROW(LumoStringInvalidHexCharA, "LumoString", 53, "'g' is not a valid hexadecimal character.", 'g'),
      ROW(LumoStringInvalidHexCharW, "LumoString", 54, "'ĝ' is not a valid hexadecimal character.", u'ĝ'),
      ROW(LumoStringInvalidDecodedCharA, "LumoString", 55, "'\x01' is not a valid decoded character.", '\x01'),
      ROW(LumoStringInvalidDecodedCharW, "LumoString", 56, "'€' is not a valid decoded character.", u'€'),
      ROW(NetworkPathLengthLimitExceeded, "Network", 64,
          "Network resource path '\\\\srv\\share' must not exceed limit. Current length: 11, Maximum allowed: 10.",
          u"\\\\srv\\share", 10),
      ROW(UnknownEncryptionType, "Base", 2, "CEncrypt::Init: unknown encryption type 99", u"CEncrypt::Init", 99),
  };
}

}  // namespace

// Both constructors of each class: its type record and message, and with a cause, which it keeps
// as a clone; a clone of the class is of the class.
TEST(Catalogue, ClassesHaveTheirTypeRecordAndMessageAndWrapACause) {
  // SCOPED_TRACE puts the class name on every failure, so a broken row can be told apart from the
  // others.
  for (const Row& row : Catalogue()) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Exception> plain(row.make());
    EXPECT_EQ(Narrow(plain->GetType().module), row.module);
    EXPECT_EQ(Narrow(plain->GetType().name), row.name);
    EXPECT_EQ(plain->GetType().code, row.code);
    // An exception with no history and no cause prints as "exception <name> : <message>" followed
    // by a newline.
    EXPECT_EQ(Narrow(plain->ToString()), "exception " + std::string(row.name) + " : " + row.message + "\n");
    // NotImplemented(u"inner") has the message "inner is not implemented" and the type record
    // Base:13. The wrapper's root cause id must therefore be Base:13, not its own record.
    LumoException::NotImplemented cause(u"inner");
    std::unique_ptr<Exception> e(row.makeWithCause(cause));
    // Passing the cause clones it, which leaves the local object post-cloned while the wrapper
    // keeps the clone.
    EXPECT_TRUE(cause.IsPostCloned());
    EXPECT_EQ(Narrow(e->GetMessage()), row.message);
    EXPECT_EQ(Narrow(e->GetRootCauseId()), "Base:13");
    // Clone must keep the most derived class, its message and the cause, for each of the rows.
    std::unique_ptr<Exception> clone(e->Clone());
    EXPECT_EQ(Narrow(clone->GetType().name), row.name);
    EXPECT_EQ(Narrow(clone->GetMessage()), row.message);
    ASSERT_NE(clone->GetCause(), nullptr);
    EXPECT_EQ(Narrow(clone->GetCause()->GetMessage()), "inner is not implemented");
  }
}

// With true, the code is shown in the 0x8007 form, followed by the system text. 0x7123 has no
// system text, so only the code remains. -5 appears as its 32-bit two's-complement pattern
// 0xFFFFFFFB, not in the 0x8007 form.
TEST(Catalogue, SystemErrorText) {
  EXPECT_EQ(Narrow(LumoException::SystemErrorText(5, true)), DeniedCode());
  EXPECT_EQ(Narrow(LumoException::SystemErrorText(5, false)), Denied() + "\r\n");
  EXPECT_EQ(Narrow(LumoException::SystemErrorText(0x7123, true)), "error = 0x80077123");
  EXPECT_EQ(Narrow(LumoException::SystemErrorText(-5, true)), "error = 0xFFFFFFFB");
}

// A 600-character what() text is cut to 511 characters of message.
TEST(Catalogue, LongStandardTextsAreCut) {
  LumoException::STLException e{std::runtime_error(std::string(600, 'q'))};
  EXPECT_EQ(e.GetMessage().size(), 511u);
}
