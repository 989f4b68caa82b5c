// The few file-system facts and operations the renderer's output files need, without platform types; one
// implementation per platform (file_system_posix.cpp, file_system_win32.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace render_cli {

// The system's reason for a failed operation ("Permission denied"); callers add the file's name.
class FileSystemError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class FileKind {
    kMissing,
    kRegular,
    kDirectory,
    kStream, // a device (on Windows also a pipe): written in place, never replaced
    kPipe,   // a FIFO or a pipe (POSIX systems): written in place, never replaced; its identity is known
    kOther,
};

// Two names of one file have equal identities.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
};

struct FileFacts {
    FileKind kind = FileKind::kMissing;
    FileIdentity identity;
    uint32_t permissions = 0; // the nine read/write/execute bits
    // The permission bits give this user write access. Judged from the bits even for an administrator,
    // who may write anything: a file marked read-only for us is left alone.
    bool permitsWriting = false;
    // The system would let this process open it for writing.
    bool openableForWriting = false;
};

// What the path names, following symbolic links (kMissing also for a link to nothing). Throws
// FileSystemError when the path cannot be looked at (a directory on the way that we may not search).
FileFacts InspectFile(const std::string& path);

// The directory part of a path ("." for a bare name) and its last component.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The name a chain of symbolic links at the path's last component ends at (the path itself when it is not
// a link), so that replacing that name keeps the links. Throws FileSystemError on a loop.
std::string FollowSymbolicLinks(const std::string& path);

// Whether two names, each taken in its own directory, name one entry there as this system resolves
// names: the same bytes on POSIX systems; on Windows, the same once its path rules have dropped trailing
// dots and spaces, in any case.
bool SameNameInDirectory(const std::string& path, const std::string& otherPath);

// The descriptor of this process that the path names through the system's directory of them
// (/dev/stdout, /dev/fd/N or /proc/self/fd/N on Linux, following symbolic links), open or not; -1 when it
// names none (always on Windows, which names its standard handles without a path).
int DescriptorNamedBy(const std::string& path);

// When the path names one of this process's descriptors (DescriptorNamedBy): a stream that writes through
// that descriptor, into whatever it is open on, at its current offset and appending if it was opened to
// append, as the shell's redirection shares the file. Opening the name again would truncate a regular
// file, or for a deleted one make a new file named after it. nullptr when the path names no descriptor.
// Throws FileSystemError when the descriptor is not open or is open for reading only.
FILE* StreamIntoNamedDescriptor(const std::string& path);

// A new private file beside `path` in the same directory, open for writing. Its name is the hidden target
// name with a suffix, the target name cut short when the two would be longer than the directory allows
// (in bytes on POSIX systems, in UTF-16 units on Windows, as each measures names).
struct TemporaryFile {
    std::string path;
    FILE* file = nullptr;
};
TemporaryFile CreateTemporaryBeside(const std::string& path);

// "." and as much of `baseName` as leaves room for a suffix of `suffixLength` bytes in a name of at most
// `longestName` bytes (the whole name when that is 0, unknown), never cutting a UTF-8 character in two.
std::string HiddenStemFor(const std::string& baseName, size_t suffixLength, size_t longestName);

// The permissions a newly created file gets by this user's default.
uint32_t NewFilePermissions();
void SetPermissions(const std::string& path, uint32_t permissions);
// Throws FileSystemError with the reason when `from` could not be put in place of `to` as things stand:
// `to` is a directory or a mount point, or the directory does not let this user replace names in it.
// MoveIntoPlace may still fail afterwards (the directory changes, the disk fails); this finds beforehand
// what can be found.
void CheckMovableIntoPlace(const std::string& from, const std::string& to);
// Puts `from` in place of `to` in one step (same directory).
void MoveIntoPlace(const std::string& from, const std::string& to);
// Best effort, for clean-up paths.
void RemoveFile(const std::string& path) noexcept;

// A path given relative to the directory of this program's executable file, with '/' between its names,
// as the system names it; empty when the executable's own path cannot be found.
std::string BesideThisProgram(const std::string& relativePath);

} // namespace render_cli
