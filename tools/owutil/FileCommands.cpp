// encrypt-file and decrypt-file: files encrypted in place, with a journal by default so that an
// interrupted run (Ctrl-C, a kill, a crash, a power cut) is finished by running the same command
// again; --no-journal for the plain form; --status to see what a journal says.
//
// SIGINT and SIGTERM do not kill a run: the zone in hand is finished and the journal left
// consistent, the command says how to resume and exits with 130 or 143 (128 + the signal).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Cli.h"
#include "owutils/CEncrypt.h"
#include "owutils/Environment.h"
#include "owutils/Exceptions.h"

namespace owutil {
namespace {

// The signal handler sets g_stop. Journaled runs get its address through FileJournalOptions::stop,
// and the file loop reads it after a failure.
std::atomic<bool> g_stop{false};
// Records which signal arrived, for exit code 128 + signal: SIGINT (2) gives 130, SIGTERM (15)
// gives 143.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnStopSignal(int signal) {
  g_signal = signal;
  g_stop.store(true);
  // Resetting to SIG_DFL means the next signal of the same kind takes the default action.
  std::signal(signal, SIG_DFL);  // a second one ends the program at once (the journal holds)
}

// Catches SIGINT and SIGTERM for its lifetime.
class StopSignals {
 public:
  // Saves the previous handlers and restores them in the destructor. Copying is deleted so the
  // restore happens once. ProcessFiles builds this only after validation and reading the key, so a
  // signal before then acts as usual.
  StopSignals() {
    m_int = std::signal(SIGINT, OnStopSignal);
    m_term = std::signal(SIGTERM, OnStopSignal);
  }
  ~StopSignals() {
    std::signal(SIGINT, m_int);
    std::signal(SIGTERM, m_term);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void (*m_int)(int);
  void (*m_term)(int);
};

// Filled by CLI11, one instance per subcommand, and read by ProcessFiles or Status.
struct FileOptions {
  std::string type;
  KeyOptions key;
  bool reduced = false;
  bool noJournal = false;
  bool status = false;
  std::string journalDir;
  std::vector<std::string> files;
};

CString ToCString(const Lumo::String& text) { return CString(static_cast<const std::u16string&>(text)); }

// Falls back to the decimal code when the table has no such entry, for example a type recorded in
// a journal.
std::string TypeName(int code) {
  for (const TypeInfo& type : TypeTable()) {
    if (type.code == code) return type.name;
  }
  return std::to_string(code);
}

// A whole of 0 counts as 100%. "%.0f" rounds, so 1 of 3 gives "33%".
std::string Percent(ULONGLONG part, ULONGLONG whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / whole);
  return text;
}

// What kind of thing a path that is not a regular file is, for the refusal.
const char* NotRegularKind(const std::string& file) {
  std::error_code error;
  // symlink_status does not follow links, so a link is refused even if it points to a regular
  // file. Missing paths return nullptr and are reported by the per-file run.
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return nullptr;  // reported later
  switch (status.type()) {
    case std::filesystem::file_type::regular: return nullptr;
    case std::filesystem::file_type::directory: return "a directory";
    case std::filesystem::file_type::symlink: return "a symbolic link";
    case std::filesystem::file_type::fifo: return "a pipe";
    case std::filesystem::file_type::socket: return "a socket";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character: return "a device";
    default: return "not a regular file";
  }
}

// Only reads journals and changes nothing. A journal that cannot be read throws Failure, which
// skips the files after it. An invalid journal with fileSize 0 is taken as just created rather
// than damaged.
int Status(const FileOptions& options, const CString& journalDir) {
  for (const std::string& file : options.files) {
    FileJournalStatus status;
    if (!CEncrypt::QueryFileJournal(ToCString(LibraryPath(file)), journalDir, &status)) {
      throw Failure(file + ": cannot read the journal: " + Utf8(LumoException::SystemErrorText(static_cast<int>(Platform::GetLastError()), false)));
    }
    if (!status.exists) {
      PrintLine(file + ": no journal");
    } else if (!status.valid && status.fileSize == 0) {
      PrintLine(file + ": journal in use or just started, nothing recorded yet");
    } else if (!status.valid) {
      PrintLine(file + ": journal damaged (" + CUtf8(CEncrypt::GetFileJournalPath(ToCString(LibraryPath(file)), journalDir)) +
                "); it will be refused");
    } else {
      PrintLine(file + ": unfinished " + (status.encrypting ? "encryption" : "decryption") + " with " +
                TypeName(status.type) + ", " + FormatBytes(static_cast<double>(status.recorded)) + " of " +
                FormatBytes(static_cast<double>(status.fileSize)) + " done (" +
                Percent(status.recorded, status.fileSize) + "); run " + (status.encrypting ? "encrypt" : "decrypt") +
                "-file again with the same type and key to finish");
    }
  }
  return 0;
}

// The message for a journaled run that failed with `error`.
std::string JournalFailure(const std::string& file, const CString& path, const CString& journalDir, bool encrypt,
                           DWORD error) {
  const std::string journal = CUtf8(CEncrypt::GetFileJournalPath(path, journalDir));
  switch (error) {
    case ERROR_INVALID_PASSWORD: {
      FileJournalStatus status;
      // Queries again only to name the journal's type; the query's result is not checked.
      CEncrypt::QueryFileJournal(path, journalDir, &status);
      return file + ": the journal was made with type " + TypeName(status.type) +
             " and maybe another key; run with the same type and key to finish it (nothing was changed)";
    }
    case ERROR_INVALID_FUNCTION:
      // The direction is reversed: while encrypting, the recorded unfinished job is a decryption.
      return file + ": an unfinished " + (encrypt ? "decryption" : "encryption") + " is recorded in " + journal +
             "; run " + (encrypt ? "decrypt" : "encrypt") + "-file to finish it first (nothing was changed)";
    case ERROR_FILE_CORRUPT:
      return file + ": the journal " + journal +
             " is damaged or the file no longer matches it; nothing was changed";
    case ERROR_FILE_INVALID:
      return file + ": the journal " + journal + " belongs to another file; nothing was changed";
    case ERROR_FILE_NOT_FOUND: return file + ": cannot " + (encrypt ? "encrypt" : "decrypt") + " the file (no such file)";
    default:
      return file + ": cannot " + (encrypt ? "encrypt" : "decrypt") + " the file: " +
             Utf8(LumoException::SystemErrorText(static_cast<int>(error), false));
  }
}

int ProcessFiles(const FileOptions& options, bool encrypt) {
  const CString journalDir = options.journalDir.empty() ? CString() : ToCString(LibraryPath(options.journalDir));
  // Status mode returns before --type is required, so "--status FILE" needs neither a type nor a
  // key.
  if (options.status) return Status(options, journalDir);
  if (options.type.empty()) throw UsageError("--type is required");
  // Nothing but regular files is opened for writing: not a device, a pipe, a folder or a link.
  for (const std::string& file : options.files) {
    if (const char* kind = NotRegularKind(file)) {
      throw UsageError(file + ": " + kind + ", not a regular file; nothing was done");
    }
  }
  const TypeInfo& type = ParseCipherType(options.type);
  const Lumo::String key = options.key.Read();
  // One cipher object, with the key read once, serves every file. --reduced passes FALSE as the
  // second argument.
  CEncrypt cipher(type.code, options.reduced ? FALSE : TRUE, ToCString(key));

  StopSignals signals;
  int status = 0;
  for (const std::string& file : options.files) {
    const CString path = ToCString(LibraryPath(file));
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
    // If the size cannot be read, progress is shown without a total.
    Progress progress(file, sizeError ? std::nullopt : std::optional<std::uint64_t>(size));
    BOOL ok = FALSE;
    DWORD error = ERROR_SUCCESS;
    if (options.noJournal) {
      FileJournalStatus journal;
      // The plain form would ignore a recorded job, so a file with a journal is skipped with
      // status 1 and the loop moves on to the next file.
      if (CEncrypt::QueryFileJournal(path, journalDir, &journal) && journal.exists) {
        progress.Finish(false);
        std::fprintf(stderr, "owutil: %s: an unfinished job is recorded in %s; run without --no-journal to finish it\n",
                     file.c_str(), CUtf8(CEncrypt::GetFileJournalPath(path, journalDir)).c_str());
        status = 1;
        continue;
      }
      ok = encrypt ? cipher.EncryptFile(path) : cipher.DecryptFile(path);
      // The plain form yields no error code here, so existence alone separates "no such file" from
      // a general failure.
      if (!ok) error = std::filesystem::exists(file, sizeError) ? ERROR_GEN_FAILURE : ERROR_FILE_NOT_FOUND;
    } else {
      FileJournalOptions journal;
      journal.journalDirectory = journalDir;
      journal.stop = &g_stop;
      ULONGLONG shown = 0;
      // The library reports cumulative bytes, and progress takes increments. Reports of 4096 then
      // 10240 add 4096, then 6144.
      journal.progress = [&](ULONGLONG done, ULONGLONG) {
        progress.Add(done - shown);
        shown = done;
      };
      ok = encrypt ? cipher.EncryptFileJournaled(path, journal) : cipher.DecryptFileJournaled(path, journal);
      if (!ok) error = Platform::GetLastError();
    }
    progress.Finish(ok != FALSE);
    if (ok) continue;
    // The stop flag was honoured inside the library, so the run ends here and later files are left
    // untouched for the rerun.
    if (error == ERROR_OPERATION_ABORTED) {
      FileJournalStatus journal;
      CEncrypt::QueryFileJournal(path, journalDir, &journal);
      std::fprintf(stderr, "owutil: %s: stopped after %s of %s (%s); the journal %s keeps the place.\n"
                           "Run the same command again to finish.\n",
                   file.c_str(), FormatBytes(static_cast<double>(journal.recorded)).c_str(),
                   FormatBytes(static_cast<double>(journal.fileSize)).c_str(),
                   Percent(journal.recorded, journal.fileSize).c_str(),
                   CUtf8(CEncrypt::GetFileJournalPath(path, journalDir)).c_str());
      return 128 + static_cast<int>(g_signal);
    }
    if (options.noJournal) {
      std::fprintf(stderr, "owutil: %s: cannot %s the file%s\n", file.c_str(), encrypt ? "encrypt" : "decrypt",
                   error == ERROR_FILE_NOT_FOUND ? " (no such file)" : "");
    } else {
      std::fprintf(stderr, "owutil: %s\n", JournalFailure(file, path, journalDir, encrypt, error).c_str());
    }
    status = 1;
    // A signal that arrived while this file failed ends the run before the next file.
    if (g_stop.load()) return 128 + static_cast<int>(g_signal);
  }
  // A signal that came in after the last file still gives 128 + signal.
  return g_stop.load() ? 128 + static_cast<int>(g_signal) : status;
}

}  // namespace

