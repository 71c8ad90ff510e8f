/*
 * Records file moves and deletions as separate multi-string values under one registry key, then
 * carries them out later in value-name order. MoveFileAtRestart writes one value per move, named
 * by NewValueName so that sorting the names follows recording order, and then makes sure the
 * log-in entry exists. PerformPendingMoves reads the values through RecordedMoves, carries each
 * out with Perform, counts the result and deletes every value it read, whatever the outcome.
 * EnsurePendingMovesAtLogin builds a desktop entry from FindProgram's result and the platform
 * root, and writes it only when its text has changed.
 */
#include "platform/DelayedMove.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMovesKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\PendingMoves";

// A name that sorts after every earlier one: nanoseconds since the epoch,
// then the process and a counter for moves recorded in the same instant.
std::string NewValueName() {
    // Shared by all threads of the process; taken modulo 1000000 so the last field always fits six
    // digits.
    static std::atomic<unsigned> counter{0};
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    char name[64];
    // Fixed-width, zero-padded fields make string order equal numeric order: nanoseconds first,
    // then pid, then counter. Within one nanosecond, names from different processes therefore
    // order by pid.
    std::snprintf(name, sizeof name, "%020lld-%010d-%06u", static_cast<long long>(now),
                  static_cast<int>(::getpid()), counter++ % 1000000u);
    return name;
}

