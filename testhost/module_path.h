// The name the system's loader is given for the module file that a path names. A loader searches its
// folders for a bare name (dlopen for a name without a slash; LoadLibrary for a name without a folder,
// and for a relative one), and could then run another module of that name than the file whose property
// list was read; the name given here leaves it nothing to search.
#pragma once

#include <string>

namespace testhost {

#ifdef _WIN32
// The full path, in UTF-16 (the path is in the ANSI code page, as the program's arguments), with a
// trailing dot when its last name has no extension, which keeps LoadLibrary from adding ".dll". Throws
// ModuleFileError when the path cannot be made full.
std::wstring LoaderPath(const std::string& path);
#else
// "./" before a name without a slash; any other path as it is.
std::string LoaderPath(const std::string& path);
#endif

} // namespace testhost
