/*
 * Writes one output either straight into an existing stream or into a temporary file that
 * PutInPlace moves over the target. The stream can be one of this process's descriptors named by
 * path, a FIFO or a device. The constructor chooses between the two ways. Finish flushes, closes
 * and sets permissions, and the destructor removes a temporary that was never committed. Fail
 * turns every failure into a std::runtime_error naming the target.
 */
#include "render/pending_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "render/file_system.h"

namespace render_cli {

PendingFile::PendingFile(std::string targetPath) : targetPath_(std::move(targetPath)) {
    // An empty name or one ending in '/' cannot name a file, so it is refused before the file
    // system is touched.
    if (targetPath_.empty() || targetPath_.back() == '/') {
        Fail("not a file name");
    }
    try {
        // One of this process's descriptors, as the shell's redirection opened it: written into in place.
        stream_.reset(StreamIntoNamedDescriptor(targetPath_));
        // A null stream means the name is not one of this process's descriptors, so the file's
        // kind decides the way.
        if (stream_) {
            return;
        }
        const FileFacts target = InspectFile(targetPath_);
        switch (target.kind) {
        case FileKind::kStream:
        case FileKind::kPipe:
            if (!target.openableForWriting) {
                Fail(std::strerror(EACCES));
            }
            stream_.reset(std::fopen(targetPath_.c_str(), "wb"));
            if (!stream_) {
                Fail(std::strerror(errno));
            }
            return;
        case FileKind::kDirectory:
            Fail("it is a directory");
        case FileKind::kOther:
            Fail("it is not a file, a FIFO or a device");
        case FileKind::kRegular:
            if (!target.permitsWriting || !target.openableForWriting) {
                Fail("the file is read-only for this user");
            }
            // A replaced file keeps its own permissions; a missing one gets NewFilePermissions.
            permissions_ = target.permissions;
            break;
        case FileKind::kMissing:
            permissions_ = NewFilePermissions();
            break;
        }
        // The temporary is made beside the resolved path, so the later move lands on the file a
        // symbolic link names and leaves the link itself in place.
        replacedPath_ = FollowSymbolicLinks(targetPath_);
        TemporaryFile temporary = CreateTemporaryBeside(replacedPath_);
        stream_.reset(temporary.file);
        temporaryPath_ = std::move(temporary.path);
        // From here until PutInPlace resets it, the temporary is registered for removal on
        // interrupt.
        removedOnInterrupt_.emplace(temporaryPath_);
    } catch (const FileSystemError& error) {
        Fail(error.what());
    }
}

PendingFile::PendingFile(std::string targetPath, FILE* stream)
    : targetPath_(std::move(targetPath)), stream_(stream) {}

std::unique_ptr<PendingFile> PendingFile::IntoNamedDescriptor(std::string targetPath) {
    FILE* stream = nullptr;
    try {
        stream = StreamIntoNamedDescriptor(targetPath);
    } catch (const FileSystemError& error) {
        throw std::runtime_error("cannot write '" + targetPath + "': " + error.what());
    }
    return stream ? std::unique_ptr<PendingFile>(new PendingFile(std::move(targetPath), stream)) : nullptr;
}

PendingFile::~PendingFile() {
    // The stream is closed before the temporary is removed.
    stream_.reset();
    if (!committed_ && !temporaryPath_.empty()) {
        RemoveFile(temporaryPath_);
    }
}

void PendingFile::Commit() {
    Finish();
    PutInPlace();
}

void PendingFile::Finish() {
    const bool flushed = std::fflush(stream_.get()) == 0 && !std::ferror(stream_.get());
    // errno is captured right after the flush, before fclose can change it. The reported reason is
    // then the flush's when the flush failed, and fclose's otherwise.
    const int flushError = errno;
    // release hands the FILE to fclose, so stream_ is left null and the destructor cannot close it
    // a second time.
    if (std::fclose(stream_.release()) != 0 || !flushed) {
        Fail(std::strerror(flushed ? errno : flushError));
    }
    if (!temporaryPath_.empty()) {
        try {
            SetPermissions(temporaryPath_, permissions_);
            // The move is checked now, so PendingOutputs can check both outputs before either is
            // moved.
            CheckMovableIntoPlace(temporaryPath_, replacedPath_);
        } catch (const FileSystemError& error) {
            Fail(error.what());
        }
    }
}

void PendingFile::PutInPlace() {
    if (!temporaryPath_.empty()) {
        try {
            MoveIntoPlace(temporaryPath_, replacedPath_);
        } catch (const FileSystemError& error) {
            Fail(error.what());
        }
    }
    // Once committed_ is set, the destructor no longer deletes the temporary path, which by now
    // names the target.
    committed_ = true;
    removedOnInterrupt_.reset();
}

void PendingFile::Fail(const std::string& reason) const {
    throw std::runtime_error("cannot write '" + targetPath_ + "': " + reason);
}

} // namespace render_cli
