#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The registry: three roots (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER,
// HKEY_LOCAL_MACHINE) of keys holding typed values, kept under
// $PLATFORM_ROOT/registry as one regedit 5.00 text file per root.
//
// Key and value names compare without regard to case and keep the spelling
// they were created with. The empty value name is the key's default value.
// Every change is written at once: the hive is re-read and rewritten under
// an exclusive lock, and replaced atomically, so concurrent writers in other
// processes never lose each other's changes. Reads see other processes'
// changes (a hive is re-read when its file changed). A hive file that cannot
// be parsed is renamed aside (a message goes to standard error) and the root
// starts empty; it is never silently overwritten.
//
// On first use of a machine the well-known keys our programs read are seeded
// (the user's shell folders, the program files folders).

namespace platform {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine };

// Results, with the numbers the original platform uses.
enum RegStatus : long {
    kRegOk = 0,
    kRegNotFound = 2,           // ERROR_FILE_NOT_FOUND: no such key or value
    kRegAccessDenied = 5,       // ERROR_ACCESS_DENIED: e.g. deleting a key that still has sub-keys
    kRegInvalidHandle = 6,      // ERROR_INVALID_HANDLE: the key is not open or was deleted
    kRegWriteFault = 29,        // ERROR_WRITE_FAULT: the hive could not be saved
    kRegInvalidParameter = 87,  // ERROR_INVALID_PARAMETER: a name the hive cannot hold
    kRegNoMoreItems = 259,      // ERROR_NO_MORE_ITEMS: enumeration past the end
};

enum RegType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
};

struct RegValue {
    RegType type = kRegNone;
    // kRegSz / kRegExpandSz: the text (no terminating zero).
    std::string text;
    // kRegDword.
    uint32_t number = 0;
    // kRegBinary, kRegMultiSz (the raw bytes) and any other type.
    std::vector<uint8_t> bytes;
};

// An open key. Cheap to copy; closing is only forgetting the name. Operations
// on a key that another caller deleted fail with kRegInvalidHandle.
class RegKey {
  public:
    RegKey() = default;

    // Opens an existing key ("Software\Microsoft\..."; "" is the root itself).
    static long Open(RegRoot root, std::string_view subKey, RegKey& out);
    // Opens a key, creating it and every missing parent.
    static long Create(RegRoot root, std::string_view subKey, RegKey& out);

    long OpenSub(std::string_view subKey, RegKey& out) const;
    long CreateSub(std::string_view subKey, RegKey& out) const;

    bool IsOpen() const { return open_; }
    void Close() { open_ = false; }
    RegRoot Root() const { return root_; }
    // Path below the root, as spelled when opened.
    const std::string& Path() const { return path_; }

    long QueryValue(std::string_view name, RegValue& out) const;
    // Text of a kRegSz / kRegExpandSz value (kRegNotFound for other types).
    long QueryString(std::string_view name, std::string& out) const;
    long QueryDword(std::string_view name, uint32_t& out) const;

    long SetValue(std::string_view name, const RegValue& value);
    long SetString(std::string_view name, std::string_view text, RegType type = kRegSz);
    long SetDword(std::string_view name, uint32_t number);
    long SetBinary(std::string_view name, const std::vector<uint8_t>& bytes);

    long DeleteValue(std::string_view name);
    // Deletes a direct or deeper sub-key that has no sub-keys of its own
    // ("" deletes this key itself; the root cannot be deleted).
    long DeleteSubKey(std::string_view subKey);
    // Deletes a sub-key with everything below it ("" empties this key of its
    // values and sub-keys and keeps it).
    long DeleteTree(std::string_view subKey);

    // Names of sub-keys / values by index in stored order; kRegNoMoreItems past the end.
    long EnumSubKey(uint32_t index, std::string& name) const;
    long EnumValue(uint32_t index, std::string& name) const;
    std::vector<std::string> SubKeyNames() const;
    std::vector<std::string> ValueNames() const;

  private:
    // Opens or creates the key at `path`; a given `parent` must still exist.
    static long Reach(RegRoot root, const std::string* parent, std::string path, bool create,
                      RegKey& out);

    RegRoot root_ = RegRoot::CurrentUser;
    std::string path_;
    bool open_ = false;
};

// Text name of a root, as written in .reg files ("HKEY_CURRENT_USER").
const char* RegRootName(RegRoot root);

// The file that holds a root: $PLATFORM_ROOT/registry/<root name>.reg.
std::filesystem::path RegHiveFile(RegRoot root);

// Forgets every hive this process has read, so the next call reads the files
// afresh (tests use it to stand in for a new process).
void RegDropCache();

}  // namespace platform
