#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "render/file_system.h"

namespace render_cli {
namespace {

// The C runtime's words for the errors a user meets most (as its strerror gives them, and as the PNG reader
// reports), so that a message reads the same whichever call failed; the system's own text for the rest.
std::string ErrorText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::strerror(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::strerror(ENOSPC);
    case ERROR_INVALID_NAME:
        return std::strerror(EINVAL);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::strerror(ENAMETOOLONG);
    default:
        break;
    }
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

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// "C:" of "C:\dir\name" or "C:name": the part no directory name can strip.
size_t DrivePrefixLength(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) ? 2 : 0;
}

size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

// A name in a directory; the directory may end in a separator already (a root, C:\) or be a drive's
// current directory ("C:").
std::string Join(const std::string& directory, const std::string& name) {
    const bool ends = !directory.empty() && (IsSeparator(directory.back()) || directory.back() == ':');
    return ends ? directory + name : directory + "\\" + name;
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
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Opened only to be looked at; a directory needs the backup flag to be opened at all.
HANDLE OpenToInspect(const std::string& path) {
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The last name of the path as Windows resolves it (GetFullPathNameW drops its trailing dots and spaces);
// empty when the path cannot be resolved.
std::wstring ResolvedLastName(const std::string& path) {
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (wideLength <= 0) {
        return L"";
    }
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), wideLength);
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (fullLength == 0) {
        return L"";
    }
    std::wstring full(fullLength, L'\0');
    wchar_t* lastName = nullptr;
    const DWORD written = GetFullPathNameW(wide.c_str(), fullLength, full.data(), &lastName);
    if (written == 0 || written >= fullLength || !lastName) {
        return L"";
    }
    return std::wstring(lastName, static_cast<size_t>(full.data() + written - lastName));
}

// The name in UTF-16, which Windows' file systems measure names in; empty when it cannot be converted.
std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    }
    return wide;
}

// The longest name the directory's volume takes, in UTF-16 units; 0 when that cannot be found.
size_t LongestNameIn(const std::string& directory) {
    const std::wstring wide = Wide(directory);
    wchar_t full[MAX_PATH * 4] = {};
    wchar_t volume[MAX_PATH * 4] = {};
    DWORD longest = 0;
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    if (wide.empty() || fullLength == 0 || fullLength >= MAX_PATH * 4 ||
        !GetVolumePathNameW(full, volume, MAX_PATH * 4) ||
        !GetVolumeInformationW(volume, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0)) {
        return 0;
    }
    return longest;
}

// "." and as much of `baseName` as leaves room for the suffix in a name of at most `longestName` UTF-16
// units (the whole name when that is 0, unknown), never cutting a character in two.
std::string HiddenStemInUtf16(const std::string& baseName, size_t suffixLength, size_t longestName) {
    const std::wstring wide = Wide(baseName);
    if (longestName == 0 || wide.empty() || 1 + wide.size() + suffixLength <= longestName) {
        return "." + baseName;
    }
    size_t keep = longestName > suffixLength + 1 ? longestName - suffixLength - 1 : 0;
    // A high surrogate begins a character that its low surrogate ends.
    if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) {
        --keep;
    }
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(keep), nullptr, 0, nullptr, nullptr);
    std::string stem(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(keep), stem.data(), length, nullptr,
                            nullptr);
    }
    return "." + stem;
}

} // namespace

std::string DirectoryOf(const std::string& path) {
    const size_t drive = DrivePrefixLength(path);
    const size_t separator = LastSeparator(path);
    if (separator == std::string::npos) {
        return drive ? path.substr(0, drive) : ".";
    }
    // The root keeps its separator: "C:" alone is the drive's current directory, not its root.
    return separator == drive ? path.substr(0, drive + 1) : path.substr(0, separator);
}

std::string BaseNameOf(const std::string& path) {
    const size_t separator = LastSeparator(path);
    return path.substr(separator == std::string::npos ? DrivePrefixLength(path) : separator + 1);
}

