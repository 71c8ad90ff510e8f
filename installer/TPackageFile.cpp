/*
 * Reads the setup package, which may be split into numbered volumes, through one descriptor and a
 * 64 KiB read-ahead buffer. Open starts at volume 1. SeekPackage maps a package-wide position onto
 * a volume and an offset, opening another volume when needed, and ReadSome and ReadExact then read
 * from offset_. The buffer holds bufferEnd_ bytes starting at offset_ - bufferPos_. A missing
 * later volume goes through the prompt callback until the file appears.
 */
#include "installer/TPackageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "installer/ESetupError.h"
#include "platform/Paths.h"

namespace {

constexpr size_t kReadAhead = 64 * 1024;

std::string SystemText(int error) {
    return std::strerror(error);
}

}  // namespace

TPackageFile::TPackageFile(std::string packagePath) : packagePath_(std::move(packagePath)) {}

TPackageFile::~TPackageFile() {
    Close();
}

// Volume 1 is the package itself. Later volumes swap the extension for a number padded to three
// digits, so volume 7 ends in ".007".
std::string TPackageFile::VolumeName(const std::string& packagePath, int volume) {
    if (volume <= 1) return packagePath;
    std::string number = std::to_string(volume);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    std::string ext = platform::ExtractFileExt(packagePath);
    return packagePath.substr(0, packagePath.size() - ext.size()) + "." + number;
}

void TPackageFile::Open() {
    // Close first, so a reopen starts from a fully reset state.
    Close();
    OpenVolume(1);
}

void TPackageFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // volume_ 0 matches no volume, so the next SeekPackage opens one again.
    volume_ = 0;
    offset_ = length_ = 0;
    bufferPos_ = bufferEnd_ = 0;
}

void TPackageFile::OpenVolume(int volume) {
    std::string name = VolumeName(packagePath_, volume);
    // Only later volumes are checked for existence. prompt_ gets the volume number on each pass,
    // and without a prompt the volume is reported missing.
    if (volume > 1) {
        std::error_code ec;
        while (!std::filesystem::is_regular_file(platform::ToHostPath(name), ec)) {
            if (!prompt_) throw ESetupError("The setup package volume " + name + " is missing.");
            prompt_(volume);
        }
    }
    std::string host = platform::ToHostPath(name).string();
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ESetupError("Unable to open file " + name + ": " + SystemText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // errno is saved before close can change it. Non-regular files are refused as "not a
        // file".
        int error = errno;
        ::close(fd);
        throw ESetupError("Unable to open file " + name + ": " +
                          (S_ISREG(st.st_mode) ? SystemText(error) : "not a file"));
    }
    // The old descriptor is closed only once the new one is ready, so a failed open leaves the
    // current volume usable.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    volume_ = volume;
    length_ = static_cast<uint64_t>(st.st_size);
    offset_ = 0;
    bufferPos_ = bufferEnd_ = 0;
}

void TPackageFile::SeekPackage(uint32_t globalPosition) {
    // A volume size of zero or less means one single file, so the position is used as it is.
    if (volumeSize_ <= 0) {
        SeekInVolume(globalPosition);
        return;
    }
    // With volumes of 1000 bytes, position 2500 is volume 3 at offset 500.
    int volume = static_cast<int>(globalPosition / uint32_t(volumeSize_)) + 1;
    uint32_t offset = globalPosition % uint32_t(volumeSize_);
    if (volume != volume_) OpenVolume(volume);
    SeekInVolume(offset);
}

void TPackageFile::SeekInVolume(uint64_t offset) {
    if (fd_ < 0) throw ESetupError("The setup package is not open.");
    // Stay in the read-ahead when the target lies inside it.
    uint64_t bufferStart = offset_ - bufferPos_;
    // The end bound is inclusive: a seek just past the buffered bytes keeps the buffer with
    // nothing left in it, and ReadSome then refills it. Any other target drops the buffer.
    if (offset >= bufferStart && offset <= bufferStart + bufferEnd_) {
        bufferPos_ = static_cast<size_t>(offset - bufferStart);
    } else {
        bufferPos_ = bufferEnd_ = 0;
    }
    offset_ = offset;
}

size_t TPackageFile::ReadSome(void* buffer, size_t count) {
    if (fd_ < 0) throw ESetupError("The setup package is not open.");
    // Returning early keeps a zero-byte request from reading at all. A 0 from a real read means
    // the volume's end.
    if (count == 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // Only what is left in the buffer is served, which may be less than asked. ReadExact loops for
    // the rest.
    if (bufferPos_ < bufferEnd_) {
        size_t n = std::min(count, bufferEnd_ - bufferPos_);
        std::memcpy(out, buffer_.data() + bufferPos_, n);
        bufferPos_ += n;
        offset_ += n;
        return n;
    }
    bufferPos_ = bufferEnd_ = 0;
    // Large reads (file data) go straight to the caller's buffer.
    if (count >= kReadAhead) {
        for (;;) {
            ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw ESetupError("Read error in the setup package: " + SystemText(errno));
            offset_ += static_cast<uint64_t>(n);
            return static_cast<size_t>(n);
        }
    }
    if (buffer_.size() != kReadAhead) buffer_.resize(kReadAhead);
    ssize_t n;
    do {
        n = ::pread(fd_, buffer_.data(), kReadAhead, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw ESetupError("Read error in the setup package: " + SystemText(errno));
    // End of the volume. ReadExact turns this into an error, and reads never continue into the
    // next volume.
    if (n == 0) return 0;
    bufferEnd_ = static_cast<size_t>(n);
    size_t take = std::min(count, bufferEnd_);
    std::memcpy(out, buffer_.data(), take);
    // Bytes past those taken stay buffered for the next calls.
    bufferPos_ = take;
    offset_ += take;
    return take;
}

void TPackageFile::ReadExact(void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    // Partial reads are repeated. Only a read of 0 bytes, at the volume's end, fails.
    while (count > 0) {
        size_t n = ReadSome(out, count);
        if (n == 0) throw ESetupError("Read beyond the end of the setup package file");
        out += n;
        count -= n;
    }
}

uint8_t TPackageFile::ReadByte() {
    uint8_t b;
    ReadExact(&b, 1);
    return b;
}

uint16_t TPackageFile::ReadWord() {
    unsigned char b[2];
    ReadExact(b, 2);
    // Little-endian, like TByteReader::Word.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TPackageFile::ReadDword() {
    unsigned char b[4];
    ReadExact(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
