#include "render/png_io.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render_cli {
namespace {

// Pictures above this many pixels would need several gigabytes on the way to the GPU.
constexpr uint64_t kMaxPngPixels = uint64_t{1} << 28;

struct FileCloser {
    void operator()(FILE* file) const {
        if (file) {
            std::fclose(file);
        }
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// libpng reports errors through a callback that must not return; it records the text here and jumps back
// to the setjmp of the reading or writing function, whose frame holds no object with a destructor to skip.
struct PngErrorText {
    char text[256] = {};
};

[[noreturn]] void RecordPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof(error->text), "%s", message ? message : "unknown libpng error");
    png_longjmp(png, 1);
}

// Warnings (a bad ancillary chunk, an unknown profile) do not make the picture unusable.
void IgnorePngWarning(png_structp, png_const_charp) {}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Makes libpng's pair of structures for one read or write, with errors going to the error text; false
// with "out of memory" when libpng refuses either.
template <typename Structs>
bool MakeStructs(Structs& structs,
                 png_structp (*create)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr),
                 PngErrorText& error) {
    structs.png = create(PNG_LIBPNG_VER_STRING, &error, RecordPngError, IgnorePngWarning);
    if (structs.png) {
        structs.info = png_create_info_struct(structs.png);
    }
    if (!structs.png || !structs.info) {
        std::snprintf(error.text, sizeof(error.text), "out of memory");
        return false;
    }
    return true;
}

// Where libpng's reads come from: the open file, counted. A regular file's size is known at once; a stream
// (a pipe, a FIFO, a device) is read as libpng asks, and its rest is read ahead into memory, at most up to
// the bound, only once the header has been found sound and the length is needed.
struct PngSource {
    FILE* file = nullptr;
    std::optional<uint64_t> fileSize; // none for a stream
    uint64_t consumed = 0;            // bytes handed to libpng, the signature included
    std::vector<uint8_t> ahead;
    size_t aheadNext = 0;
    bool readAhead = false;
    // Set when the file could not be read, rather than held a damaged picture.
    std::string readFailure;

    uint64_t Remaining() const {
        if (readAhead) {
            return ahead.size() - aheadNext;
        }
        return *fileSize > consumed ? *fileSize - consumed : 0;
    }
    uint64_t Total() const { return readAhead ? consumed + ahead.size() - aheadNext : *fileSize; }
};

std::string StreamTooLong() {
    return "a PNG read from a pipe or a device may hold at most " + std::to_string(kMaxPngStreamBytes >> 20) +
           " MiB";
}

// Reads up to `length` bytes; fewer only at the end of the file. Records the reason of a failed read.
size_t ReadFromFile(PngSource& source, uint8_t* out, size_t length) {
    const size_t got = std::fread(out, 1, length, source.file);
    if (got < length && std::ferror(source.file)) {
        source.readFailure = std::strerror(errno);
    }
    return got;
}

void ReadForLibpng(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->readAhead) {
        if (length > source->ahead.size() - source->aheadNext) {
            png_error(png, "the file ends early");
        }
        std::memcpy(out, source->ahead.data() + source->aheadNext, length);
        source->aheadNext += length;
    } else {
        if (!source->fileSize && length > kMaxPngStreamBytes - source->consumed) {
            source->readFailure = StreamTooLong();
            png_error(png, "too long");
        }
        if (ReadFromFile(*source, out, length) != length) {
            png_error(png, source->readFailure.empty() ? "the file ends early" : "read error");
        }
    }
    source->consumed += length;
}

// Reads the rest of a stream into memory, up to the bound; false with the reason recorded when it cannot.
bool ReadRestOfStream(PngSource& source) {
    uint8_t chunk[1 << 16];
    for (size_t got; (got = ReadFromFile(source, chunk, sizeof(chunk))) > 0;) {
        if (got > kMaxPngStreamBytes - source.consumed - source.ahead.size()) {
            source.readFailure = StreamTooLong();
            return false;
        }
        source.ahead.insert(source.ahead.end(), chunk, chunk + got);
    }
    source.readAhead = true;
    return source.readFailure.empty();
}

