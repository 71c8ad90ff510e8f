// pending-moves: carries out the file moves and deletions that installations
// left for the next log-in, then forgets them. Started at log-in by the
// autostart entry korvana-pending-moves.desktop.
//
//   pending-moves [--root PLATFORM_ROOT]
//
// Prints only counts and the paths that could not be handled.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DelayedMove.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc) {
            setenv("PLATFORM_ROOT", argv[++i], 1);
        } else {
            std::fprintf(stderr, "usage: pending-moves [--root PLATFORM_ROOT]\n");
            return 2;
        }
    }
    platform::PendingMovesOutcome outcome = platform::PerformPendingMoves();
    if (outcome.performed || outcome.failed || outcome.vanished)
        std::fprintf(stderr, "pending-moves: %d done, %d no longer there, %d failed\n",
                     outcome.performed, outcome.vanished, outcome.failed);
    return outcome.failed ? 1 : 0;
}
