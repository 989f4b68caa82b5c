// The one place that talks to EGL: a surfaceless Mesa display opened once per process, OpenGL contexts
// made on it, and per-thread make-current. Everything above this file speaks WGL; nothing else includes
// the EGL headers.
#pragma once

#include <string>
#include <vector>

namespace tarnvell_platform {

// An EGL context as the WGL layer sees it; null when there is none.
using EglContext = void*;
// An EGL surface (a pbuffer standing in for a window's drawable); null when there is none.
using EglSurface = void*;

// Why an EGL call failed, in terms the WGL layer maps to GetLastError codes.
enum class EglFailure { None, NoDisplay, BadVersion, OutOfMemory, Other };

struct EglResult {
    EglFailure failure = EglFailure::None;
    int eglError = 0; // the EGL error code, 0 when the failure did not come from EGL
    bool ok() const { return failure == EglFailure::None; }
};

// Opens the display on first use. On failure prints one line to stderr that names the EGL error and
// answers false from then on.
bool EglDisplayReady();

// Makes an OpenGL context with `attributes` (EGL context attributes ending with EGL_NONE; empty means
// the driver's default kind) that shares objects with `share` (may be null).
EglResult EglCreateContext(const std::vector<int>& attributes, EglContext share, EglContext& created);
// Destroys a context that is current on no thread (or on the calling thread, where it is released
// first by EGL's own rules).
void EglDestroyContext(EglContext context);
// Makes `context` current on the calling thread, drawing to `surface` (null: no surface, so no default
// framebuffer); a null context makes none current.
EglResult EglMakeCurrent(EglContext context, EglSurface surface = nullptr);
// A pbuffer of that size in the display's one configuration, which every context here uses; null when
// EGL cannot make one.
EglSurface EglCreateDrawable(int width, int height);
// Destroys a drawable; EGL keeps it until it is current on no thread.
void EglDestroyDrawable(EglSurface surface);
// Ends the calling thread's use of EGL: releases its current context and frees its EGL state.
void EglReleaseThread();
// The address of a client API (OpenGL) entry point; null for unknown names.
void* EglGetProcAddress(const char* name);

// "EGL_BAD_ACCESS" and its kin: the name of an EGL error code for messages people read.
std::string EglErrorName(int error);

} // namespace tarnvell_platform