FileFacts InspectFile(const std::string& path) {
    const Handle file(OpenToInspect(path));
    if (!file.Valid()) {
        if (IsMissing(GetLastError())) {
            return FileFacts{};
        }
        ThrowLastError();
    }
    FileFacts facts;
    const DWORD type = GetFileType(file.Get());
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
    facts.identity = FileIdentity{information.dwVolumeSerialNumber,
                                  (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    // The read-only attribute stands for the permission bits; what the file's access list allows shows
    // when it is opened for writing (which changes nothing). A sharing violation is another program's
    // open handle, not a lack of permission.
    const bool readOnly = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.permissions = readOnly ? 0444 : 0666;
    facts.permitsWriting = !readOnly;
    if (facts.kind == FileKind::kRegular && !readOnly) {
        const Handle writable(CreateFileA(path.c_str(), FILE_WRITE_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        facts.openableForWriting = writable.Valid() || GetLastError() == ERROR_SHARING_VIOLATION;
    } else {
        facts.openableForWriting = !readOnly;
    }
    return facts;
}

std::string FollowSymbolicLinks(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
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
    if (length == 0 || length >= sizeof finalPath) {
        ThrowLastError();
    }
    // The answer has the long-path prefix: \\?\C:\... or \\?\UNC\server\share\...
    const std::string resolved(finalPath, length);
    const std::string networkPrefix = "\\\\?\\UNC\\";
    const std::string longPrefix = "\\\\?\\";
    if (resolved.rfind(networkPrefix, 0) == 0) {
        return "\\\\" + resolved.substr(networkPrefix.size());
    }
    return resolved.rfind(longPrefix, 0) == 0 ? resolved.substr(longPrefix.size()) : resolved;
}

bool SameNameInDirectory(const std::string& path, const std::string& otherPath) {
    const std::wstring name = ResolvedLastName(path);
    const std::wstring otherName = ResolvedLastName(otherPath);
    if (name.empty() || otherName.empty()) {
        return BaseNameOf(path) == BaseNameOf(otherPath);
    }
    // The file systems compare names by an ordinal case-folding, as this does.
    return CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), otherName.c_str(),
                                static_cast<int>(otherName.size()), TRUE) == CSTR_EQUAL;
}

// Windows names its standard handles without a path through the file system.
int DescriptorNamedBy(const std::string&) {
    return -1;
}

FILE* StreamIntoNamedDescriptor(const std::string&) {
    return nullptr;
}

TemporaryFile CreateTemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::string directory = DirectoryOf(path);
    const size_t longestName = LongestNameIn(directory);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix =
            ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        const std::string name =
            Join(directory, HiddenStemInUtf16(BaseNameOf(path), suffix.size(), longestName) + suffix);
        // Shared for deletion only: the interrupt handler removes it while this handle is open (it goes
        // when the handle closes, at the process's end).
        const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            ThrowLastError();
        }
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
    if (_chmod(path.c_str(), (permissions & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD) != 0) {
        throw FileSystemError(std::strerror(errno));
    }
}

void CheckMovableIntoPlace(const std::string& from, const std::string& to) {
    if (GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ThrowLastError();
    }
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (IsMissing(GetLastError())) {
            return;
        }
        ThrowLastError();
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        throw FileSystemError(ErrorText(ERROR_ACCESS_DENIED)); // as MoveFileEx reports it
    }
    // Replacing a file deletes it: another program's handle that does not share deletion stops that.
    const Handle target(CreateFileA(to.c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!target.Valid()) {
        ThrowLastError();
    }
}

void MoveIntoPlace(const std::string& from, const std::string& to) {
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ThrowLastError();
    }
}

void RemoveFile(const std::string& path) noexcept {
    DeleteFileA(path.c_str());
}

std::string BesideThisProgram(const std::string& relativePath) {
    std::string executable(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
        if (length == 0) {
            return "";
        }
        if (length < executable.size()) {
            executable.resize(length);
            break;
        }
        executable.resize(executable.size() * 2); // cut short: try a larger buffer
    }
    // The system's separator: LoadLibrary's documentation asks for backslashes in a path.
    std::string relative = relativePath;
    for (char& c : relative) {
        c = c == '/' ? '\\' : c;
    }
    return Join(DirectoryOf(executable), relative);
}

} // namespace render_cli
