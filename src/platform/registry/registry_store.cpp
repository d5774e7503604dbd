#include "platform/registry/registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debug.h"
#include "platform/os/file_io.h"
#include "platform/registry/registry_text.h"

namespace vnreg {

namespace os = vnplatform::os;

namespace {

// A registry file is a few kilobytes; anything this large is no registry.
constexpr long long kMaxFileSize = 64ll << 20;
constexpr long long kFileTimeEpochDelta = 11644473600ll;  // seconds from 1601 to 1970
// As many symbolic links as the system follows in one path.
constexpr int kMaxLinkHops = 40;

// Problems with the file go to standard error as well as the debug output, so
// that a user learns why settings are lost; routine notes go to the debug
// output only, and so does a file that cannot be opened, which every read
// of a setting meets again: the program asks RegGetFileProblemA for it.
void Send(bool toStandardError, const char* format, va_list args) {
  char text[1024];
  std::snprintf(text, sizeof(text), "vnfacet registry: ");
  size_t used = std::strlen(text);
  std::vsnprintf(text + used, sizeof(text) - used - 1, format, args);
  std::strcat(text, "\n");
  OutputDebugStringA(text);
  if (toStandardError) std::fputs(text, stderr);
}

void Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Send(true, format, args);
  va_end(args);
}

void Note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Send(false, format, args);
  va_end(args);
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string HomeFolder() {
  std::string home = EnvironmentValue("HOME");
  if (!home.empty()) return home;
  long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(bufferSize > 0 ? size_t(bufferSize) : 16384, '\0');
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, &buffer[0], buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return "";
}

// The file named by VNFACET_REGISTRY, else the per-user default; the
// default's folders are made on the first save.
std::string RegistryPath(bool* isDefault) {
  *isDefault = false;
  std::string path = EnvironmentValue("VNFACET_REGISTRY");
  if (!path.empty()) return path;
  *isDefault = true;
  std::string config = EnvironmentValue("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    std::string home = HomeFolder();
    if (home.empty()) return "";
    config = home + "/.config";
  }
  return config + "/vnfacet/registry.txt";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = FolderOf(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

long long MtimeNs(const struct stat& st) {
  return (long long)st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
}

FILETIME FileTimeOf(const struct stat& st) {
  unsigned long long units = (unsigned long long)(st.st_mtim.tv_sec + kFileTimeEpochDelta) * 10000000ull +
                             (unsigned long long)st.st_mtim.tv_nsec / 100u;
  return FILETIME{DWORD(units), DWORD(units >> 32)};
}

bool ReadAll(int fd, long long expected, std::string* text) {
  text->clear();
  text->reserve(size_t(expected));
  char chunk[65536];
  for (;;) {
    size_t n = 0;
    if (!os::ReadFully(fd, chunk, sizeof(chunk), &n)) return false;
    if ((long long)(text->size() + n) > kMaxFileSize) return false;
    text->append(chunk, n);
    if (n < sizeof(chunk)) return true;  // the end of the file
  }
}

// The file that path names once its symbolic links are followed: a save
// replaces that file, so that a registry the user linked elsewhere stays
// one file and the link stays a link. A target that does not exist yet is
// made by the save. False, with errno set, when the links loop.
bool FinalTarget(const std::string& path, std::string* target) {
  std::string current = path;
  char buffer[PATH_MAX];
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    ssize_t n = readlink(current.c_str(), buffer, sizeof(buffer));
    if (n < 0) {
      // No link (or nothing at all) here: this is the file.
      *target = current;
      return true;
    }
    if (size_t(n) == sizeof(buffer)) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(buffer, size_t(n));
    current = next[0] == '/' ? next : FolderOf(current) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

bool WriteAndSync(int fd, const std::string& text) {
  size_t done = 0;
  return os::WriteFully(fd, text.data(), text.size(), &done) && os::Sync(fd) == 0;
}

// Closes fd and removes path (when not NULL), keeping errno for the caller.
void Discard(int fd, const char* path) {
  const int error = errno;
  os::Close(fd);
  if (path != nullptr) os::Unlink(path);
  errno = error;
}

// A new file at path, readable by the user alone, holding text on disk.
// Where the file system allows, the file has no name until it is whole, so
// that a writer killed while writing leaves nothing behind. The descriptor,
// or -1 with errno set.
int WriteNewFile(const std::string& path, const std::string& text, bool* opened) {
  *opened = false;
  int fd = os::Open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    *opened = true;
    if (!WriteAndSync(fd, text)) {
      Discard(fd, nullptr);
      return -1;
    }
    if (os::LinkUnnamed(fd, path.c_str()) == 0) return fd;
    os::Close(fd);
  }
  fd = os::Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  *opened = true;
  if (!WriteAndSync(fd, text)) {
    Discard(fd, path.c_str());
    return -1;
  }
  return fd;
}

// Holds the exclusive lock on "<file>.lock" for one change. The lock file is
// never removed: removing it would let two processes lock different files.
// A lock that cannot be had is told to the trace alone: the caller gets
// ERROR_CANTWRITE, and nothing is lost that the user would need to know of.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    std::string lockPath = path + ".lock";
    fd_ = os::Open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      Note("cannot open the lock file %s: %s", lockPath.c_str(), std::strerror(errno));
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        Note("cannot lock %s: %s", lockPath.c_str(), std::strerror(errno));
        os::Close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) os::Close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

void RegistryStore::Remember(const struct stat& st) {
  dev_ = (unsigned long long)st.st_dev;
  ino_ = (unsigned long long)st.st_ino;
  size_ = (long long)st.st_size;
  mtimeNs_ = MtimeNs(st);
}

RegistryStore::~RegistryStore() {
  if (pinnedFd_ >= 0) os::Close(pinnedFd_);
}

std::string RegistryStore::Path() const {
  bool isDefault;
  return RegistryPath(&isDefault);
}

std::string RegistryStore::Problem() const {
  return state_ == FileState::kUnreadable ? problem_ : std::string();
}

bool RegistryStore::Unchanged(const std::string& path) const {
  if (state_ == FileState::kNone || path != loadedPath_) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT && state_ == FileState::kMissing;
  return state_ != FileState::kMissing && (unsigned long long)st.st_dev == dev_ &&
         (unsigned long long)st.st_ino == ino_ && (long long)st.st_size == size_ && MtimeNs(st) == mtimeNs_;
}

void RegistryStore::Refresh(RegTree* tree) {
  std::string path = Path();
  if (path.empty()) {
    if (!reportedNoPath_) {
      Report("no home folder and no VNFACET_REGISTRY: the registry lives in memory only");
      reportedNoPath_ = true;
    }
    return;
  }
  if (!Unchanged(path)) Load(path, tree);
}

void RegistryStore::Load(const std::string& path, RegTree* tree) {
  if (path != loadedPath_ && unsaved_.Count() != 0) {
    Note("%zu change(s) that could not be saved to %s are dropped: the registry is now %s", unsaved_.Count(),
         loadedPath_.c_str(), path.c_str());
    unsaved_.Clear();
  }
  RegTree fresh;
  try {
    ReadFile(path, &fresh);
    // The changes whose save failed go over what the file holds now. An
    // unreadable file keeps them for when it can be read again.
    if (state_ != FileState::kUnreadable) unsaved_.ApplyTo(&fresh);
  } catch (...) {
    Forget();
    throw;
  }
  *tree = std::move(fresh);
}

void RegistryStore::Forget() {
  if (pinnedFd_ >= 0) os::Close(pinnedFd_);
  pinnedFd_ = -1;
  state_ = FileState::kNone;
}

void RegistryStore::ReadFile(const std::string& path, RegTree* tree) {
  if (pinnedFd_ >= 0) os::Close(pinnedFd_);
  pinnedFd_ = -1;
  loadedPath_ = path;
  loadedDamaged_ = false;
  state_ = FileState::kUnreadable;
  problem_.clear();
  // Non-blocking: opening a FIFO put at the path would otherwise wait for a
  // writer for ever. Reads of a regular file never block.
  int fd = os::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0) {
    if (errno == ENOENT) {
      state_ = FileState::kMissing;
      if (reportedMissing_ != path) {
        Note("%s does not exist yet: the registry is empty", path.c_str());
        reportedMissing_ = path;
      }
    } else {
      // Every read of a setting tries the file again, so that it is read
      // once it can be; the trace hears of it once a path.
      const int error = errno;
      problem_ = "cannot open " + path + " (" + std::strerror(error) + ")";
      if (reportedUnopened_.insert(path).second) Note("%s: the registry is empty", problem_.c_str());
      if (stat(path.c_str(), &st) == 0) Remember(st);
    }
    return;
  }
  std::string text;
  bool statted = os::Stat(fd, &st) == 0;
  if (statted) Remember(st);
  if (statted && !S_ISREG(st.st_mode)) {
    os::Close(fd);
    problem_ = "cannot read " + path + " (not a regular file)";
    Report("%s: the registry is empty", problem_.c_str());
    return;
  }
  if (!statted || st.st_size > kMaxFileSize || !ReadAll(fd, st.st_size, &text)) {
    os::Close(fd);
    problem_ = "cannot read " + path + " (not a readable registry file of at most 64 MB)";
    Report("%s: the registry is empty", problem_.c_str());
    return;
  }
  pinnedFd_ = fd;
  state_ = FileState::kLoaded;
  ParseReport report;
  ParseRegistryText(text, FileTimeOf(st), tree, &report);
  if (report.damagedLines != 0) {
    loadedDamaged_ = true;
    Report("%s is damaged: %d line(s) could not be read and are ignored, the first is line %d: %s", path.c_str(),
           report.damagedLines, report.firstDamagedLine, report.firstReason);
  }
}

LONG RegistryStore::Change(RegTree* tree, ChangeTarget changed, UnsavedChanges::Change change) {
  bool isDefault;
  std::string path = RegistryPath(&isDefault);
  if (path.empty()) {
    Refresh(tree);
    return change(tree);
  }
  if (isDefault && !MakeFolders(FolderOf(path))) {
    Report("cannot make the folder of %s: %s", path.c_str(), std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  std::string target;
  if (!FinalTarget(path, &target)) {
    Report("cannot save %s: %s", path.c_str(), std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  // Beside the target, so that processes that name the file through
  // different links still take turns.
  FileLock lock(target);
  if (!lock.Held()) return ERROR_CANTWRITE;
  try {
    Load(path, tree);
    if (state_ == FileState::kUnreadable) {
      Report("not saving over %s, which cannot be read", path.c_str());
      return ERROR_CANTWRITE;
    }
    LONG rc = change(tree);
    if (rc != ERROR_SUCCESS) return rc;
    switch (Save(target, *tree)) {
      case SaveResult::kSaved:
        unsaved_.Clear();
        return ERROR_SUCCESS;
      case SaveResult::kFailed:
        unsaved_.Add(std::move(changed), std::move(change));
        return ERROR_CANTWRITE;
      case SaveResult::kRefused: break;
    }
    Load(path, tree);
  } catch (...) {
    // tree may hold a change that was not saved nor kept: the next call
    // loads the file again.
    Forget();
    throw;
  }
  return ERROR_CANTWRITE;
}

RegistryStore::SaveResult RegistryStore::Save(const std::string& target, const RegTree& tree) {
  std::string text = FormatRegistryText(tree);
  if ((long long)text.size() > kMaxFileSize) {
    // The next load would refuse it, and lose every key.
    Report("cannot save %s: the registry would take %zu bytes, more than a registry file may hold (64 MB)",
           target.c_str(), text.size());
    return SaveResult::kRefused;
  }
  // Only the holder of the lock uses this name, so a file found there was
  // left by a writer killed between naming its file and renaming it.
  std::string tempPath = target + ".tmp";
  if (os::Unlink(tempPath.c_str()) == 0) Note("removed %s, left by a save that did not finish", tempPath.c_str());
  bool opened = false;
  int fd = WriteNewFile(tempPath, text, &opened);
  if (fd < 0) {
    Report("cannot save %s: writing %s failed (%s)", target.c_str(), tempPath.c_str(), std::strerror(errno));
    return opened ? SaveResult::kFailed : SaveResult::kRefused;
  }
  struct stat st;
  if (os::Stat(fd, &st) != 0) {
    Report("cannot save %s: %s", target.c_str(), std::strerror(errno));
    Discard(fd, tempPath.c_str());
    return SaveResult::kFailed;
  }
  if (loadedDamaged_) {
    // The lines this save drops stay in a copy for whoever wants them back.
    std::string keep = target + ".damaged";
    os::Unlink(keep.c_str());
    if (os::Link(target.c_str(), keep.c_str()) == 0) Report("the damaged file is kept as %s", keep.c_str());
  }
  if (os::Rename(tempPath.c_str(), target.c_str()) != 0) {
    Report("cannot save %s: %s", target.c_str(), std::strerror(errno));
    Discard(fd, tempPath.c_str());
    return SaveResult::kFailed;
  }
  // The new file is in place whatever the folder's sync says: it only makes
  // the rename last through a crash of the system.
  int folder = os::Open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    if (os::Sync(folder) != 0) Note("the folder of %s was not synced: %s", target.c_str(), std::strerror(errno));
    os::Close(folder);
  }
  if (pinnedFd_ >= 0) os::Close(pinnedFd_);
  pinnedFd_ = fd;
  state_ = FileState::kLoaded;
  loadedDamaged_ = false;
  Remember(st);
  return SaveResult::kSaved;
}

}  // namespace vnreg
