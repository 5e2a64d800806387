// Event-log commands: write, read (with filters, following new records) and clear.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Cli.h"
#include "SourceLogger.h"
#include "owutils/CString.h"
#include "owutils/Environment.h"
#include "owutils/EventLog.h"
#include "owutils/Exceptions.h"

namespace owutil {
namespace {

struct WriteOptions {
  std::string source;
  std::string type = "information";
  std::string eventId = "0xC0000000";
  std::string messageFile;
  std::vector<std::string> texts;
};

struct ReadOptions {
  std::string log = "Application";
  std::string max;
  bool backwards = false;
  std::string from = "0";
  std::string source;
  std::vector<std::string> types;
  std::string id;
  std::string since;
  bool follow = false, json = false;
};

struct ClearOptions {
  std::string log = "Application";
  std::string backup;
};

// Source names are short; record texts are bounded as the Windows event log bounds them.
constexpr size_t kMaxSourceBytes = 256;
constexpr size_t kMaxTextBytes = 31839;

// Event-log types by name or number.
WORD ParseEventType(const std::string& text) {
  static const std::vector<std::pair<std::string, WORD>> types = {
      {"error", 1}, {"warning", 2}, {"information", 4}, {"audit-success", 8}, {"audit-failure", 16}};
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, value] : types) {
    if (lower == name || lower == std::to_string(value)) return value;
  }
  throw UsageError("unknown event type '" + text + "' (error, warning, information, audit-success, audit-failure)");
}

int ParseLog(const std::string& text) {
  static const char* const logs[] = {"application", "security", "system"};
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 3; ++i) {
    if (lower == logs[i] || lower == std::to_string(i + 1)) return i + 1;
  }
  throw UsageError("unknown log '" + text + "' (Application, Security or System)");
}

int EventLogWrite(const WriteOptions& options) {
  WORD type = ParseEventType(options.type);
  DWORD eventId = static_cast<DWORD>(ParseInteger(options.eventId, "--id", 0, UINT32_MAX));
  CheckTextSize(options.source, "the source name", kMaxSourceBytes);
  Lumo::String source = Wide(options.source, "the source name");
  Lumo::StringList strings;
  for (const std::string& text : options.texts) {
    if (text.size() > kMaxTextBytes)
      throw UsageError("TEXT is too long (" + std::to_string(text.size()) + " bytes; at most " +
                       std::to_string(kMaxTextBytes) + ")");
    strings.push_back(Wide(text, "TEXT"));
  }
  if (strings.size() > 16) throw UsageError("at most 16 texts make one record");
  Lumo::String messageFile;
  if (options.messageFile.empty()) {
    messageFile = EngineMessageFile();
  } else {
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.messageFile, error))
      throw UsageError("the message file '" + options.messageFile + "': " + OpenFailureReason(options.messageFile));
    messageFile = LibraryPath(options.messageFile);
  }
  ReasonCapture reason;
  LumoException::SourceEventLogger logger(source, messageFile);
  Platform::SetLastError(0);
  if (!logger.ReportStrings(type, eventId, strings, 0, nullptr)) {
    const DWORD error = Platform::GetLastError();
    throw Failure("event log (source " + options.source + "): the record could not be written: " +
                  reason.Text(error != 0 ? ErrorText(error) : "the store refused it"));
  }
  return 0;
}

const char* const kLogNames[] = {"Application", "Security", "System"};
const char16_t* const kLogNamesW[] = {u"Application", u"Security", u"System"};

const char* TypeName(WORD type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE: return "error";
    case EVENTLOG_WARNING_TYPE: return "warning";
    case EVENTLOG_INFORMATION_TYPE: return "information";
    case EVENTLOG_AUDIT_SUCCESS: return "audit-success";
    case EVENTLOG_AUDIT_FAILURE: return "audit-failure";
    default: return "success";
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// --since: seconds since 1970 (UTC), or a local date "YYYY-MM-DD" with an optional time
// "HH:MM" or "HH:MM:SS" after a blank or a 'T'.
std::int64_t ParseSince(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
    return ParseInteger(text, "--since", 0, UINT32_MAX);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0, tail = 0;
  int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &year, &month, &day, &separator, &hour, &minute,
                           &second, &tail);
  bool ok = (fields == 3 && text.size() == 10) ||
            ((fields == 6 || fields == 7) && (separator == ' ' || separator == 'T'));
  if (ok && (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)) ok = false;
  if (!ok) throw UsageError("--since must be seconds since 1970 or a date YYYY-MM-DD [HH:MM[:SS]], not '" + text + "'");
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const std::time_t at = std::mktime(&local);
  if (at == static_cast<std::time_t>(-1) || at < 0) throw UsageError("--since: '" + text + "' cannot be placed in time");
  return static_cast<std::int64_t>(at);
}

