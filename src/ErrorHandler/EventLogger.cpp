// The event logger: exception and message reports, source registration, reading the event log.
#include "owutils/EventLogger.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "owutils/Exceptions.h"
#include "owutils/NamedObjects.h"
#include "platform/Fork.h"
#include "platform/Debug.h"
#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "platform/Messages.h"
#include "platform/Modules.h"
#include "owutils/Registry.h"

namespace LumoException {

// Init stores the logger here only after its setup has succeeded. The destructor clears it only
// while it still points at the logger being destroyed.
std::atomic<EventLogger*> EventLogger::m_pEventLogger{nullptr};

namespace {

// Where backwards reading goes on after the oldest record: a number no record has.
constexpr DWORD kPastOldestRecord = 0xFFFFFFFFu;

// ReportStrings passes at most this many strings as inserts, to the event log and to the fallback
// texts; a list of 20 strings gives 16 inserts, and the last 4 are left out.
constexpr size_t kMaxWriteInserts = 16;
// ReadEventLog takes at most this many insert strings from a record, even when the record's
// NumStrings says more.
constexpr size_t kMaxReadInserts = 50;
// A system text that does not fit makes FormatMessageW return 0, and ReportSystemError then
// returns false.
constexpr size_t kSystemTextSize = 2048;
// Bytes, and only a starting size: when a record does not fit, the buffer grows to the size
// ReadEventLogW asks for.
constexpr size_t kReadBufferSize = 4096;
// Units for the paths read from the registry and for the environment-expanded path in
// MessageModulePath.
constexpr size_t kMaxPath = 260;
// The event id of the ReportMessage overloads that take none; ReportSystemError logs under the id
// below.
constexpr DWORD kDefaultEventId = 0xC0000000u;
constexpr DWORD kSystemErrorEventId = 0xC0000001u;
constexpr UINT kStyleError = 0x1010;        // MB_ICONHAND | MB_SYSTEMMODAL
constexpr UINT kStyleWarning = 0x1030;      // MB_ICONEXCLAMATION | MB_SYSTEMMODAL
constexpr UINT kStyleInformation = 0x1040;  // MB_ICONASTERISK | MB_SYSTEMMODAL
constexpr UINT kStylePlain = 0x1000;        // MB_SYSTEMMODAL
// A line takes words while their lengths, plus one blank each, stay below this budget. Each new
// line starts with CR LF and kWrapIndent blanks.
constexpr int kWrapWidth = 90;
constexpr int kWrapIndent = 20;

// Filled with the log name, then the source name: "Application" and a source S give
// "SYSTEM\CurrentControlSet\Services\EventLog\Application\S".
const char16_t* const kSourceKeyFormat = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\%s\\%s";

// Error and audit failure share the error icon, and information and audit success share the
// information icon. Any other type gets the plain style.
UINT MessageBoxStyle(WORD type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_AUDIT_FAILURE:
      return kStyleError;
    case EVENTLOG_WARNING_TYPE:
      return kStyleWarning;
    case EVENTLOG_INFORMATION_TYPE:
    case EVENTLOG_AUDIT_SUCCESS:
      return kStyleInformation;
    default:
      return kStylePlain;
  }
}

// FormatMessageW from a string with an argument array, into the rest of a buffer; 0 when the
// piece does not fit (or cannot be formatted). A piece that does not fit may leave part of itself
// in the buffer: callers count only the lengths returned.
DWORD FormatPiece(char16_t* at, size_t room, const char16_t* format, std::initializer_list<DWORD_PTR> inserts) {
  // FormatMessageW with FORMAT_MESSAGE_ARGUMENT_ARRAY reads the inserts as one array of
  // pointer-sized values, so they are copied into contiguous storage that is passed in place of a
  // va_list.
  std::vector<DWORD_PTR> args(inserts);
  return Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format, 0, 0, at,
                                  static_cast<DWORD>(room), reinterpret_cast<va_list*>(args.data()));
}

// An insert travels as a pointer-sized integer, and "%n!s!" reads it back as a string pointer.
DWORD_PTR Arg(const char16_t* text) { return reinterpret_cast<DWORD_PTR>(text); }

// UTF-8 form for the stdout line that Init prints while a failure is being rethrown. A conversion
// failure gives an empty text, so no second exception is raised there.
std::string ToNarrow(const Lumo::String& text) {
  try {
    Lumo::CharArrayHolder utf8 = text.ToUtf8();
    return utf8.Get() == nullptr ? std::string() : std::string(utf8.Get());
  } catch (...) {
    return std::string();
  }
}

// Closes a registry key at the end of a scope.
struct AutoRegKey {
  HKEY key = nullptr;
  ~AutoRegKey() {
    // A null key means that opening or creating it failed, so there is nothing to close.
    if (key != nullptr) Platform::RegCloseKey(key);
  }
};