// Each zero byte ends a part. The record "a\0b\0\0" gives "a", "b", ""; a deletion record
// "a\0\0\0" gives "a", "", "", so parts[1] is empty. Trailing bytes with no terminator are still
// kept as a last part.
std::vector<std::string> SplitMultiSz(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> parts;
    std::string current;
    for (uint8_t b : bytes) {
        if (b == 0) {
            parts.push_back(std::move(current));
            current.clear();
        } else {
            current += static_cast<char>(b);
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

fs::path HostPath(const std::string& text) {
    // A leading '/' marks a host path, used as is; anything else is converted by ToHostPath.
    return !text.empty() && text[0] == '/' ? fs::path(text) : ToHostPath(text);
}

bool Perform(const PendingMove& move, bool& vanished) {
    std::error_code ec;
    fs::path source = HostPath(move.source);
    // symlink_status is used so that a dangling symlink still counts as present and is moved or
    // removed, not reported as vanished.
    vanished = !fs::exists(fs::symlink_status(source, ec));
    if (vanished) return true;
    if (move.target.empty()) {
        fs::remove(source, ec);
        return !ec;
    }
    fs::path target = HostPath(move.target);
    fs::rename(source, target, ec);
    // rename cannot cross filesystems. The fallback copies over any existing target and removes
    // the source only after the copy succeeded. A failed removal still reports failure even though
    // the target was written.
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(source, ec);
    }
    return !ec;
}

// A desktop entry's Exec argument: quoted, with the characters the quoting
// rules reserve escaped, then "\" doubled for the key file itself and "%"
// doubled so it is no field code.
std::string ExecArgument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    // Example: a"b% is first quoted as "a\"b%", then becomes "a\\"b%%" in the key file.
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// First a regular file named pending-moves in the program's folder, then the first executable one
// in a non-empty PATH entry; empty when neither exists.
fs::path FindProgram() {
    fs::path beside = fs::path(ProgramFolder()) / "pending-moves";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        fs::path candidate = fs::path(dir) / "pending-moves";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

bool MoveFileAtRestart(std::string_view source, std::string_view target) {
    // A zero byte inside either path would split the multi-string record into the wrong parts, so
    // such input is refused.
    if (source.empty() || source.find('\0') != std::string_view::npos ||
        target.find('\0') != std::string_view::npos)
        return false;
    RegKey key;
    if (RegKey::Create(RegRoot::LocalMachine, kMovesKey, key) != kRegOk) return false;
    RegValue value;
    value.type = kRegMultiSz;
    // Layout is source\0target\0\0. With an empty target this gives source\0\0\0, which is read
    // back as a deletion.
    value.bytes.assign(source.begin(), source.end());
    value.bytes.push_back(0);
    value.bytes.insert(value.bytes.end(), target.begin(), target.end());
    value.bytes.push_back(0);
    value.bytes.push_back(0);
    if (key.SetValue(NewValueName(), value) != kRegOk) return false;
    // The move is recorded either way; without the log-in entry it waits
    // until pending-moves runs by other means.
    if (!EnsurePendingMovesAtLogin())
        std::fprintf(stderr,
                     "pending-moves: the log-in entry could not be written; moves recorded "
                     "for the next log-in wait until pending-moves runs\n");
    return true;
}

namespace {

// Opens the key into the caller's RegKey so PerformPendingMoves can delete values through the same
// handle. A missing key gives an empty list. A value that cannot be queried is skipped and stays
// recorded. Sorting the names restores recording order.
std::vector<std::pair<std::string, PendingMove>> RecordedMoves(RegKey& key) {
    std::vector<std::pair<std::string, PendingMove>> moves;
    if (RegKey::Open(RegRoot::LocalMachine, kMovesKey, key) != kRegOk) return moves;
    std::vector<std::string> names = key.ValueNames();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        RegValue value;
        if (key.QueryValue(name, value) != kRegOk) continue;
        std::vector<std::string> parts = SplitMultiSz(value.bytes);
        PendingMove move;
        if (!parts.empty()) move.source = parts[0];
        if (parts.size() > 1) move.target = parts[1];
        moves.emplace_back(name, std::move(move));
    }
    return moves;
}

}  // namespace

// Read-only: the records stay in place.
std::vector<PendingMove> PendingMoves() {
    RegKey key;
    std::vector<PendingMove> out;
    for (auto& [name, move] : RecordedMoves(key)) out.push_back(std::move(move));
    return out;
}

PendingMovesOutcome PerformPendingMoves() {
    PendingMovesOutcome outcome;
    RegKey key;
    // Each record read is deleted after one attempt, whether it failed or not, so a failing move
    // is never retried. A record with an empty source is counted as vanished.
    for (auto& [name, move] : RecordedMoves(key)) {
        bool vanished = false;
        if (move.source.empty()) {
            vanished = true;
        } else if (!Perform(move, vanished)) {
            ++outcome.failed;
            std::fprintf(stderr, "pending-moves: could not %s %s\n",
                         move.target.empty() ? "delete" : "move", move.source.c_str());
        } else if (!vanished) {
            ++outcome.performed;
        }
        if (vanished) ++outcome.vanished;
        key.DeleteValue(name);
    }
    return outcome;
}

fs::path PendingMovesAutostartFile() {
    // XDG_CONFIG_HOME counts only when it is an absolute path. With neither variable set, the
    // result is empty, and EnsurePendingMovesAtLogin treats that as failure.
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = fs::path(home) / ".config";
    else
        return {};
    return config / "autostart" / "korvana-pending-moves.desktop";
}

bool EnsurePendingMovesAtLogin(const fs::path& program) {
    fs::path exe = program.empty() ? FindProgram() : program;
    fs::path file = PendingMovesAutostartFile();
    std::error_code ec;
    // An explicitly given program must also be an existing regular file.
    if (exe.empty() || file.empty() || !fs::is_regular_file(exe, ec)) return false;
    std::string root = fs::absolute(PlatformRoot()).string();
    std::string exeText = fs::absolute(exe).string();
    // A line break in either path would end the Exec line and start a new key, so such paths are
    // refused.
    if (root.find_first_of("\r\n") != std::string::npos ||
        exeText.find_first_of("\r\n") != std::string::npos)
        return false;
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Korvana pending file moves\n"
        "Comment=Completes file replacements left for the next log-in by an installation\n"
        "Exec=" +
        ExecArgument(exeText) + " --root " + ExecArgument(root) +
        "\n"
        "NoDisplay=true\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    std::string existing;
    // An identical entry is left untouched; otherwise the whole file is replaced.
    if (ReadWholeFile(file, existing) && existing == entry) return true;
    return WriteFileAtomically(file, entry);
}

}  // namespace platform
