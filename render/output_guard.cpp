#include "render/output_guard.h"

#include "render/file_system.h"

namespace render_cli {
namespace {

FileFacts FactsOrMissing(const std::string& path) {
    try {
        return InspectFile(path);
    } catch (const FileSystemError&) {
        return FileFacts{}; // what cannot be looked at is reported when it is read or written
    }
}

// Whether writing `output` would write into the file `other` names: the same existing file or FIFO (a pipe
// too, named through a descriptor), or for a file yet to be made, the same name in the same directory once
// symbolic links are followed. A device is written into by each and loses nothing.
bool ReplacesTheSameFile(const std::string& output, const std::string& other) {
    const FileFacts outputFacts = FactsOrMissing(output);
    const FileFacts otherFacts = FactsOrMissing(other);
    if (outputFacts.kind != otherFacts.kind) {
        return false;
    }
    if (outputFacts.kind == FileKind::kRegular || outputFacts.kind == FileKind::kPipe) {
        return outputFacts.identity == otherFacts.identity;
    }
    if (outputFacts.kind != FileKind::kMissing) {
        return false;
    }
    try {
        const std::string outputName = FollowSymbolicLinks(output);
        const std::string otherName = FollowSymbolicLinks(other);
        if (!SameNameInDirectory(outputName, otherName)) {
            return false;
        }
        const FileFacts outputDirectory = FactsOrMissing(DirectoryOf(outputName));
        const FileFacts otherDirectory = FactsOrMissing(DirectoryOf(otherName));
        return outputDirectory.kind == FileKind::kDirectory && otherDirectory.kind == FileKind::kDirectory &&
               outputDirectory.identity == otherDirectory.identity;
    } catch (const FileSystemError&) {
        return false;
    }
}

} // namespace

void RefuseOutputsOverTheInput(const RenderOptions& options) {
    if (!options.inputPath.empty()) {
        const FileFacts input = FactsOrMissing(options.inputPath);
        const auto overwritesInput = [&](const std::string& output) {
            const FileFacts facts = FactsOrMissing(output);
            return input.kind == FileKind::kRegular && facts.kind == FileKind::kRegular &&
                   facts.identity == input.identity;
        };
        if (overwritesInput(options.outputPath)) {
            throw UsageError("the output '" + options.outputPath + "' would overwrite the input '" +
                             options.inputPath + "'");
        }
        if (!options.rawPath.empty() && overwritesInput(options.rawPath)) {
            throw UsageError("--raw: '" + options.rawPath + "' would overwrite the input '" +
                             options.inputPath + "'");
        }
    }
    if (!options.rawPath.empty() && ReplacesTheSameFile(options.rawPath, options.outputPath)) {
        throw UsageError("--raw: '" + options.rawPath + "' is also the output PNG '" + options.outputPath +
                         "'");
    }
}

} // namespace render_cli
