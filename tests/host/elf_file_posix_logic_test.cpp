// The ELF module reader checks the file it opened, not the name: what is not a regular file is refused
// without waiting or reading, and a name that changes meanwhile never gets another file read as the one
// checked.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "testhost/elf_file.h"

namespace {

std::string ReadError(const std::string& path) {
    try {
        testhost::ElfFile file(path);
        return {};
    } catch (const testhost::ElfError& error) {
        return error.what();
    }
}

TEST(ElfFileTest, WhatIsNotARegularFileIsRefusedWithoutWaitingOrReading) {
    const tarnvell_test::TempFolder folder("tarnvell-elf-test-");
    const std::string directory = folder.Path() + "/module.so";
    const std::string fifo = folder.Path() + "/fifo.so";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0); // no writer: an open that waited for one would never return
    for (const std::string& path : {directory, fifo, std::string("/dev/zero")}) {
        EXPECT_EQ(ReadError(path), path + ": not a regular file");
    }
    EXPECT_EQ(ReadError(folder.Path() + "/absent.so"), folder.Path() + "/absent.so: cannot be opened");
}

TEST(ElfFileTest, ANameSwappedBetweenTheModuleAndADeviceGivesOneOrTheOther) {
    // A link whose target flips between the module and /dev/zero as fast as it can: every read sees
    // either the whole module or a file that is not a regular one, never the device read as the module.
    const tarnvell_test::TempFolder folder("tarnvell-elf-test-");
    const std::string name = folder.Path() + "/module.so";
    const std::string staged = folder.Path() + "/staged.so";
    ASSERT_EQ(symlink(TARNVELL_PLUGIN_PATH, name.c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (bool device = true; !stop; device = !device) {
            unlink(staged.c_str());
            if (symlink(device ? "/dev/zero" : TARNVELL_PLUGIN_PATH, staged.c_str()) != 0 ||
                std::rename(staged.c_str(), name.c_str()) != 0) {
                break;
            }
        }
    });
    int modules = 0, devices = 0;
    std::string unexpected;
    for (int i = 0; i < 1000 && unexpected.empty(); ++i) {
        const std::string error = ReadError(name);
        if (error.empty()) {
            ++modules;
        } else if (error == name + ": not a regular file") {
            ++devices;
        } else {
            unexpected = error;
        }
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(unexpected, "");
    EXPECT_GT(modules + devices, 0);
}

} // namespace