// Reads a string value of at most `maxUnits` units (with its terminator); false when missing,
// too long or not a string.
bool ReadStringValue(HKEY key, const char16_t* name, size_t maxUnits, Lumo::String& value) {
  std::vector<char16_t> buffer(maxUnits + 1, u'\0');
  // The size is in bytes and is one unit less than the buffer. A larger value makes the query
  // fail, and the function returns false.
  DWORD size = static_cast<DWORD>(maxUnits * sizeof(char16_t));
  DWORD type = 0;
  if (Platform::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  // REG_EXPAND_SZ is accepted because MessageModulePath expands environment variables afterwards.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The stored bytes need not end in a terminator: the spare unit of the buffer gives one.
  value.assign(buffer.data());
  // An empty string counts as missing, so MessageModulePath goes on to the "ProviderGuid" route.
  return !value.empty();
}

constexpr DWORD kDontResolveDllReferences = 0x00000001;  // DONT_RESOLVE_DLL_REFERENCES

// Message modules are loaded as data files, for their message tables only: on every backend that
// maps the file without running any of its code.
HMODULE LoadMessageModule(const Lumo::String& path) {
  return Platform::LoadLibraryExW(path.c_str(), nullptr, kDontResolveDllReferences | Platform::kLoadLibraryAsDatafile);
}

void FreeMessageModule(HMODULE module) { Platform::FreeLibrary(module); }

// The message module of a log's source, located through the source's registry key: its
// "EventMessageFile", or the "MessageFileName" of the publisher its "ProviderGuid" names.
// The path of the module, or empty.
Lumo::String MessageModulePath(const char16_t* logName, const Lumo::String& source) {
  Lumo::String keyName;
  keyName.Format(kSourceKeyFormat, logName, source.c_str());
  AutoRegKey key;
  if (Platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) return {};
  Lumo::String path;
  // Without an "EventMessageFile", the source's "ProviderGuid" text names the publisher key, and
  // that key's "MessageFileName" gives the path.
  if (!ReadStringValue(key.key, u"EventMessageFile", kMaxPath, path)) {
    Lumo::String guid;
    if (!ReadStringValue(key.key, u"ProviderGuid", kMaxPath, guid)) return {};
    Lumo::String publisherName;
    publisherName.Format(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers\\%s", guid.c_str());
    AutoRegKey publisher;
    if (Platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, publisherName.c_str(), 0, KEY_READ, &publisher.key) != ERROR_SUCCESS)
      return {};
    if (!ReadStringValue(publisher.key, u"MessageFileName", kMaxPath, path)) return {};
  }
  char16_t expanded[kMaxPath];
  // ExpandEnvironmentStringsW returns the units it needs, terminator included, or 0 on failure. A
  // result above kMaxPath means it did not fit, and the unexpanded path is then kept.
  DWORD n = Platform::ExpandEnvironmentStringsW(path.c_str(), expanded, kMaxPath);
  if (n != 0 && n <= kMaxPath) path = expanded;
  return path;
}

// Reports leave the thread's last error as they found it: a caller that reported a failure and
// then returns its failure value leaves the reason to its own caller.
class KeepLastError {
 public:
  // This is declared before the lock guard in the reporting methods, so it is destroyed after the
  // guard. The error it restores therefore also covers whatever releasing the lock set.
  KeepLastError() noexcept : m_error(Platform::GetLastError()) {}
  ~KeepLastError() { Platform::SetLastError(m_error); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  DWORD m_error;
};

// The log types 1 to 3 are the only ones with names. ReadEventLog raises UnexpectedValue for any
// other.
const char16_t* LogName(int logType) {
  switch (logType) {
    case 1: return u"Application";
    case 2: return u"Security";
    case 3: return u"System";
    default: return nullptr;
  }
}

}  // namespace

// ---- CountedLock ------------------------------------------------------------------------------

// Loggers' locks are the outermost of the library's locks at a fork (platform/Fork.h).
CountedLock::CountedLock() { RegisterForFork(Platform::Fork::kLoggerRank); }

void CountedLock::RegisterForFork(int rank) {
  // In the child the lock is made anew and taken again as often as the forking thread held it
  // before the fork.
  Platform::Fork::Register(this, rank,
                           {[](void* lock) { static_cast<CountedLock*>(lock)->Lock(); },
                            [](void* lock) { static_cast<CountedLock*>(lock)->Unlock(); },
                            [](void* lock) {
                              auto* self = static_cast<CountedLock*>(lock);
                              // The first callback took the lock before the fork, so the depth
                              // here counts one hold more than the thread had itself. A thread
                              // that held the lock twice shows 3 here and is made to lock twice
                              // again.
                              const int depth = self->m_nDepth - 1;
                              // The mutex is constructed in place rather than unlocked, so the
                              // child starts from an unowned mutex whatever state it was copied
                              // in.
                              new (&self->m_cs) std::recursive_mutex();
                              self->m_owner.store(std::thread::id(), std::memory_order_relaxed);
                              // The count and owner are cleared so that the Lock calls below count
                              // up from zero and record the child's thread as the holder.
                              self->m_nDepth = 0;
                              for (int i = 0; i < depth; ++i) self->Lock();
                            }});
}

CountedLock::~CountedLock() { Platform::Fork::Unregister(this); }

void CountedLock::Lock() {
  m_cs.lock();
  // The owner and depth are written only after the mutex is held, so only the holding thread ever
  // writes them.
  m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++m_nDepth;
}

void CountedLock::Unlock() {
  // Only the holder may release; a stray release by another thread must not leave the
  // critical section it does not own.
  if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id() || m_nDepth <= 0) return;
  // The owner is cleared only at the last release; one Unlock undoes exactly one Lock.
  if (--m_nDepth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
  m_cs.unlock();
}

int CountedLock::GetDepth() const {
  // The depth belongs to the holder alone. A thread that locked twice gets 2, and every other
  // thread gets 0.
  return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id() ? m_nDepth : 0;
}

// ---- Construction -----------------------------------------------------------------------------

EventLogger::EventLogger(int exceptionTargets, int messageTargets, const char16_t* sourceName,
                         const char16_t* messageFile, HWND owner, int exceptionEventId)
    : m_hOwnerWindow(owner), m_strSourceName(sourceName) {
  // Init may throw, and the construction then fails with that exception.
  Init(exceptionTargets, messageTargets, messageFile, exceptionEventId);
}

EventLogger::EventLogger() = default;

EventLogger::EventLogger(const char16_t* sourceName, HWND owner) : m_hOwnerWindow(owner), m_strSourceName(sourceName) {}

EventLogger::~EventLogger() {
  // Closes the handle that RegisterSource opened in Init or in SourceEventLogger.
  if (m_hEventSource != nullptr) Platform::DeregisterEventSource(m_hEventSource);
  // Only this logger's own installation ends with it: a logger that was never installed leaves
  // the installed one in place.
  EventLogger* self = this;
  // The exchange succeeds only when the installed pointer equals this logger. Otherwise it just
  // copies the current value into the local and changes nothing.
  m_pEventLogger.compare_exchange_strong(self, nullptr);
}

void EventLogger::Init(int exceptionTargets, int messageTargets, const char16_t* messageFile, int exceptionEventId) {
  // Init expects that no logger has been installed yet.
  ASSERTION(m_pEventLogger == NULL);
  m_nExceptionTargets = exceptionTargets;
  m_nMessageTargets = messageTargets;
  CHECKPOINT_TRY
    try {
      // Without a message file, the stored path stays as it was. RegisterSource raises
      // PreconditionFailed0 when that path is empty and a source name is set.
      if (messageFile != nullptr) m_strMessageFile = messageFile;
      // Without a source name, no event source is registered: ReportMessageV skips the event log
      // and ReportStrings returns false for it.
      if (!m_strSourceName.empty()) {
        m_hEventSource = RegisterSource(m_strSourceName, m_strMessageFile);
        m_nExceptionEventId = exceptionEventId;
      }
      // The owner window is checked only when a message-box target is asked for; a null owner is
      // accepted.
      if (((exceptionTargets | messageTargets) & ToMessageBox) != 0 && m_hOwnerWindow != nullptr &&
          !Platform::IsWindow(m_hOwnerWindow)) {
        THROW_AT(Exception(u"Handle is not a window"));
      }
    } catch (Exception& e) {
      // Undoes the registration so that a failed Init leaves no open handle. The logger is not
      // installed, because that assignment comes after this block.
      if (m_hEventSource != nullptr) {
        Platform::DeregisterEventSource(m_hEventSource);
        m_hEventSource = nullptr;
      }
      Platform::OutputDebugStringW(u"\r\nFailed to create EventLogger!\r\n");
      Platform::OutputDebugStringW(e.GetMessage().c_str());
      Platform::OutputDebugStringW(u"\r\n");
      std::fputs("Failed to create EventLogger!\n", stdout);
      std::fprintf(stdout, "%s\n", ToNarrow(e.GetMessage()).c_str());
      std::fflush(stdout);
      throw;
    }
  CHECKPOINT_CATCH
  m_pEventLogger = this;
}

// Empty hooks for derived loggers. OnMessage gets the laid-out message text, and OnException runs
// after every exception report, including one whose delivery failed.
void EventLogger::OnMessage(const char16_t*) {}
void EventLogger::OnException(const Exception&, const char16_t*) {}

// ---- Registration -----------------------------------------------------------------------------

HANDLE EventLogger::RegisterSource(const Lumo::String& appName, const Lumo::String& msgFilePath) {
  if (appName.empty()) THROW_AT(PreconditionFailed0(Lumo::String(u"!appName.IsEmpty()")));
  if (msgFilePath.empty()) THROW_AT(PreconditionFailed0(Lumo::String(u"!msgFilePath.IsEmpty()")));
  Lumo::String keyName;
  keyName.Format(kSourceKeyFormat, u"Application", appName.c_str());
  AutoRegKey key;
  DWORD disposition = 0;
  // The values are best effort: registration goes on without them.
  if (Platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key.key, &disposition) == ERROR_SUCCESS) {
    // The size in bytes includes the terminator: a path of 10 units is written as 22 bytes.
    Platform::RegSetValueExW(key.key, u"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(msgFilePath.c_str()),
                             static_cast<DWORD>((msgFilePath.size() + 1) * sizeof(char16_t)));
    const DWORD types = 7;
    Platform::RegSetValueExW(key.key, u"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                             sizeof types);
  }
  // A null server registers on the local computer. This is tried even when the registry key could
  // not be created or written.
  HANDLE source = Platform::RegisterEventSourceW(nullptr, appName.c_str());
  if (source == nullptr) THROW_AT(Win32Error(u"RegisterEventSource"));
  return source;
}

Lumo::String EventLogger::GetEventMessageFile(const Lumo::String& appName) {
  if (appName.empty()) THROW_AT(PreconditionFailed0(Lumo::String(u"!appName.IsEmpty()")));
  Lumo::String keyName;
  keyName.Format(kSourceKeyFormat, u"Application", appName.c_str());
  AutoRegKey key;
  if (Platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) return {};
  // The first query only learns the type and the size in bytes. Only REG_SZ is accepted here, so a
  // REG_EXPAND_SZ value gives an empty result.
  DWORD type = 0, size = 0;
  if (Platform::RegQueryValueExW(key.key, u"EventMessageFile", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  // The buffer holds size bytes as units, plus one zeroed unit, so the result ends even when the
  // stored bytes carry no terminator.
  std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
  // If this second query fails, for instance because the value grew between the two calls, the
  // result is empty.
  if (Platform::RegQueryValueExW(key.key, u"EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                 &size) != ERROR_SUCCESS) {
    return {};
  }
  return Lumo::String(buffer.data());
}

// ---- Texts ------------------------------------------------------------------------------------

Lumo::String EventLogger::BuildEventText(const Exception& e, const char16_t* text) {
  std::vector<char16_t> buffer(kTextBufferSize, u'\0');
  size_t length = 0;
  // Adds one piece; false when building is to stop (nothing written at all, or a full buffer).
  auto add = [&](const char16_t* format, std::initializer_list<DWORD_PTR> inserts) {
    length += FormatPiece(buffer.data() + length, kTextBufferSize - length, format, inserts);
    // A piece that fails adds 0 and does not stop building by itself. Building stops when nothing
    // has been written at all, or when fewer than two units are left: with a buffer of N units, it
    // stops once the length reaches N-1.
    return length != 0 && length + 1 < kTextBufferSize;
  };
  const Lumo::String id = e.GetRootCauseId();
  // A null or empty caller text gives the headline "Exception 'id'" followed by a blank line.
  // Otherwise the text follows in parentheses on its own line.
  bool going = text == nullptr || *text == 0
                   ? add(u"Exception '%1!s!'\r\n\r\n", {Arg(id.c_str())})
                   : add(u"Exception '%1!s!'\r\n(%2!s!)\r\n\r\n", {Arg(id.c_str()), Arg(text)});
  // Walks the exception, then each GetCause in turn; every exception after the first is headed
  // "CAUSED BY".
  for (const Exception* current = &e; going && current != nullptr; current = current->GetCause()) {
    going = add(current == &e ? u"%1!s! : %2!s!\r\n" : u"CAUSED BY %1!s! : %2!s!\r\n",
                {Arg(current->GetType().name), Arg(current->GetMessage().c_str())});
    const ExceptionHistory& history = current->GetHistory();
    // The oldest "thrown" entry is where the exception was first thrown; every later one rethrew.
    size_t oldestThrow = history.size();
    for (size_t i = history.size(); i-- > 0;) {
      if (history[i].kind == Thrown) {
        oldestThrow = i;
        break;
      }
    }
    // A history of [Thrown, Checkpointed, Thrown] prints "RETHROWN FROM", "CHECKPOINTED AT",
    // "THROWN FROM", because only the last Thrown is the oldest.
    for (size_t i = 0; going && i < history.size(); ++i) {
      const ExceptionEvent& event = history[i];
      const char16_t* prefix = event.kind == Thrown         ? (i == oldestThrow ? u"THROWN FROM " : u"RETHROWN FROM ")
                               : event.kind == Checkpointed ? u"CHECKPOINTED AT "
                                                            : u"UNKNOWN EVENT AT ";
      going = add(u"    --> %1!s! %2!s!(%3!d!)\r\n",
                  {Arg(prefix), Arg(event.file.c_str()), static_cast<DWORD_PTR>(static_cast<DWORD>(event.line))});
    }
  }
  // A text that filled the buffer keeps the whole pieces that fitted.
  return Lumo::String(buffer.data(), length);
}

void EventLogger::WrapText(const char16_t* in, char16_t* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  out[0] = 0;
  if (in == nullptr) return;
  Lumo::String lineBreak;
  Lumo::String indentFormat;
  // "%%%ds" with 20 gives the format "\r\n%20s", and formatting that with an empty string gives CR
  // LF followed by 20 blanks.
  indentFormat.Format(u"\r\n%%%ds", kWrapIndent);
  lineBreak.Format(indentFormat.c_str(), u"");

  size_t length = 0;
  bool full = false;
  // Copies until one unit short of outSize, leaving room for the terminator. Once the output is
  // full, everything after it is dropped, part of a word included.
  auto put = [&](const char16_t* s, size_t n) {
    for (size_t i = 0; i < n && !full; ++i) {
      if (length + 1 >= outSize) {
        full = true;  // cut at the last unit
        break;
      }
      out[length++] = s[i];
    }
  };
  // Every word is followed by one blank, the last word on a line included.
  auto putWord = [&](const char16_t* word) {
    put(word, std::char_traits<char16_t>::length(word));
    put(u" ", 1);
  };

  Lumo::WhitespaceTokenizer tokens(in);
  int budget = kWrapWidth;
  bool wroteWord = false;
  // Blanks, tabs and carriage returns are dropped, because putWord supplies the single blank. Only
  // a line feed turns into a line break and restarts the budget.
  for (size_t t = 0; t < tokens.GetTokenCount() && !full; ++t) {
    const char16_t* token = tokens.GetToken(t);
    if (Lumo::WhitespaceTokenizer::IsSeparator(token[0])) {
      if (token[0] == u'\n') {
        put(lineBreak.c_str(), lineBreak.size());
        budget = kWrapWidth;
      }
      continue;
    }
    // A word costs its length plus its blank. With words of 9 units, the budget of 90 falls to 10
    // after eight words; the ninth brings it to 0, so that word starts a new line with 80 left.
    const int cost = static_cast<int>(std::char_traits<char16_t>::length(token)) + 1;
    budget -= cost;
    if (budget < 1) {
      put(lineBreak.c_str(), lineBreak.size());
      budget = kWrapWidth;
      // A word costing 90 or more, that is 89 units or longer, gets a line of its own. A break
      // follows it, and the budget stays at 90.
      if (cost < kWrapWidth) {
        putWord(token);
        budget -= cost;
      } else {
        putWord(token);
        put(lineBreak.c_str(), lineBreak.size());
      }
    } else {
      putWord(token);
    }
    wroteWord = true;
  }
  // The closing CR LF is added only when some word was written and nothing was cut.
  if (!full && wroteWord) put(u"\r\n", 2);
  // put never lets the length pass outSize - 1, so the terminator always fits.
  out[length] = 0;
}

Lumo::String EventLogger::FormatRecord(const char16_t* pEventSrcName, DWORD timeGenerated,
                                       const char16_t* pFormattedText, WORD eventType) {
  ASSERTION(pEventSrcName != NULL);
  ASSERTION(pFormattedText != NULL);
  std::u16string time;
  // The time text is cut at its first line feed. A failed conversion leaves it empty, which gives
  // "[S -  - Error]" as the header.
  if (!Platform::CTimeText(static_cast<std::int64_t>(timeGenerated), time)) time.clear();
  const size_t end = time.find(u'\n');
  if (end != std::u16string::npos) time.erase(end);
  const char16_t* typeName = eventType == EVENTLOG_ERROR_TYPE           ? u"Error"
                             : eventType == EVENTLOG_WARNING_TYPE       ? u"Warning"
                             : eventType == EVENTLOG_INFORMATION_TYPE   ? u"Information"
                             : eventType == EVENTLOG_AUDIT_SUCCESS      ? u"Audit Success"
                             : eventType == EVENTLOG_AUDIT_FAILURE      ? u"Audit Failure"
                                                                        : u"Unknown";
  // Built by concatenation: a record's text has no length limit of its own.
  Lumo::String record(u"[");
  record += pEventSrcName;
  record += u" - ";
  record += time;
  record += u" - ";
  record += typeName;
  record += u"]\n";
  record += pFormattedText;
  return record;
}

Lumo::String EventLogger::FormatRecordFromInserts(const char16_t* pEventSrcName, DWORD timeGenerated,
                                                  const char16_t* const* pStrings, size_t count, WORD eventType) {
  ASSERTION(pStrings != NULL);
  Lumo::String joined;
  // The inserts are joined with line feeds, so {"a", "b"} gives "a\nb".
  for (size_t i = 0; i < count; ++i) {
    ASSERTION(pStrings[i] != NULL);
    if (i != 0) joined += u"\n";
    joined += pStrings[i];
  }
  return FormatRecord(pEventSrcName, timeGenerated, joined.c_str(), eventType);
}

// ---- Reporting --------------------------------------------------------------------------------

void EventLogger::ReportException(const Exception& e, const char16_t* text) {
  KeepLastError keep;
  CountedLockGuard guard(m_lock);
  // Without these targets no text is built, but OnException still runs.
  if ((m_nExceptionTargets & (ToEventLog | ToDebugger | ToMessageBox)) != 0) {
    try {
      const Lumo::String eventText = BuildEventText(e, text);
      if ((m_nExceptionTargets & ToEventLog) != 0) {
        // The whole text is the one insert under the exception event id. ReportStrings also
        // applies the message targets to it, through the message file when one is set.
        ReportStrings(EVENTLOG_ERROR_TYPE, static_cast<DWORD>(m_nExceptionEventId), Lumo::StringList{eventText}, 0,
                      nullptr);
      }
      if ((m_nExceptionTargets & ToMessageBox) != 0) {
        Platform::MessageBoxW(m_hOwnerWindow, eventText.c_str(), nullptr, kStyleError);
      }
      if ((m_nExceptionTargets & ToDebugger) != 0) Platform::OutputDebugStringW(eventText.c_str());
    } catch (...) {
      // A report that cannot be delivered is dropped; reporting never raises.
    }
  }
  OnException(e, text);
}

// Each overload forwards to ReportMessageV. One without an event id uses kDefaultEventId, and one
// without data passes size 0 and null.
void EventLogger::ReportMessage(WORD type, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ReportMessageV(type, kDefaultEventId, 0, nullptr, format, args);
  va_end(args);
}

void EventLogger::ReportMessage(WORD type, DWORD dataSize, void* data, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ReportMessageV(type, kDefaultEventId, dataSize, data, format, args);
  va_end(args);
}

void EventLogger::ReportMessage(WORD type, DWORD eventId, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ReportMessageV(type, eventId, 0, nullptr, format, args);
  va_end(args);
}

void EventLogger::ReportMessage(WORD type, DWORD eventId, DWORD dataSize, void* data, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ReportMessageV(type, eventId, dataSize, data, format, args);
  va_end(args);
}

void EventLogger::ReportMessageV(WORD type, DWORD eventId, DWORD dataSize, void* data, const char16_t* format,
                                 va_list args) {
  KeepLastError keep;
  CountedLockGuard guard(m_lock);
  if (format == nullptr) return;
  std::vector<char16_t> text(kTextBufferSize, u'\0');
  std::vector<char16_t> laidOut(kTextBufferSize, u'\0');
  va_list copy;
  // FormatMessageW consumes the va_list it is given, so it works on a copy and leaves args
  // untouched for the caller.
  va_copy(copy, args);
  // The inserts %1, %2 and so on are read in order from the va_list. A result of 0 (a bad format,
  // or text that does not fit) reports nothing, and OnMessage is not called.
  DWORD n = Platform::FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, text.data(),
                                     static_cast<DWORD>(kTextBufferSize), &copy);
  va_end(copy);
  if (n == 0) return;
  try {
    // WrapText can raise, from the tokenizer or from Format; the message is then dropped, and
    // reporting never raises.
    WrapText(text.data(), laidOut.data(), kTextBufferSize);
  } catch (...) {
    return;
  }
  if ((m_nMessageTargets & ToMessageBox) != 0) {
    Platform::MessageBoxW(m_hOwnerWindow, laidOut.data(), m_strSourceName.c_str(), MessageBoxStyle(type));
  }
  if ((m_nMessageTargets & ToDebugger) != 0) Platform::OutputDebugStringW(laidOut.data());
  OnMessage(laidOut.data());
  // The event log is written only with a registered source. The laid-out text is the single
  // insert.
  if ((m_nMessageTargets & ToEventLog) != 0 && m_hEventSource != nullptr) {
    const char16_t* strings[] = {laidOut.data()};
    Platform::ReportEventW(m_hEventSource, type, 0, eventId, nullptr, 1, dataSize, strings, data);
  }
}

bool EventLogger::ReportStrings(WORD type, DWORD eventId, const Lumo::StringList& strings, DWORD dataSize, void* data) {
  CountedLockGuard guard(m_lock);
  const size_t count = strings.size() < kMaxWriteInserts ? strings.size() : kMaxWriteInserts;
  std::vector<const char16_t*> inserts(count);
  for (size_t i = 0; i < count; ++i) inserts[i] = strings[i].c_str();

  if ((m_nMessageTargets & (ToDebugger | ToMessageBox)) != 0) {
    // The message module is loaded on every call and freed at the end of this block.
    HMODULE module = m_strMessageFile.empty() ? nullptr : LoadMessageModule(m_strMessageFile);
    // The message may name inserts the caller did not pass: those read as empty strings.
    std::vector<DWORD_PTR> args(99, Arg(u""));
    for (size_t i = 0; i < count; ++i) args[i] = Arg(inserts[i]);
    std::vector<char16_t> text(kTextBufferSize, u'\0');
    // Without a module, or when formatting fails, the fallback below shows the raw inserts.
    DWORD n = module == nullptr
                  ? 0
                  : Platform::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, eventId,
                                             0, text.data(), static_cast<DWORD>(kTextBufferSize),
                                             reinterpret_cast<va_list*>(args.data()));
    if (n != 0) {
      if ((m_nMessageTargets & ToDebugger) != 0) Platform::OutputDebugStringW(text.data());
      if ((m_nMessageTargets & ToMessageBox) != 0) {
        Platform::MessageBoxW(m_hOwnerWindow, text.data(), m_strSourceName.c_str(), MessageBoxStyle(type));
      }
    } else {
      // In the fallback, the debugger gets each insert in a call of its own, while the message box
      // gets them joined with no separator: {"a", "b"} shows "ab".
      if ((m_nMessageTargets & ToDebugger) != 0) {
        for (const char16_t* s : inserts) Platform::OutputDebugStringW(s);
      }
      if ((m_nMessageTargets & ToMessageBox) != 0) {
        Lumo::String all;
        for (const char16_t* s : inserts) all += s;
        Platform::MessageBoxW(m_hOwnerWindow, all.c_str(), m_strSourceName.c_str(), MessageBoxStyle(type));
      }
    }
    if (module != nullptr) FreeMessageModule(module);
  }
  // Without the event-log target, the result is true although nothing was logged. It is false only
  // when that target is set and either no source is registered or ReportEventW fails.
  if ((m_nMessageTargets & ToEventLog) == 0) return true;
  if (m_hEventSource == nullptr) return false;
  return Platform::ReportEventW(m_hEventSource, type, 0, eventId, nullptr, static_cast<WORD>(count), dataSize,
                                inserts.data(), data) != FALSE;
}

bool EventLogger::ReportError(DWORD eventId, const Lumo::StringList& strings) {
  return ReportStrings(EVENTLOG_ERROR_TYPE, eventId, strings, 0, nullptr);
}

bool EventLogger::ReportSystemError(DWORD error) {
  CountedLockGuard guard(m_lock);
  // A registered source is needed even for the message-box and debugger targets.
  if (m_hEventSource == nullptr) return false;
  std::vector<char16_t> text(kSystemTextSize, u'\0');
  // FORMAT_MESSAGE_IGNORE_INSERTS keeps any %1 in the system text as literal text.
  if (Platform::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                               text.data(), static_cast<DWORD>(kSystemTextSize), nullptr) == 0) {
    return false;
  }
  if ((m_nMessageTargets & ToMessageBox) != 0) {
    Platform::MessageBoxW(m_hOwnerWindow, text.data(), u"System Event", kStyleError);
  }
  if ((m_nMessageTargets & ToDebugger) != 0) Platform::OutputDebugStringW(text.data());
  OnMessage(text.data());
  // The lock is recursive, so ReportStrings can take it again on this thread. ReportStrings
  // applies the message targets to the text a second time.
  return ReportStrings(EVENTLOG_ERROR_TYPE, kSystemErrorEventId, Lumo::StringList{Lumo::String(text.data())}, 0, nullptr);
}

// ---- Reading ----------------------------------------------------------------------------------

void EventLogger::ReadEventLog(int logType, unsigned maxRecords, bool forwards, Lumo::StringList& records,
                               DWORD& recordNumber) {
  // The records are cleared even when the reading fails. recordNumber is both an input and an
  // output: 0 reads sequentially from the end in the chosen direction, and any other value seeks
  // to that record first.
  records.clear();
  // Scope-bound holders: the lock, the open log and the loaded message modules are released on
  // every way out.
  struct LogCloser {
    HANDLE log = nullptr;
    ~LogCloser() {
      if (log != nullptr) Platform::CloseEventLog(log);
    }
  };
  struct ModuleCache {
    std::map<Lumo::String, HMODULE> modules;  // by source; null when the source has none
    ~ModuleCache() {
      for (auto& entry : modules) {
        if (entry.second != nullptr) FreeMessageModule(entry.second);
      }
    }
  };
  try {
    CHECKPOINT_TRY
      const char16_t* logName = LogName(logType);
      if (logName == nullptr) THROW_AT(UnexpectedValue(u"EventLogType", logType));
      CountedLockGuard guard(m_lock);
      LogCloser log;
      log.log = Platform::OpenEventLogW(nullptr, logName);
      if (log.log == nullptr) THROW_AT(EventLogFailure(u"OpenEventLog", static_cast<int>(Platform::GetLastError())));

      std::vector<BYTE> buffer(kReadBufferSize);
      ModuleCache cache;
      // The first call seeks only when a record number is given, and every later call reads
      // sequentially from where the previous one ended.
      DWORD flags = (recordNumber != 0 ? EVENTLOG_SEEK_READ : EVENTLOG_SEQUENTIAL_READ) |
                    (forwards ? EVENTLOG_FORWARDS_READ : EVENTLOG_BACKWARDS_READ);
      const DWORD direction = forwards ? EVENTLOG_FORWARDS_READ : EVENTLOG_BACKWARDS_READ;
      bool collected = false;
      while (records.size() < maxRecords) {
        DWORD read = 0, needed = 0;
        if (!Platform::ReadEventLogW(log.log, flags, recordNumber, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     &read, &needed)) {
          const DWORD error = Platform::GetLastError();
          // needed holds the bytes of the next record. The same read is retried with a larger
          // buffer and the same flags.
          if (error == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
            buffer.resize(needed);
            continue;
          }
          // Both errors end the reading with what has been collected, so a seek to a record number
          // that does not exist returns no records.
          if (error == ERROR_HANDLE_EOF || error == ERROR_INVALID_PARAMETER) break;
          THROW_AT(EventLogFailure(u"ReadEventLog", static_cast<int>(error)));
        }
        flags = EVENTLOG_SEQUENTIAL_READ | direction;
        // A buffer may hold several records. Once maxRecords is reached, the rest of the buffer is
        // left unread, and recordNumber names the last record taken.
        for (DWORD at = 0; at + sizeof(EVENTLOGRECORD) <= read && records.size() < maxRecords;) {
          EVENTLOGRECORD head;
          // The header is copied out because a record inside the byte buffer may not be suitably
          // aligned.
          std::memcpy(&head, buffer.data() + at, sizeof head);
          // A record whose length is shorter than the header, or runs past the bytes read, stops
          // parsing of this buffer.
          if (head.Length < sizeof head || at + head.Length > read) break;
          const BYTE* record = buffer.data() + at;
          recordNumber = head.RecordNumber;
          collected = true;

          // The source name follows the fixed header directly, and the inserts sit one after
          // another from StringOffset, each ending in NUL.
          const char16_t* source = reinterpret_cast<const char16_t*>(record + sizeof head);
          std::vector<const char16_t*> strings;
          const char16_t* s = reinterpret_cast<const char16_t*>(record + head.StringOffset);
          for (WORD i = 0; i < head.NumStrings && i < kMaxReadInserts; ++i) {
            strings.push_back(s);
            s += std::char_traits<char16_t>::length(s) + 1;
          }
          // Each source is looked up once per call, a source with no module included: its null
          // entry spares a second registry search.
          auto found = cache.modules.find(source);
          if (found == cache.modules.end()) {
            const Lumo::String path = MessageModulePath(logName, source);
            found = cache.modules.emplace(source, path.empty() ? nullptr : LoadMessageModule(path)).first;
          }
          // A message may name more inserts than the record has: those read as empty strings.
          std::vector<DWORD_PTR> args(99, Arg(u""));
          for (size_t i = 0; i < strings.size(); ++i) args[i] = Arg(strings[i]);
          char16_t* text = nullptr;
          // With a module, FormatMessageW searches that module's message table and then the
          // system's; without one, it searches only the system's. FORMAT_MESSAGE_ALLOCATE_BUFFER
          // makes the call allocate the text and treats the size as a minimum.
          DWORD flagsFormat = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                              (found->second != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
          DWORD n = Platform::FormatMessageW(flagsFormat, found->second, head.EventID, 0, reinterpret_cast<char16_t*>(&text),
                                             static_cast<DWORD>(kTextBufferSize), reinterpret_cast<va_list*>(args.data()));
          // The allocated text is released with LocalFree at the end of each record, after
          // FormatRecord has copied it.
          std::unique_ptr<char16_t, void* (*)(void*) noexcept> owned(n != 0 ? text : nullptr, &Platform::LocalFree);
          if (n != 0) {
            records.push_back(FormatRecord(source, head.TimeGenerated, text, head.EventType));
          } else {
            records.push_back(
                FormatRecordFromInserts(source, head.TimeGenerated, strings.data(), strings.size(), head.EventType));
          }
          at += head.Length;
        }
      }
      // When no record was collected, recordNumber is left as it was.
      if (collected) {
        // One record on. Backwards from record 1 there is nothing left; the number 0 would mean
        // "start at the newest" and send a caller paging backwards round the log for ever, so the
        // next call is aimed past the oldest record instead and returns nothing.
        recordNumber = forwards ? recordNumber + 1 : recordNumber > 1 ? recordNumber - 1 : kPastOldestRecord;
      }
    CHECKPOINT_CATCH
  } catch (EventLogFailure&) {
    throw;
  } catch (Exception& e) {
    // Other failures end the reading: the records collected so far are the result. The
    // failure is wrapped as the reading's own and not raised.
    EventLogFailure discarded(u"LumoException::EventLogger::ReadEventLogW", 0, e);
  }
}

// ---- The library's default logger -------------------------------------------------------------

LmDefaultEventLogger::LmDefaultEventLogger() : EventLogger(ToDebugger, ToDebugger, nullptr, nullptr, nullptr, 0) {}

LmDefaultEventLogger::~LmDefaultEventLogger() = default;

// ---- A client's own source, and taking the reports over ---------------------------------------

SourceEventLogger::SourceEventLogger(const Lumo::String& source, const Lumo::String& messageFile,
                                     DWORD exceptionEventId, int targets)
    : EventLogger(source.c_str(), nullptr) {
  // The same targets apply to exceptions and to messages. Unlike Init, this neither installs the
  // logger nor checks an owner window.
  m_nExceptionTargets = targets;
  m_nMessageTargets = targets;
  m_nExceptionEventId = static_cast<std::int32_t>(exceptionEventId);
  m_strMessageFile = messageFile;
  // RegisterSource raises for an empty source or message file, and the construction then fails.
  m_hEventSource = RegisterSource(source, messageFile);
}

SourceEventLogger::~SourceEventLogger() = default;

// Remembers the installed logger and the "LM_EVENT_HANDLER" object it replaces; the destructor
// puts both back.
TakeOverReports::TakeOverReports(EventLogger& logger)
    : m_pPreviousInstalled(EventLogger::ReplaceInstalledLogger(&logger)),
      m_pPreviousHandler(LmObjectGet(u"LM_EVENT_HANDLER")) {
  LmObjectAdd(u"LM_EVENT_HANDLER", static_cast<EventLogger*>(&logger));
}

TakeOverReports::~TakeOverReports() {
  // When no handler was registered before, the entry is deleted rather than restored.
  if (m_pPreviousHandler != nullptr)
    LmObjectAdd(u"LM_EVENT_HANDLER", m_pPreviousHandler);
  else
    LmObjectDel(u"LM_EVENT_HANDLER");
  EventLogger::ReplaceInstalledLogger(m_pPreviousInstalled);
}

}  // namespace LumoException
