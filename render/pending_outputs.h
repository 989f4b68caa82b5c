// The outputs of one render, the PNG and the raw pixels (--raw), opened and committed as a pair: both
// appear or neither does, as far as the file system allows.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "render/pending_file.h"

namespace render_cli {

class PendingOutputs {
  public:
    // Opens both places to write (no raw output when rawPath is empty); throws std::runtime_error naming
    // the output. Names of open descriptors (/dev/fd/3) are resolved for both before any temporary file is
    // made: a new file takes the lowest free descriptor number, which a closed descriptor's name would
    // then stand for.
    PendingOutputs(const std::string& pngPath, const std::string& rawPath);

    FILE* Png() const { return png_->Stream(); }
    FILE* Raw() const { return raw_ ? raw_->Stream() : nullptr; }

    // Finish, then PutInPlace.
    void Commit();
    // Finishes both outputs: everything that can be checked is, before either is put in place.
    void Finish();
    // Puts the raw output and then the PNG in place, with requests to stop held, so that an interrupt
    // takes effect before the first or after the last. When the PNG still cannot be put in place after the
    // raw output replaced its file, the error says which one was replaced and which was left as it was.
    void PutInPlace();

  private:
    std::unique_ptr<PendingFile> png_;
    std::unique_ptr<PendingFile> raw_;
};

} // namespace render_cli
