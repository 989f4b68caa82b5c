/*
 * Stages an output file so the target is replaced only when the content is complete. The
 * constructor reserves a uniquely named hidden temporary beside the target with mkstemp, and the
 * caller writes to it through TemporaryPath. Commit gives it the umask-derived mode and renames it
 * over the target. The destructor deletes the temporary unless Commit succeeded, and keeping the
 * temporary in the target's directory keeps the rename within one file system.
 */
#include "testhost/pending_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace render_cli {
namespace {

// For example, "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/".
std::string DirectoryOf(const std::string& path) {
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

// The permissions a newly created file would get (mkstemp makes it private to the owner).
mode_t NewFileMode() {
    // The umask can only be read by setting it, so it is set to 0 and restored at once; a mask of
    // 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

PendingFile::PendingFile(std::string targetPath) : targetPath_(std::move(targetPath)) {
    if (targetPath_.empty() || targetPath_.back() == '/') {
        throw std::runtime_error("cannot write '" + targetPath_ + "': not a file name");
    }
    // For example, "out/a.png" becomes "out/.a.png.tmp-XXXXXX"; mkstemp rewrites the X's in place,
    // so it needs the writable NUL-terminated copy below.
    std::string pattern = DirectoryOf(targetPath_) + "/." + BaseNameOf(targetPath_) + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        throw std::runtime_error("cannot write '" + targetPath_ + "': " + std::strerror(errno));
    }
    // Only the name is kept; the caller reopens the file by TemporaryPath.
    close(fd);
    temporaryPath_ = name.data();
}

PendingFile::~PendingFile() {
    if (!committed_) {
        std::remove(temporaryPath_.c_str());
    }
}

void PendingFile::Commit() {
    // chmod comes first because mkstemp made the file private to the owner; if either step fails,
    // committed_ stays false and the destructor removes the temporary.
    if (chmod(temporaryPath_.c_str(), NewFileMode()) != 0 ||
        std::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
        throw std::runtime_error("cannot write '" + targetPath_ + "': " + std::strerror(errno));
    }
    committed_ = true;
}

} // namespace render_cli
