// CEncrypt, the encryptor: block ciphers, digests and file encryption behind one class.
//
// An instance is made for one type code and, for a cipher code, one key text. The key text is
// stretched by repeated SHA-1 into a key of the length the cipher needs; buffers, strings and
// whole files are then encrypted or decrypted block by block, each block on its own (no
// chaining, no initialisation vector). Strings travel as lower-case hexadecimal ciphertext.
//
//   CEncrypt aes(ENC_AES_128, TRUE, CString(u"secret key"));
//   CString code = aes.EncryptString(u"some text");     // 32 hex digits
//   CString text = aes.DecryptString(code);             // "some text"
//
//   CEncrypt sha(DIGEST_SHA1, TRUE);
//   sha.DigestString(u"abc");
//   CString hex = sha.GetDigestResultString();          // "a9993e36..."
//
// Checks raise the framework's exceptions (owutils/Exceptions.h). The file operations never
// raise: they report a failure through the installed event logger (owutils/EventLogger.h) and
// return FALSE, leaving the system's reason as the thread's last error, which the caller reads
// straight away with Platform::GetLastError() (owutils/Environment.h):
//
//   if (!aes.EncryptFile(CString(u"C:\\data\\report.txt"))) {
//     DWORD error = Platform::GetLastError();   // 2: not found, 5: access denied, 32: in use...
//     Lumo::String reason = SystemErrorText(error, false);   // its text (owutils/Exceptions.h)
//   }
//
// An instance belongs to one thread at a time and cannot be copied.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "owutils/CString.h"
#include "owutils/Export.h"
#include "owutils/WinTypes.h"

class BlockTransformation;
class HashModule;
class SHA160;
class RIPEMD160;
class RSAMD5;
class CRC32;

// Type codes. Their values are stored by callers and must not change. (VerifySecretKey and
// MakeSecretKeyCode number their ciphers differently: SecretKeyType in owutils/SecretKey.h.)
enum CEncryptType : int {
  ENC_BLOWFISH = 1,     // Blowfish, 448-bit key (32-bit in reduced strength)
  ENC_TRIPLE_DES = 2,   // three-key triple DES
  ENC_DES = 3,          // two-key triple DES (40-bit single DES in reduced strength)
  ENC_SAFER_SK = 4,     // SAFER SK-128, 10 rounds
  ENC_IDEA = 5,         // IDEA
  ENC_RC5 = 6,          // RC5-32/255/256
  ENC_BLOWFISH_2 = 7,   // Blowfish, 448-bit key (56-bit in reduced strength)
  ENC_DES_2 = 8,        // two-key triple DES (56-bit single DES in reduced strength)
  ENC_TWOFISH = 9,      // Twofish, 128-bit key
  ENC_MARS = 10,        // MARS, 128-bit key
  ENC_AES_128 = 11,
  ENC_AES_192 = 12,
  ENC_AES_256 = 13,
  DIGEST_SHA1 = 20,
  DIGEST_RIPEMD160 = 21,
  DIGEST_MD5 = 22,
  DIGEST_CRC32 = 30,
};

