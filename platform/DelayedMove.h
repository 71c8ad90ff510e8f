#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// File moves and deletions put off until the next log-in: the installer's
// way of replacing a file that is in use.
//
// Each recorded move is one value under HKEY_LOCAL_MACHINE
// "System\CurrentControlSet\Control\Session Manager\PendingMoves"
// (kRegMultiSz: source, target, each #0-terminated; an empty target deletes
// the source). Value names sort in the order the moves were recorded, and
// because every move is its own value, two processes recording at once never
// lose each other's entries.
//
// The moves are carried out by the small program `pending-moves`, which a
// freedesktop autostart entry ($XDG_CONFIG_HOME/autostart/
// korvana-pending-moves.desktop) starts at every log-in. Recording a move
// makes sure that entry exists.

namespace platform {

struct PendingMove {
    // Windows-form or host paths, as recorded.
    std::string source;
    // Empty: delete the source.
    std::string target;
};

// Records a move (or, with an empty target, a deletion) and makes sure the
// log-in command is registered. False when the move could not be recorded;
// a log-in entry that cannot be written is reported on standard error.
bool MoveFileAtRestart(std::string_view source, std::string_view target);

// The recorded moves, oldest first.
std::vector<PendingMove> PendingMoves();

struct PendingMovesOutcome {
    int performed = 0;
    // Sources that no longer existed; nothing to do for them.
    int vanished = 0;
    int failed = 0;
};

// Carries out the recorded moves, oldest first, and removes each record.
// A failed move is reported on standard error and not tried again.
PendingMovesOutcome PerformPendingMoves();

// The autostart entry's path: $XDG_CONFIG_HOME (else ~/.config) + "/autostart/
// korvana-pending-moves.desktop".
std::filesystem::path PendingMovesAutostartFile();

// Writes the autostart entry that runs `program` (default: "pending-moves"
// beside the running program, else on PATH) for this machine's platform
// root. False when no such program exists or the entry cannot be written.
bool EnsurePendingMovesAtLogin(const std::filesystem::path& program = {});

}  // namespace platform
