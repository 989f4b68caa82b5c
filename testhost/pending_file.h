// An output file that appears only when it is complete: the content is written to a temporary file beside
// the target, which Commit renames over the target. A pending file that is never committed is removed, so
// a failed run leaves neither a partial output nor a temporary file behind.
#pragma once

#include <string>

namespace render_cli {

class PendingFile {
  public:
    // Creates the temporary file (throws std::runtime_error naming the target when it cannot).
    explicit PendingFile(std::string targetPath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Where to write the content.
    const std::string& TemporaryPath() const { return temporaryPath_; }
    const std::string& TargetPath() const { return targetPath_; }
    // Gives the file the usual permissions and renames it over the target (throws std::runtime_error).
    void Commit();

  private:
    std::string targetPath_;
    std::string temporaryPath_;
    bool committed_ = false;
};

} // namespace render_cli
