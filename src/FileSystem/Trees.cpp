// Tree operations through directory handles (see Trees.h).
#include "FileSystem/Trees.h"

#include <utility>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Wildcards.h"

namespace FileSystemInternal {

using Platform::DirectoryEntry;

// The self-check keeps a handle from closing itself before it is moved. Closing first means the
// handle held before the assignment is released and not leaked.
Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    Close();
    m_handle = other.Release();
  }
  return *this;
}

void Handle::Close() {
  if (!IsValid()) return;
  // The last error is restored so that a caller reporting an earlier failure still reads that
  // failure's code after handles are closed on its way out.
  DWORD saved = Platform::GetLastError();
  Platform::CloseHandle(m_handle);
  Platform::SetLastError(saved);
  // Marking the handle invalid makes a second Close and the destructor do nothing.
  m_handle = INVALID_HANDLE_VALUE;
}

// Two handles count as the same directory when the volume serial and both halves of the file index
// match. Leave and the exclusion in TreeWalk::Enter rely on this comparison.
bool GetIdentity(HANDLE handle, Identity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!Platform::GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.indexHigh = info.nFileIndexHigh;
  identity.indexLow = info.nFileIndexLow;
  return true;
}

// --- DirectoryChain -----------------------------------------------------------------------------

bool DirectoryChain::Push(Handle handle) {
  Link link;
  // The identity is read before the handle is moved into the link. On failure the handle is closed
  // with the parameter, and the chain is unchanged.
  if (!GetIdentity(handle.Get(), link.identity)) return false;
  link.handle = std::move(handle);
  // Each push closes at most one handle, at index size-1-kOpenLimit. With kOpenLimit 24, the 25th
  // push closes index 0 and the 26th closes index 1. The last link is never the one closed.
  m_links.push_back(std::move(link));
  // Only the deepest directories keep their handles: the rest are reopened on the way back.
  if (m_links.size() > kOpenLimit) m_links[m_links.size() - 1 - kOpenLimit].handle.Close();
  return true;
}

bool DirectoryChain::Start(Handle top) {
  // Clearing the links destroys their Handles, which closes any directories left over from an
  // earlier walk.
  m_links.clear();
  return Push(std::move(top));
}

bool DirectoryChain::Enter(const char16_t* name) {
  Handle child(Platform::OpenDirectoryAtW(Current(), name));
  if (!child.IsValid()) return false;
  return Push(std::move(child));
}

