#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The package's registry tree: root sections, each a key body of byte-coded
// operations that open sub-keys and write or note values. The install engine
// executes it; progress is shown by the byte position each key body ends at.
struct TRegistryOperation {
    enum Code : uint8_t {
        kOpenKey = 1,
        kSelectValue = 2,
        kNoteValue = 3,
        kTextValue = 4,
        kDwordValue = 5,
        kBinaryValue = 6,
        kNoteKey = 31,
    };
    uint8_t code = 0;
    // kOpenKey: the sub-key's name; kSelectValue: the value name;
    // kTextValue: the text; kBinaryValue: the bytes.
    std::string text;
    uint32_t number = 0;
    // kOpenKey: the sub-key's body.
    std::vector<TRegistryOperation> body;
    // Position in the tree's bytes just after this operation (for kOpenKey,
    // after its body's end marker).
    size_t endPosition = 0;
};

struct TRegistryRootSection {
    uint8_t marker = 0;
    // "HKEY_CURRENT_USER" and so on, as stored; other names are passed over
    // when the tree is executed.
    std::string name;
    std::vector<TRegistryOperation> body;
    size_t endPosition = 0;
};

class TRegistryTree {
  public:
    // Operation bytes that are not listed above are skipped; a body without
    // its end marker, a text without its #0 or nesting deeper than any
    // registry allows raises ESetupError.
    static TRegistryTree Parse(std::string bytes);

    bool Empty() const { return bytes.empty(); }

    std::string bytes;
    std::vector<TRegistryRootSection> roots;
};
