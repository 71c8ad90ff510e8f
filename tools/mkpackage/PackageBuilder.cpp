/*
 * Turns a parsed package manifest into an installer package made of one or more volume files.
 * CollectFiles first builds a single file table: support files, then distinct manifest files, then
 * two uninstaller entries. Build then writes a header of packed blocks and reserves zeroed space
 * in it for the per-file tables. Each non-support file is then deflated after the header, and the
 * tables are patched into the header once positions, sizes and CRCs are known. VolumeWriter
 * carries one global byte stream across numbered volumes and can overwrite earlier bytes in
 * whichever volume holds them.
 */
#include "tools/mkpackage/PackageBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "installer/TPackageFile.h"
#include "installer/TSetupPackage.h"
#include "platform/Paths.h"
#include "tools/mkpackage/PackageEncoding.h"

// Embedded default message text, kDefaultMessagesSize bytes long; DefaultMessages copies exactly
// that many bytes, so no terminator is relied on.
extern const unsigned char kDefaultMessagesText[];
extern const unsigned long kDefaultMessagesSize;

namespace mkpackage {

namespace fs = std::filesystem;

namespace {

// Ends each settings and file-type text field; PutText refuses any text that already holds it, so
// a reader can split fields on it.
constexpr char kFieldEnd = '\x0C';
// Size of both the input and the output buffer in WriteStoredFile, 256 KiB each.
constexpr size_t kChunk = 256 * 1024;

// Errors not tied to a manifest line go out as std::runtime_error; line-tied ones throw
// ManifestError instead.
[[noreturn]] void Fail(const std::string& text) {
    throw std::runtime_error(text);
}

// Byte-wise tolower on unsigned char, so only single-byte letters fold; it builds the
// case-insensitive keys of byDest_ and bySource.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Reads the whole file into memory; only support files take this path, because their contents go
// into the header.
std::string ReadSource(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The DOS date and time of the file's modification, in local time.
int32_t DosDate(const fs::path& path) {
    struct stat st {};
    // A file that cannot be stat'ed is reported as unreadable, and the build stops.
    if (::stat(path.c_str(), &st) != 0) Fail("cannot read " + path.string());
    struct tm t {};
    localtime_r(&st.st_mtime, &t);
    if (t.tm_year < 80) return (1 << 21) | (1 << 16);  // 1980-01-01, the earliest DOS date
    // Packs years since 1980 into bits 25-31, month 1-12 into 21-24, day into 16-20, hour into
    // 11-15, minute into 5-10 and seconds/2 into 0-4; e.g. tm_year 105, tm_mon 2, tm_mday 15 gives
    // 25<<25 | 3<<21 | 15<<16 before the time bits.
    uint32_t value = uint32_t(t.tm_year - 80) << 25 | uint32_t(t.tm_mon + 1) << 21 |
                     uint32_t(t.tm_mday) << 16 | uint32_t(t.tm_hour) << 11 |
                     uint32_t(t.tm_min) << 5 | uint32_t(t.tm_sec / 2);
    return static_cast<int32_t>(value);
}

// Writes global positions across volume files of `volumeSize` bytes each.
class VolumeWriter {
  public:
    // Creates and truncates volume 1 at once; a volumeSize of zero or less means one unsplit file.
    VolumeWriter(fs::path first, int32_t volumeSize) : first_(std::move(first)), size_(volumeSize) {
        Open(1);
    }
    ~VolumeWriter() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Count of bytes written so far across all volumes, which is the global position of the next
    // byte.
    uint64_t Position() const { return pos_; }
    int Volume() const { return volume_; }
    fs::path VolumePath(int volume) const {
        return TPackageFile::VolumeName(first_.string(), volume);
    }

    // offset is how much the current volume already holds: with size_ 100, volume_ 3 and pos_ 250
    // it is 50, so at most 50 bytes go here. The next volume opens only when more data arrives
    // after a volume is full, so a write that ends exactly at a boundary creates no empty volume.
    void Write(const void* data, size_t size) {
        auto* p = static_cast<const char*>(data);
        while (size > 0) {
            size_t piece = size;
            if (size_ > 0) {
                uint64_t offset = pos_ - uint64_t(volume_ - 1) * uint64_t(size_);
                if (offset == uint64_t(size_)) {
                    Open(volume_ + 1);
                    continue;
                }
                piece = std::min<uint64_t>(piece, uint64_t(size_) - offset);
            }
            ssize_t n = ::write(fd_, p, piece);
            // An interrupted write is retried; a zero-length or failed write ends the build with
            // errno's text.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                Fail("cannot write " + VolumePath(volume_).string() + ": " + std::strerror(errno));
            p += n;
            size -= static_cast<size_t>(n);
            pos_ += static_cast<uint64_t>(n);
        }
    }
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

    // Overwrites bytes written earlier, in whichever volumes they lie.
    void Patch(uint64_t position, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            uint64_t at = position + i;
            int volume = size_ > 0 ? static_cast<int>(at / uint64_t(size_)) + 1 : 1;
            uint64_t offset = size_ > 0 ? at % uint64_t(size_) : at;
            size_t piece = bytes.size() - i;
            if (size_ > 0) piece = std::min<uint64_t>(piece, uint64_t(size_) - offset);
            int fd =
                volume == volume_ ? fd_ : ::open(VolumePath(volume).c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) Fail("cannot reopen " + VolumePath(volume).string());
            ssize_t n = ::pwrite(fd, bytes.data() + i, piece, static_cast<off_t>(offset));
            if (fd != fd_) ::close(fd);
            if (n != static_cast<ssize_t>(piece))
                Fail("cannot write " + VolumePath(volume).string());
            i += piece;
        }
    }

    // Must follow the last Write and Patch; syncs and closes the open volume. It sets fd_ to -1 so
    // the destructor does not close it again. EINVAL from fsync is tolerated.
    void Finish() {
        if (::fsync(fd_) != 0 && errno != EINVAL)
            Fail("cannot write " + VolumePath(volume_).string());
        if (::close(fd_) != 0) Fail("cannot write " + VolumePath(volume_).string());
        fd_ = -1;
    }

  private:
    // The 1000-volume limit applies only when splitting; each new volume closes the previous one
    // and is created truncated with mode 0644.
    void Open(int volume) {
        if (volume > 1000 && size_ > 0)
            Fail("the package needs more than 1000 volumes; raise VolumeSize");
        if (fd_ >= 0) ::close(fd_);
        fs::path path = VolumePath(volume);
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) Fail("cannot create " + path.string() + ": " + std::strerror(errno));
        volume_ = volume;
    }

