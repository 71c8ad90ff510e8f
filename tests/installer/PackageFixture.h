#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/TempPlatformRoot.h"
#include "tools/mkpackage/PackageBuilder.h"

namespace installer_test {

// A fresh machine with a folder for package sources, builds packages with
// mkpackage's builder, and keeps desktop entries out of the real home.
class PackageFixture : public testing_support::PlatformTest {
  protected:
    PackageFixture();
    ~PackageFixture() override;

    std::filesystem::path Source(const std::string& name) const { return sources_ / name; }
    // Writes a source file and returns its path.
    std::filesystem::path WriteSource(const std::string& name, const std::string& bytes);
    // Builds `manifest` (sources relative to the source folder) into
    // `name` in the output folder.
    std::filesystem::path Build(const std::string& manifest, const std::string& name = "acme.pkg",
                                mkpackage::BuildResult* result = nullptr);
    // Writes raw bytes as a package file.
    std::filesystem::path WritePackage(const std::string& bytes,
                                       const std::string& name = "raw.pkg");
    std::filesystem::path Output() const { return output_; }
    std::filesystem::path Temp() const { return temp_; }

  private:
    std::filesystem::path sources_;
    std::filesystem::path output_;
    std::filesystem::path temp_;
    std::string previousConfig_;
    bool hadConfig_ = false;
};

// A volume 1 by hand: the prologue, DataOffset, VolumeSize, the two packed
// blocks as given (length included) and items 5-8 without a background, then
// `rest`.
std::string RawHeader(int32_t volumeSize, const std::string& messagesBlock,
                      const std::string& settingsBlock, const std::string& rest = {});

// "a\x0C" "b\x0C" ... "\0" for the given fields.
std::string SettingsText(std::initializer_list<std::string> fields);

// A string literal's bytes, embedded zeros included.
template <size_t N>
std::string B(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// Deterministic bytes that compress poorly.
std::string NoiseBytes(size_t size, uint32_t seed);

}  // namespace installer_test
