/*
 * Cuts file names at their last slash or dot as plain text, without asking the file system.
 */
#include "platform/path_parts.h"

std::string directory_of(const char* file_name) {
    const std::string name = file_name != nullptr ? file_name : "";
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a" the cut alone would leave an empty string.
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string with_extension(const std::string& name, const char* extension) {
    const size_t slash = name.find_last_of('/');
    const size_t last_part = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.find_last_of('.');
    // In "runs.d/out" the dot (4) lies before last_part (7), so the extension is appended.
    const bool has_extension = dot != std::string::npos && dot > last_part;
    return (has_extension ? name.substr(0, dot) : name) + extension;
}
