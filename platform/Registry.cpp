#include "platform/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

using Key = RegistryHive::Key;

// --- Files ----------------------------------------------------------------------

// What tells one version of a hive file from another without reading it. Every
// save renames a new file into place, so the inode changes; times and size
// catch an inode number that the file system hands out again.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit FileIdentity(const struct stat& st = {})
        : device(st.st_dev),
          inode(st.st_ino),
          size(st.st_size),
          modified(st.st_mtim),
          changed(st.st_ctim) {}

    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

bool StatIdentity(const fs::path& file, FileIdentity& id) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    id = FileIdentity(st);
    return true;
}

enum class FileRead { Ok, Missing, Failed };

// Reads the file and the identity of exactly the version read.
FileRead ReadHiveFile(const fs::path& file, std::string& bytes, FileIdentity& id) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    id = FileIdentity(st);
    bytes.clear();
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok ? FileRead::Ok : FileRead::Failed;
}

fs::path RegistryFolder() {
    return PlatformRoot() / "registry";
}

// The exclusive lock every change to any hive is made under, across processes.
class HiveLock {
  public:
    HiveLock() {
        std::error_code ignored;
        fs::create_directories(RegistryFolder(), ignored);
        const fs::path file = RegistryFolder() / ".lock";
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // flock needs no write access: a user who may only read still waits for writers.
        if (fd_ < 0) fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HiveLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Renames a damaged hive to <name>.bad-<time>, never over an earlier one.
bool SetAside(const fs::path& file, std::string& movedTo) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n < 1000; ++n) {
        movedTo = file.string() + ".bad-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, movedTo.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) continue;
        if (errno != EINVAL) return false;
        // A file system without RENAME_NOREPLACE: our lock keeps other writers out.
        std::error_code ec;
        if (fs::exists(movedTo, ec)) continue;
        return ::rename(file.c_str(), movedTo.c_str()) == 0;
    }
    return false;
}

// --- Seeding --------------------------------------------------------------------

std::string UserName() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        *found->pw_name)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user && *user ? user : "user";
}

fs::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_dir;
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path, else the default.
fs::path XdgBaseFolder(const char* variable, const fs::path& fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    return fallback;
}

// A folder named in user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop"), else ~/<fallback>.
fs::path XdgUserFolder(std::string_view variable, const fs::path& home, const char* fallback) {
    fs::path found = home / fallback;
    std::string text;
    fs::path config = XdgBaseFolder("XDG_CONFIG_HOME", home / ".config");
    if (!ReadWholeFile(config / "user-dirs.dirs", text)) return found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.substr(0, variable.size()) != variable) continue;
        line.remove_prefix(variable.size());
        if (line.empty() || line.front() != '=') continue;
        line.remove_prefix(1);
        // A shell assignment: one double-quoted word, backslash escapes inside.
        std::string value;
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (!quoted && (c == ' ' || c == '\t' || c == '#' || c == '\r')) {
                break;
            } else {
                value += c;
            }
        }
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            found = (home.string() + value.substr(5));
        else if (!value.empty() && value.front() == '/')
            found = value;
    }
    return found;
}