// An open event log, closed at the end of the scope.
class OpenLog {
 public:
  explicit OpenLog(int log) : m_name(kLogNames[log - 1]) {
    m_handle = Platform::OpenEventLogW(nullptr, kLogNamesW[log - 1]);
    if (m_handle == nullptr) Fail("cannot open it");
  }
  ~OpenLog() {
    if (m_handle != nullptr) Platform::CloseEventLog(m_handle);
  }
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  HANDLE Get() const { return m_handle; }
  [[noreturn]] void Fail(const std::string& what) const {
    throw Failure("event log " + m_name + ": " + what + ": " + ErrorText(Platform::GetLastError()));
  }

 private:
  std::string m_name;
  HANDLE m_handle = nullptr;
};

// What a filter needs of a record, and its insertion strings for --json.
struct RecordHead {
  DWORD number = 0, time = 0, eventId = 0;
  WORD type = 0;
  std::string source;
  std::vector<std::string> strings;
};

struct Filter {
  std::string source;  // lower case; empty: any
  std::vector<WORD> types;
  std::optional<DWORD> eventId;
  std::int64_t since = 0;

  bool Matches(const RecordHead& r) const {
    if (!source.empty() && Lower(r.source) != source) return false;
    if (!types.empty() && std::find(types.begin(), types.end(), r.type) == types.end()) return false;
    if (eventId && r.eventId != *eventId) return false;
    return static_cast<std::int64_t>(r.time) >= since;
  }
};

// Reads the records from `start` (0: the oldest, or the newest backwards) on, handing them to
// `visit` a buffer at a time, in reading order, until it returns false. Returns the number of the
// last record seen (0: none).
template <typename Visit>
DWORD ForEachRecord(const OpenLog& log, DWORD start, bool forwards, const Visit& visit) {
  std::vector<BYTE> buffer(64 * 1024);
  const DWORD direction = forwards ? EVENTLOG_FORWARDS_READ : EVENTLOG_BACKWARDS_READ;
  DWORD flags = (start != 0 ? EVENTLOG_SEEK_READ : EVENTLOG_SEQUENTIAL_READ) | direction;
  DWORD last = 0;
  for (;;) {
    DWORD read = 0, needed = 0;
    if (!Platform::ReadEventLogW(log.Get(), flags, start, buffer.data(), static_cast<DWORD>(buffer.size()), &read, &needed)) {
      const DWORD error = Platform::GetLastError();
      if (error == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
        buffer.resize(needed);
        continue;
      }
      if (error == ERROR_HANDLE_EOF || error == ERROR_INVALID_PARAMETER) return last;
      log.Fail("cannot read it");
    }
    flags = EVENTLOG_SEQUENTIAL_READ | direction;
    std::vector<RecordHead> batch;
    bool whole = true;
    for (DWORD at = 0; at + sizeof(EVENTLOGRECORD) <= read;) {
      EVENTLOGRECORD head;
      std::memcpy(&head, buffer.data() + at, sizeof head);
      if (head.Length < sizeof head || at + head.Length > read) {
        whole = false;
        break;
      }
      const BYTE* record = buffer.data() + at;
      RecordHead r;
      r.number = head.RecordNumber;
      r.time = head.TimeGenerated;
      r.eventId = head.EventID;
      r.type = head.EventType;
      // Texts are read only up to the end of the record, whatever their terminators say.
      auto text = [&](DWORD offset, DWORD& used) {
        std::u16string out;
        for (used = 0; offset + 2 * (used + 1) <= head.Length; ++used) {
          char16_t c;
          std::memcpy(&c, record + offset + 2 * used, 2);
          if (c == 0) {
            ++used;
            break;
          }
          out += c;
        }
        return Utf8(Lumo::String(out));
      };
      DWORD used = 0;
      r.source = text(sizeof head, used);
      DWORD offset = head.StringOffset;
      for (WORD i = 0; i < head.NumStrings && offset < head.Length; ++i) {
        r.strings.push_back(text(offset, used));
        offset += 2 * used;
      }
      last = r.number;
      at += head.Length;
      batch.push_back(std::move(r));
    }
    if (!visit(batch) || !whole) return last;
  }
}

