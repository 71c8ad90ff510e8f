#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

// The keys and values of one registry root in memory, and their text form:
// the regedit 5.00 format, written as UTF-8 with "\n" line endings.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Example]
//   @="default value"
//   "Text"="C:\\Program Files\\\"quoted\""
//   "Number"=dword:0000000a
//   "Bytes"=hex:01,02,ff
//   "Path"=hex(2):25,00,41,00,00,00
//
// Every key has a block, parents before children, in stored order, so empty
// keys survive. Quoted texts escape only "\" and '"'. Texts that a quoted form
// cannot carry (line breaks, zero characters, bytes that are not UTF-8) are
// written as hex(1). kRegExpandSz and kRegMultiSz are hex(2) / hex(7) holding
// UTF-16LE, as regedit writes them; our strings are UTF-8, and bytes that are
// not UTF-8 travel as the lone surrogates U+DC80..U+DCFF, so every byte string
// comes back exactly as it went in. Long hex lines are wrapped with "\" like
// regedit does. The reader also takes CRLF, a byte-order mark, UTF-16LE files,
// comments and blocks repeated or out of order.
namespace platform {

class RegistryHive {
  public:
    struct Value {
        std::string name;
        RegValue data;
    };

    struct Key {
        std::string name;
        std::vector<Value> values;
        std::vector<Key> subKeys;

        Key* FindSubKey(std::string_view keyName);
        const Key* FindSubKey(std::string_view keyName) const;
        Value* FindValue(std::string_view valueName);
        const Value* FindValue(std::string_view valueName) const;
        // Replaces the data of an existing value (its spelling stays) or appends a new one.
        void Set(std::string_view valueName, const RegValue& data);
    };

    // The limits of the original platform; they also keep hostile files from
    // nesting deep enough to exhaust the stack.
    static constexpr size_t kMaxKeyNameLength = 255;
    static constexpr size_t kMaxDepth = 512;

    explicit RegistryHive(std::string rootName = {});

    const std::string& RootName() const { return rootName_; }
    Key& Root() { return root_; }
    const Key& Root() const { return root_; }

    // The key at a path below the root ("a\b"; "" is the root); nullptr when missing.
    Key* Find(std::string_view path);
    const Key* Find(std::string_view path) const;
    // The key at a path, creating every missing level. The path must be valid.
    Key& Create(std::string_view path);

    // The components of a key path; empty components ("a\\b", a trailing "\") are skipped.
    static std::vector<std::string_view> SplitPath(std::string_view path);
    // A key path the text form can hold: names without line breaks or zero
    // characters, no longer than the platform allows, not nested too deep.
    static bool IsValidPath(std::string_view path);
    // A value name the text form can hold.
    static bool IsValidValueName(std::string_view name);

    // Replaces the content with the parsed text. On failure the hive is left
    // empty and `error` says where and why ("line 4: bad value syntax").
    bool Parse(std::string_view text, std::string& error);
    std::string Format() const;

  private:
    std::string rootName_;
    Key root_;
};

}  // namespace platform
