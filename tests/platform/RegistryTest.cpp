/*
 * Exercises the emulated registry from end to end. Keys and typed values are created through
 * RegKey and read back in the same process, after RegDropCache, and in forked children, to show
 * that they persist in one hive file per root. The tests cover case-insensitive names that keep
 * their first spelling, the deletion rules, enumeration order, stale handles, writers in several
 * processes and threads at once, recovery from damaged or unreadable hives, failed saves, refused
 * names and the seeding of well-known keys on first use. Each test runs under PlatformTest, whose
 * machine_ supplies the root and scratch folders.
 */
#include "platform/Registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "support/TempPlatformRoot.h"

namespace fs = std::filesystem;
using namespace platform;
using namespace std::literals;
using testing_support::PlatformTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Key path that first-use seeding fills with folder paths; opening it both checks the seeding and
// brings a fresh root into being after damage.
constexpr char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Compares all four fields, so a read-back value must match even in the fields its type leaves
// unused, such as number 0 for a string.
bool SameValue(const RegValue& a, const RegValue& b) {
    return a.type == b.type && a.text == b.text && a.number == b.number && a.bytes == b.bytes;
}

// Runs `body` in a child process (a fresh reader or a competing writer) and
// tells whether it returned true.
bool InChild(const std::function<bool()>& body) {
    pid_t pid = ::fork();
    // The child leaves through _exit, which skips atexit handlers and gtest's own teardown, so
    // only the parent reports results; exit status 0 means body returned true.
    if (pid == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    // A failed fork or wait counts as false, and so does a child killed by a signal, for which
    // WIFEXITED is false.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Remembers any earlier value so the destructor can restore it; a variable that was absent
        // is unset again.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Points at the caller's string, which must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

// Lists the files beside the hive whose names begin with the hive's own file name followed by
// ".bad-"; rfind with position 0 matches only at the start, so it acts as a prefix test.
std::vector<fs::path> SetAsideFiles(const fs::path& hive) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(hive.parent_path()))
        if (entry.path().filename().string().rfind(hive.filename().string() + ".bad-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

}  // namespace

// Adds nothing to PlatformTest; the tests use its machine_ member for their root and scratch
// folders.
class RegistryTest : public PlatformTest {};

TEST_F(RegistryTest, ValuesOfEveryTypeSurviveANewProcess) {
    struct Case {
        std::string name;
        RegValue value;
    };
    std::vector<Case> cases;
    auto add = [&cases](std::string name, RegType type, std::string text, uint32_t number,
                        std::string_view bytes) {
        RegValue v;
        v.type = type;
        v.text = std::move(text);
        v.number = number;
        v.bytes.assign(bytes.begin(), bytes.end());
        cases.push_back({std::move(name), v});
    };
    // An empty name stands for the key's default value and must round-trip like any other.
    add("", kRegSz, "the default", 0, "");
    // Backslashes, embedded quotes and non-ASCII text check that the stored form escapes and
    // decodes them.
    add("Text", kRegSz, "C:\\Program Files\\\"Quoted\" Grüße", 0, "");
    add("Empty", kRegSz, "", 0, "");
    // A line break inside a value must not break the hive's line-based text.
    add("Two lines", kRegSz, "a\r\nb", 0, "");
    add("Expand", kRegExpandSz, "%SystemRoot%\\x", 0, "");
    add("Number", kRegDword, "", 0xdeadbeef, "");
    // The sv literals keep embedded NUL bytes, which a plain char pointer would cut short.
    add("Blob", kRegBinary, "", 0, "\x00\x01\xfe\xff"sv);
    // The inner NUL and the double trailing NUL must both come back exactly.
    add("List", kRegMultiSz, "", 0, "one\0two\0\0"sv);
    // A type number the enum doesn't name must still round-trip with its bytes.
    add("Odd type", static_cast<RegType>(11), "", 0, "\x01\x02\x03\x04\x05\x06\x07\x08"sv);

    RegKey key;
    // Create makes any missing parents along the path.
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Korvana\\Types", key), kRegOk);
    for (const Case& c : cases) ASSERT_EQ(key.SetValue(c.name, c.value), kRegOk) << c.name;
    RegKey root;
    // An empty path opens the root itself, so values can live directly on it.
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "", root), kRegOk);
    ASSERT_EQ(root.SetDword("AtTheRoot", 7), kRegOk);

    // Opens fresh handles on every call, so the check depends only on what is stored and not on
    // the handles above.
    auto allThere = [&cases] {
        RegKey k;
        if (RegKey::Open(RegRoot::CurrentUser, "Software\\Korvana\\Types", k) != kRegOk)
            return false;
        for (const Case& c : cases) {
            RegValue read;
            if (k.QueryValue(c.name, read) != kRegOk || !SameValue(read, c.value)) return false;
        }
        RegKey r;
        uint32_t n = 0;
        return RegKey::Open(RegRoot::LocalMachine, "", r) == kRegOk &&
               r.QueryDword("AtTheRoot", n) == kRegOk && n == 7;
    };
    // The child starts with a copy of the parent's memory, so it drops the cache before checking.
    EXPECT_TRUE(InChild([&] {
        RegDropCache();
        return allThere();
    }));
    // The parent repeats the check after dropping its own cache.
    RegDropCache();
    EXPECT_TRUE(allThere());

    // Typed reads refuse values of another type.
    std::string text;
    uint32_t number = 0;
    // A typed read of a value of another type reports kRegNotFound, not a type error.
    EXPECT_EQ(key.QueryString("Number", text), kRegNotFound);
    EXPECT_EQ(key.QueryString("Blob", text), kRegNotFound);
    EXPECT_EQ(key.QueryDword("Text", number), kRegNotFound);
    // An expand-string reads through QueryString as it was stored, with the variable left
    // unexpanded.
    EXPECT_EQ(key.QueryString("Expand", text), kRegOk);
    EXPECT_EQ(text, "%SystemRoot%\\x");
    EXPECT_EQ(key.QueryString("Missing", text), kRegNotFound);
    EXPECT_EQ(key.DeleteValue("Missing"), kRegNotFound);
    // Deletion matches the name in any case, so "text" removes "Text".
    EXPECT_EQ(key.DeleteValue("text"), kRegOk);
    EXPECT_EQ(key.QueryString("Text", text), kRegNotFound);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, "magnet\\Shell\\Open", key), kRegOk);
    ASSERT_EQ(key.SetString("URL Protocol", "first"), kRegOk);

    RegKey again;
    // The existing keys are reused and only "command" is added; Path() echoes the spelling passed
    // in, not the stored one.
    ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, "MAGNET\\shell\\OPEN\\command", again), kRegOk);
    EXPECT_EQ(again.Path(), "MAGNET\\shell\\OPEN\\command");
    RegKey opened;
    ASSERT_EQ(RegKey::Open(RegRoot::ClassesRoot, "Magnet\\SHELL\\open", opened), kRegOk);
    // Setting through a name in another case replaces the value but keeps the name's first
    // spelling, as ValueNames shows.
    ASSERT_EQ(opened.SetString("url protocol", "second"), kRegOk);

    EXPECT_EQ(opened.ValueNames(), std::vector<std::string>{"URL Protocol"});
    std::string text;
    EXPECT_EQ(key.QueryString("URL PROTOCOL", text), kRegOk);
    EXPECT_EQ(text, "second");
    EXPECT_EQ(opened.SubKeyNames(), std::vector<std::string>{"command"});
    // The hive file keeps the stored spelling of each existing key and appends the new key beneath
    // it.
    EXPECT_NE(ReadFile(RegHiveFile(RegRoot::ClassesRoot))
                  .find("[HKEY_CLASSES_ROOT\\magnet\\Shell\\Open\\command]\n"),
              std::string::npos);
}

