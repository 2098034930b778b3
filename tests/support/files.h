// Files of the host as the tests read and write them: whole files as text or bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace support {

using Bytes = std::vector<unsigned char>;

// The whole file; missing when it cannot be opened.
inline std::string read_file(const std::string &path, const std::string &missing = "") {
    std::ifstream in(path, std::ios::binary);
    if (!in) return missing;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the whole file, making its directories first; false when it cannot be written.
inline bool write_file(const std::string &path, const std::string &text) {
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

inline bool write_bytes(const std::string &path, const Bytes &bytes) {
    return write_file(path, std::string(bytes.begin(), bytes.end()));
}

} // namespace support
