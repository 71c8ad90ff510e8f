#pragma once

#include <cstdint>
#include <string>

// A named install folder such as %APPFOLDER%: what the folder page shows for
// it and where it points. The page's own controls for it belong to the wizard.
struct TSpecialFolder {
    // The macro in upper case with both percent signs: "%APPFOLDER%".
    std::string name;
    std::string caption;
    // Without trailing backslash; unexpanded until the folders are resolved.
    std::string path;
    // 1 when other products use the folder's files too.
    uint8_t shared = 0;
};
