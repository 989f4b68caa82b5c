// How the module exports EffectMain, its one public name. The one platform conditional of the effect:
// a Windows DLL exports what is marked dllexport; an ELF module built with hidden visibility exports
// what is marked visible.
#pragma once

#ifdef _WIN32
#define TARNVELL_ENTRY_POINT extern "C" __declspec(dllexport)
#else
#define TARNVELL_ENTRY_POINT extern "C" __attribute__((visibility("default")))
#endif
