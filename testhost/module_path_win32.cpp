/*
 * Turns an argument path into the wide full path that LoadLibraryExW is given, converting through
 * the ANSI code page and then GetFullPathNameW.
 */
#include "testhost/module_path.h"

#include "platform/win32.h"
#include "testhost/module_file.h"

namespace testhost {

std::wstring LoaderPath(const std::string& path) {
    // With -1 the count includes the terminating zero.
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(wideLength > 0 ? static_cast<size_t>(wideLength) : 0, L'\0');
    if (wideLength <= 0 || MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), wideLength) <= 0) {
        throw ModuleFileError(path + ": not a name in this system's code page");
    }
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(fullLength, L'\0');
    wchar_t* lastName = nullptr;
    const DWORD written =
        fullLength > 0 ? GetFullPathNameW(wide.c_str(), fullLength, full.data(), &lastName) : 0;
    // On success the second call returns the length without the terminator, so it stays below
    // fullLength.
    if (written == 0 || written >= fullLength) {
        throw ModuleFileError(path + ": not a valid path");
    }
    const bool hasExtension = lastName != nullptr && std::wstring(lastName).find(L'.') != std::wstring::npos;
    full.resize(written);
    // Example: "plug" becomes a full path ending in "\plug.", while "plug.dll" is kept as it is.
    return hasExtension ? full : full + L'.';
}

} // namespace testhost
