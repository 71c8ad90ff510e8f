#pragma once

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

// Runs a test in a fixed time zone and puts the previous one back. Use POSIX
// zone texts ("EST5EDT,M3.2.0,M11.1.0") so no time zone database is needed.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        previous_ ? setenv("TZ", previous_->c_str(), 1) : unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> previous_;
};

// New York's rules, written out.
inline constexpr const char* kNewYorkZone = "EST5EDT,M3.2.0,M11.1.0";

}  // namespace testing_support