TEST_F(RegistryTest, DeleteSubKeyRefusesKeysWithSubKeysAndDeleteTreeTakesAll) {
    RegKey scheme;
    ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, "gnutella", scheme), kRegOk);
    RegKey command;
    ASSERT_EQ(scheme.CreateSub("shell\\open\\command", command), kRegOk);
    ASSERT_EQ(command.SetString("", "\"C:\\P\\client.exe\" \"%L\""), kRegOk);
    RegKey icon;
    ASSERT_EQ(scheme.CreateSub("DefaultIcon", icon), kRegOk);

    // A key that still has subkeys is refused with access denied, not deleted.
    EXPECT_EQ(scheme.DeleteSubKey("shell"), kRegAccessDenied);
    EXPECT_EQ(scheme.DeleteSubKey("missing"), kRegNotFound);
    // A multi-level path in any case deletes only the leaf; "shell" and "open" remain, and
    // SubKeyNames lists in creation order.
    EXPECT_EQ(scheme.DeleteSubKey("Shell\\Open\\Command"), kRegOk);
    EXPECT_EQ(scheme.SubKeyNames(), (std::vector<std::string>{"shell", "DefaultIcon"}));

    // Builds a deeper tree under "shell" again, reusing command as the out handle.
    ASSERT_EQ(scheme.CreateSub("shell\\open\\ddeexec\\Topic", command), kRegOk);
    EXPECT_EQ(scheme.DeleteTree("SHELL"), kRegOk);
    EXPECT_EQ(scheme.SubKeyNames(), std::vector<std::string>{"DefaultIcon"});
    EXPECT_EQ(scheme.DeleteTree("shell"), kRegNotFound);

    // "" empties the key itself for DeleteTree and removes it for DeleteSubKey.
    ASSERT_EQ(scheme.SetString("", "URL:Gnutella Protocol"), kRegOk);
    EXPECT_EQ(scheme.DeleteTree(""), kRegOk);
    EXPECT_TRUE(scheme.SubKeyNames().empty());
    EXPECT_TRUE(scheme.ValueNames().empty());
    // The key is empty now, so DeleteSubKey("") removes the key itself.
    EXPECT_EQ(scheme.DeleteSubKey(""), kRegOk);
    RegKey gone;
    EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, "gnutella", gone), kRegNotFound);
    // A failed Open leaves the handle closed.
    EXPECT_FALSE(gone.IsOpen());

    RegKey root;
    ASSERT_EQ(RegKey::Open(RegRoot::ClassesRoot, "", root), kRegOk);
    // The root itself can't be removed.
    EXPECT_EQ(root.DeleteSubKey(""), kRegAccessDenied);
    // The deleted key's name is gone from the file on disk as well.
    EXPECT_EQ(ReadFile(RegHiveFile(RegRoot::ClassesRoot)).find("gnutella"), std::string::npos);
}

