/*
 * Reads the file type block as back-to-back entries until its end. Each entry holds a selected
 * flag, a description and an extension ended by 0x0C, an optional icon file, an icon index and a
 * counted list of verbs. Verb names are lowercased and merged, so a later duplicate replaces the
 * earlier one in its original place.
 */
#include "installer/TFileType.h"

#include <algorithm>
#include <cctype>

#include "installer/TByteReader.h"
#include "platform/Paths.h"

namespace {

constexpr char kFieldEnd = '\x0C';

// 0xFFFF (kNoFile) passes unchecked. Any other index must lie below fileCount.
uint16_t OptionalFile(TByteReader& in, size_t fileCount) {
    uint16_t index = in.Word();
    if (index != TFileType::kNoFile && index >= fileCount)
        in.Fail("names file " + std::to_string(index) + " of only " + std::to_string(fileCount));
    return index;
}

// Characters go through unsigned char, because std::tolower is undefined for negative values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Returns the first verb that platform::SameName matches, or nullptr when none does.
TFileTypeAction* TFileType::FindVerb(std::string_view verb) {
    for (auto& action : verbs)
        if (platform::SameName(action.verb, verb)) return &action;
    return nullptr;
}

std::vector<TFileType> TFileType::ParseBlock(std::string_view block, size_t fileCount) {
    std::vector<TFileType> types;
    TByteReader in(block, "the file type list");
    // The loop ends only exactly at the block's end. An entry cut short fails inside a read
    // instead.
    while (!in.AtEnd()) {
        TFileType type;
        type.selected = in.Byte() != 0;
        type.description = in.UpTo(kFieldEnd);
        type.extension = in.UpTo(kFieldEnd);
        type.iconFileIndex = OptionalFile(in, fileCount);
        type.iconIndex = in.Byte();
        int verbCount = in.Byte();
        for (int v = 0; v < verbCount; ++v) {
            TFileTypeAction action;
            action.verb = Lower(in.UpTo(kFieldEnd));
            action.targetFileIndex = OptionalFile(in, fileCount);
            action.arguments = in.UpTo(kFieldEnd);
            // "Open" followed by "open" leaves one verb, holding the second one's target and
            // arguments.
            if (TFileTypeAction* same = type.FindVerb(action.verb))
                *same = std::move(action);
            else
                type.verbs.push_back(std::move(action));
        }
        types.push_back(std::move(type));
    }
    return types;
}
