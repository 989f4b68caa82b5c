/*
 * Implements the renderer's file-system operations with POSIX calls. It looks at files with stat
 * and lstat, and resolves symbolic links one readlink at a time. It recognises a path that leads
 * to one of this process's own descriptors, and creates, checks and renames a temporary file
 * beside a target. CreateTemporaryBeside puts the file in DirectoryOf(path), so MoveIntoPlace's
 * rename stays within one directory. Every system failure becomes a FileSystemError carrying
 * strerror's text.
 */
#include "render/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace render_cli {
namespace {

[[noreturn]] void ThrowSystemError(int error) {
    throw FileSystemError(std::strerror(error));
}

// True for the effective group or any supplementary group. getgroups(0, nullptr) asks only for the
// count, then a vector of that size is filled. A negative count is treated as no groups.
bool InGroup(gid_t group) {
    if (group == getegid()) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    const int found = count > 0 ? getgroups(count, groups.data()) : 0;
    for (int i = 0; i < found; ++i) {
        if (groups[static_cast<size_t>(i)] == group) {
            return true;
        }
    }
    return false;
}

// The owner's, the group's or the others' write bit, whichever class this user falls in.
bool BitsPermitWriting(const struct stat& info) {
    // Only one class's bit is consulted, in owner, group, others order. An owner whose own write
    // bit is clear is refused even when the others' bit is set: mode 0466 on our own file gives
    // false.
    if (info.st_uid == geteuid()) {
        return (info.st_mode & S_IWUSR) != 0;
    }
    if (InGroup(info.st_gid)) {
        return (info.st_mode & S_IWGRP) != 0;
    }
    return (info.st_mode & S_IWOTH) != 0;
}

// Character and block devices count as kStream. Sockets and anything unrecognised fall to kOther.
// No link kind is needed because InspectFile uses stat, which follows links.
FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::kRegular;
    }
    if (S_ISDIR(mode)) {
        return FileKind::kDirectory;
    }
    if (S_ISFIFO(mode)) {
        return FileKind::kPipe;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return FileKind::kStream;
    }
    return FileKind::kOther;
}

// The descriptor a name in the system's directory of this process's descriptors stands for (/dev/fd/N,
// /proc/self/fd/N, /proc/<our id>/fd/N), or -1 for any other name.
int DescriptorNamedIn(const std::string& path) {
    // The name must be 1 to 9 digits, so std::stoi cannot overflow an int. The directory is
    // matched by device and inode rather than by text, so any spelling that reaches /proc/self/fd
    // or /dev/fd is accepted.
    const std::string name = BaseNameOf(path);
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    struct stat directory {};
    if (stat(DirectoryOf(path).c_str(), &directory) != 0) {
        return -1;
    }
    for (const char* descriptors : {"/proc/self/fd", "/dev/fd"}) {
        struct stat known {};
        if (stat(descriptors, &known) == 0 && known.st_dev == directory.st_dev &&
            known.st_ino == directory.st_ino) {
            return std::stoi(name);
        }
    }
    return -1;
}

} // namespace

std::string DirectoryOf(const std::string& path) {
    // "b" gives ".", "/x" gives "/" and "a/b" gives "a". For "a/" the result is "a" while
    // BaseNameOf gives an empty name.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A missing name, including a link to nothing, gives default FileFacts (kMissing) instead of
// throwing. Any other stat failure throws. permitsWriting comes from the mode bits,
// openableForWriting from access(W_OK).
FileFacts InspectFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return FileFacts{};
        }
        ThrowSystemError(errno);
    }
    FileFacts facts;
    facts.kind = KindOf(info.st_mode);
    facts.identity = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    facts.permissions = static_cast<uint32_t>(info.st_mode & 0777);
    facts.permitsWriting = BitsPermitWriting(info);
    facts.openableForWriting = access(path.c_str(), W_OK) == 0;
    return facts;
}

std::string FollowSymbolicLinks(const std::string& path) {
    // Returns the first name that is not a link, or that lstat cannot read. A relative target is
    // taken from the link's own directory: link out/a pointing to b gives out/b. ELOOP is thrown
    // once 41 links in a row have been followed.
    constexpr int kMostLinks = 40; // as the kernel allows before it reports a loop
    std::string current = path;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::vector<char> target(PATH_MAX + 1);
        // readlink writes no terminator, so its length alone bounds the string.
        const ssize_t length = readlink(current.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            ThrowSystemError(errno);
        }
        const std::string next(target.data(), static_cast<size_t>(length));
        current = next.front() == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    ThrowSystemError(ELOOP);
}

// Only the final components are compared, byte for byte. The directory parts are ignored.
bool SameNameInDirectory(const std::string& path, const std::string& otherPath) {
    return BaseNameOf(path) == BaseNameOf(otherPath);
}

int DescriptorNamedBy(const std::string& path) {
    // Through the chain of symbolic links (/dev/stdout leads to /proc/self/fd/1), stopping at the
    // descriptor's own name: what that links to is only the file's name, which may be gone.
    constexpr int kMostLinks = 40;
    std::string current = path;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        const int descriptor = DescriptorNamedIn(current);
        if (descriptor >= 0) {
            return descriptor;
        }
        struct stat info {};
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = lstat(current.c_str(), &info) == 0 && S_ISLNK(info.st_mode)
                                   ? readlink(current.c_str(), target.data(), target.size() - 1)
                                   : -1;
        // A name that is not a link, cannot be read, or has an empty target ends the search with
        // -1.
        if (length <= 0) {
            return -1;
        }
        const std::string next(target.data(), static_cast<size_t>(length));
        current = next.front() == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    return -1;
}