// ---- Journaled file encryption -------------------------------------------------------------
//
// EncryptFile and DecryptFile change a file in place and record nothing: interrupted part-way,
// the file is part ciphertext, part plaintext, and nothing says where. The journaled forms
// (EncryptFileJournaled, DecryptFileJournaled) give exactly the same file when they finish, and
// can be interrupted at any moment (Ctrl-C, a kill, a crash, a power cut) and run again with the
// same type and key to finish the job.
//
// How. Next to the file (or in a folder the caller names) lies "<file name>.owjournal" while the
// job runs. Its 512-byte header identifies the file (volume and file index, length, name), holds
// the type, the direction and a key check (an HMAC-SHA256 under the cipher key of a random salt:
// never the key), and ends with a CRC-32C of itself. The file is then processed in zones (8 MiB
// by default), each read whole, transformed in memory and, before a single byte of it is written
// back, described in the journal by a record that holds, for every 512-byte sector, a tag: the
// first 8 bytes of the sector's first cipher block in its encrypted state. The record (with a
// CRC-32C) is synced to the device, then the zone is written. After a crash each sector of a
// recorded zone is either still as it was or already transformed (a sector reaches the device
// whole, the assumption checksum-based re-encryption relies on): it is encrypted when its first
// block matches the tag, plaintext when the encryption of that block does. So a torn zone write,
// even one that left a chunk half old and half new, is sorted out sector by sector, and only the
// sectors still in the old state are transformed. When a run stops on request, and after a
// recovery, the file is synced and a mark recorded, so that the next recovery looks only at the
// zones after the last mark; the file itself is not synced between zones (that would cost as
// much as the work: the zone records alone make every state recoverable). A journal record that is
// incomplete at the end of the journal is an append the crash interrupted: its zone was not
// written yet. At the end the file is synced and the journal removed.
//
// Safety. Before anything is changed on a later run the journal must be whole (header and every
// record but a torn last one pass their checks), name the same file (volume, index and length),
// the same type and key (the key check), and the same direction; and every sector after the last
// mark must match its tag in one of its two states. Otherwise the call fails and changes
// nothing. The file stays locked against other openers for the whole run, as for EncryptFile.
// Cost: the tags are 1/64 of the file in the journal, one sync per zone, one zone of memory.
//
// Failures return FALSE and leave the reason as the thread's last error
// (Platform::GetLastError): ERROR_OPERATION_ABORTED (995) when stopped on request, the journal
// kept for a later run; ERROR_FILE_CORRUPT (1392) for a damaged journal or a file that does not
// match it; ERROR_FILE_INVALID (1006) for a journal of another file; ERROR_INVALID_PASSWORD (86)
// for another type or key; ERROR_INVALID_FUNCTION (1) when the journal is of the other direction;
// otherwise the error of the file call that failed.
struct FileJournalOptions {
  // Where the journal goes; empty: beside the file.
  CString journalDirectory;
  // When set (from a signal handler, say), the run stops after the zone in hand, syncs, leaves
  // the journal for a later run and fails with ERROR_OPERATION_ABORTED.
  const std::atomic<bool>* stop = nullptr;
  // Called after each zone with the bytes done so far and the file's length.
  std::function<void(ULONGLONG done, ULONGLONG total)> progress;
  // Zone size in bytes, a multiple of 512; 0 for the default (8 MiB). Smaller zones mean more
  // syncs; tests use them to have many zones in a small file.
  DWORD zoneBytes = 0;
  // False leaves out the file's final sync before the journal is removed: for measurements only,
  // since a power cut right after could then lose part of the work with no journal to redo it.
  bool finalSync = true;
};

// What a journal says (CEncrypt::QueryFileJournal).
struct FileJournalStatus {
  bool exists = false;      // a journal file is there
  bool valid = false;       // its header and records pass their checks
  int type = 0;             // the type code it was made with
  bool encrypting = false;  // the direction of the job
  ULONGLONG fileSize = 0;   // the length of the file it belongs to
  ULONGLONG recorded = 0;   // bytes from the start described by zone records (at most this far done)
  ULONGLONG durable = 0;    // bytes known done and synced (the last mark)
  CString fileName;         // the file's name as recorded
};

class OWUTILS_API CEncrypt {
 public:
  // For a digest code (no key).
  CEncrypt(int type, BOOL bStrong);
  // For a cipher code. A cipher code with an empty key text, or a key text that is not valid
  // UTF-16, throws and no instance is made.
  CEncrypt(int type, BOOL bStrong, const CString& key);
  ~CEncrypt();
  CEncrypt(const CEncrypt&) = delete;
  CEncrypt& operator=(const CEncrypt&) = delete;

  // ---- Ciphers ----
  // Transform the whole blocks of `data` in place; a trailing partial block stays as it is.
  BOOL Encrypt(BYTE* data, int nLength);
  BOOL Decrypt(BYTE* data, int nLength);
  // UTF-8 of the text, zero-padded to whole blocks, encrypted, as lower-case hex.
  CString EncryptString(const CString& cstrString);
  // The reverse; the plaintext ends at its first zero byte.
  CString DecryptString(const CString& strString);
  // Block length of the decryption object.
  unsigned int GetBlockSize();
  // The display name of a cipher code; any other code throws UnknownEncryptionType.
  static const char16_t* GetEncryptionTypeString(int type);
  // The code used in place of `type`: with reduced strength every code but 1, 3, 7, 8 and the
  // digest codes becomes 7.
  static int MapReducedType(int type, BOOL bReducedStrength);