// Deflate, which holds a PNG's pixels, gives back at most this many bytes for each byte it keeps.
constexpr uint64_t kMostInflation = 1032;

// Reads the picture after its signature; false with the error text filled when libpng gives up.
// Everything with a destructor lives in the caller or was made before setjmp.
bool ReadAfterSignature(PngSource& source, PngImage& image, std::vector<uint8_t>& bytes,
                        std::vector<png_bytep>& rows, PngErrorText& error) {
    ReadStructs structs;
    if (!MakeStructs(structs, png_create_read_struct, error)) {
        return false;
    }
    if (setjmp(png_jmpbuf(structs.png))) {
        return false;
    }
    png_set_read_fn(structs.png, &source, ReadForLibpng);
    png_set_sig_bytes(structs.png, 8);
    png_set_user_limits(structs.png, kMaxPngSide, kMaxPngSide);
    png_read_info(structs.png, structs.info);

    const png_uint_32 width = png_get_image_width(structs.png, structs.info);
    const png_uint_32 height = png_get_image_height(structs.png, structs.info);
    if (uint64_t{width} * height > kMaxPngPixels) {
        std::snprintf(error.text, sizeof(error.text), "%u x %u pixels is more than the %llu pixels supported",
                      width, height, static_cast<unsigned long long>(kMaxPngPixels));
        return false;
    }
    if (!source.fileSize && !ReadRestOfStream(source)) {
        return false;
    }
    // The pixels as the file stores them, before any expansion: the least its data must inflate to.
    const uint64_t storedPixelBits =
        uint64_t{png_get_bit_depth(structs.png, structs.info)} * png_get_channels(structs.png, structs.info);
    const uint64_t storedBytes = (uint64_t{width} * storedPixelBits + 7) / 8 * height;
    if (storedBytes > (source.Remaining() + 1) * kMostInflation) {
        std::snprintf(error.text, sizeof(error.text),
                      "its header claims %u x %u pixels, more than its %llu bytes can hold", width, height,
                      static_cast<unsigned long long>(source.Total()));
        return false;
    }

    png_set_expand(structs.png); // palette to RGB, grey below 8 bits to 8, transparency chunk to alpha
    png_set_interlace_handling(structs.png);
    png_read_update_info(structs.png, structs.info);

    const size_t rowBytes = png_get_rowbytes(structs.png, structs.info);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bitDepth = png_get_bit_depth(structs.png, structs.info);
    image.channels = png_get_channels(structs.png, structs.info);
    bytes.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = bytes.data() + y * rowBytes;
    }
    png_read_image(structs.png, rows.data());
    return true;
}

// libpng's own stdio writer reports every failure as "Write Error"; these give the system's reason
// ("No space left on device") instead.
void WriteToFile(png_structp png, png_bytep data, size_t length) {
    if (std::fwrite(data, 1, length, static_cast<FILE*>(png_get_io_ptr(png))) != length) {
        png_error(png, errno != 0 ? std::strerror(errno) : "the write failed");
    }
}

void FlushFile(png_structp png) {
    if (std::fflush(static_cast<FILE*>(png_get_io_ptr(png))) != 0) {
        png_error(png, errno != 0 ? std::strerror(errno) : "the write failed");
    }
}

// The size of an open regular file; none for a pipe, a FIFO, a device, or a file for which the system
// gives no size (as /proc's files).
std::optional<uint64_t> RegularFileSize(FILE* file) {
#ifdef _WIN32
    struct _stat64 facts;
    if (_fstat64(_fileno(file), &facts) != 0 || (facts.st_mode & _S_IFMT) != _S_IFREG) {
        return std::nullopt;
    }
#else
    struct stat facts;
    if (fstat(fileno(file), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return std::nullopt;
    }
#endif
    if (facts.st_size <= 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(facts.st_size);
}

bool WriteBody(FILE* file, const PngImage& image, const std::vector<png_bytep>& rows, PngErrorText& error) {
    WriteStructs structs;
    if (!MakeStructs(structs, png_create_write_struct, error)) {
        return false;
    }
    if (setjmp(png_jmpbuf(structs.png))) {
        return false;
    }
    static const int kColourTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                       PNG_COLOR_TYPE_RGB_ALPHA};
    errno = 0;
    png_set_write_fn(structs.png, file, WriteToFile, FlushFile);
    png_set_IHDR(structs.png, structs.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), image.bitDepth, kColourTypes[image.channels],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(structs.png, structs.info);
    png_write_image(structs.png, const_cast<png_bytepp>(rows.data()));
    png_write_end(structs.png, nullptr);
    return true;
}

} // namespace