TEST_F(RegistryTest, EnumeratesInStoredOrder) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Order", key), kRegOk);
    for (const char* name : {"zeta", "Alpha", "mid"}) {
        RegKey sub;
        ASSERT_EQ(key.CreateSub(name, sub), kRegOk);
    }
    // The empty name sits between the others; enumeration doesn't sort it first.
    for (const char* name : {"b", "", "A"}) ASSERT_EQ(key.SetDword(name, 1), kRegOk);
    ASSERT_EQ(key.SetDword("B", 2), kRegOk);  // replacing keeps the place

    // Drops the cache so that enumeration reflects the stored order rather than anything held in
    // memory.
    RegDropCache();
    std::vector<std::string> keys, values;
    std::string name;
    // Counts up from 0 until the first result that isn't kRegOk.
    for (uint32_t i = 0; key.EnumSubKey(i, name) == kRegOk; ++i) keys.push_back(name);
    for (uint32_t i = 0; key.EnumValue(i, name) == kRegOk; ++i) values.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "Alpha", "mid"}));
    EXPECT_EQ(values, (std::vector<std::string>{"b", "", "A"}));
    // Index 3 is one past the last of three items.
    EXPECT_EQ(key.EnumSubKey(3, name), kRegNoMoreItems);
    EXPECT_EQ(key.EnumValue(3, name), kRegNoMoreItems);
}

