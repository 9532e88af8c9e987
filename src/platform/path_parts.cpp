#include "platform/path_parts.h"

std::string directory_of(const char* file_name) {
    const std::string name = file_name != nullptr ? file_name : "";
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}
