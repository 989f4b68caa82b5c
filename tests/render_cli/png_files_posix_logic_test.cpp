// PNG input from what only POSIX systems have: endless devices and FIFOs, whose length is known only at
// their end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "render/png_io.h"
#include "scratch_dir.h"

namespace {

using render_cli::PngImage;
using render_cli_test::ScratchDir;

std::string ReadError(const std::string& path) {
    try {
        render_cli::ReadPng(path);
        return {};
    } catch (const render_cli::PngError& error) {
        return error.what();
    }
}

// Writes into a FIFO from a thread of its own: `head`, then `fill` bytes of zeros (endless when asked),
// until everything is written or the reader has closed its end.
class FifoWriter {
  public:
    FifoWriter(const std::string& path, std::vector<uint8_t> head, uint64_t fill, bool endless)
        : thread_([this, path, head = std::move(head), fill, endless] {
              // A write after the reader has gone fails with EPIPE here instead of ending the test.
              sigset_t pipeSignal;
              sigemptyset(&pipeSignal);
              sigaddset(&pipeSignal, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
              const int fd = open(path.c_str(), O_WRONLY);
              if (fd < 0) {
                  return;
              }
              bool open = WriteAll(fd, head.data(), head.size());
              const std::vector<uint8_t> zeros(1 << 16, 0);
              for (uint64_t left = fill; open && (endless || left > 0);) {
                  const size_t count =
                      endless ? zeros.size() : static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
                  open = WriteAll(fd, zeros.data(), count);
                  left -= endless ? 0 : count;
              }
              close(fd);
          }) {}
    ~FifoWriter() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Waits for the writing to end; the bytes the reader took, and at most a pipe's buffer more.
    uint64_t BytesWritten() {
        thread_.join();
        return written_;
    }

  private:
    bool WriteAll(int fd, const uint8_t* data, size_t count) {
        while (count > 0) {
            const ssize_t written = write(fd, data, count);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            data += written;
            count -= static_cast<size_t>(written);
            written_ += static_cast<uint64_t>(written);
        }
        return true;
    }
    uint64_t written_ = 0; // by the thread alone until it is joined
    std::thread thread_;
};

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

PngImage SmallPicture() {
    PngImage image;
    image.width = 5;
    image.height = 3;
    image.bitDepth = 8;
    image.channels = 4;
    for (int i = 0; i < 5 * 3 * 4; ++i) {
        image.samples.push_back(static_cast<uint16_t>(i * 4));
    }
    return image;
}

TEST(PngFiles, EndlessDevicesAreRefusedAtTheSignature) {
    // Refused after the signature's eight bytes: read whole, each would take memory until none was left.
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        EXPECT_EQ(ReadError(device), std::string("'") + device + "' is not a PNG file");
    }
}

TEST(PngFiles, APictureFromAFifoIsReadWhole) {
    ScratchDir dir;
    const PngImage picture = SmallPicture();
    render_cli::WritePng(dir.File("small.png"), picture);
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PngImage read;
    {
        const FifoWriter writer(fifo, FileBytes(dir.File("small.png")), 0, false);
        read = render_cli::ReadPng(fifo);
    }
    EXPECT_EQ(read.width, 5);
    EXPECT_EQ(read.height, 3);
    EXPECT_EQ(read.samples, picture.samples);
}

TEST(PngFiles, AStreamIsReadOnlyUpToItsBound) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("small.png"), SmallPicture());
    // The signature and the header, then image data claimed to go on for 2 GiB: only zeros follow.
    std::vector<uint8_t> head = FileBytes(dir.File("small.png"));
    head.resize(8 + 25);
    head.insert(head.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bound = "'" + fifo + "': a PNG read from a pipe or a device may hold at most 256 MiB";
    {
        const FifoWriter writer(fifo, head, 0, true);
        EXPECT_EQ(ReadError(fifo), "cannot read " + bound) << "endless";
    }
    {
        // An ancillary chunk of 2 GiB before the image data, which libpng skips through its own reads: they
        // stop at the bound as well.
        std::vector<uint8_t> text(head.begin(), head.begin() + 8 + 25);
        text.insert(text.end(), {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'});
        FifoWriter writer(fifo, text, 0, true);
        EXPECT_EQ(ReadError(fifo), "cannot read " + bound) << "a chunk before the image data";
        EXPECT_LE(writer.BytesWritten(), render_cli::kMaxPngStreamBytes + (1 << 20));
    }
    {
        // One byte more than the bound, then the end: refused all the same.
        const FifoWriter writer(fifo, head, render_cli::kMaxPngStreamBytes + 1 - head.size(), false);
        EXPECT_EQ(ReadError(fifo), "cannot read " + bound) << "one byte too many";
    }
    {
        // Exactly the bound is read, and found short of the data it claims.
        const FifoWriter writer(fifo, head, render_cli::kMaxPngStreamBytes - head.size(), false);
        const std::string error = ReadError(fifo);
        EXPECT_EQ(error.rfind("'" + fifo + "' is not a valid PNG file: ", 0), 0u) << error;
    }
}

} // namespace