    fs::path first_;
    int32_t size_;
    int fd_ = -1;
    // Zero until the constructor's Open(1); volume numbers start at 1.
    int volume_ = 0;
    uint64_t pos_ = 0;
};

// One row of the package file table; Build writes its last five numeric fields as five column
// tables, 24 bytes per row in all.
struct FileEntry {
    std::string name;  // as listed (or the support-file name)
    fs::path source;
    bool support = false;
    bool hasVersion = false;
    // Stays kNoVersion unless the manifest gives the file a version.
    uint32_t versionLow = TSetupPackage::kNoVersion;
    uint32_t versionHigh = 0;
    // Support files keep kSupportFile; stored files get the global position of their 4-byte length
    // prefix.
    uint32_t dataPosition = TSetupPackage::kSupportFile;
    int32_t date = 0;
    // size is the uncompressed byte count, and crc is the CRC-32 of the uncompressed bytes.
    uint32_t size = 0;
    uint32_t crc = 0;
};

// The child of that name (folders and keys compare without regard to case),
// added at the end when there is none yet.
template <typename Node>
Node& ChildNamed(std::vector<std::unique_ptr<Node>>& children, const std::string& name) {
    // Linear search with platform::SameName, so names differing only in case merge into the
    // first-seen spelling.
    for (auto& c : children)
        if (platform::SameName(c->name, name)) return *c;
    children.push_back(std::make_unique<Node>());
    children.back()->name = name;
    return *children.back();
}

// One folder tree per component; items holds the concatenated file, shortcut and internet-shortcut
// records placed in this folder.
struct FolderNode {
    std::string name;
    std::vector<std::unique_ptr<FolderNode>> children;
    std::string items;