PngImage ReadPng(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw PngError("cannot open '" + path + "': " + std::strerror(errno));
    }
    PngSource source;
    source.file = file.get();
    source.fileSize = RegularFileSize(file.get());
    // The signature first, so that an endless stream of anything else is refused at once.
    constexpr size_t kSignatureSize = 8;
    uint8_t signature[kSignatureSize];
    const size_t got = ReadFromFile(source, signature, kSignatureSize);
    if (!source.readFailure.empty()) {
        throw PngError("cannot read '" + path + "': " + source.readFailure);
    }
    if (got < kSignatureSize || png_sig_cmp(signature, 0, kSignatureSize) != 0) {
        throw PngError("'" + path + "' is not a PNG file");
    }
    source.consumed = kSignatureSize;
    PngImage image;
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows;
    PngErrorText error;
    if (!ReadAfterSignature(source, image, bytes, rows, error)) {
        if (!source.readFailure.empty()) {
            throw PngError("cannot read '" + path + "': " + source.readFailure);
        }
        throw PngError("'" + path + "' is not a valid PNG file: " + error.text);
    }
    file.reset();

    // Samples come big-endian from libpng; 16-bit ones take two bytes.
    const size_t count = static_cast<size_t>(image.width) * image.height * image.channels;
    image.samples.resize(count);
    if (image.bitDepth == 16) {
        for (size_t i = 0; i < count; ++i) {
            image.samples[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            image.samples[i] = bytes[i];
        }
    }
    return image;
}

void WritePng(const std::string& path, const PngImage& image) {
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw PngError("cannot write '" + path + "': " + std::strerror(errno));
    }
    WritePng(file.get(), path, image);
    if (std::fclose(file.release()) != 0) {
        throw PngError("cannot write '" + path + "': " + std::strerror(errno));
    }
}

void WritePng(FILE* file, const std::string& shownName, const PngImage& image) {
    if ((image.bitDepth != 8 && image.bitDepth != 16) || image.channels < 1 || image.channels > 4 ||
        image.width <= 0 || image.height <= 0 ||
        image.samples.size() != static_cast<size_t>(image.width) * image.height * image.channels) {
        throw PngError("cannot write '" + shownName + "': the picture is malformed");
    }
    const size_t bytesPerSample = image.bitDepth / 8;
    const size_t rowBytes = static_cast<size_t>(image.width) * image.channels * bytesPerSample;
    std::vector<uint8_t> bytes(rowBytes * image.height);
    for (size_t i = 0; i < image.samples.size(); ++i) {
        if (bytesPerSample == 2) {
            bytes[2 * i] = static_cast<uint8_t>(image.samples[i] >> 8);
            bytes[2 * i + 1] = static_cast<uint8_t>(image.samples[i] & 0xFF);
        } else {
            bytes[i] = static_cast<uint8_t>(image.samples[i]);
        }
    }
    std::vector<png_bytep> rows(image.height);
    for (int y = 0; y < image.height; ++y) {
        rows[y] = bytes.data() + y * rowBytes;
    }

    PngErrorText error;
    if (!WriteBody(file, image, rows, error)) {
        throw PngError("cannot write '" + shownName + "': " + error.text);
    }
    if (std::fflush(file) != 0 || std::ferror(file)) {
        throw PngError("cannot write '" + shownName + "': " + std::strerror(errno));
    }
}

} // namespace render_cli