std::string IsoTime(DWORD seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char text[32] = "";
  if (const std::tm* p = std::gmtime(&t)) {
    utc = *p;
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  }
  return text;
}

int EventLogRead(const ReadOptions& options) {
  const int logNumber = ParseLog(options.log);
  const std::int64_t max = options.max.empty() ? UINT32_MAX : ParseInteger(options.max, "--max", 0, UINT32_MAX);
  const DWORD from = static_cast<DWORD>(ParseInteger(options.from, "--from", 0, UINT32_MAX));
  Filter filter;
  if (!options.source.empty()) {
    CheckTextSize(options.source, "--source", kMaxSourceBytes);
    filter.source = Lower(options.source);
  }
  for (const std::string& type : options.types) filter.types.push_back(ParseEventType(type));
  if (!options.id.empty()) filter.eventId = static_cast<DWORD>(ParseInteger(options.id, "--id", 0, UINT32_MAX));
  if (!options.since.empty()) filter.since = ParseSince(options.since);
  if (options.follow && options.backwards) throw UsageError("--follow reads forwards; it does not go with --backwards");

  OpenLog log(logNumber);
  LumoException::EventLogger formatter;
  std::int64_t printed = 0;
  const bool forwards = !options.backwards;
  auto print = [&](const RecordHead& r, std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (options.json) {
      // The message text without its "[source - time - type]" head line.
      const size_t head = text.find('\n');
      std::string message = head == std::string::npos ? std::string() : text.substr(head + 1);
      std::string strings = "[";
      for (size_t i = 0; i < r.strings.size(); ++i) strings += (i == 0 ? "" : ", ") + JsonString(r.strings[i]);
      PrintLine("{\"record\": " + std::to_string(r.number) + ", \"time\": " + JsonString(IsoTime(r.time)) +
                ", \"timeGenerated\": " + std::to_string(r.time) + ", \"type\": " + JsonString(TypeName(r.type)) +
                ", \"eventId\": " + std::to_string(r.eventId) + ", \"source\": " + JsonString(r.source) +
                ", \"strings\": " + strings + "], \"text\": " + JsonString(message) + "}");
    } else {
      PrintLine(text);
      PrintLine("");
    }
    ++printed;
  };
  // The display texts come from the event logger, which formats each record with its source's
  // message file: one call for a whole batch (opening the log costs more than formatting).
  auto printBatch = [&](const std::vector<RecordHead>& batch) {
    if (std::none_of(batch.begin(), batch.end(), [&](const RecordHead& r) { return filter.Matches(r); }))
      return printed < max;
    Lumo::StringList texts;
    DWORD number = batch.front().number;
    formatter.ReadEventLog(logNumber, static_cast<unsigned>(batch.size()), forwards, texts, number);
    const bool aligned = texts.size() == batch.size();
    for (size_t i = 0; i < batch.size() && printed < max; ++i) {
      if (!filter.Matches(batch[i])) continue;
      if (aligned) {
        print(batch[i], Utf8(texts[i]));
        continue;
      }
      // Records went away meanwhile (the log was cleared or overwritten): the ones left, one by one.
      Lumo::StringList one;
      number = batch[i].number;
      formatter.ReadEventLog(logNumber, 1, forwards, one, number);
      if (!one.empty()) print(batch[i], Utf8(one.front()));  // a seek reads that very record
    }
    if (options.follow) FlushOutput();
    return printed < max;
  };
  DWORD last = ForEachRecord(log, from, forwards, printBatch);
  if (!options.follow) return 0;
  // New records as they come, until --max records have been printed or the tool is stopped.
  FlushOutput();
  while (printed < max) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (last == 0) {
      last = ForEachRecord(log, 0, true, printBatch);
    } else {
      const DWORD next = ForEachRecord(log, last + 1, true, printBatch);
      if (next != 0) last = next;
    }
  }
  return 0;
}