TEST_F(RegistryTest, HandleOfAKeyDeletedElsewhereIsInvalid) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Doomed\\Inner", key), kRegOk);
    ASSERT_EQ(key.SetDword("n", 1), kRegOk);
    // A separate process deletes the key's parent, so this process can learn of it only through
    // the stored hive.
    ASSERT_TRUE(InChild([] {
        RegKey parent;
        return RegKey::Open(RegRoot::CurrentUser, "Software", parent) == kRegOk &&
               parent.DeleteTree("doomed") == kRegOk;
    }));

    uint32_t number = 0;
    std::string name;
    RegKey sub;
    // Each operation on the stale handle, whether read, write, create, open, enumerate or delete,
    // fails with kRegInvalidHandle.
    EXPECT_EQ(key.QueryDword("n", number), kRegInvalidHandle);
    EXPECT_EQ(key.SetDword("n", 2), kRegInvalidHandle);
    EXPECT_EQ(key.CreateSub("x", sub), kRegInvalidHandle);
    EXPECT_EQ(key.OpenSub("x", sub), kRegInvalidHandle);
    EXPECT_EQ(key.EnumValue(0, name), kRegInvalidHandle);
    EXPECT_EQ(key.DeleteTree("x"), kRegInvalidHandle);
    // Nothing above brought the key back.
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Doomed", sub), kRegNotFound);

    RegKey closed;
    // A default-constructed handle is closed.
    EXPECT_EQ(closed.SetDword("n", 1), kRegInvalidHandle);
    ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software", closed), kRegOk);
    // After Close, calls on the handle fail just as on a handle that was never opened.
    closed.Close();
    EXPECT_EQ(closed.OpenSub("Microsoft", sub), kRegInvalidHandle);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceBothLand) {
    constexpr int kValues = 200;
    // A pipe used as a start gate; nothing is ever written to it.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    auto writer = [&](const std::string& prefix) {
        pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::close(gate[1]);
        char go;
        // read returns 0, end of file, only once every write end is closed: each child closes its
        // own copy above and the parent closes its copy after forking both, so the two writers
        // start together.
        bool ok = ::read(gate[0], &go, 1) == 0;  // both start when the gate closes
        RegKey own;
        // Each writer also creates its own subkey, so structural changes from both must survive
        // too.
        ok = ok && RegKey::Create(RegRoot::CurrentUser, "Software\\Race\\" + prefix, own) == kRegOk;
        RegKey shared;
        ok = ok && RegKey::Create(RegRoot::CurrentUser, "Software\\Race", shared) == kRegOk;
        // All values go into the one shared key, so any lost update shows up as a missing name.
        for (int i = 0; ok && i < kValues; ++i)
            ok = shared.SetDword(prefix + std::to_string(i), static_cast<uint32_t>(i)) == kRegOk;
        ::_exit(ok ? 0 : 1);
    };
    pid_t first = writer("a");
    pid_t second = writer("b");
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    RegKey race;
    ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Race", race), kRegOk);
    // 2 × 200 = 400 names: every write from both writers is there.
    EXPECT_EQ(race.ValueNames().size(), 2u * kValues);
    for (const char* prefix : {"a", "b"}) {
        RegKey own;
        EXPECT_EQ(race.OpenSub(prefix, own), kRegOk);
        for (int i = 0; i < kValues; ++i) {
            uint32_t n = 0;
            ASSERT_EQ(race.QueryDword(prefix + std::to_string(i), n), kRegOk) << prefix << i;
            EXPECT_EQ(n, static_cast<uint32_t>(i));
        }
    }
    // No copy of the hive was set aside, so neither writer's save was taken for damage.
    EXPECT_TRUE(SetAsideFiles(RegHiveFile(RegRoot::CurrentUser)).empty());
}

TEST_F(RegistryTest, ThreadsOfOneProcessShareTheStore) {
    constexpr int kThreads = 4, kValues = 50;
    std::vector<std::thread> threads;
    // Each thread counts in its own slot, so the tally needs no lock.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            RegKey key;
            // All four threads create the same key at once, and each must succeed.
            if (RegKey::Create(RegRoot::LocalMachine, "Software\\Threads", key) != kRegOk)
                ++failures[t];
            for (int i = 0; i < kValues; ++i) {
                std::string name = std::to_string(t) + "-" + std::to_string(i);
                uint32_t back = 0;
                // Reading back right after each write checks that a thread sees its own writes
                // among the others' writes.
                if (key.SetDword(name, i) != kRegOk || key.QueryDword(name, back) != kRegOk ||
                    back != static_cast<uint32_t>(i))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // After the cache is dropped, all 4 × 50 = 200 names must be in the store.
    RegDropCache();
    RegKey key;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Threads", key), kRegOk);
    EXPECT_EQ(key.ValueNames().size(), static_cast<size_t>(kThreads * kValues));
}

TEST_F(RegistryTest, DamagedHiveIsSetAsideNeverLostAndTheRootStartsAnew) {
    const fs::path hive = RegHiveFile(RegRoot::CurrentUser);
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Before", key), kRegOk);

    // Content that isn't the format at all, a key header left unclosed, a malformed dword, and raw
    // bytes.
    const std::string damaged[] = {
        "not a registry file",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n\"x\"=dword:zz\n",
        "\xFF\xFE\x00\x00\xD8\xD8"s,
    };
    std::vector<std::string> kept;
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes);
        // Overwrites the hive with damaged content; on the first pass it held "Before", later
        // passes hold "After".
        WriteFile(hive, bytes);
        // Captures stderr so the report of the set-aside file can be checked.
        testing::internal::CaptureStderr();
        RegKey folders;
        // The fresh root is seeded like a new machine.
        EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, kShellFolders, folders), kRegOk);
        std::string message = testing::internal::GetCapturedStderr();
        // The report names the damaged hive and its set-aside copy, and it fits on exactly one
        // line.
        EXPECT_NE(message.find(hive.string()), std::string::npos) << message;
        EXPECT_NE(message.find("set aside as " + hive.string() + ".bad-"), std::string::npos);
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        kept.push_back(bytes);

        std::vector<std::string> setAside;
        // Every damaged version so far is kept in a file of its own; sorting both lists makes the
        // comparison independent of file-name order.
        for (const fs::path& file : SetAsideFiles(hive)) setAside.push_back(ReadFile(file));
        std::sort(setAside.begin(), setAside.end());
        std::vector<std::string> expected = kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(setAside, expected);

        // Nothing is salvaged from the damaged content, so the key made earlier is gone.
        EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Before", key), kRegNotFound);
        ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\After", key), kRegOk);
        ASSERT_EQ(key.SetString("v", "usable"), kRegOk);
        // The value survives a cache drop, so the fresh root was written to disk and is usable.
        RegDropCache();
        std::string text;
        EXPECT_EQ(key.QueryString("v", text), kRegOk);
    }
}

