// bench_extract: how fast setup extracts a package compared with tar -xzf of
// the same files at the same zlib level, and how much memory extracting one
// very large file takes.
//
//   bench_extract [--size MB] [--large MB] [--folder DIR]
//
// 1. Generates a mixed data set (text-like, random and repetitive files of
//    many sizes, --size MB in all, default 500) in a temporary folder.
// 2. Builds a package of it with mkpackage's builder (zlib level 6) and a
//    tar.gz of the same files (tar -cf - | gzip -6); neither is timed.
// 3. Times SeekPackage + ExtractFile of every file, and tar -xzf, each twice
//    in turn, and prints the best times and setup's speed relative to tar's.
// 4. Builds a package holding one --large MB file (default 1024), extracts it
//    in a child process and prints the child's peak resident memory.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/FolderMacros.h"
#include "installer/TSetupPackage.h"
#include "platform/Paths.h"
#include "tools/mkpackage/PackageBuilder.h"
#include "tools/mkpackage/PackageEncoding.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Random {
    uint64_t state;
    uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Writes `size` bytes of one kind: 0 random, 1 text-like, 2 repetitive.
void WriteData(const fs::path& path, uint64_t size, int kind, Random& random) {
    static const char* words[] = {"the ",     "package ", "setup ",  "install ", "folder ",
                                  "file ",    "version ", "update ", "shared ",  "network ",
                                  "korvana ", "\n",       "data ",   "of ",      "and "};
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    while (size > 0) {
        chunk.clear();
        size_t want = static_cast<size_t>(std::min<uint64_t>(size, 1 << 20));
        if (kind == 0) {
            chunk.resize(want);
            for (size_t i = 0; i + 8 <= want; i += 8) {
                uint64_t v = random.Next();
                std::memcpy(&chunk[i], &v, 8);
            }
        } else if (kind == 1) {
            while (chunk.size() < want) chunk += words[random.Next() % 15];
            chunk.resize(want);
        } else {
            std::string record = "record " + std::to_string(random.Next() % 1000) + ";";
            while (chunk.size() < want) chunk += record;
            chunk.resize(want);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        size -= want;
    }
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    if (status != 0) {
        std::fprintf(stderr, "bench_extract: failed: %s\n", command.c_str());
        std::exit(1);
    }
    return status;
}

std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

mkpackage::BuildOptions Uninstallers(const fs::path& folder) {
    fs::path un = folder / "un.exe";
    std::ofstream(un) << "uninstaller";
    return {un, un};
}

// Extracts every listed file (not the two uninstaller builds) below `target`.
uint64_t ExtractAll(const fs::path& package, const fs::path& target) {
    FolderMacros macros;
    TSetupPackage p(package.string(), (target.parent_path() / "support").string());
    p.ReadWholeHeader(macros);
    std::string folder = platform::ToWindowsPath(target);
    uint64_t bytes = 0;
    for (size_t i = 0; i + 2 < p.FileCount(); ++i) {
        std::string actual;
        p.SeekPackage(p.DataPosition()[i]);
        p.ExtractFile(folder + "\\" + p.FileName(i), actual);
        bytes += p.FileSize()[i];
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t totalMb = 500, largeMb = 1024;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--size")
            totalMb = std::strtoull(argv[i + 1], nullptr, 10);
        else if (arg == "--large")
            largeMb = std::strtoull(argv[i + 1], nullptr, 10);
        else if (arg == "--folder")
            base = argv[i + 1];
    }
    std::string pattern = (base / "bench-extract-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    fs::path work = pattern;
    // Drive letters of package paths map below PLATFORM_ROOT; keep ours private.
    setenv("PLATFORM_ROOT", (work / "root").c_str(), 1);
    fs::path src = work / "src";
    fs::create_directories(src);
    fs::create_directories(work / "support");

    // 1. The data set: a few large files, more medium ones, many small ones.
    Random random{0x9E3779B97F4A7C15ull};
    mkpackage::PackageManifest manifest;
    manifest.productName = "Bench";
    manifest.components.push_back({"All", "", true, true, {}, 0});
    uint64_t target = totalMb << 20, made = 0;
    int n = 0;
    while (made < target) {
        uint64_t r = random.Next() % 100;
        uint64_t size = r < 2    ? (20 << 20) + random.Next() % (30 << 20)
                        : r < 20 ? (256 << 10) + random.Next() % (4 << 20)
                                 : 1024 + random.Next() % (64 << 10);
        size = std::min(size, target - made);
        std::string name = "f" + std::to_string(n++) + ".dat";
        WriteData(src / name, size, static_cast<int>(random.Next() % 3), random);
        mkpackage::ManifestFile file;
        file.source = src / name;
        file.destDir = "%APPFOLDER%";
        file.destName = name;
        manifest.files.push_back(file);
        made += size;
    }
    std::printf("data set: %d files, %.0f MB\n", n, made / 1048576.0);

    // 2. The package and the tar.gz.
    fs::path package = work / "bench.pkg";
    auto start = Clock::now();
    mkpackage::BuildResult built = mkpackage::BuildPackage(manifest, package, Uninstallers(work));
    std::printf("package: %.0f MB, built in %.1f s\n", built.packageSize / 1048576.0,
                Seconds(start));
    fs::path tarball = work / "bench.tar.gz";
    Shell("tar -cf - -C " + Quote(src) + " . | gzip -" + std::to_string(mkpackage::kDefaultLevel) +
          " > " + Quote(tarball));
    std::printf("tar.gz: %.0f MB\n", fs::file_size(tarball) / 1048576.0);

    // 3. Extraction, alternating, best of two.
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 2; ++round) {
        fs::path out = work / "ours";
        fs::remove_all(out);
        fs::create_directories(out);
        Shell("sync");
        start = Clock::now();
        uint64_t bytes = ExtractAll(package, out);
        ours = std::min(ours, Seconds(start));
        if (bytes != made) return 1;
        fs::remove_all(out);

        fs::path tarOut = work / "tar";
        fs::remove_all(tarOut);
        fs::create_directories(tarOut);
        Shell("sync");
        start = Clock::now();
        Shell("tar -xzf " + Quote(tarball) + " -C " + Quote(tarOut));
        theirs = std::min(theirs, Seconds(start));
        fs::remove_all(tarOut);
    }
    std::printf("extract: setup %.2f s (%.0f MB/s), tar -xzf %.2f s (%.0f MB/s)\n", ours,
                made / 1048576.0 / ours, theirs, made / 1048576.0 / theirs);
    std::printf("speed ratio setup/tar: %.2f (goal >= 0.90)\n", theirs / ours);
    fs::remove_all(src);
    fs::remove(package);
    fs::remove(tarball);

    // 4. Peak memory while extracting one large file, in a child process.
    fs::path large = work / "large.bin";
    mkpackage::PackageManifest one;
    one.productName = "Large";
    one.components.push_back({"All", "", true, true, {}, 0});
    fs::create_directories(large.parent_path());
    {
        std::ofstream out(large, std::ios::binary);
        for (uint64_t mb = 0; mb < largeMb; ++mb) {
            fs::path part = work / "part";
            WriteData(part, 1 << 20, static_cast<int>(mb % 3), random);
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
        }
        fs::remove(work / "part");
    }
    mkpackage::ManifestFile file;
    file.source = large;
    file.destDir = "%APPFOLDER%";
    file.destName = "large.bin";
    one.files.push_back(file);
    fs::path largePackage = work / "large.pkg";
    mkpackage::BuildPackage(one, largePackage, Uninstallers(work));
    fs::remove(large);
    fs::path out = work / "large-out";
    fs::create_directories(out);
    pid_t child = fork();
    if (child == 0) {
        ExtractAll(largePackage, out);
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    double peakMb = usage.ru_maxrss / 1024.0;
    std::printf(
        "large file: %llu MB extracted with a peak resident memory of %.1f MB (limit 64 MB)\n",
        static_cast<unsigned long long>(fs::file_size(out / "large.bin") >> 20), peakMb);
    fs::remove_all(work);
    return peakMb < 64 ? 0 : 1;
}
