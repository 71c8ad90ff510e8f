#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The open package: one volume file at a time, read-only. Positions stored in
// the package are global positions; SeekPackage turns them into a volume and
// an offset and changes volume when needed, asking for a missing volume until
// it appears. Header reads stay within the current volume.
class TPackageFile {
  public:
    // Called while the volume `volume` does not exist; it returns once the
    // user was asked (or told) to provide it, and the volume is looked for
    // again.
    using VolumePrompt = std::function<void(int volume)>;

    // `packagePath` is volume 1 in Windows form ("C:\Setup\acme.exe").
    explicit TPackageFile(std::string packagePath);
    ~TPackageFile();
    TPackageFile(const TPackageFile&) = delete;
    TPackageFile& operator=(const TPackageFile&) = delete;

    // Volume `volume` of the package at `packagePath`: the package itself for
    // 1, else its path with the extension replaced by "." and the number with
    // at least three digits (".002", ".012", ".1000").
    static std::string VolumeName(const std::string& packagePath, int volume);

    const std::string& PackagePath() const { return packagePath_; }
    void SetVolumePrompt(VolumePrompt prompt) { prompt_ = std::move(prompt); }

    // Opens volume 1; raises ESetupError with the system's text on failure.
    void Open();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Bytes per volume; 0 or less: the package is one file.
    void SetVolumeSize(int32_t size) { volumeSize_ = size; }
    int32_t VolumeSize() const { return volumeSize_; }
    int CurrentVolume() const { return volume_; }

    void SeekPackage(uint32_t globalPosition);
    // Offset within the current volume file.
    void SeekInVolume(uint64_t offset);
    uint64_t Offset() const { return offset_; }
    // Bytes from the current offset to the end of the current volume file.
    uint64_t LeftInVolume() const { return length_ > offset_ ? length_ - offset_ : 0; }

    // Reads exactly `count` bytes of the current volume; a short read raises
    // ESetupError.
    void ReadExact(void* buffer, size_t count);
    // Reads up to `count` bytes of the current volume; 0 only at its end.
    size_t ReadSome(void* buffer, size_t count);

    uint8_t ReadByte();
    uint16_t ReadWord();
    uint32_t ReadDword();
    int32_t ReadInt() { return static_cast<int32_t>(ReadDword()); }

  private:
    void OpenVolume(int volume);

    std::string packagePath_;
    VolumePrompt prompt_;
    int fd_ = -1;
    int volume_ = 0;
    int32_t volumeSize_ = 0;
    uint64_t offset_ = 0;  // of the next byte delivered
    uint64_t length_ = 0;  // of the current volume file
    // Read-ahead for the many small header reads.
    std::vector<unsigned char> buffer_;
    size_t bufferPos_ = 0;
    size_t bufferEnd_ = 0;
};
