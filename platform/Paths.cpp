/*
 * Maps Windows-form path texts to host paths and back, and splits such texts into drive, folder,
 * name and extension. ToHostPath picks a starting folder from the drive letter, the UNC prefix or
 * a leading separator. It then appends each component through AppendMatching, which looks for an
 * existing entry of the same name in any letter case until one component is not found. The text
 * helpers rely on LastSeparator and DriveLength, which treat both separators alike and count a
 * drive or UNC prefix as a part no split may cut into.
 */
#include "platform/Paths.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsDriveLetter(std::string_view t) {
    return t.size() >= 2 && t[1] == ':' && std::isalpha(static_cast<unsigned char>(t[0]));
}

bool IsUnc(std::string_view t) {
    return t.size() > 2 && IsPathSeparator(t[0]) && IsPathSeparator(t[1]);
}

std::vector<std::string> SplitComponents(std::string_view t) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : t) {
        if (IsPathSeparator(c)) {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

// Appends one component, preferring an existing entry whose name differs only in case.
void AppendMatching(fs::path& at, const std::string& name, bool& searching) {
    if (searching) {
        std::error_code ec;
        // An exact match is tried first, so a name spelled as it is on disk wins over other case
        // variants; the scan below runs only when that fails.
        if (fs::exists(at / name, ec)) {
            at /= name;
            return;
        }
        // An empty `at` stands for the current folder. If several entries match without regard to
        // case, the first one the directory iterator yields is taken.
        if (fs::is_directory(at.empty() ? fs::path(".") : at, ec)) {
            for (const auto& entry : fs::directory_iterator(at.empty() ? fs::path(".") : at, ec)) {
                std::string candidate = entry.path().filename().string();
                if (SameName(candidate, name)) {
                    at /= candidate;
                    return;
                }
            }
        }
        // Nothing below a missing folder can exist either.
        searching = false;
    }
    at /= name;
}

size_t LastSeparator(std::string_view p) {
    for (size_t i = p.size(); i-- > 0;)
        if (IsPathSeparator(p[i])) return i;
    return std::string_view::npos;
}

// Length of the drive or UNC prefix ("C:" or "\\server\share").
size_t DriveLength(std::string_view p) {
    if (IsDriveLetter(p)) return 2;
    if (IsUnc(p)) {
        // Example: for "\\srv\share\x" the scan passes "srv" to the separator at 5, then "share"
        // to 11, so the prefix length is 11; "\\srv" alone has no share, and the whole text is the
        // prefix.
        size_t server = 2;
        while (server < p.size() && !IsPathSeparator(p[server])) ++server;
        if (server >= p.size()) return p.size();
        size_t share = server + 1;
        while (share < p.size() && !IsPathSeparator(p[share])) ++share;
        return share;
    }
    return 0;
}

}  // namespace

bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

fs::path PlatformRoot() {
    // The environment is read on every call, so changing these variables moves all later paths;
    // empty values count as unset, and with no HOME the base is /tmp.
    if (const char* root = std::getenv("PLATFORM_ROOT"); root && *root) return fs::path(root);
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "korvana-platform";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/korvana-platform";
}

fs::path DriveFolder(char letter) {
    char l = Lower(letter);
    if (l == 'z') return fs::path("/");
    if (l == 'c') return PlatformRoot() / "drive_c";
    // Letters are lowered first, so 'D' and 'd' both give drive_d.
    return PlatformRoot() / (std::string("drive_") + l);
}

fs::path ToHostPath(std::string_view text) {
    fs::path at;
    std::string_view rest = text;
    if (IsDriveLetter(text)) {
        at = DriveFolder(text[0]);
        rest = text.substr(2);
    } else if (IsUnc(text)) {
        at = PlatformRoot() / "unc";
        // Only the two leading separators are dropped, so server and share become the first two
        // components below the unc folder.
        rest = text.substr(2);
    } else if (!text.empty() && IsPathSeparator(text[0])) {
        // A text starting with one separator is placed at the host root; any other text without a
        // drive stays relative.
        at = "/";
    }
    bool searching = true;
    for (const std::string& part : SplitComponents(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            // ".." removes the last component built so far; when there is nothing to remove (an
            // empty relative path or "/"), it is dropped.
            at = at.has_relative_path() ? at.parent_path() : at;
            continue;
        }
        AppendMatching(at, part, searching);
    }
    return at;
}

std::string ToWindowsPath(const fs::path& host) {
    // Normalizing both sides lets lexically_relative compare them component by component; a result
    // that is empty or starts with ".." means the path lies outside the C: folder.
    fs::path absolute = fs::absolute(host).lexically_normal();
    fs::path drive = DriveFolder('c').lexically_normal();
    std::string prefix = "Z:";
    fs::path inside = absolute.relative_path();
    fs::path relative = absolute.lexically_relative(drive);
    if (!relative.empty() && *relative.begin() != "..") {
        prefix = "C:";
        // The C: folder itself gives "." and so an empty rest, which becomes "C:\" below.
        inside = relative == "." ? fs::path() : relative;
    }
    std::string out = prefix;
    for (const auto& part : inside) {
        if (part.empty()) continue;
        out += '\\';
        out += part.string();
    }
    // Only a bare drive is two characters long here, and it gets the root separator: "/" becomes
    // "Z:\".
    if (out.size() == 2) out += '\\';
    return out;
}

std::string ProgramPath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Any failure to read the link gives an empty text.
    return ec ? std::string() : self.string();
}

std::string ProgramFolder() {
    std::string path = ProgramPath();
    // With an empty program path, rfind yields npos and npos + 1 wraps to 0, so the folder is
    // empty as well, not "/".
    return path.substr(0, path.rfind('/') + 1);
}

std::string ExtractFilePath(std::string_view path) {
    size_t sep = LastSeparator(path);
    size_t drive = DriveLength(path);
    // When no separator follows the drive prefix, just the prefix is kept: "C:b.txt" gives "C:",
    // and "b.txt" gives "".
    if (sep == std::string_view::npos || sep < drive) return std::string(path.substr(0, drive));
    return std::string(path.substr(0, sep + 1));
}

std::string ExtractFileName(std::string_view path) {
    size_t sep = LastSeparator(path);
    size_t start = sep == std::string_view::npos ? 0 : sep + 1;
    // In a drive-relative text such as "C:b.txt", the name starts after the colon.
    if (IsDriveLetter(path) && start < 2) start = 2;
    return std::string(path.substr(start));
}

std::string ExtractFileExt(std::string_view path) {
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    // The dot is searched for only in the name, so "a.d\b" has no extension, while ".profile" is
    // all extension.
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractFileDrive(std::string_view path) {
    return std::string(path.substr(0, DriveLength(path)));
}

std::string ParentPath(std::string_view path) {
    std::string folder = ExtractFilePath(path);
    size_t drive = DriveLength(folder);
    // Keep the root's own separator: the parent of "C:\x" is "C:\", of "/x" is "/".
    if (folder.size() > drive + 1 && IsPathSeparator(folder.back())) folder.pop_back();
    return folder;
}

std::string IncludeTrailingBackslash(std::string_view path) {
    std::string out(path);
    // An empty text becomes a lone backslash; a text already ending in either separator is left as
    // it is.
    if (out.empty() || !IsPathSeparator(out.back())) out += '\\';
    return out;
}

std::string ExcludeTrailingBackslash(std::string_view path) {
    std::string out(path);
    // Only one trailing separator is removed.
    if (!out.empty() && IsPathSeparator(out.back())) out.pop_back();
    return out;
}

}  // namespace platform