TEST_F(RegistryTest, UnreadableHiveIsNeitherOverwrittenNorSetAside) {
    const fs::path hive = RegHiveFile(RegRoot::LocalMachine);
    // A directory at the hive's path makes it unreadable as a file.
    fs::create_directories(hive / "in the way");
    RegKey key;
    // Open reports the key as missing instead of failing in another way.
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", key), kRegNotFound);
    // Create reports a write fault and leaves the directory in place.
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software", key), kRegWriteFault);
    EXPECT_TRUE(fs::is_directory(hive / "in the way"));
    // Unlike damaged content, an unreadable hive is not set aside.
    EXPECT_TRUE(SetAsideFiles(hive).empty());
}

TEST_F(RegistryTest, FailedSaveIsReportedAndNotSeenAfterwards) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Saved", key), kRegOk);
    ASSERT_EQ(key.SetString("kept", "yes"), kRegOk);
    const fs::path folder = RegHiveFile(RegRoot::CurrentUser).parent_path();
    // The child, once unprivileged, must still be able to reach the hive folder through its
    // parent.
    fs::permissions(machine_.Root(), fs::perms(0755));
    // Makes the hive folder read-only for anyone but root, so the child's save can't complete.
    fs::permissions(folder, fs::perms(0555));
    bool ok = InChild([&] {
        // Root may write anywhere; an ordinary user may not write here.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
        std::string text;
        // A failed write is reported and leaves no trace in memory either, while the value stored
        // earlier still reads.
        return key.SetString("lost", "no") == kRegWriteFault &&
               key.QueryString("lost", text) == kRegNotFound &&
               key.QueryString("kept", text) == kRegOk && text == "yes";
    });
    // Restores write permission on the folder whatever the child reported.
    fs::permissions(folder, fs::perms(0755));
    EXPECT_TRUE(ok);
}

TEST_F(RegistryTest, NamesTheFileCannotHoldAreRefused) {
    RegKey key;
    // A line break in a key path is refused, and the handle stays closed.
    EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Two\nLines", key),
              kRegInvalidParameter);
    EXPECT_FALSE(key.IsOpen());
    // A key name of 256 characters is refused.
    EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\" + std::string(256, 'x'), key),
              kRegInvalidParameter);
    ASSERT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software\\Names", key), kRegOk);
    EXPECT_EQ(key.SetString("Two\nLines", "x"), kRegInvalidParameter);
    // The sv literal keeps its trailing NUL, which a name may not contain.
    EXPECT_EQ(key.SetString("Zero\0"sv, "x"), kRegInvalidParameter);
    EXPECT_TRUE(key.ValueNames().empty());
    // Slashes and odd characters are ordinary name characters.
    RegKey odd;
    EXPECT_EQ(key.CreateSub("a/b [c] \"d\"", odd), kRegOk);
    // Read back after a cache drop: the name survives the file's quoting and bracket syntax.
    RegDropCache();
    EXPECT_EQ(key.SubKeyNames(), std::vector<std::string>{"a/b [c] \"d\""});
}