FILE* StreamIntoNamedDescriptor(const std::string& path) {
    const int descriptor = DescriptorNamedBy(path);
    if (descriptor < 0) {
        return nullptr;
    }
    // A descriptor open read-only is refused before any copy is made. Only the access mode is
    // checked, and O_APPEND carries over with the shared file description.
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        ThrowSystemError(errno);
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        throw FileSystemError("descriptor " + std::to_string(descriptor) + " is open for reading only");
    }
    // Writing goes through a close-on-exec duplicate, so closing the returned FILE leaves the
    // original descriptor open. errno is saved before close, because close may change it.
    const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        ThrowSystemError(errno);
    }
    FILE* file = fdopen(copy, "wb"); // "w" on an open descriptor neither truncates nor moves it
    if (!file) {
        const int error = errno;
        close(copy);
        ThrowSystemError(error);
    }
    return file;
}

TemporaryFile CreateTemporaryBeside(const std::string& path) {
    const std::string suffix = ".tmp-XXXXXX";
    const std::string directory = DirectoryOf(path);
    // pathconf gives the directory's name limit in bytes. A value of 0 or less is passed to
    // HiddenStemFor as 0, which leaves the name uncut. mkstemp replaces the six X's of the 11-byte
    // suffix.
    const long longestName = pathconf(directory.c_str(), _PC_NAME_MAX);
    const std::string pattern = directory + "/" +
                                HiddenStemFor(BaseNameOf(path), suffix.size(),
                                              longestName > 0 ? static_cast<size_t>(longestName) : 0) +
                                suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        ThrowSystemError(errno);
    }
    FILE* file = fdopen(fd, "wb");
    // If fdopen fails, the new file is closed and unlinked, so it does not stay behind in the
    // target's directory.
    if (!file) {
        const int error = errno;
        close(fd);
        unlink(name.data());
        ThrowSystemError(error);
    }
    return TemporaryFile{name.data(), file};
}

uint32_t NewFilePermissions() {
    // umask can only be read by setting it, so it is set to 0 and restored at once. A mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<uint32_t>(0666 & ~mask);
}

void SetPermissions(const std::string& path, uint32_t permissions) {
    if (chmod(path.c_str(), static_cast<mode_t>(permissions)) != 0) {
        ThrowSystemError(errno);
    }
}

// Checks, in order: the source exists; the target, looked at without following links, is not a
// directory or a mount root; the directory is writable and searchable for the effective IDs; and
// the sticky-directory rule holds. A missing target passes unless lstat failed for another reason.
void CheckMovableIntoPlace(const std::string& from, const std::string& to) {
    struct stat source {};
    if (stat(from.c_str(), &source) != 0) {
        ThrowSystemError(errno);
    }
    struct stat target {};
    const bool exists = lstat(to.c_str(), &target) == 0;
    if (!exists && errno != ENOENT) {
        ThrowSystemError(errno);
    }
    if (exists && S_ISDIR(target.st_mode)) {
        ThrowSystemError(EISDIR);
    }
    if (exists) {
        // A file mounted over the name (a bind mount) cannot be renamed over: rename says it is busy. The
        // system says which names are mounts; comparing devices would not do, since an overlay file
        // system gives files of different layers different devices.
        bool mountRoot = false;
#ifdef STATX_ATTR_MOUNT_ROOT
        struct statx extended {};
        mountRoot = statx(AT_FDCWD, to.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
                    (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                    (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
        // Where STATX_ATTR_MOUNT_ROOT is not defined, mountRoot stays false and no mount check
        // takes place.
        if (mountRoot) {
            ThrowSystemError(EBUSY);
        }
    }
    const std::string directory = DirectoryOf(to);
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        ThrowSystemError(errno);
    }
    // In a sticky directory (/tmp) only the owner of a name, or of the directory, may replace it.
    struct stat folder {};
    // The superuser is exempt. If stat on the directory fails, the sticky check is skipped and the
    // call returns normally.
    if (exists && geteuid() != 0 && stat(directory.c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0 && target.st_uid != geteuid() && folder.st_uid != geteuid()) {
        ThrowSystemError(EPERM);
    }
}

void MoveIntoPlace(const std::string& from, const std::string& to) {
    // rename replaces `to` in one step. Across file systems it fails with EXDEV, which is thrown
    // like any other error.
    if (rename(from.c_str(), to.c_str()) != 0) {
        ThrowSystemError(errno);
    }
}

void RemoveFile(const std::string& path) noexcept {
    // unlink's result is ignored, which keeps this usable where no exception may escape.
    unlink(path.c_str());
}

std::string BesideThisProgram(const std::string& relativePath) {
    std::vector<char> buffer(PATH_MAX + 1);
    // /proc/self/exe names the running executable on Linux. A failed or empty read gives "", and
    // otherwise the result is that file's directory, "/" and the relative path.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return "";
    }
    return DirectoryOf(std::string(buffer.data(), static_cast<size_t>(length))) + "/" + relativePath;
}

} // namespace render_cli
