// CEncrypt: whole files encrypted in place with a journal that makes the job resumable after any
// interruption. The design is explained in owutils/CEncrypt.h (FileJournalOptions).
//
// Journal layout, little-endian:
//   header (512 bytes): "OWJRNL01", version, type, block size, direction (1 encrypt, 2 decrypt),
//     sector size, zone size, file length, volume serial, file index (high, low), salt[16],
//     key check[32], name length, name (UTF-16, cut to fit), CRC-32C of the bytes before it.
//   records: kind ("ZONE" or "MARK"), sector count, offset, length, the sectors' 8-byte tags
//     (zones only), CRC-32C of the record.
#include <cryptopp/crc.h>
#include <cryptopp/hmac.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "owutils/CEncrypt.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "secure/BlockTransformation.h"
#include "secure/SecureBuffer.h"

namespace {

constexpr char kMagic[8] = {'O', 'W', 'J', 'R', 'N', 'L', '0', '1'};
constexpr DWORD kVersion = 1;
constexpr DWORD kHeaderBytes = 512;
constexpr DWORD kSector = 512;
constexpr DWORD kTagBytes = 8;
constexpr DWORD kDefaultZone = 8u << 20;
constexpr DWORD kMaxZone = 64u << 20;
constexpr DWORD kPiece = 64 * 1024;        // read and transformed at a time, a multiple of kSector
constexpr DWORD kZoneKind = 0x454E4F5A;  // "ZONE"
constexpr DWORD kMarkKind = 0x4B52414D;  // "MARK"
constexpr DWORD kRecordPrefix = 20;      // kind, count, offset, length
constexpr size_t kNameUnits = 203;       // what fits in the header
constexpr char kKeyCheckLabel[] = "OWUtils file journal key check";

void Put32(BYTE* at, DWORD v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}
void Put64(BYTE* at, ULONGLONG v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD Get32(const BYTE* at) {
  DWORD v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}
ULONGLONG Get64(const BYTE* at) {
  ULONGLONG v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

DWORD Crc32c(const BYTE* data, size_t size) {
  CryptoPP::CRC32C crc;
  crc.Update(data, size);
  BYTE out[4];
  crc.Final(out);
  return Get32(out);
}

// A failure with its Win32 code, kept as the thread's last error when the run returns.
struct JournalError {
  DWORD code;
};
[[noreturn]] void Throw(DWORD code) { throw JournalError{code}; }
[[noreturn]] void ThrowLast() {
  const DWORD error = Platform::GetLastError();
  Throw(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : m_h(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool IsOpen() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
  HANDLE Get() const { return m_h; }
  void Reset(HANDLE h) {
    Close();
    m_h = h;
  }
  void Close() {
    if (IsOpen()) Platform::CloseHandle(m_h);
    m_h = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_h = INVALID_HANDLE_VALUE;
};

OVERLAPPED At(ULONGLONG position) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return at;
}

// Reads up to `size` bytes at `position`; the count read (short only at the end of the file).
DWORD ReadAt(HANDLE file, ULONGLONG position, BYTE* data, DWORD size) {
  DWORD done = 0;
  while (done < size) {
    OVERLAPPED at = At(position + done);
    DWORD got = 0;
    if (!Platform::ReadFile(file, data + done, size - done, &got, &at)) {
      if (Platform::GetLastError() == ERROR_HANDLE_EOF) break;
      ThrowLast();
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void WriteAt(HANDLE file, ULONGLONG position, const BYTE* data, DWORD size) {
  OVERLAPPED at = At(position);
  DWORD written = 0;
  if (!Platform::WriteFile(file, data, size, &written, &at)) ThrowLast();
  if (written != size) Throw(ERROR_WRITE_FAULT);
}

void Sync(HANDLE file) {
  if (!Platform::FlushFileBuffers(file)) ThrowLast();
}

ULONGLONG FileSize(HANDLE file) {
  LARGE_INTEGER size{};
  if (!Platform::GetFileSizeEx(file, &size)) ThrowLast();
  return static_cast<ULONGLONG>(size.QuadPart);
}

// Makes a new directory entry durable: the folder of `path` is synced where the system allows it
// (best effort: not every system lets a folder be flushed).
void SyncFolderOf(const CString& path) {
  const std::u16string& text = path.str();
  const size_t slash = text.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return;
  const std::u16string folder = text.substr(0, slash == 0 || text[slash - 1] == u':' ? slash + 1 : slash);
  Handle dir(Platform::CreateFileW(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (dir.IsOpen()) Platform::FlushFileBuffers(dir.Get());
}

// The parsed header.
struct Header {
  int type = 0;
  DWORD blockSize = 0;
  bool encrypting = false;
  DWORD zoneBytes = 0;
  ULONGLONG fileSize = 0;
  DWORD volume = 0, indexHigh = 0, indexLow = 0;
  BYTE salt[16] = {};
  BYTE keyCheck[32] = {};
  std::u16string name;
};

void EncodeHeader(const Header& h, BYTE* out) {
  std::memset(out, 0, kHeaderBytes);
  std::memcpy(out, kMagic, 8);
  Put32(out + 8, kVersion);
  Put32(out + 12, static_cast<DWORD>(h.type));
  Put32(out + 16, h.blockSize);
  Put32(out + 20, h.encrypting ? 1 : 2);
  Put32(out + 24, kSector);
  Put32(out + 28, h.zoneBytes);
  Put64(out + 32, h.fileSize);
  Put32(out + 40, h.volume);
  Put32(out + 44, h.indexHigh);
  Put32(out + 48, h.indexLow);
  std::memcpy(out + 52, h.salt, 16);
  std::memcpy(out + 68, h.keyCheck, 32);
  const size_t units = std::min(h.name.size(), kNameUnits);
  out[100] = static_cast<BYTE>(units);
  out[101] = static_cast<BYTE>(units >> 8);
  for (size_t i = 0; i < units; ++i) {
    out[102 + 2 * i] = static_cast<BYTE>(h.name[i]);
    out[103 + 2 * i] = static_cast<BYTE>(h.name[i] >> 8);
  }
  Put32(out + kHeaderBytes - 4, Crc32c(out, kHeaderBytes - 4));
}

bool DecodeHeader(const BYTE* in, Header& h) {
  if (std::memcmp(in, kMagic, 8) != 0 || Get32(in + kHeaderBytes - 4) != Crc32c(in, kHeaderBytes - 4)) return false;
  if (Get32(in + 8) != kVersion || Get32(in + 24) != kSector) return false;
  const DWORD direction = Get32(in + 20);
  h.type = static_cast<int>(Get32(in + 12));
  h.blockSize = Get32(in + 16);
  h.encrypting = direction == 1;
  h.zoneBytes = Get32(in + 28);
  if ((direction != 1 && direction != 2) || (h.blockSize != 8 && h.blockSize != 16) || h.zoneBytes == 0 ||
      h.zoneBytes % kSector != 0 || h.zoneBytes > kMaxZone) {
    return false;
  }
  h.fileSize = Get64(in + 32);
  h.volume = Get32(in + 40);
  h.indexHigh = Get32(in + 44);
  h.indexLow = Get32(in + 48);
  std::memcpy(h.salt, in + 52, 16);
  std::memcpy(h.keyCheck, in + 68, 32);
  const size_t units = in[100] | (in[101] << 8);
  if (units > kNameUnits) return false;
  h.name.resize(units);
  for (size_t i = 0; i < units; ++i) h.name[i] = static_cast<char16_t>(in[102 + 2 * i] | (in[103 + 2 * i] << 8));
  return true;
}

// One record as read back.
struct Record {
  DWORD kind = 0;
  ULONGLONG offset = 0;
  DWORD length = 0;
  DWORD sectors = 0;
  ULONGLONG at = 0;  // where it starts in the journal
  DWORD size = 0;    // its bytes in the journal
};

DWORD SectorsOf(DWORD length) { return (length + kSector - 1) / kSector; }
DWORD ZoneRecordBytes(DWORD sectors) { return kRecordPrefix + sectors * kTagBytes + 4; }

// Reads the journal's records one after the other, checking each; memory does not grow with the
// journal. A record that cannot be read whole at the very end is a torn append.
class RecordReader {
 public:
  RecordReader(HANDLE journal, const Header& header, ULONGLONG journalSize)
      : m_journal(journal), m_header(header), m_size(journalSize), m_at(kHeaderBytes),
        m_buffer(ZoneRecordBytes(SectorsOf(header.zoneBytes))) {}

  // The next record into `r` (tags readable through Tag until the next call); false at the end.
  // Throws ERROR_FILE_CORRUPT for a damaged record that is not the last thing in the journal.
  bool Next(Record& r) {
    if (m_at >= m_size) return false;
    const ULONGLONG left = m_size - m_at;
    BYTE* b = m_buffer.data();
    if (left < kRecordPrefix + 4) return Torn();
    if (ReadAt(m_journal, m_at, b, kRecordPrefix) != kRecordPrefix) return Torn();
    r.kind = Get32(b);
    r.sectors = Get32(b + 4);
    r.offset = Get64(b + 8);
    r.length = Get32(b + 16);
    r.at = m_at;
    const DWORD maxSectors = SectorsOf(m_header.zoneBytes);
    if (r.kind == kZoneKind && r.sectors <= maxSectors) {
      r.size = ZoneRecordBytes(r.sectors);
    } else if (r.kind == kMarkKind && r.sectors == 0) {
      r.size = kRecordPrefix + 4;
    } else {
      return left <= ZoneRecordBytes(maxSectors) ? Torn() : Damaged();
    }
    if (r.size > left) return Torn();
    if (ReadAt(m_journal, m_at + kRecordPrefix, b + kRecordPrefix, r.size - kRecordPrefix) != r.size - kRecordPrefix) {
      return Torn();
    }
    if (Get32(b + r.size - 4) != Crc32c(b, r.size - 4)) return r.size == left ? Torn() : Damaged();
    // A readable record must also fit the file: zones follow each other from the start.
    if (r.kind == kZoneKind) {
      if (r.offset != m_recorded || r.length == 0 || r.length > m_header.zoneBytes ||
          r.sectors != SectorsOf(r.length) || r.offset + r.length > m_header.fileSize) {
        Damaged();
      }
      m_recorded = r.offset + r.length;
    } else {
      if (r.offset > m_recorded) Damaged();
      m_durable = r.offset;
    }
    m_at += r.size;
    return true;
  }
  const BYTE* Tag(DWORD sector) const { return m_buffer.data() + kRecordPrefix + sector * kTagBytes; }
  ULONGLONG GoodEnd() const { return m_at; }
  bool TornTail() const { return m_torn; }
  ULONGLONG Recorded() const { return m_recorded; }
  ULONGLONG Durable() const { return m_durable; }

 private:
  bool Torn() {
    m_torn = true;
    m_size = m_at;  // nothing after it counts
    return false;
  }
  [[noreturn]] bool Damaged() { Throw(ERROR_FILE_CORRUPT); }

  HANDLE m_journal;
  const Header& m_header;
  ULONGLONG m_size;
  ULONGLONG m_at;
  std::vector<BYTE> m_buffer;
  ULONGLONG m_recorded = 0;
  ULONGLONG m_durable = 0;
  bool m_torn = false;
};

// Reads a header from an open journal: false when the journal is shorter than a header or its
// header is all zeros (it was being created when the run stopped, before the header reached the
// device and so before the file was touched).
bool ReadHeader(HANDLE journal, Header& header) {
  BYTE raw[kHeaderBytes];
  if (ReadAt(journal, 0, raw, kHeaderBytes) != kHeaderBytes) return false;
  if (std::all_of(raw, raw + kHeaderBytes, [](BYTE b) { return b == 0; })) return false;
  if (!DecodeHeader(raw, header)) Throw(ERROR_FILE_CORRUPT);
  return true;
}

}  // namespace

// ---- The run ---------------------------------------------------------------------------------

// One journaled run over one file; a friend of CEncrypt for the cipher objects and the key.
class FileJournalRun {
 public:
  FileJournalRun(CEncrypt& owner, const CString& file, bool encrypt, const FileJournalOptions& options)
      : m_owner(owner), m_file(file), m_encrypt(encrypt), m_options(options),
        m_journalPath(CEncrypt::GetFileJournalPath(file, options.journalDirectory)) {}

  void Run() {
    m_target.Reset(Platform::CreateFileW(m_file.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_target.IsOpen()) ThrowLast();
    m_forward = m_encrypt ? m_owner.Encryptor() : m_owner.Decryptor();
    m_blockSize = m_forward->BlockSize();
    m_size = FileSize(m_target.Get());
    m_wholeEnd = m_size / m_blockSize * m_blockSize;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Platform::GetFileInformationByHandle(m_target.Get(), &info)) ThrowLast();

    ULONGLONG position = 0;
    const DWORD attributes = Platform::GetFileAttributesW(m_journalPath.GetString());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) Throw(ERROR_FILE_CORRUPT);
      position = Resume(info);
    } else if (Platform::GetLastError() != ERROR_FILE_NOT_FOUND) {
      ThrowLast();
    }
    if (!m_journal.IsOpen()) {
      if (m_wholeEnd == 0) return;  // not one whole block: nothing would change
      Create(info);
    }
    Process(position);
    Finish();
  }

 private:
  DWORD ZoneBytes() const {
    const DWORD zone = m_options.zoneBytes == 0 ? kDefaultZone : m_options.zoneBytes;
    if (zone % kSector != 0 || zone > kMaxZone) Throw(ERROR_INVALID_PARAMETER);
    return zone;
  }

  void KeyCheck(const BYTE* salt, BYTE* out) const {
    CryptoPP::HMAC<CryptoPP::SHA256> mac(m_owner.m_pKey.get(), m_owner.m_nKeyLength);
    mac.Update(salt, 16);
    mac.Update(reinterpret_cast<const BYTE*>(kKeyCheckLabel), sizeof kKeyCheckLabel - 1);
    BYTE type[4];
    Put32(type, static_cast<DWORD>(m_owner.m_nType));
    mac.Update(type, 4);
    mac.Final(out);
  }

  // A new journal: header written and synced, and its name made durable, before the file is touched.
  void Create(const BY_HANDLE_FILE_INFORMATION& info) {
    m_header = Header{};
    m_header.type = m_owner.m_nType;
    m_header.blockSize = m_blockSize;
    m_header.encrypting = m_encrypt;
    m_header.zoneBytes = ZoneBytes();
    m_header.fileSize = m_size;
    m_header.volume = info.dwVolumeSerialNumber;
    m_header.indexHigh = info.nFileIndexHigh;
    m_header.indexLow = info.nFileIndexLow;
    CryptoPP::AutoSeededRandomPool random;
    random.GenerateBlock(m_header.salt, sizeof m_header.salt);
    KeyCheck(m_header.salt, m_header.keyCheck);
    m_header.name = m_file.str();
    m_journal.Reset(Platform::CreateFileW(m_journalPath.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_journal.IsOpen()) ThrowLast();
    BYTE raw[kHeaderBytes];
    EncodeHeader(m_header, raw);
    WriteAt(m_journal.Get(), 0, raw, kHeaderBytes);
    Sync(m_journal.Get());
    SyncFolderOf(m_journalPath);
    m_journalEnd = kHeaderBytes;
  }

  // An existing journal: checked, its torn tail dropped, every sector after the last mark sorted
  // out and brought to the done state. Returns where processing goes on.
  ULONGLONG Resume(const BY_HANDLE_FILE_INFORMATION& info) {
    m_journal.Reset(Platform::CreateFileW(m_journalPath.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_journal.IsOpen()) ThrowLast();
    if (!ReadHeader(m_journal.Get(), m_header)) {
      // Cut short while it was being made: the file was not touched yet. Start again.
      m_journal.Close();
      if (!Platform::DeleteFileW(m_journalPath.GetString())) ThrowLast();
      return 0;
    }
    if (m_header.fileSize != m_size || m_header.volume != info.dwVolumeSerialNumber ||
        m_header.indexHigh != info.nFileIndexHigh || m_header.indexLow != info.nFileIndexLow) {
      Throw(ERROR_FILE_INVALID);
    }
    BYTE check[32];
    KeyCheck(m_header.salt, check);
    if (m_header.type != m_owner.m_nType || m_header.blockSize != m_blockSize ||
        std::memcmp(check, m_header.keyCheck, sizeof check) != 0) {
      Throw(ERROR_INVALID_PASSWORD);
    }
    if (m_header.encrypting != m_encrypt) Throw(ERROR_INVALID_FUNCTION);

    // Pass 1: the journal is whole; where the last mark is.
    const ULONGLONG journalSize = FileSize(m_journal.Get());
    ULONGLONG durable = 0;
    ULONGLONG recorded = 0;
    {
      RecordReader reader(m_journal.Get(), m_header, journalSize);
      Record r;
      while (reader.Next(r)) {
      }
      durable = reader.Durable();
      recorded = reader.Recorded();
      m_journalEnd = reader.GoodEnd();
    }
    // Pass 2 checks every sector after the mark without changing anything; pass 3 repairs.
    secure::SecureBuffer zone(m_header.zoneBytes);
    for (bool repair : {false, true}) {
      RecordReader reader(m_journal.Get(), m_header, journalSize);
      Record r;
      while (reader.Next(r)) {
        if (r.kind != kZoneKind || r.offset + r.length <= durable) continue;
        if (ReadAt(m_target.Get(), r.offset, zone.get(), r.length) != r.length) Throw(ERROR_FILE_CORRUPT);
        bool changed = false;
        for (DWORD s = 0; s < r.sectors; ++s) {
          const ULONGLONG at = r.offset + ULONGLONG{s} * kSector;
          if (at + m_blockSize > m_wholeEnd) break;  // no whole block: never changed
          BYTE* sector = zone.get() + s * kSector;
          const bool done = SectorIsDone(sector, reader.Tag(s));
          if (!done && repair) {
            const ULONGLONG end = std::min<ULONGLONG>(at + kSector, m_wholeEnd);
            m_forward->ProcessBlocks(sector, static_cast<size_t>((end - at) / m_blockSize));
            changed = true;
          }
        }
        if (changed) WriteAt(m_target.Get(), r.offset, zone.get(), r.length);
      }
    }
    if (m_journalEnd < journalSize) {
      // Drop the torn append, so new records follow the last whole one.
      LARGE_INTEGER end{};
      end.QuadPart = static_cast<LONGLONG>(m_journalEnd);
      if (!Platform::SetFilePointerEx(m_journal.Get(), end, nullptr, FILE_BEGIN) || !Platform::SetEndOfFile(m_journal.Get())) {
        ThrowLast();
      }
    }
    if (recorded > durable) {
      Sync(m_target.Get());
      AppendMark(recorded);
      Sync(m_journal.Get());
    }
    return recorded;
  }

  // Whether the sector is in the job's done state; ERROR_FILE_CORRUPT when it matches neither.
  bool SectorIsDone(const BYTE* sector, const BYTE* tag) const {
    BYTE block[16];
    std::memcpy(block, sector, m_blockSize);
    const bool encrypted = std::memcmp(block, tag, kTagBytes) == 0;
    m_owner.Encryptor()->ProcessBlocks(block, 1);
    const bool plain = std::memcmp(block, tag, kTagBytes) == 0;
    secure::Wipe(block, sizeof block);
    if (encrypted == plain) Throw(ERROR_FILE_CORRUPT);
    return encrypted == m_encrypt;
  }

  void AppendMark(ULONGLONG offset) {
    BYTE record[kRecordPrefix + 4] = {};
    Put32(record, kMarkKind);
    Put64(record + 8, offset);
    Put32(record + kRecordPrefix, Crc32c(record, kRecordPrefix));
    WriteAt(m_journal.Get(), m_journalEnd, record, sizeof record);
    m_journalEnd += sizeof record;
  }

  void Process(ULONGLONG position) {
    const DWORD zoneBytes = m_header.zoneBytes;
    secure::SecureBuffer zone(static_cast<size_t>(std::min<ULONGLONG>(zoneBytes, std::max<ULONGLONG>(m_size, 1))));
    std::vector<BYTE> record(ZoneRecordBytes(SectorsOf(zoneBytes)));
    while (position < m_size) {
      const DWORD length = static_cast<DWORD>(std::min<ULONGLONG>(zoneBytes, m_size - position));
      // Read and transform in small pieces while they are in the cache; tags come from the
      // encrypted state (before the transform when decrypting, after it when encrypting).
      for (DWORD piece = 0; piece < length; piece += kPiece) {
        const DWORD n = std::min(kPiece, length - piece);
        BYTE* data = zone.get() + piece;
        if (ReadAt(m_target.Get(), position + piece, data, n) != n) Throw(ERROR_HANDLE_EOF);
        const ULONGLONG from = position + piece;
        const ULONGLONG wholeEnd = std::min<ULONGLONG>(from + n, m_wholeEnd);
        const size_t blocks = wholeEnd > from ? static_cast<size_t>((wholeEnd - from) / m_blockSize) : 0;
        if (!m_encrypt) Tags(data, from, n, record.data() + (piece / kSector) * kTagBytes);
        m_forward->ProcessBlocks(data, blocks);
        if (m_encrypt) Tags(data, from, n, record.data() + (piece / kSector) * kTagBytes);
      }
      const DWORD sectors = SectorsOf(length);
      Put32(record.data(), kZoneKind);
      Put32(record.data() + 4, sectors);
      Put64(record.data() + 8, position);
      Put32(record.data() + 16, length);
      const DWORD size = ZoneRecordBytes(sectors);
      Put32(record.data() + size - 4, Crc32c(record.data(), size - 4));
      WriteAt(m_journal.Get(), m_journalEnd, record.data(), size);
      Sync(m_journal.Get());  // the record is on the device before any byte of its zone changes
      m_journalEnd += size;
      WriteAt(m_target.Get(), position, zone.get(), length);
      position += length;
      if (m_options.progress) m_options.progress(position, m_size);
      if (position >= m_size) break;
      const bool stop = m_options.stop != nullptr && m_options.stop->load();
      if (stop) {
        Sync(m_target.Get());
        AppendMark(position);
        Sync(m_journal.Get());
        Throw(ERROR_OPERATION_ABORTED);
      }
    }
  }

  void Tags(const BYTE* zone, ULONGLONG position, DWORD length, BYTE* record) const {
    for (DWORD s = 0; s < SectorsOf(length); ++s) {
      BYTE* tag = record + kRecordPrefix + s * kTagBytes;
      if (position + ULONGLONG{s} * kSector + m_blockSize <= m_wholeEnd) {
        std::memcpy(tag, zone + s * kSector, kTagBytes);
      } else {
        std::memset(tag, 0, kTagBytes);
      }
    }
  }

  void Finish() {
    if (m_options.finalSync) Sync(m_target.Get());
    m_journal.Close();
    if (!Platform::DeleteFileW(m_journalPath.GetString())) ThrowLast();
  }

  CEncrypt& m_owner;
  const CString& m_file;
  const bool m_encrypt;
  const FileJournalOptions& m_options;
  const CString m_journalPath;
  Handle m_target;
  Handle m_journal;
  Header m_header;
  BlockTransformation* m_forward = nullptr;
  DWORD m_blockSize = 0;
  ULONGLONG m_size = 0;
  ULONGLONG m_wholeEnd = 0;
  ULONGLONG m_journalEnd = 0;
};

// ---- CEncrypt --------------------------------------------------------------------------------

BOOL CEncrypt::EncryptFileJournaled(const CString& strFile, const FileJournalOptions& options) {
  return ProcessFileJournaled(strFile, true, options);
}

BOOL CEncrypt::DecryptFileJournaled(const CString& strFile, const FileJournalOptions& options) {
  return ProcessFileJournaled(strFile, false, options);
}

BOOL CEncrypt::ProcessFileJournaled(const CString& strFile, bool encrypt, const FileJournalOptions& options) {
  DWORD error = ERROR_SUCCESS;
  try {
    if (strFile.IsEmpty() || m_bInit != TRUE || m_bUsingEncr != TRUE || Encryptor() == nullptr) {
      error = ERROR_INVALID_PARAMETER;
    } else {
      FileJournalRun run(*this, strFile, encrypt, options);
      run.Run();
      Platform::SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
  } catch (const JournalError& e) {
    error = e.code;
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    error = ERROR_GEN_FAILURE;
  }
  Platform::SetLastError(error);
  return FALSE;
}

CString CEncrypt::GetFileJournalPath(const CString& strFile, const CString& strJournalDirectory) {
  if (strJournalDirectory.IsEmpty()) return CString(strFile.str() + u".owjournal");
  const std::u16string& file = strFile.str();
  const size_t slash = file.find_last_of(u"\\/:");
  std::u16string folder = strJournalDirectory.str();
  if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  return CString(folder + (slash == std::u16string::npos ? file : file.substr(slash + 1)) + u".owjournal");
}

BOOL CEncrypt::QueryFileJournal(const CString& strFile, const CString& strJournalDirectory, FileJournalStatus* status) {
  if (status == nullptr || strFile.IsEmpty()) {
    Platform::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *status = FileJournalStatus{};
  const CString path = GetFileJournalPath(strFile, strJournalDirectory);
  Handle journal(Platform::CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!journal.IsOpen()) {
    const DWORD error = Platform::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return TRUE;
    // Held by a run in progress (it keeps its journal to itself): there is one all the same.
    if (error == ERROR_SHARING_VIOLATION) {
      status->exists = true;
      return TRUE;
    }
    return FALSE;
  }
  status->exists = true;
  try {
    Header header;
    if (!ReadHeader(journal.Get(), header)) return TRUE;  // being made: nothing done yet
    status->type = header.type;
    status->encrypting = header.encrypting;
    status->fileSize = header.fileSize;
    status->fileName = CString(header.name);
    RecordReader reader(journal.Get(), header, FileSize(journal.Get()));
    Record r;
    while (reader.Next(r)) {
    }
    status->recorded = reader.Recorded();
    status->durable = reader.Durable();
    status->valid = true;
  } catch (const JournalError& e) {
    if (e.code != ERROR_FILE_CORRUPT) {
      Platform::SetLastError(e.code);
      return FALSE;
    }
  } catch (...) {
    Platform::SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  Platform::SetLastError(ERROR_SUCCESS);
  return TRUE;
}
