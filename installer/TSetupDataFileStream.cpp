/*
 * Delivers a stored file's bytes in pieces that may run across volume boundaries of the package.
 * Read caps the request at what remains, then reads from the current volume in chunks clipped to
 * the nominal volume size. When a volume is used up it seeks to the global start of the next one.
 * Seek only reports how many bytes were delivered.
 */
#include "installer/TSetupDataFileStream.h"

#include "installer/ESetupError.h"
#include "installer/TPackageFile.h"

size_t TSetupDataFileStream::Read(void* buffer, size_t count) {
    if (count > remaining_) count = remaining_;
    if (count == 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    const int32_t volumeSize = package_.VolumeSize();
    while (done < count) {
        size_t want = count - done;
        if (volumeSize > 0) {
            uint64_t offset = package_.Offset();
            // Offset is within the current volume, so this is what the volume still holds by its
            // nominal size.
            uint64_t left = offset < uint64_t(volumeSize) ? uint64_t(volumeSize) - offset : 0;
            if (left == 0) {
                // Volumes are numbered from 1, so volume N ends at global position N × size; this
                // is where volume N+1 starts. With size 1000, at the end of volume 2 the seek goes
                // to 2000, the start of volume 3.
                uint64_t next = uint64_t(package_.CurrentVolume()) * uint64_t(volumeSize);
                // Global positions are 32-bit; a next volume starting beyond that range cannot be
                // reached.
                if (next > UINT32_MAX)
                    throw ESetupError("Read beyond the end of the setup package");
                package_.SeekPackage(static_cast<uint32_t>(next));
                continue;
            }
            // Clipping keeps each ReadSome inside the volume, so a boundary is crossed only
            // through the seek above.
            if (want > left) want = static_cast<size_t>(left);
        }
        // A volume that ends before its full size, or a single file that ends
        // here, is damaged.
        size_t n = package_.ReadSome(out + done, want);
        if (n == 0) throw ESetupError("Read beyond the end of the setup package file");
        done += n;
    }
    // The counters change only after the whole count arrived; a throw part-way leaves them
    // unchanged.
    position_ += static_cast<uint32_t>(count);
    remaining_ -= static_cast<uint32_t>(count);
    return count;
}

uint32_t TSetupDataFileStream::Seek(int64_t offset, Origin origin) {
    // Only the "where am I" query is supported, because the data can only be read forward.
    if (offset != 0 || origin != Origin::Current) throw ESetupError("Invalid stream operation");
    return position_;
}
