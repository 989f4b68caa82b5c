// The process's open kernel handles on Windows, as the system's handle list gives them, for tests that
// check what the module leaves behind. GetProcessHandleCount would give their number on Windows, but
// Wine 8 answers it with 0 whatever is open.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"
#include <winternl.h>

namespace test_support {

namespace process_handles_detail {

struct HandleEntry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr ULONG kObjectTypeInformation = 2;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

} // namespace process_handles_detail

// The values of the process's open handles.
inline std::vector<ULONG_PTR> OpenHandles() {
    using namespace process_handles_detail;
    using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        ADD_FAILURE() << "ntdll has no NtQuerySystemInformation";
        return {};
    }
    std::vector<char> buffer(1 << 20);
    LONG status = kStatusInfoLengthMismatch;
    for (int attempt = 0; attempt < 8 && status == kStatusInfoLengthMismatch; ++attempt) {
        ULONG needed = 0;
        status = query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                       &needed);
        if (status == kStatusInfoLengthMismatch) {
            buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 65536));
        }
    }
    if (status != 0) {
        ADD_FAILURE() << "the system's handle list: status " << std::hex << status;
        return {};
    }
    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    std::vector<ULONG_PTR> handles;
    for (ULONG_PTR index = 0; index < list->count; ++index) {
        if (list->entries[index].processId == GetCurrentProcessId()) {
            handles.push_back(list->entries[index].handleValue);
        }
    }
    return handles;
}

// How many of the handles in `now` that were not open in `before` are of each kind ("Event 3, Thread 2"),
// for a failure's message.
inline std::string NewHandleKinds(const std::vector<ULONG_PTR>& before, const std::vector<ULONG_PTR>& now) {
    using namespace process_handles_detail;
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
