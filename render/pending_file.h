// An output file that appears only when it is complete: the content is written to a temporary file beside
// the target, which Commit puts in the target's place. A pending file that is never committed is removed,
// also when the user interrupts the program or it crashes, so a failed run leaves neither a partial output
// nor a temporary file behind.
//
// A symbolic link is followed: the file it names is replaced and the link kept. A FIFO or a device is
// written into directly, since replacing it would take it away from whoever reads it. An existing file that
// the user may not write by its permissions is refused, even for an administrator: replacing a file needs
// only the directory's permission, which would otherwise bypass the file's own.
//
// A name of one of this process's open descriptors (/dev/stdout, /dev/fd/3) is written into through that
// descriptor, at its offset, as the shell's redirection opened it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "render/interrupt_cleanup.h"

namespace render_cli {

class PendingFile {
  public:
    // Opens the place to write (throws std::runtime_error naming the target when it cannot). Opening a FIFO
    // waits for its reader.
    explicit PendingFile(std::string targetPath);
    // For a target that names one of this process's descriptors (/dev/fd/3): the pending file that writes
    // into it; nullptr for any other target (throws std::runtime_error naming the target when the
    // descriptor is not open or open for reading only).
    static std::unique_ptr<PendingFile> IntoNamedDescriptor(std::string targetPath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Where to write the content.
    FILE* Stream() const { return stream_.get(); }
    const std::string& TargetPath() const { return targetPath_; }
    // Finish, then PutInPlace.
    void Commit();
    // Flushes and closes the content, gives a new file the usual permissions (a replaced one keeps its
    // own) and checks that it can be put in the target's place (throws std::runtime_error naming the
    // target). A stream written into in place is complete after this.
    void Finish();
    // Puts the finished content in the target's place (throws std::runtime_error naming the target).
    void PutInPlace();
    // Whether PutInPlace replaces a name (false for a stream written into in place).
    bool Replaces() const { return !temporaryPath_.empty(); }

  private:
    struct StreamCloser {
        void operator()(FILE* file) const { std::fclose(file); }
    };

    PendingFile(std::string targetPath, FILE* stream);

    [[noreturn]] void Fail(const std::string& reason) const;

    std::string targetPath_;
    std::unique_ptr<FILE, StreamCloser> stream_;
    std::string temporaryPath_; // empty when writing in place
    std::string replacedPath_;  // the target after its symbolic links
    uint32_t permissions_ = 0;
    std::optional<RemovedOnInterrupt> removedOnInterrupt_;
    bool committed_ = false;
};

} // namespace render_cli
