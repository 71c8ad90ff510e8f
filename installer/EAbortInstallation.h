#pragma once

#include <exception>

// Ends an installation step or the whole run quietly: the user has already
// been told (and chose to stop), so nothing more is shown.
class EAbortInstallation : public std::exception {
  public:
    const char* what() const noexcept override { return "installation aborted"; }
};
