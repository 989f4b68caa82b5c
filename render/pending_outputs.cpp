/*
 * Pairs the PNG output with the optional raw output, each a PendingFile. Descriptor names are
 * resolved in the initializer list, and ordinary files are opened in the body. Both outputs finish
 * before either is put in place.
 */
#include "render/pending_outputs.h"

#include <stdexcept>

#include "render/interrupt_cleanup.h"

namespace render_cli {

PendingOutputs::PendingOutputs(const std::string& pngPath, const std::string& rawPath)
    : png_(PendingFile::IntoNamedDescriptor(pngPath)),
      raw_(rawPath.empty() ? nullptr : PendingFile::IntoNamedDescriptor(rawPath)) {
    if (!png_) {
        png_ = std::make_unique<PendingFile>(pngPath);
    }
    if (!rawPath.empty() && !raw_) {
        raw_ = std::make_unique<PendingFile>(rawPath);
    }
}

void PendingOutputs::Commit() {
    Finish();
    PutInPlace();
}

void PendingOutputs::Finish() {
    if (raw_) {
        raw_->Finish();
    }
    png_->Finish();
}

void PendingOutputs::PutInPlace() {
    const StopRequestsHeld held;
    if (!raw_) {
        png_->PutInPlace();
        return;
    }
    // The raw output moves first. If that fails, the PNG is untouched and the error propagates
    // unchanged.
    raw_->PutInPlace();
    try {
        png_->PutInPlace();
    } catch (const std::runtime_error& error) {
        // Context is added only when the raw output really replaced a name. Written in place,
        // nothing was replaced, so the plain error stands.
        if (!raw_->Replaces()) {
            throw;
        }
        throw std::runtime_error(std::string(error.what()) + " (the raw output '" + raw_->TargetPath() +
                                 "' was replaced, the PNG '" + png_->TargetPath() + "' left as it was)");
    }
}

} // namespace render_cli
