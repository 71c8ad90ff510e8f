#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Private-profile INI files, read and written the way the original platform's
// profile functions do it.
//
// The file argument is a path text in Windows or host form, resolved with
// ToHostPath. Section and key names compare without regard to ASCII case and
// are trimmed of white space, as are values; a value wrapped in matching
// single or double quotes loses them when read. Lines starting with ";" are
// comments. Lines before the first section and lines without "=" are never
// keys. When a section or a key appears twice, the first one counts.
//
// Writers change only the lines they must and keep every other byte of the
// file (comments, unknown sections, each line's own ending). Lines they add
// use the file's line ending; a new file gets CRLF. Every write replaces the
// file atomically: on failure the function returns false and the old file is
// untouched. Names or values that could not be read back as written (line
// breaks anywhere, "=" in a key name, "]" in a section name, a key starting
// with ";" or "[", an empty name) are refused the same way, so no caller's text
// can add lines or sections of its own.

namespace platform {

struct ProfileEntry {
    std::string key;
    std::string value;
};

// The value of `key` in `section`, or `defaultValue` when the file, the
// section or the key is missing, cut to bufferSize - 1 bytes (without
// splitting a UTF-8 sequence), as when read into a buffer of bufferSize
// characters. A bufferSize of 0 gives "".
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, size_t bufferSize,
                                    std::string_view file);

// The value read as a decimal prefix (see ParseDecimalPrefix); `defaultValue`
// when the key is missing.
int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int32_t defaultValue,
                             std::string_view file);

// Every key=value line of the first section named `section`, in file order
// (duplicate keys included), read like single values. Empty when missing.
std::vector<ProfileEntry> GetPrivateProfileSection(std::string_view section, std::string_view file);

// The section names in file order, each name once (first spelling).
std::vector<std::string> GetPrivateProfileSectionNames(std::string_view file);

// Sets `key` in `section`: replaces the first occurrence in place, or adds the
// key after the last line of the section, or appends the section at the end
// of the file. Creates the file (and its folders) when missing.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, std::string_view file);

// Several keys of one section in one replacement of the file: the same result
// as writing them one by one in this order, with one disk write.
bool WritePrivateProfileStrings(std::string_view section, const std::vector<ProfileEntry>& entries,
                                std::string_view file);

// Replaces all key lines of the section (comments in it stay) by `entries`;
// creates the section when missing.
bool WritePrivateProfileSection(std::string_view section, const std::vector<ProfileEntry>& entries,
                                std::string_view file);

// Removes every line of `key` from the first section named `section`. A
// missing file, section or key is success with nothing written.
bool DeletePrivateProfileKey(std::string_view section, std::string_view key, std::string_view file);

// Removes every section named `section` with all its lines. A missing file or
// section is success with nothing written.
bool DeletePrivateProfileSection(std::string_view section, std::string_view file);

}  // namespace platform