    FolderNode& Child(const std::string& childName) { return ChildNamed(children, childName); }
    // "%APPFOLDER%\Data\Sub": the top-level folder is the first part.
    FolderNode& At(const std::string& path, int line) {
        FolderNode* node = this;
        std::string part;
        std::stringstream in(path);
        bool any = false;
        while (std::getline(in, part, '\\')) {
            if (part.empty()) continue;
            if (part.size() > 253)
                throw ManifestError(line, "a folder name is longer than 253 characters");
            node = &node->Child(part);
            any = true;
        }
        if (!any) throw ManifestError(line, "a destination folder is missing");
        return *node;
    }
    // Depth-first: each child is a length byte, its name and its own encoding. After the children
    // comes 0xFF when the folder has no items, or 0xFE and its items as a packed block at the
    // given level. An empty tree encodes as the single byte 0xFF.
    void Encode(std::string& out, int level) const {
        for (const auto& child : children) {
            PutByte(out, static_cast<uint8_t>(child->name.size()));
            out += child->name;
            child->Encode(out, level);
        }
        if (items.empty()) {
            PutByte(out, 0xFF);
        } else {
            PutByte(out, 0xFE);
            out += PackedBlock(items, level);
        }
    }
};

// ops holds this key's value records in manifest order. Encode writes them first, then each child
// as byte 1, its name, byte 0 and the child's encoding, and ends with 0xFF.
struct KeyNode {
    std::string name;
    std::string ops;
    std::vector<std::unique_ptr<KeyNode>> children;

    KeyNode& Child(const std::string& childName) { return ChildNamed(children, childName); }
    void Encode(std::string& out) const {
        out += ops;
        for (const auto& child : children) {
            PutByte(out, 1);
            out += child->name;
            PutByte(out, 0);
            child->Encode(out);
        }
        PutByte(out, 0xFF);
    }
};

// Appends text and terminator, refusing a text that holds the terminator. The error names it as a
// number, e.g. 12 for kFieldEnd and 0 for registry texts.
void PutText(std::string& out, const std::string& text, char terminator, int line) {
    if (text.find(terminator) != std::string::npos)
        throw ManifestError(line,
                            "a text may not hold the character " + std::to_string(int(terminator)));
    out += text;
    out += terminator;
}

// Keeps references to the manifest and options, which must outlive it; files_ and the lookup maps
// are filled by CollectFiles at the start of Build.
class Builder {
  public:
    Builder(const PackageManifest& m, const BuildOptions& options) : m_(m), options_(options) {}

    BuildResult Build(const fs::path& output);

  private:
    void CollectFiles();
    uint16_t IndexOfDest(const std::string& destPath, int line, const char* what) const;
    // Empty path means no icon and gives kNoFile; otherwise the destination must belong to a
    // [Files] entry, and errors name it IconFile.
    uint16_t OptionalIndex(const std::string& destPath, int line) const {
        return destPath.empty() ? TSetupPackage::kNoFile : IndexOfDest(destPath, line, "IconFile");
    }
    std::vector<size_t> ComponentsOf(const std::vector<std::string>& names, int line) const;
    std::string Messages() const;
    std::string SettingsText() const;
    std::string RegistryTree() const;
    std::string FileTypes() const;
    void WriteStoredFile(VolumeWriter& out, FileEntry& file);

