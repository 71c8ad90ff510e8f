#pragma once

#include <cstddef>
#include <cstdint>

class TPackageFile;

// Read-only stream over one stored file's data in the package, starting at
// the package's current position. It changes to the next volume itself when
// the data runs on past the end of the current one.
class TSetupDataFileStream {
  public:
    enum class Origin { Beginning, Current, End };

    TSetupDataFileStream(TPackageFile& package, uint32_t remaining)
        : package_(package), remaining_(remaining) {}

    // Delivers min(count, remaining) bytes; 0 once the stored data is used up.
    // A volume or file that ends too early raises ESetupError.
    size_t Read(void* buffer, size_t count);
    // Only (0, Current) is allowed and returns the position; anything else
    // raises ESetupError("Invalid stream operation").
    uint32_t Seek(int64_t offset, Origin origin);

    uint32_t Position() const { return position_; }
    uint32_t Remaining() const { return remaining_; }

  private:
    TPackageFile& package_;
    uint32_t position_ = 0;
    uint32_t remaining_;
};
