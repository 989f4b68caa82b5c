/*
 * Windows versions of the path and file helpers declared in file_system.h. Each opened handle is
 * closed on scope exit, and a failed Win32 call becomes a FileSystemError carrying the system's
 * message text. Permissions are shown as POSIX-style bits, but only the read-only attribute is
 * modelled, so files report 0444 or 0666. A temporary file is created in the same directory as its
 * target, so that MoveFileExA, called without the copy flag, can rename it over the target.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "testhost/file_system.h"

namespace render_cli {
namespace {

// FormatMessageA returns the length without the terminator. Trailing newlines, spaces and the
// final period are trimmed, and if no text is left the numeric code is used, as in "error 5".
std::string ErrorText(DWORD error) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

[[noreturn]] void ThrowLastError() {
    throw FileSystemError(ErrorText(GetLastError()));
}

// Both forward and back slashes count as separators.
size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (Valid()) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, not as a null handle, so that is the
    // only value treated as invalid.
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Opened only to be looked at; a directory needs the backup flag to be opened at all.
HANDLE OpenToInspect(const std::string& path) {
    // Access 0 asks for no read or write rights, only attribute queries, and all share modes are
    // granted so that the inspection does not block other users of the file.
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

// For example, "a.txt" gives ".", "\\x" gives "\\", and "dir\\a" gives "dir".
std::string DirectoryOf(const std::string& path) {
    const size_t separator = LastSeparator(path);
    if (separator == std::string::npos) {
        return ".";
    }
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// For example, "dir\\a" gives "a", and a path ending in a separator gives "".
std::string BaseNameOf(const std::string& path) {
    const size_t separator = LastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

FileFacts InspectFile(const std::string& path) {
    const Handle file(OpenToInspect(path));
    if (!file.Valid()) {
        // GetLastError is read immediately after the failed open. A missing file or directory is a
        // normal answer and gives default-constructed facts; any other error throws.
        if (IsMissing(GetLastError())) {
            return FileFacts{};
        }
        ThrowLastError();
    }
    FileFacts facts;
    const DWORD type = GetFileType(file.Get());
    // Consoles and pipes have no file index or attributes, so they are reported as writable
    // streams without an identity.
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        facts.kind = FileKind::kStream;
        facts.permissions = 0666;
        facts.permitsWriting = facts.openableForWriting = true;
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.Get(), &information)) {
        ThrowLastError();
    }
    facts.kind =
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory : FileKind::kRegular;
    // The identity is the volume serial plus a 64-bit file index; for example, high 1 and low 2
    // give 0x100000002.
    facts.identity = FileIdentity{information.dwVolumeSerialNumber,
                                  (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    const bool readOnly = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.permissions = readOnly ? 0444 : 0666;
    facts.permitsWriting = facts.openableForWriting = !readOnly;
    return facts;
}

std::string FollowSymbolicLinks(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A path whose attributes cannot be read, or that is not a reparse point, is returned
    // unchanged.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return path;
    }
    const Handle file(OpenToInspect(path));
    if (!file.Valid()) {
        return path; // a link to nothing: its own name is replaced
    }
    char finalPath[MAX_PATH * 4] = {};
    const DWORD length =
        GetFinalPathNameByHandleA(file.Get(), finalPath, sizeof finalPath, FILE_NAME_NORMALIZED);
    // Zero means failure, and a length at or above the buffer size is the size the call would
    // need; both throw.
    if (length == 0 || length >= sizeof finalPath) {
        ThrowLastError();
    }
    std::string resolved(finalPath, length);
    const std::string longPrefix = "\\\\?\\";
    // Strips the "\\?\" long-path prefix, so "\\?\C:\x" becomes "C:\x".
    return resolved.rfind(longPrefix, 0) == 0 ? resolved.substr(longPrefix.size()) : resolved;
}

TemporaryFile CreateTemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id keeps processes apart, and the atomic counter keeps threads within one
        // process apart.
        const std::string name = DirectoryOf(path) + "\\." + BaseNameOf(path) + ".tmp-" +
                                 std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        const HANDLE handle =
            CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            ThrowLastError();
        }
        // Once _open_osfhandle succeeds, the CRT descriptor owns the handle, so the cleanup closes
        // the descriptor; before that, it closes the raw handle.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
        FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (!file) {
            fd >= 0 ? _close(fd) : CloseHandle(handle);
            DeleteFileA(name.c_str());
            throw FileSystemError("cannot open a temporary file");
        }
        return TemporaryFile{name, file};
    }
    throw FileSystemError("no free temporary file name");
}

uint32_t NewFilePermissions() {
    return 0666;
}

void SetPermissions(const std::string& path, uint32_t permissions) {
    // Only the owner-write bit decides: 0644 becomes read-write and 0444 becomes read-only.
    if (_chmod(path.c_str(), (permissions & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD) != 0) {
        ThrowLastError();
    }
}

void MoveIntoPlace(const std::string& from, const std::string& to) {
    // Write-through makes the call return only once the move has been flushed to disk.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ThrowLastError();
    }
}

// Errors are ignored so that the call can run during cleanup without throwing.
void RemoveFile(const std::string& path) noexcept {
    DeleteFileA(path.c_str());
}

} // namespace render_cli