int EventLogClear(const ClearOptions& options) {
  const int logNumber = ParseLog(options.log);
  Lumo::String backup;
  if (!options.backup.empty()) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(options.backup, error);
    backup = LibraryPath(error ? options.backup : absolute.string());
  }
  OpenLog log(logNumber);
  if (!Platform::ClearEventLogW(log.Get(), backup.empty() ? nullptr : backup.c_str())) {
    const DWORD error = Platform::GetLastError();
    std::string where = "event log " + std::string(kLogNames[logNumber - 1]);
    if (!options.backup.empty()) where += " (backup to " + options.backup + ")";
    throw Failure(where + ": not cleared: " + ErrorText(error));
  }
  return 0;
}

}  // namespace

void AddEventLogCommands(CLI::App& app, Commands& commands) {
  CLI::App* eventlog = app.add_subcommand("eventlog", "write records to the event log and read them back");
  eventlog->require_subcommand(1);

  auto write = std::make_shared<WriteOptions>();
  CLI::App* w = eventlog->add_subcommand("write", "write one record (its insertion strings are the TEXT arguments)");
  w->add_option("--source", write->source, "the event source")->required()->type_name("NAME");
  w->add_option("--type", write->type, "error, warning, information (default), audit-success, audit-failure, or 1, 2, "
                                       "4, 8, 16")
      ->type_name("TYPE");
  w->add_option("--id", write->eventId, "the event id (default 0xC0000000: the texts stand as they are); an id of "
                                       "the message file formats them as its inserts")
      ->type_name("ID");
  w->add_option("--message-file", write->messageFile, "the message module registered for the source (default: the "
                                                       "engine resource module)")
      ->type_name("FILE");
  w->add_option("TEXT", write->texts, "the record's texts (at most 16)")->required();
  w->footer("Example: owutil eventlog write --source Backup --type warning 'disk almost full'");
  commands.Bind(w, [write] { return EventLogWrite(*write); });

  auto read = std::make_shared<ReadOptions>();
  CLI::App* r = eventlog->add_subcommand("read", "print records as the event logger formats them");
  r->add_option("--log", read->log, "Application (default), Security or System")->type_name("LOG");
  r->add_option("--max", read->max, "at most N records (default: all)")->type_name("N");
  r->add_flag("--backwards", read->backwards, "newest first");
  r->add_option("--from", read->from, "start at this record number")->type_name("RECORD");
  r->add_option("--source", read->source, "only records of this source (without regard to case)")->type_name("NAME");
  r->add_option("--type", read->types, "only records of this type (error, warning, information, audit-success, "
                                       "audit-failure); may be given more than once")
      ->type_name("TYPE");
  r->add_option("--id", read->id, "only records with this event id")->type_name("ID");
  r->add_option("--since", read->since, "only records written at or after this time: seconds since 1970, or a local "
                                        "date and time 'YYYY-MM-DD [HH:MM[:SS]]'")
      ->type_name("TIME");
  r->add_flag("-f,--follow", read->follow, "then wait for new records and print them as they come (until --max "
                                           "records or Ctrl-C)");
  r->add_flag("--json", read->json, "one JSON object per line and record: record, time, timeGenerated, type, eventId, "
                                    "source, strings, text");
  r->footer("Examples: owutil eventlog read --backwards --max 5\n"
            "          owutil eventlog read --type error --type warning --since 2026-12-01\n"
            "          owutil eventlog read --source Backup --follow");
  commands.Bind(r, [read] { return EventLogRead(*read); });

  auto clear = std::make_shared<ClearOptions>();
  CLI::App* c = eventlog->add_subcommand("clear", "remove every record of a log (numbering goes on); with --backup, "
                                                  "save them to FILE first (nothing is removed when that fails)");
  c->add_option("--log", clear->log, "Application (default), Security or System")->type_name("LOG");
  c->add_option("--backup", clear->backup, "a new file for the records (it must not exist)")->type_name("FILE");
  c->footer("Example: owutil eventlog clear --backup application-2026-12.evt");
  commands.Bind(c, [clear] { return EventLogClear(*clear); });
}

}  // namespace owutil