TEST_F(RegistryTest, FirstUseSeedsTheWellKnownKeysOnce) {
    const fs::path home = machine_.Scratch() / "home";
    const fs::path config = machine_.Scratch() / "config";
    const fs::path data = machine_.Scratch() / "data";
    // Desktop gets a name other than the default, so the test can tell that user-dirs.dirs was
    // read.
    WriteFile(config / "user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
              "XDG_MUSIC_DIR=\"$HOME/Musique\"\n");
    // HOME and the XDG folders point into scratch, so the seeded paths can be predicted.
    ScopedEnv setHome("HOME", home.string());
    ScopedEnv setConfig("XDG_CONFIG_HOME", config.string());
    ScopedEnv setData("XDG_DATA_HOME", data.string());

    RegKey folders;
    ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, kShellFolders, folders), kRegOk);
    // Exactly these value names, in this order.
    EXPECT_EQ(folders.ValueNames(),
              (std::vector<std::string>{"Desktop", "Personal", "AppData", "Start Menu", "Programs",
                                        "Startup", "SendTo"}));
    auto text = [&folders](const char* name) {
        std::string value;
        EXPECT_EQ(folders.QueryString(name, value), kRegOk) << name;
        return value;
    };
    // Desktop follows user-dirs.dirs, Personal falls back to Documents under HOME, and AppData is
    // XDG_DATA_HOME itself.
    EXPECT_EQ(text("Desktop"), ToWindowsPath(home / "Bureau"));
    EXPECT_EQ(text("Personal"), ToWindowsPath(home / "Documents"));
    EXPECT_EQ(text("AppData"), ToWindowsPath(data));
    // Host paths are shown under drive Z:.
    EXPECT_EQ(text("Desktop").substr(0, 3), "Z:\\");
    const std::string startMenu = text("Start Menu");
    // Start Menu lives under the C: drive's Users folder, not under a host path.
    EXPECT_EQ(startMenu.rfind("C:\\Users\\", 0), 0u);
    EXPECT_EQ(text("Programs"), startMenu + "\\Programs");
    EXPECT_EQ(text("Startup"), startMenu + "\\Programs\\StartUp");
    // SendTo sits beside Start Menu, in its parent folder.
    EXPECT_EQ(text("SendTo"), ParentPath(startMenu) + "\\SendTo");
    // The Startup and SendTo folders exist on disk, not only as values.
    for (const char* name : {"Startup", "SendTo"})
        EXPECT_TRUE(fs::is_directory(ToHostPath(text(name)))) << name;
    // Seeding also creates the Users folder on drive C.
    EXPECT_TRUE(fs::is_directory(DriveFolder('c') / "Users"));
    RegKey run;
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser,
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Run", run),
              kRegOk);

    RegKey version;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                           version),
              kRegOk);
    std::string programFiles, commonFiles;
    EXPECT_EQ(version.QueryString("ProgramFilesDir", programFiles), kRegOk);
    EXPECT_EQ(version.QueryString("CommonFilesDir", commonFiles), kRegOk);
    // The machine root gets fixed C: paths for the program folders.
    EXPECT_EQ(programFiles, "C:\\Program Files");
    EXPECT_EQ(commonFiles, "C:\\Program Files\\Common Files");
    // These folders on drive C are created as well.
    for (const char* folder : {"Program Files\\Common Files", "Windows\\System"})
        EXPECT_TRUE(fs::is_directory(ToHostPath("C:\\"s + folder))) << folder;

    RegKey classes;
    ASSERT_EQ(RegKey::Open(RegRoot::ClassesRoot, "", classes), kRegOk);
    // The classes root starts empty, yet its hive file is still written.
    EXPECT_TRUE(classes.SubKeyNames().empty());
    EXPECT_TRUE(fs::exists(RegHiveFile(RegRoot::ClassesRoot)));

    // Keys the user removed stay removed.
    RegKey explorer;
    ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion",
                           explorer),
              kRegOk);
    ASSERT_EQ(explorer.DeleteTree("Explorer"), kRegOk);
    RegDropCache();
    // The cache drop forces a reload, and the reload must not seed again.
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, kShellFolders, folders), kRegNotFound);
}