void AddFileEncryptionCommands(CLI::App& app, Commands& commands) {
  // Registers encrypt-file and decrypt-file with identical options. Each has its own FileOptions,
  // kept alive by the bound lambda.
  for (bool encrypt : {true, false}) {
    auto options = std::make_shared<FileOptions>();
    CLI::App* sub = app.add_subcommand(
        encrypt ? "encrypt-file" : "decrypt-file",
        encrypt ? "encrypt files in place (same name, same length), resumable; exit 1 when any fails"
                : "decrypt files in place, resumable; exit 1 when any fails");
    sub->add_option("-t,--type", options->type, "cipher: code 1-13 or " + TypeNames(false))->type_name("TYPE");
    options->key.Add(sub);
    sub->add_flag("--reduced", options->reduced, "reduced key strength (export grade)");
    sub->add_flag("--no-journal", options->noJournal,
                  "no journal: faster to start, but an interrupted run cannot be finished");
    sub->add_option("--journal-dir", options->journalDir, "keep the journal in DIR instead of beside the file")
        ->type_name("DIR");
    sub->add_flag("--status", options->status, "say whether FILE has an unfinished job and how far it got");
    sub->add_option("FILE", options->files, "files to process")->required()->type_name("FILE");
    // Only encrypt-file gets the footer; decrypt-file's is empty.
    sub->footer(encrypt ? "While a file is processed, \"FILE.owjournal\" beside it records the progress. Interrupted "
                          "(Ctrl-C: exit 130, SIGTERM: 143, or a crash), run the same command again to finish.\n"
                          "Example: owutil encrypt-file -t aes256 --key-file key.txt data.bin"
                        : "");
    commands.Bind(sub, [options, encrypt] { return ProcessFiles(*options, encrypt); });
  }
}

}  // namespace owutil
