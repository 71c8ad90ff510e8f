/*
 * Gives package tests a scratch layout of source, output and temp directories, and points
 * XDG_CONFIG_HOME into the scratch area until the fixture is destroyed. Build compiles a manifest
 * into a package, while RawHeader, SettingsText and NoiseBytes assemble hand-made header bytes and
 * filler for malformed-package cases.
 */
#include "PackageFixture.h"

#include <cstdlib>

#include "installer/TFontRecord.h"
#include "installer/TSetupPackage.h"
#include "tools/mkpackage/PackageEncoding.h"
#include "tools/mkpackage/PackageManifest.h"

namespace installer_test {

namespace fs = std::filesystem;

PackageFixture::PackageFixture() {
    sources_ = machine_.Scratch() / "src";
    output_ = machine_.Scratch() / "out";
    temp_ = machine_.Scratch() / "tmp";
    fs::create_directories(sources_);
    fs::create_directories(output_);
    fs::create_directories(temp_);
    // The old value is saved so the destructor can restore it; hadConfig_ tells an unset variable
    // apart from an empty one.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        previousConfig_ = old;
        hadConfig_ = true;
    }
    setenv("XDG_CONFIG_HOME", (machine_.Scratch() / "config").c_str(), 1);
}

PackageFixture::~PackageFixture() {
    if (hadConfig_)
        setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

fs::path PackageFixture::WriteSource(const std::string& name, const std::string& bytes) {
    testing_support::WriteFile(sources_ / name, bytes);
    return sources_ / name;
}

fs::path PackageFixture::Build(const std::string& manifest, const std::string& name,
                               mkpackage::BuildResult* result) {
    // Stub uninstallers are written only when missing, so a test can put its own bytes there
    // before calling Build.
    if (!fs::exists(sources_ / "un.exe")) WriteSource("un.exe", "uninstaller one");
    if (!fs::exists(sources_ / "unv.exe")) WriteSource("unv.exe", "uninstaller two");
    mkpackage::BuildOptions options{sources_ / "un.exe", sources_ / "unv.exe"};
    fs::path out = output_ / name;
    // The build result is copied only when the caller passes a pointer, and the output path is
    // returned whether or not the build succeeded.
    mkpackage::BuildResult r =
        mkpackage::BuildPackage(mkpackage::ParseManifest(manifest, sources_), out, options);
    if (result) *result = r;
    return out;
}

fs::path PackageFixture::WritePackage(const std::string& bytes, const std::string& name) {
    testing_support::WriteFile(output_ / name, bytes);
    return output_ / name;
}

// Writes the shell prologue, a data offset of kDataOffsetPosition + 4 and the volume size. The
// caller's message and settings blocks follow, then fixed display flags, one font record, no
// background, and the caller's trailing bytes.
std::string RawHeader(int32_t volumeSize, const std::string& messagesBlock,
                      const std::string& settingsBlock, const std::string& rest) {
    std::string out = mkpackage::ShellPrologue();
    mkpackage::PutDword(out, TSetupPackage::kDataOffsetPosition + 4);
    // A negative size keeps its bit pattern through the unsigned cast, so tests can store
    // out-of-range values.
    mkpackage::PutDword(out, static_cast<uint32_t>(volumeSize));
    out += messagesBlock;
    out += settingsBlock;
    mkpackage::PutByte(out, 1);  // ShowAdvanced
    mkpackage::PutByte(out, 0);  // ShadedWindow
    out += mkpackage::FontRecordBytes(TFontRecord{"Arial", 0x123456, 9, 1, 0});
    mkpackage::PutByte(out, 0);  // HasBackground
    return out + rest;
}

// Each field ends with a form-feed separator, and the whole text ends with one NUL.
std::string SettingsText(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields) out += f + '\x0C';
    return out + '\0';
}

// The bytes depend only on size and seed, so the same seed gives the same bytes on every run.
std::string NoiseBytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return out;
}

}  // namespace installer_test