    const PackageManifest& m_;
    const BuildOptions& options_;
    // Indices 0 to supportCount_-1 are support files, then distinct manifest files, and the two
    // uninstaller entries come last.
    std::vector<FileEntry> files_;
    size_t supportCount_ = 0;
    // If several manifest entries share a destination, the last one's index wins.
    std::map<std::string, uint16_t> byDest_;  // lower-case destination path → index
    // Parallel to m_.files; several manifest entries can map to the same file-table index.
    std::vector<uint16_t> manifestFileIndex_;
};

void Builder::CollectFiles() {
    // Support files go in the fixed order icon, readme, license, support library, background
    // image. Absent ones are skipped, so later ones shift to lower indices.
    auto addSupport = [&](const fs::path& source) {
        if (source.empty()) return;
        FileEntry f;
        f.name = source.filename().string();
        f.source = source;
        f.support = true;
        files_.push_back(std::move(f));
    };
    addSupport(m_.icon);
    addSupport(m_.readme);
    addSupport(m_.license);
    addSupport(m_.supportLibrary);
    if (m_.hasBackground) addSupport(m_.backgroundImage);
    supportCount_ = files_.size();

    // The key is the normalized absolute source path and the lower-case name. A manifest file with
    // the same source and name as an earlier entry reuses that index instead of being stored
    // twice, and one matching a support file stays a support file.
    std::map<std::pair<std::string, std::string>, uint16_t> bySource;
    for (size_t i = 0; i < supportCount_; ++i)
        bySource[{fs::absolute(files_[i].source).lexically_normal().string(),
                  Lower(files_[i].name)}] = static_cast<uint16_t>(i);
    for (const ManifestFile& file : m_.files) {
        if (file.destName.empty() || file.destName.find_first_of("\\/\r\n") != std::string::npos)
            throw ManifestError(file.line, "DestName must be a plain file name");
        std::pair key{fs::absolute(file.source).lexically_normal().string(), Lower(file.destName)};
        auto found = bySource.find(key);
        uint16_t index;
        if (found != bySource.end()) {
            index = found->second;
        } else {
            // Caps the table at 0xFFF0 entries before the two uninstaller entries are added.
            if (files_.size() >= 0xFFF0) throw ManifestError(file.line, "too many files");
            index = static_cast<uint16_t>(files_.size());
            FileEntry f;
            f.name = file.destName;
            f.source = file.source;
            f.hasVersion = file.hasVersion;
            if (file.hasVersion) {
                f.versionLow = file.versionLow;
                f.versionHigh = file.versionHigh;
            }
            files_.push_back(std::move(f));
            bySource[key] = index;
        }
        manifestFileIndex_.push_back(index);
        byDest_[Lower(file.DestPath())] = index;
    }
    // Either uninstaller option is enough: a missing one falls back to the other, so both entries
    // always exist.
    if (options_.uninstaller.empty() && options_.uninstallerV.empty())
        Fail("the uninstaller program is missing (give it with --uninstaller FILE)");
    FileEntry un;
    un.name = "UnEmplace.exe";
    un.source = options_.uninstaller.empty() ? options_.uninstallerV : options_.uninstaller;
    FileEntry unV;
    unV.name = "UnEmplaceV.exe";
    unV.source = options_.uninstallerV.empty() ? options_.uninstaller : options_.uninstallerV;
    files_.push_back(std::move(un));
    files_.push_back(std::move(unV));
    // Every entry, support and uninstaller files included, must be a regular file; its
    // modification time becomes its DOS date.
    for (FileEntry& f : files_) {
        std::error_code ec;
        if (!fs::is_regular_file(f.source, ec)) Fail("cannot read " + f.source.string());
        f.date = DosDate(f.source);
    }
}

uint16_t Builder::IndexOfDest(const std::string& destPath, int line, const char* what) const {
    // Lookup is case-insensitive through Lower; what names the manifest key in the error text.
    auto it = byDest_.find(Lower(destPath));
    if (it == byDest_.end())
        throw ManifestError(line, std::string(what) + " \"" + destPath +
                                      "\" is not the destination of a file in [Files]");
    return it->second;
}

std::vector<size_t> Builder::ComponentsOf(const std::vector<std::string>& names, int line) const {
    if (m_.components.empty())
        throw ManifestError(line, "files and shortcuts belong to components: add [Components]");
    // No component names means the first component, index 0.
    if (names.empty()) return {0};
    std::vector<size_t> out;
    for (const std::string& name : names) {
        // Returns positions in m_.components, matched without regard to case; an unknown name
        // throws with the item's line.
        auto it = std::find_if(m_.components.begin(), m_.components.end(),
                               [&](const auto& c) { return platform::SameName(c.name, name); });
        if (it == m_.components.end())
            throw ManifestError(line, "no component named \"" + name + "\"");
        out.push_back(static_cast<size_t>(it - m_.components.begin()));
    }
    return out;
}

std::string Builder::Messages() const {
    // Starts from the 75 default lines. An override numbered 75 or more makes at() throw
    // std::out_of_range. Every line, the last included, ends in CRLF.
    std::vector<std::string> lines = DefaultMessages();
    for (const auto& [number, text] : m_.messages) lines.at(number) = text;
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

std::string Builder::SettingsText() const {
    // Files appear by file name only, and an absent file gives an empty field.
    auto name = [](const fs::path& p) { return p.empty() ? std::string() : p.filename().string(); };
    // Fourteen fields always, in this order; releaseDate is written as decimal text.
    std::vector<std::string> fields = {m_.publisherName,        m_.publisherURL,
                                       m_.productName,          m_.productURL,
                                       m_.productVersion,       std::to_string(m_.releaseDate),
                                       m_.headerNote,           name(m_.icon),
                                       name(m_.readme),         name(m_.license),
                                       name(m_.supportLibrary), m_.appFolder,
                                       m_.appCommonFolder,      m_.appMenu};
    // Three more fields follow only with a background, so the reader must know hasBackground to
    // parse the text.
    if (m_.hasBackground) {
        fields.push_back(name(m_.backgroundImage));
        fields.push_back(m_.backgroundTopText);
        fields.push_back(m_.backgroundBottomText);
    }
    std::string out;
    for (const std::string& field : fields) PutText(out, field, kFieldEnd, 0);
    // A final NUL ends the settings text after the last field terminator.
    out += '\0';
    return out;
}

std::string Builder::RegistryTree() const {
    // Roots are grouped by exact, case-sensitive string in first-seen order; subkeys below them
    // merge without regard to case.
    std::vector<std::pair<std::string, std::unique_ptr<KeyNode>>> roots;
    for (const ManifestRegistryEntry& r : m_.registry) {
        auto root =
            std::find_if(roots.begin(), roots.end(), [&](auto& x) { return x.first == r.root; });
        if (root == roots.end()) {
            roots.emplace_back(r.root, std::make_unique<KeyNode>());
            root = roots.end() - 1;
        }
        KeyNode* key = root->second.get();
        std::stringstream parts(r.subkey);
        std::string part;
        while (std::getline(parts, part, '\\'))
            if (!part.empty()) key = &key->Child(part);
        // Each value record starts with byte 2 and the NUL-terminated value name, followed by a
        // type byte and its data.
        auto select = [&] {
            PutByte(key->ops, 2);
            PutText(key->ops, r.valueName, '\0', r.line);
        };
        if (r.type == "string") {
            select();
            PutByte(key->ops, 4);
            PutText(key->ops, r.text, '\0', r.line);
        } else if (r.type == "dword") {
            select();
            PutByte(key->ops, 5);
            PutDword(key->ops, r.number);
        } else if (r.type == "binary") {
            select();
            PutByte(key->ops, 6);
            PutDword(key->ops, static_cast<uint32_t>(r.binary.size()));
            key->ops += r.binary;
        } else if (r.type == "note") {
            select();
            PutByte(key->ops, 3);
        } else if (r.type == "notekey") {
            // notekey writes byte 31 with no value name; any unrecognized type adds nothing but
            // still creates the key path.
            PutByte(key->ops, 31);
        }
    }
    std::string out;
    // Each root is byte 0 and its name, then its key tree.
    for (const auto& [name, body] : roots) {
        PutByte(out, 0);
        out += name;
        body->Encode(out);
    }
    return out;
}

std::string Builder::FileTypes() const {
    std::string out;
    // Per type: a selected byte, then description and extension ended by kFieldEnd. Next come the
    // icon file index (kNoFile when none), the icon index byte and the verb count. Each verb then
    // gives its text, target index and parameters.
    for (const ManifestFileType& t : m_.fileTypes) {
        PutByte(out, t.selected ? 1 : 0);
        PutText(out, t.description, kFieldEnd, t.line);
        PutText(out, t.extension, kFieldEnd, t.line);
        PutWord(out, OptionalIndex(t.iconFile, t.line));
        PutByte(out, t.iconIndex);
        if (t.verbs.size() > 255) throw ManifestError(t.line, "a file type has at most 255 verbs");
        PutByte(out, static_cast<uint8_t>(t.verbs.size()));
        for (const ManifestVerb& v : t.verbs) {
            PutText(out, v.verb, kFieldEnd, v.line);
            PutWord(out, v.target.empty() ? TSetupPackage::kNoFile
                                          : IndexOfDest(v.target, v.line, "Target"));
            PutText(out, v.parameters, kFieldEnd, v.line);
        }
    }
    return out;
}

void Builder::WriteStoredFile(VolumeWriter& out, FileEntry& file) {
    // Keeps both the data position and the 4-byte length field within 32-bit range.
    if (out.Position() > UINT32_MAX - 4) Fail("the package is larger than 4 GiB");
    // dataPosition points at the length prefix, not at the first compressed byte.
    file.dataPosition = static_cast<uint32_t>(out.Position());
    uint64_t lengthAt = out.Position();
    out.Write(std::string(4, '\0'));

    std::ifstream in(file.source, std::ios::binary);
    if (!in) Fail("cannot read " + file.source.string());
    z_stream zs{};
    if (deflateInit(&zs, m_.compression) != Z_OK) Fail("zlib cannot start");
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&zs, deflateEnd);
    std::unique_ptr<char[]> inBuf(new char[kChunk]);
    std::unique_ptr<char[]> outBuf(new char[kChunk]);
    uint64_t size = 0;
    uint64_t stored = 0;
    // The CRC covers the uncompressed bytes, so it can be checked after inflating.
    uLong crc = crc32(0, nullptr, 0);
    bool done = false;
    while (!done) {
        in.read(inBuf.get(), kChunk);
        std::streamsize got = in.gcount();
        if (in.bad()) Fail("cannot read " + file.source.string());
        size += static_cast<uint64_t>(got);
        if (size > UINT32_MAX) Fail(file.source.string() + " is larger than 4 GiB");
        crc = crc32(crc, reinterpret_cast<Bytef*>(inBuf.get()), static_cast<uInt>(got));
        // Z_FINISH is requested on the read that hits end of file. An empty file therefore reads 0
        // bytes and still yields a short, complete deflate stream.
        int flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(inBuf.get());
        zs.avail_in = static_cast<uInt>(got);
        // deflate is called again while it fills the whole output buffer, since more output may be
        // pending.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(outBuf.get());
            zs.avail_out = kChunk;
            int rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) Fail("zlib failed on " + file.source.string());
            size_t produced = kChunk - zs.avail_out;
            out.Write(outBuf.get(), produced);
            stored += produced;
            if (rc == Z_STREAM_END) done = true;
        } while (zs.avail_out == 0);
    }
    // The stored length must fit a signed 32-bit value.
    if (stored > INT32_MAX) Fail(file.source.string() + " compresses to more than 2 GiB");
    if (out.Position() > UINT32_MAX) Fail("the package is larger than 4 GiB");
    std::string length;
    PutDword(length, static_cast<uint32_t>(stored));
    // The length is known only after compression, so the placeholder is overwritten in place,
    // possibly in an earlier volume.
    out.Patch(lengthAt, length);
    file.size = static_cast<uint32_t>(size);
    file.crc = static_cast<uint32_t>(crc);
}