bool DirectoryChain::Leave() {
  // With one link the current directory is the top, and leaving would go above the tree.
  if (m_links.size() < 2) {
    Platform::SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  Link& parent = m_links[m_links.size() - 2];
  if (!parent.handle.IsValid()) {
    // The child is the last link, so its handle is always open and can find its parent.
    Handle reopened(Platform::OpenParentDirectory(m_links.back().handle.Get()));
    Identity identity;
    if (!reopened.IsValid() || !GetIdentity(reopened.Get(), identity)) return false;
    // Only a matching identity lets the walk go back up. Otherwise the last error is set and the
    // chain keeps its depth.
    if (!(identity == parent.identity)) {
      // The directory left was moved elsewhere: its parent now is another directory.
      Platform::SetLastError(ERROR_CANT_RESOLVE_FILENAME);
      return false;
    }
    parent.handle = std::move(reopened);
  }
  // Popping destroys the child's Handle, which closes it.
  m_links.pop_back();
  return true;
}

// --- TreeWalk -----------------------------------------------------------------------------------

bool TreeWalk::List(std::u16string name) {
  Level level;
  level.name = std::move(name);
  // The whole directory is read at once. A level is added only when the listing succeeds, so a
  // failed List leaves m_levels as it was.
  if (!Platform::ListDirectory(m_chain.Current(), m_full, level.entries, m_sorted)) return false;
  m_levels.push_back(std::move(level));
  return true;
}

bool TreeWalk::Start(Handle top) {
  m_levels.clear();
  return m_chain.Start(std::move(top)) && List(std::u16string());
}

const DirectoryEntry* TreeWalk::Next() {
  // This needs a successful Start, so that a level exists.
  Level& level = m_levels.back();
  // With three entries, calls return indices 0, 1 and 2, and then null on every later call.
  if (level.next == level.entries.size()) return nullptr;
  return &level.entries[level.next++];
}

TreeWalk::Entered TreeWalk::Enter(const std::u16string& name, const Identity* excluded) {
  if (!m_chain.Enter(name.c_str())) return Entered::kFailed;
  // The opened directory is compared by identity, so the excluded directory is caught however its
  // name is spelled.
  if (excluded != nullptr && m_chain.CurrentIdentity() == *excluded) {
    m_chain.Leave();
    return Entered::kExcluded;
  }
  if (!List(name)) {
    // The listing's error is saved because Leave can overwrite it.
    DWORD error = Platform::GetLastError();
    m_chain.Leave();
    Platform::SetLastError(error);
    return Entered::kFailed;
  }
  return Entered::kYes;
}

bool TreeWalk::Leave(std::u16string& name) {
  if (!m_chain.Leave()) return false;
  // The name is moved out before its level is popped. The chain and the levels are popped
  // together, so their depths stay equal.
  name = std::move(m_levels.back().name);
  m_levels.pop_back();
  return true;
}

CString TreeWalk::PathOf(const CString& top, const std::u16string* name) const {
  std::u16string path = top.str();
  auto append = [&path](const std::u16string& piece) {
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    path += piece;
  };
  // Level 0 is the top, with an empty name, so only deeper levels are joined. For example, top
  // "C:\", levels "a" and "b" and name "f" give "C:\a\b\f".
  for (size_t i = 1; i < m_levels.size(); ++i) append(m_levels[i].name);
  if (name != nullptr) append(*name);
  return CString(std::move(path));
}

// --- Removal ------------------------------------------------------------------------------------

namespace {

bool Failed(TreeFailure& failure, const char16_t* function, CString path) {
  failure.error = Platform::GetLastError();
  // A failure is never recorded with ERROR_SUCCESS, so callers always see a nonzero error.
  if (failure.error == ERROR_SUCCESS) failure.error = ERROR_GEN_FAILURE;
  failure.function = function;
  failure.path = std::move(path);
  return false;
}

}  // namespace

bool RemoveEntries(Handle top, const CString& topPath, const std::u16string& pattern, bool stopAtFailure,
                   TreeFailure& failure) {
  TreeWalk walk(false, false);
  if (!walk.Start(std::move(top))) return Failed(failure, u"FindFirstFile", topPath);
  const bool everything = pattern == u"*" || pattern == u"*.*";
  bool ok = true;
  for (;;) {
    const DirectoryEntry* entry = walk.Next();
    if (entry == nullptr) {
      // The walk ends when the top runs out of entries. The top directory itself is never removed.
      if (walk.Depth() == 1) break;
      std::u16string name;
      // Directories are removed after their contents, by name relative to the parent that is
      // current again. One that still holds entries left after failures fails here and is
      // recorded.
      if (!walk.Leave(name)) return Failed(failure, u"FindFirstFile", walk.PathOf(topPath));
      if (!Platform::RemoveDirectoryAtW(walk.Current(), name.c_str())) {
        ok = Failed(failure, u"RemoveDirectory", walk.PathOf(topPath, &name));
        if (stopAtFailure) return false;
      }
      continue;
    }
    // The pattern filters only the top's entries. Below it, everything is removed.
    if (walk.Depth() == 1 && !everything && !Platform::WildcardMatch(pattern, entry->name)) continue;
    // The name is copied before Enter, which changes the walk that `entry` points into.
    const std::u16string name = entry->name;
    if (IsTreeDirectory(entry->attributes)) {
      if (walk.Enter(name) == TreeWalk::Entered::kYes) continue;
      DWORD error = Platform::GetLastError();
      if (error != ERROR_CANT_RESOLVE_FILENAME && error != ERROR_DIRECTORY) {
        // A directory that cannot be opened stays, with what it holds.
        ok = Failed(failure, u"FindFirstFile", walk.PathOf(topPath, &name));
        if (stopAtFailure) return false;
        continue;
      }
      // Swapped for a link or a file since it was listed: what is there now goes, as itself.
    }
    // The entry is deleted by name relative to the current directory. This covers files, links and
    // entries that were swapped.
    if (!Platform::DeleteFileAtW(walk.Current(), name.c_str())) {
      ok = Failed(failure, u"DeleteFile", walk.PathOf(topPath, &name));
      if (stopAtFailure) return false;
    }
  }
  // The result is false when any failure was recorded. `failure` describes the last one.
  return ok;
}

// --- Copy ---------------------------------------------------------------------------------------

bool CopyEntries(Handle source, const CString& sourcePath, Handle destination, const CString& destinationPath,
                 TreeFailure& failure) {
  DirectoryChain target;
  if (!target.Start(std::move(destination))) return Failed(failure, u"CreateDirectory", destinationPath);
  // A tree copied into itself: the copy does not feed on its own output.
  const Identity destinationRoot = target.CurrentIdentity();
  TreeWalk walk(false);
  if (!walk.Start(std::move(source))) return Failed(failure, u"FindFirstFile", sourcePath);
  // Source and destination paths are built from the same level names, since the two trees are
  // mirrored.
  auto fail = [&](const char16_t* function, const std::u16string* name) {
    Failed(failure, function, walk.PathOf(sourcePath, name));
    failure.destination = walk.PathOf(destinationPath, name);
    if (walk.Depth() > 1) {
      failure.directory = walk.PathOf(sourcePath);
      failure.destinationDirectory = walk.PathOf(destinationPath);
    }
    return false;
  };
  for (;;) {
    const DirectoryEntry* entry = walk.Next();
    if (entry == nullptr) {
      if (walk.Depth() == 1) return true;
      std::u16string name;
      if (!walk.Leave(name)) return fail(u"FindFirstFile", nullptr);
      // The walk and the target are left together, which keeps both at the same depth.
      if (!target.Leave()) return fail(u"CreateDirectory", nullptr);
      continue;
    }
    const std::u16string name = entry->name;
    if (IsTreeDirectory(entry->attributes)) {
      TreeWalk::Entered entered = walk.Enter(name, &destinationRoot);
      if (entered == TreeWalk::Entered::kExcluded) continue;
      if (entered == TreeWalk::Entered::kYes) {
        // ERROR_ALREADY_EXISTS is accepted, so copying into an existing tree merges into it.
        if (!Platform::CreateDirectoryAtW(target.Current(), name.c_str()) &&
            Platform::GetLastError() != ERROR_ALREADY_EXISTS) {
          std::u16string left;
          DWORD error = Platform::GetLastError();
          // Leaving before fail makes PathOf name the failed directory from its parent. The error
          // is saved around Leave.
          walk.Leave(left);
          Platform::SetLastError(error);
          return fail(u"CreateDirectory", &name);
        }
        if (!target.Enter(name.c_str())) {
          // Something that is no directory (a link, a file) stands in the way: never gone through.
          std::u16string left;
          DWORD error = Platform::GetLastError();
          walk.Leave(left);
          Platform::SetLastError(error == ERROR_CANT_RESOLVE_FILENAME || error == ERROR_DIRECTORY
                                     ? static_cast<DWORD>(ERROR_ALREADY_EXISTS)
                                     : error);
          return fail(u"CreateDirectory", &name);
        }
        continue;
      }
      DWORD error = Platform::GetLastError();
      // Errors other than these two end the copy.
      if (error != ERROR_CANT_RESOLVE_FILENAME && error != ERROR_DIRECTORY) return fail(u"FindFirstFile", &name);
      // Swapped for a link or a file since it was listed: copied as what it is now.
    }
    // With FALSE, an existing destination file is replaced.
    if (!Platform::CopyFileAtW(walk.Current(), name.c_str(), target.Current(), name.c_str(), FALSE)) {
      // The destination being the source itself (a tree copied onto itself) needs no copy.
      if (Platform::GetLastError() == ERROR_SHARING_VIOLATION) continue;
      return fail(u"CopyFile", &name);
    }
  }
}

}  // namespace FileSystemInternal
