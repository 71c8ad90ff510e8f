/*
 * Turns the stored registry tree into root sections with nested operation lists. Parse reads each
 * root as a marker byte, a name of bytes 32 to 254, and a body. ReadBody reads one-byte codes
 * until 0xFF and recurses for kOpenKey, so a sub-key's operations become that operation's body.
 * Each operation and root records the reader position just after it. Parse keeps the raw bytes in
 * the tree so those positions refer into them.
 */
#include "installer/TRegistryTree.h"

#include "installer/TByteReader.h"

namespace {

// Registry key paths are at most 255 characters, so each level costs at least
// two; anything deeper is damaged data (and would exhaust the stack).
constexpr int kMaxDepth = 128;

// Closes a key body. A root name stops at it too, because name bytes must be at most 254.
constexpr uint8_t kBodyEnd = 0xFF;

std::vector<TRegistryOperation> ReadBody(TByteReader& in, int depth) {
    if (depth > kMaxDepth) in.Fail("nests keys too deeply");
    std::vector<TRegistryOperation> body;
    for (;;) {
        uint8_t code = in.Byte();
        if (code == kBodyEnd) break;
        TRegistryOperation op;
        op.code = code;
        switch (code) {
            case TRegistryOperation::kOpenKey:
                op.text = in.UpTo('\0');
                // The sub-key's body is read before this operation is stored, so its endPosition
                // (set below) lies after the nested 0xFF.
                op.body = ReadBody(in, depth + 1);
                break;
            case TRegistryOperation::kSelectValue:
            case TRegistryOperation::kTextValue:
                op.text = in.UpTo('\0');
                break;
            case TRegistryOperation::kNoteValue:
            case TRegistryOperation::kNoteKey:
                break;
            case TRegistryOperation::kDwordValue:
                op.number = in.Dword();
                break;
            case TRegistryOperation::kBinaryValue: {
                uint32_t length = in.Dword();
                // The length is checked against the bytes left before anything is copied, so a
                // damaged length cannot ask for more than the block holds.
                if (length > in.Left()) in.Fail("has a binary value running past its end");
                op.text = std::string(in.Bytes(length));
                break;
            }
            default:
                // An unknown code consumes only its own byte and adds no operation; for example
                // bytes 7, 0xFF give an empty body.
                continue;
        }
        op.endPosition = in.Position();
        body.push_back(std::move(op));
    }
    return body;
}

}  // namespace

TRegistryTree TRegistryTree::Parse(std::string bytes) {
    TRegistryTree tree;
    tree.bytes = std::move(bytes);
    TByteReader in(tree.bytes, "the registry tree");
    while (!in.AtEnd()) {
        TRegistryRootSection root;
        root.marker = in.Byte();
        while (!in.AtEnd()) {
            uint8_t c = in.Peek();
            // The name ends at the first byte below 32 or equal to 0xFF, which is left for
            // ReadBody. After "HKEY_CURRENT_USER", code 1 (kOpenKey) ends the name and starts the
            // body.
            if (c < 32 || c > 254) break;
            root.name += static_cast<char>(in.Byte());
        }
        root.body = ReadBody(in, 0);
        root.endPosition = in.Position();
        tree.roots.push_back(std::move(root));
    }
    return tree;
}
