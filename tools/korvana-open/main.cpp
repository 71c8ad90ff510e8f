// korvana-open: hands a link to the program registered for its scheme, the
// way the Windows shell does (see platform/UrlOpener.h). The desktop's
// x-scheme-handler entries for magnet, gnutella and gnet point here, so links
// clicked in any browser reach a running Korvana, or start it.
//
//   korvana-open URL
//
// Exit codes: 0 the link reached the program; 1 the program did not accept
// it; 2 usage; 3 no program is registered for the scheme; 4 the program could
// not be started; 5 it was started but did not take the link in time.

#include <cstdio>
#include <string>

#include "platform/UrlOpener.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: korvana-open URL\n");
        return 2;
    }
    const platform::UrlOpenResult result = platform::OpenUrl(argv[1]);
    const int code = platform::UrlOpenExitCode(result.outcome);
    if (code != 0) std::fprintf(stderr, "korvana-open: %s\n", result.message.c_str());
    return code;
}