  // Lower-case hex of n bytes into `out` (2n digits and a terminator); returns 2n.
  static int HexEncode(const BYTE* data, int n, char* out);
  // Hex text of h characters into bytes (digits in either case, others count as 0), then a
  // zero byte; `out` needs (h + 1) / 2 + 1 bytes. Returns h / 2.
  static int HexDecode(const char* text, int h, BYTE* out);

  // ---- Files (encrypted in place: same name, same length, no header) ----
  // FALSE after a failure, which is reported; the system error of a file that cannot be opened,
  // read or written is left as the last error. The chunks before a failing one stay processed.
  BOOL EncryptFile(const CString& strFile);
  BOOL DecryptFile(const CString& strFile);

  // ---- Files with a journal (see FileJournalOptions above) ----
  // The same result as EncryptFile/DecryptFile; resumes the job of a journal left by an earlier
  // interrupted run. An empty file, or one shorter than a block, is left alone without a journal.
  BOOL EncryptFileJournaled(const CString& strFile, const FileJournalOptions& options = {});
  BOOL DecryptFileJournaled(const CString& strFile, const FileJournalOptions& options = {});
  // The journal's name for `strFile` ("<file>.owjournal", in `strJournalDirectory` when given).
  static CString GetFileJournalPath(const CString& strFile, const CString& strJournalDirectory = CString());
  // Reads the journal of `strFile` without changing anything. TRUE with status->exists FALSE
  // when there is none; FALSE (last error set) when it cannot be read.
  static BOOL QueryFileJournal(const CString& strFile, const CString& strJournalDirectory, FileJournalStatus* status);

  // ---- Digests ----
  BOOL ResetDigest();
  BOOL Digest(const BYTE* data, int nLength);
  BOOL DigestString(const CString& text);
  BOOL DigestStringAnsi(const CString& text);
  // FALSE after a failure, which is reported; the system error of a file that cannot be opened
  // or read is left as the last error.
  BOOL DigestFile(const CString& strFile);
  // Digests a file in slices of at least `timeout` seconds. Start with *pbFirst TRUE and
  // *pbDone FALSE, call until *pbDone is TRUE; an empty name or a timeout of 0 abandons it.
  // FALSE after a failure, with the system error left as the last error, as DigestFile.
  BOOL DigestFileWTimeout(const CString& strFile, int timeout, BOOL* pbFirst, BOOL* pbDone);
  // The digest into pData (*pnLength bytes available; set to the digest length). Starts a new
  // message.
  BOOL GetDigestResult(BYTE* pData, int* pnLength);
  int GetDigestResultLength(BOOL bInBytes);
  CString GetDigestResultString();
  CString GetDigestResultStringAnsi();
  // SHA-1 of the key text, whatever the instance's type.
  BOOL GetKeyDigest(BYTE* pData, int* pnLength);
  static int GetKeyDigestLength(BOOL bInBytes);
  CString GetKeyDigestString();

  static constexpr int FILE_BUFFER_SIZE = 20480;

 private:
  void Init();
  BOOL DeriveKey();
  std::unique_ptr<BlockTransformation> MakeCipher(bool encrypt) const;
  // The cipher objects, keyed on first use; null for an instance without a cipher.
  BlockTransformation* Encryptor();
  BlockTransformation* Decryptor();
  BOOL ProcessFile(const CString& strFile, bool encrypt);
  BOOL ProcessFileJournaled(const CString& strFile, bool encrypt, const FileJournalOptions& options);
  friend class FileJournalRun;
  void CloseDigestFile() noexcept;

  int m_nType = 0;
  CString m_strKey;
  std::unique_ptr<BYTE[]> m_pKey;
  unsigned int m_nKeyLength = 0;
  std::unique_ptr<BlockTransformation> m_pEncryptPtr;
  std::unique_ptr<BlockTransformation> m_pDecryptPtr;
  std::unique_ptr<SHA160> m_pSHA;
  std::unique_ptr<RIPEMD160> m_pMD160;
  std::unique_ptr<RSAMD5> m_pMD5;
  std::unique_ptr<CRC32> m_pCRC;
  HANDLE m_hFile;
  BOOL m_bUsingEncr = FALSE;
  BOOL m_bReducedStrength = FALSE;
  BOOL m_bInit = FALSE;
};
