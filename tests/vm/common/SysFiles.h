// Small file helpers for sysfs, configfs and the guest's own files.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Writes `text` to an existing file (a sysfs or configfs attribute) in one write.
bool WriteAttribute(const std::string& path, const std::string& text);
// The whole file, with one trailing newline removed; empty when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool MakeDirectories(const std::string& path);
bool PathExists(const std::string& path);
// The entries of a directory, without "." and "..", sorted by name.
std::vector<std::string> ListDirectory(const std::string& path);
// The canonical path, or empty.
std::string RealPath(const std::string& path);
