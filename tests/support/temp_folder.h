// A fresh folder under the system's temporary folder, removed with everything in it when the object
// goes. Portable, so the same tests run on Linux and Windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tarnvell_test {

class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix) {
        std::mt19937_64 random(
            std::random_device{}() ^
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (;;) {
            path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(random() % 1000000000));
            if (std::filesystem::create_directory(path_)) {
                return;
            }
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path in the generic form ('/' between names), which both platforms' file calls take.
    std::string Path() const { return path_.generic_string(); }

  private:
    std::filesystem::path path_;
};

} // namespace tarnvell_test
