/*
 * Prefixes "./" only to bare names, so dlopen never searches folders.
 */
#include "testhost/module_path.h"

namespace testhost {

std::string LoaderPath(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

} // namespace testhost