BuildResult Builder::Build(const fs::path& output) {
    // Must run first: every later destination lookup and the file count depend on files_ and
    // byDest_.
    CollectFiles();
    const int level = m_.compression;
    std::string header;
    header += ShellPrologue();
    PutDword(header, TSetupPackage::kDataOffsetPosition + 4);
    PutDword(header, static_cast<uint32_t>(m_.volumeSize));
    header += PackedBlock(Messages(), level);
    header += PackedBlock(SettingsText(), level);
    PutByte(header, m_.showAdvanced ? 1 : 0);
    PutByte(header, m_.shadedWindow ? 1 : 0);
    header += FontRecordBytes(m_.headerFont);
    PutByte(header, m_.hasBackground ? 1 : 0);
    if (m_.hasBackground) {
        const TBackgroundRecord& bg = m_.background;
        std::string record;
        PutDword(record, bg.gradientColor1);
        PutDword(record, bg.gradientColor2);
        PutDword(record, bg.topShadowColor);
        PutDword(record, bg.bottomShadowColor);
        PutByte(record, bg.pictureTransparent);
        PutByte(record, bg.topShadowVisible);
        PutByte(record, bg.bottomShadowVisible);
        record += FontRecordBytes(bg.topFont);
        record += FontRecordBytes(bg.bottomFont);
        header += PackedBlock(record, level);
    }
    // Support files are packed whole into the header, in table order; their size and CRC come from
    // these bytes, and their dataPosition stays kSupportFile.
    for (size_t i = 0; i < supportCount_; ++i) {
        std::string content = ReadSource(files_[i].source);
        if (content.size() > UINT32_MAX) Fail(files_[i].source.string() + " is too large");
        files_[i].size = static_cast<uint32_t>(content.size());
        files_[i].crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0),
                                                    reinterpret_cast<const Bytef*>(content.data()),
                                                    static_cast<uInt>(content.size())));
        header += PackedBlock(content, level);
    }

    // Components and their folder trees.
    if (m_.components.size() > 255) Fail("a package has at most 255 components");
    // One tree per component, in component order; each item is copied into the tree of every
    // component it belongs to.
    std::vector<FolderNode> trees(m_.components.size());
    for (size_t i = 0; i < m_.files.size(); ++i) {
        const ManifestFile& f = m_.files[i];
        std::string item;
        // 0x80 marks a file item; overwrite fills the low bits, with 4 for permanent and 8 for
        // register-server. Shortcut items use 0x40 and internet shortcuts 0x20.
        PutByte(item, static_cast<uint8_t>(0x80 | f.overwrite | (f.permanent ? 4 : 0) |
                                           (f.registerServer ? 8 : 0)));
        PutWord(item, manifestFileIndex_[i]);
        for (size_t c : ComponentsOf(f.components, f.line))
            trees[c].At(f.destDir, f.line).items += item;
    }
    for (const ManifestShortcut& s : m_.shortcuts) {
        std::string item;
        PutByte(item, 0x40);
        PutWord(item, IndexOfDest(s.target, s.line, "Target"));
        PutShortString(item, s.name, "a shortcut name");
        PutShortString(item, s.description, "a shortcut description");
        PutShortString(item, s.parameters, "shortcut parameters");
        PutByte(item, s.iconIndex & 0x0F);
        PutWord(item, OptionalIndex(s.iconFile, s.line));
        for (size_t c : ComponentsOf(s.components, s.line))
            trees[c].At(s.folder, s.line).items += item;
    }
    for (const ManifestInternetShortcut& u : m_.internetShortcuts) {
        std::string item;
        PutByte(item, 0x20);
        PutShortString(item, u.url, "a URL");
        PutShortString(item, u.name, "an internet shortcut name");
        PutByte(item, u.iconIndex & 0x0F);
        PutWord(item, OptionalIndex(u.iconFile, u.line));
        for (size_t c : ComponentsOf(u.components, u.line))
            trees[c].At(u.folder, u.line).items += item;
    }
    PutByte(header, static_cast<uint8_t>(m_.components.size()));
    for (const ManifestComponent& c : m_.components) {
        std::string record;
        PutByte(record, static_cast<uint8_t>((c.selectable ? 2 : 0) | (c.selected ? 1 : 0)));
        PutShortString(record, c.name, "a component name");
        if (c.depends.size() > 255) throw ManifestError(c.line, "too many dependencies");
        PutByte(record, static_cast<uint8_t>(c.depends.size()));
        // The guard matters: ComponentsOf on an empty list returns component 0, which would add a
        // dependency the manifest never named.
        if (!c.depends.empty())
            for (size_t d : ComponentsOf(c.depends, c.line))
                PutByte(record, static_cast<uint8_t>(d));
        record += c.description;
        header += PackedBlock(record, level);
    }
    std::string names;
    // Names are listed only for entries after the support files, one per CRLF-ended line.
    for (size_t i = supportCount_; i < files_.size(); ++i) names += files_[i].name + "\r\n";
    header += PackedBlock(names, level);
    // Reserves 24 zero bytes per file for the five tables patched after the file data: position,
    // date, two version dwords, size and CRC.
    const uint64_t tablesAt = header.size();
    header.append(files_.size() * 24, '\0');
    for (const FolderNode& tree : trees) tree.Encode(header, level);
    header += PackedBlock(RegistryTree(), level);
    header += PackedBlock(FileTypes(), level);

    // Bit 4 is set exactly when a run file follows; its index and packed parameters are written
    // only then.
    uint8_t finish = (m_.finishReboot ? 1 : 0) | (m_.finishOpenMenu ? 2 : 0) |
                     (m_.runFile.empty() ? 0 : 4) | (m_.finishKeepOpen ? 0x80 : 0);
    PutByte(header, finish);
    if (!m_.runFile.empty()) {
        PutWord(header, IndexOfDest(m_.runFile, 0, "RunFile"));
        header += PackedBlock(m_.runParameters, level);
    }
    // Word 0 means no uninstall run file, so file index 0 cannot be named here.
    if (m_.uninstallRunFile.empty()) {
        PutWord(header, 0);
    } else {
        uint16_t index = IndexOfDest(m_.uninstallRunFile, 0, "UninstallRunFile");
        if (index == 0) Fail("UninstallRunFile may not be the package's first file");
        PutWord(header, index);
        header += PackedBlock(m_.uninstallRunParameters, level);
    }
    PutByte(header, m_.createUninstallShortcut ? 1 : 0);
    PutByte(header,
            static_cast<uint8_t>((m_.removeObsoleteFiles ? 1 : 0) | (m_.updateOnly ? 2 : 0)));
    PutWord(header, m_.minimumPreviousDate);
    if (m_.updateOnly)
        for (const std::string& line : m_.updateBlockedLines) header += PackedBlock(line, level);

    // The reserved tables are inside the header, so the whole header must sit in volume 1.
    if (m_.volumeSize > 0 && header.size() > uint64_t(m_.volumeSize))
        Fail("VolumeSize " + std::to_string(m_.volumeSize) +
             " is smaller than the package header (" + std::to_string(header.size()) +
             " bytes); volume 1 must hold the whole header");

    VolumeWriter out(output, m_.volumeSize);
    out.Write(header);
    // Only entries after the support files get compressed data, in table order.
    for (size_t i = supportCount_; i < files_.size(); ++i) WriteStoredFile(out, files_[i]);

    // Tables are written column by column: all positions, then all dates, then version pairs,
    // sizes and CRCs. This fills exactly the reserved files_.size()*24 bytes.
    std::string tables;
    for (const FileEntry& f : files_) PutDword(tables, f.dataPosition);
    for (const FileEntry& f : files_) PutDword(tables, static_cast<uint32_t>(f.date));
    for (const FileEntry& f : files_) {
        PutDword(tables, f.versionLow);
        PutDword(tables, f.versionHigh);
    }
    for (const FileEntry& f : files_) PutDword(tables, f.size);
    for (const FileEntry& f : files_) PutDword(tables, f.crc);
    out.Patch(tablesAt, tables);

    BuildResult result;
    result.headerSize = header.size();
    result.fileCount = files_.size();
    // Taken before Finish: the total number of bytes across all volumes.
    result.packageSize = out.Position();
    for (int v = 1; v <= out.Volume(); ++v) result.volumes.push_back(out.VolumePath(v));
    // Finish comes before the permissions change so the last volume is fully written and closed.
    out.Finish();
    // Adds execute bits only to the first volume, the output path.
    fs::permissions(output, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    return result;
}

}  // namespace

// The default text is split into lines and resized to exactly 75, padding with empty lines or
// dropping extras, so message numbers 0-74 always exist.
std::vector<std::string> DefaultMessages() {
    std::string text(reinterpret_cast<const char*>(kDefaultMessagesText), kDefaultMessagesSize);
    std::vector<std::string> lines = TSetupPackage::SplitLines(text);
    lines.resize(75);
    return lines;
}

// Each call builds with a fresh Builder, so no state carries over between packages.
BuildResult BuildPackage(const PackageManifest& manifest, const fs::path& output,
                         const BuildOptions& options) {
    return Builder(manifest, options).Build(output);
}

}  // namespace mkpackage