void CreateHostFolders(std::initializer_list<fs::path> folders) {
    for (const fs::path& folder : folders) {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
}

void SetText(Key& key, std::string_view name, std::string text) {
    RegValue value;
    value.type = kRegSz;
    value.text = std::move(text);
    key.Set(name, value);
}

// The keys our programs read on any machine, written once, when a root's file
// is first created: the user's shell folders and the program files folders,
// with the host folders they name. New well-known keys belong here.
void SeedWellKnownKeys(RegRoot root, RegistryHive& hive) {
    switch (root) {
        case RegRoot::CurrentUser: {
            const std::string user = UserName();
            const fs::path home = HomeFolder();
            const std::string userFolder = "C:\\Users\\" + user;
            Key& folders = hive.Create(
                "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
            SetText(folders, "Desktop",
                    ToWindowsPath(XdgUserFolder("XDG_DESKTOP_DIR", home, "Desktop")));
            SetText(folders, "Personal",
                    ToWindowsPath(XdgUserFolder("XDG_DOCUMENTS_DIR", home, "Documents")));
            SetText(folders, "AppData",
                    ToWindowsPath(XdgBaseFolder("XDG_DATA_HOME", home / ".local/share")));
            SetText(folders, "Start Menu", userFolder + "\\Start Menu");
            SetText(folders, "Programs", userFolder + "\\Start Menu\\Programs");
            SetText(folders, "Startup", userFolder + "\\Start Menu\\Programs\\StartUp");
            SetText(folders, "SendTo", userFolder + "\\SendTo");
            const fs::path hostUser = DriveFolder('c') / "Users" / user;
            CreateHostFolders(
                {hostUser / "Start Menu" / "Programs" / "StartUp", hostUser / "SendTo"});
            hive.Create("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
            break;
        }
        case RegRoot::LocalMachine: {
            Key& version = hive.Create("Software\\Microsoft\\Windows\\CurrentVersion");
            SetText(version, "ProgramFilesDir", "C:\\Program Files");
            SetText(version, "CommonFilesDir", "C:\\Program Files\\Common Files");
            const fs::path drive = DriveFolder('c');
            CreateHostFolders(
                {drive / "Program Files" / "Common Files", drive / "Windows" / "System"});
            break;
        }
        case RegRoot::ClassesRoot:
            break;
    }
}

// --- The cache ------------------------------------------------------------------

struct CachedHive {
    enum class State {
        Unknown,   // must be read again
        FromFile,  // `hive` is the file at `identity`, whose text is `bytes`
        Missing,   // no file, and the seeded `hive` could not be saved
        Damaged,   // the file at `identity` is damaged and could not be set aside; `hive` is empty
    };

    explicit CachedHive(std::string rootName) : hive(std::move(rootName)) {}

    RegistryHive hive;
    State state = State::Unknown;
    FileIdentity identity;
    std::string bytes;
};
using State = CachedHive::State;

std::mutex gMutex;

// Keyed by the hive's file path: PLATFORM_ROOT may change between calls.
std::map<std::string, CachedHive>& Cache() {
    static std::map<std::string, CachedHive> cache;
    return cache;
}

CachedHive& CacheFor(RegRoot root, const fs::path& file) {
    return Cache().try_emplace(file.string(), RegRootName(root)).first->second;
}

// A new root: seeded and saved at once, so the file's existence records that
// seeding happened.
bool StartNewHive(RegRoot root, CachedHive& c, const fs::path& file) {
    c.hive = RegistryHive(RegRootName(root));
    SeedWellKnownKeys(root, c.hive);
    std::string text = c.hive.Format();
    FileIdentity id;
    if (!WriteFileAtomically(file, text) || !StatIdentity(file, id)) {
        c.state = State::Missing;
        return false;
    }
    c.state = State::FromFile;
    c.identity = id;
    c.bytes = std::move(text);
    return true;
}

enum class Load { Ready, NeedsLock, Failed };

// Brings the cached hive up to date with its file. Without the lock it only
// reads; creating a missing file and setting a damaged one aside are left for
// a second call under the lock. Under the lock, Ready means the cached tree is
// exactly what the file holds now.
Load Refresh(RegRoot root, CachedHive& c, const fs::path& file, bool locked) {
    FileIdentity id;
    if (!locked && (c.state == State::FromFile || c.state == State::Damaged) &&
        StatIdentity(file, id) && id == c.identity)
        return Load::Ready;
    std::string bytes;
    switch (ReadHiveFile(file, bytes, id)) {
        case FileRead::Failed:
            // Never treat a file we cannot read as empty: it would be overwritten.
            c.hive = RegistryHive(RegRootName(root));
            c.state = State::Unknown;
            return Load::Failed;
        case FileRead::Missing:
            if (!locked) return c.state == State::Missing ? Load::Ready : Load::NeedsLock;
            return StartNewHive(root, c, file) ? Load::Ready : Load::Failed;
        case FileRead::Ok:
            break;
    }
    if (c.state == State::FromFile && bytes == c.bytes) {
        c.identity = id;
        return Load::Ready;
    }
    RegistryHive parsed(RegRootName(root));
    std::string error;
    if (parsed.Parse(bytes, error)) {
        c.hive = std::move(parsed);
        c.state = State::FromFile;
        c.identity = id;
        c.bytes = std::move(bytes);
        return Load::Ready;
    }
    if (!locked) return Load::NeedsLock;
    std::string movedTo;
    if (!SetAside(file, movedTo)) {
        std::fprintf(stderr,
                     "registry: %s cannot be read (%s) nor set aside; its keys read as empty\n",
                     file.c_str(), error.c_str());
        c.hive = RegistryHive(RegRootName(root));
        c.state = State::Damaged;
        c.identity = id;
        c.bytes.clear();
        return Load::Failed;
    }
    std::fprintf(stderr,
                 "registry: %s cannot be read (%s); set aside as %s, the root starts anew\n",
                 file.c_str(), error.c_str(), movedTo.c_str());
    return StartNewHive(root, c, file) ? Load::Ready : Load::Failed;
}

// Runs `read` on the current state of a root.
long ReadHive(RegRoot root, const std::function<long(const RegistryHive&)>& read) {
    std::lock_guard<std::mutex> guard(gMutex);
    const fs::path file = RegHiveFile(root);
    CachedHive& c = CacheFor(root, file);
    if (Refresh(root, c, file, false) == Load::NeedsLock) {
        // Without the lock (a registry folder we cannot write) the same steps
        // run and fail harmlessly where they would write.
        HiveLock lock;
        Refresh(root, c, file, true);
    }
    return read(c.hive);
}

// Runs `change` on the current state of a root under the exclusive lock and
// saves the result. `change` leaves the tree untouched when it fails.
long ChangeHive(RegRoot root, const std::function<long(RegistryHive&)>& change) {
    std::lock_guard<std::mutex> guard(gMutex);
    HiveLock lock;
    if (!lock.Held()) return kRegWriteFault;
    const fs::path file = RegHiveFile(root);
    CachedHive& c = CacheFor(root, file);
    if (Refresh(root, c, file, true) != Load::Ready) return kRegWriteFault;
    long status = change(c.hive);
    if (status != kRegOk) return status;
    std::string text = c.hive.Format();
    if (text == c.bytes) return kRegOk;
    FileIdentity id;
    if (!WriteFileAtomically(file, text) || !StatIdentity(file, id)) {
        c.state = State::Unknown;  // the tree holds a change the file does not
        return kRegWriteFault;
    }
    c.identity = id;
    c.bytes = std::move(text);
    return kRegOk;
}

// Runs `read` on an open key; kRegInvalidHandle when the key is gone.
long ReadKey(RegRoot root, const std::string& path, const std::function<long(const Key&)>& read) {
    return ReadHive(root, [&](const RegistryHive& hive) -> long {
        const Key* key = hive.Find(path);
        return key ? read(*key) : kRegInvalidHandle;
    });
}

long ChangeKey(RegRoot root, const std::string& path, const std::function<long(Key&)>& change) {
    return ChangeHive(root, [&](RegistryHive& hive) -> long {
        Key* key = hive.Find(path);
        return key ? change(*key) : kRegInvalidHandle;
    });
}

std::string JoinPath(std::string_view base, std::string_view sub) {
    std::string path(base);
    if (!path.empty() && !sub.empty()) path += '\\';
    path += sub;
    return path;
}

// Removes `subKey` below the open key at `keyPath` ("" is that key itself,
// which must not be the root).
long RemoveKey(RegRoot root, const std::string& keyPath, std::string_view subKey,
               bool withSubKeys) {
    const std::string path = JoinPath(keyPath, subKey);
    return ChangeHive(root, [&](RegistryHive& hive) -> long {
        if (!hive.Find(keyPath)) return kRegInvalidHandle;
        std::vector<std::string_view> parts = RegistryHive::SplitPath(path);
        if (parts.empty()) return kRegAccessDenied;
        std::string_view leaf = parts.back();
        Key* parent = hive.Find(path.substr(0, static_cast<size_t>(leaf.data() - path.data())));
        if (!parent) return kRegNotFound;
        auto it = std::find_if(parent->subKeys.begin(), parent->subKeys.end(),
                               [&](const Key& sub) { return SameName(sub.name, leaf); });
        if (it == parent->subKeys.end()) return kRegNotFound;
        if (!withSubKeys && !it->subKeys.empty()) return kRegAccessDenied;
        parent->subKeys.erase(it);
        return kRegOk;
    });
}

// Keeps only the field that the value's type uses.
RegValue Normalized(const RegValue& value) {
    RegValue out;
    out.type = value.type;
    if (value.type == kRegSz || value.type == kRegExpandSz)
        out.text = value.text;
    else if (value.type == kRegDword)
        out.number = value.number;
    else
        out.bytes = value.bytes;
    return out;
}

}  // namespace

// --- RegKey ---------------------------------------------------------------------

long RegKey::Reach(RegRoot root, const std::string* parent, std::string path, bool create,
                   RegKey& out) {
    long status = kRegInvalidParameter;
    if (create && RegistryHive::IsValidPath(path)) {
        status = ChangeHive(root, [&](RegistryHive& hive) -> long {
            if (parent && !hive.Find(*parent)) return kRegInvalidHandle;
            hive.Create(path);
            return kRegOk;
        });
    } else if (!create) {
        status = ReadHive(root, [&](const RegistryHive& hive) -> long {
            if (parent && !hive.Find(*parent)) return kRegInvalidHandle;
            return hive.Find(path) ? kRegOk : kRegNotFound;
        });
    }
    RegKey key;
    if (status == kRegOk) {
        key.root_ = root;
        key.path_ = std::move(path);
        key.open_ = true;
    }
    out = key;
    return status;
}

long RegKey::Open(RegRoot root, std::string_view subKey, RegKey& out) {
    return Reach(root, nullptr, std::string(subKey), false, out);
}

long RegKey::Create(RegRoot root, std::string_view subKey, RegKey& out) {
    return Reach(root, nullptr, std::string(subKey), true, out);
}

long RegKey::OpenSub(std::string_view subKey, RegKey& out) const {
    if (!open_) {
        out = RegKey();
        return kRegInvalidHandle;
    }
    // A copy: `out` may be this very key.
    const std::string parent = path_;
    return Reach(root_, &parent, JoinPath(parent, subKey), false, out);
}

long RegKey::CreateSub(std::string_view subKey, RegKey& out) const {
    if (!open_) {
        out = RegKey();
        return kRegInvalidHandle;
    }
    const std::string parent = path_;
    return Reach(root_, &parent, JoinPath(parent, subKey), true, out);
}

long RegKey::QueryValue(std::string_view name, RegValue& out) const {
    if (!open_) return kRegInvalidHandle;
    return ReadKey(root_, path_, [&](const Key& key) -> long {
        const RegistryHive::Value* value = key.FindValue(name);
        if (!value) return kRegNotFound;
        out = value->data;
        return kRegOk;
    });
}

long RegKey::QueryString(std::string_view name, std::string& out) const {
    RegValue value;
    long status = QueryValue(name, value);
    if (status != kRegOk) return status;
    if (value.type != kRegSz && value.type != kRegExpandSz) return kRegNotFound;
    out = std::move(value.text);
    return kRegOk;
}

long RegKey::QueryDword(std::string_view name, uint32_t& out) const {
    RegValue value;
    long status = QueryValue(name, value);
    if (status != kRegOk) return status;
    if (value.type != kRegDword) return kRegNotFound;
    out = value.number;
    return kRegOk;
}

long RegKey::SetValue(std::string_view name, const RegValue& value) {
    if (!open_) return kRegInvalidHandle;
    if (!RegistryHive::IsValidValueName(name)) return kRegInvalidParameter;
    RegValue stored = Normalized(value);
    return ChangeKey(root_, path_, [&](Key& key) -> long {
        key.Set(name, stored);
        return kRegOk;
    });
}

long RegKey::SetString(std::string_view name, std::string_view text, RegType type) {
    RegValue value;
    value.type = type;
    if (type == kRegSz || type == kRegExpandSz)
        value.text = text;
    else if (type == kRegDword)
        return kRegInvalidParameter;
    else
        value.bytes.assign(text.begin(), text.end());
    return SetValue(name, value);
}

long RegKey::SetDword(std::string_view name, uint32_t number) {
    RegValue value;
    value.type = kRegDword;
    value.number = number;
    return SetValue(name, value);
}

long RegKey::SetBinary(std::string_view name, const std::vector<uint8_t>& bytes) {
    RegValue value;
    value.type = kRegBinary;
    value.bytes = bytes;
    return SetValue(name, value);
}

long RegKey::DeleteValue(std::string_view name) {
    if (!open_) return kRegInvalidHandle;
    return ChangeKey(root_, path_, [&](Key& key) -> long {
        auto it =
            std::find_if(key.values.begin(), key.values.end(),
                         [&](const RegistryHive::Value& v) { return SameName(v.name, name); });
        if (it == key.values.end()) return kRegNotFound;
        key.values.erase(it);
        return kRegOk;
    });
}

long RegKey::DeleteSubKey(std::string_view subKey) {
    return open_ ? RemoveKey(root_, path_, subKey, false) : kRegInvalidHandle;
}

long RegKey::DeleteTree(std::string_view subKey) {
    if (!open_) return kRegInvalidHandle;
    if (!RegistryHive::SplitPath(subKey).empty()) return RemoveKey(root_, path_, subKey, true);
    return ChangeKey(root_, path_, [](Key& key) -> long {
        key.values.clear();
        key.subKeys.clear();
        return kRegOk;
    });
}

long RegKey::EnumSubKey(uint32_t index, std::string& name) const {
    if (!open_) return kRegInvalidHandle;
    return ReadKey(root_, path_, [&](const Key& key) -> long {
        if (index >= key.subKeys.size()) return kRegNoMoreItems;
        name = key.subKeys[index].name;
        return kRegOk;
    });
}

long RegKey::EnumValue(uint32_t index, std::string& name) const {
    if (!open_) return kRegInvalidHandle;
    return ReadKey(root_, path_, [&](const Key& key) -> long {
        if (index >= key.values.size()) return kRegNoMoreItems;
        name = key.values[index].name;
        return kRegOk;
    });
}

std::vector<std::string> RegKey::SubKeyNames() const {
    std::vector<std::string> names;
    if (open_) {
        ReadKey(root_, path_, [&](const Key& key) -> long {
            for (const Key& sub : key.subKeys) names.push_back(sub.name);
            return kRegOk;
        });
    }
    return names;
}

std::vector<std::string> RegKey::ValueNames() const {
    std::vector<std::string> names;
    if (open_) {
        ReadKey(root_, path_, [&](const Key& key) -> long {
            for (const RegistryHive::Value& value : key.values) names.push_back(value.name);
            return kRegOk;
        });
    }
    return names;
}

const char* RegRootName(RegRoot root) {
    switch (root) {
        case RegRoot::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case RegRoot::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RegRoot::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
    }
    return "";
}

fs::path RegHiveFile(RegRoot root) {
    return RegistryFolder() / (std::string(RegRootName(root)) + ".reg");
}

void RegDropCache() {
    std::lock_guard<std::mutex> guard(gMutex);
    Cache().clear();
}

}  // namespace platform
