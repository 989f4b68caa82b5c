// The process's open kernel handles on Windows, for tests that check what the module leaves behind.
// GetProcessHandleCount would give their number on Windows, but Wine 8 answers it with 0 whatever is
// open.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"
#include <winternl.h>

namespace test_support {

// The values of the process's open handles, found by asking about each handle value in turn: both
// Windows and Wine hand out the lowest free values first, so a long run of values that are not open
// marks the end. Only this process is asked about: a run of these tests under heavy load once lost its
// wineserver while they listed every process's handles through the system's handle list.
inline std::vector<ULONG_PTR> OpenHandles() {
    constexpr int kEndingRun = 4096;
    std::vector<ULONG_PTR> handles;
    int notOpen = 0;
    for (ULONG_PTR value = 4; notOpen < kEndingRun; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            handles.push_back(value);
            notOpen = 0;
        } else {
            ++notOpen;
        }
    }
    return handles;
}

// How many of the handles in `now` that were not open in `before` are of each kind ("Event 3, Thread 2"),
// for a failure's message.
inline std::string NewHandleKinds(const std::vector<ULONG_PTR>& before, const std::vector<ULONG_PTR>& now) {
    constexpr ULONG kObjectTypeInformation = 2;
    using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    std::map<std::string, int> kinds;
    for (ULONG_PTR handle : now) {
        if (std::find(before.begin(), before.end(), handle) != before.end()) {
            continue;
        }
        // The type's name comes first in what the query writes, as a counted UTF-16 string.
        alignas(8) char information[1024] = {};
        std::string kind = "?";
        if (query != nullptr && query(reinterpret_cast<HANDLE>(handle), kObjectTypeInformation, information,
                                      sizeof information, nullptr) == 0) {
            const auto* name = reinterpret_cast<const UNICODE_STRING*>(information);
            kind.clear();
            for (USHORT index = 0; index < name->Length / sizeof(wchar_t); ++index) {
                kind += static_cast<char>(name->Buffer[index]);
            }
        }
        ++kinds[kind];
    }
    std::string text;
    for (const auto& [kind, count] : kinds) {
        text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    }
    return text;
}

} // namespace test_support
