/*
 * Decodes a folder's item bytes. Each item starts with a byte whose high nibble picks the kind and
 * decides which fields follow.
 */
#include "installer/TFolderItem.h"

#include "installer/TByteReader.h"

namespace {

// Only an icon index may be kNoIcon. For a file or shortcut target, 0xFFFF is rejected like any
// other index at or past fileCount.
uint16_t FileIndex(TByteReader& in, size_t fileCount, bool mayBeNone) {
    uint16_t index = in.Word();
    if (mayBeNone && index == TFolderItem::kNoIcon) return index;
    if (index >= fileCount)
        in.Fail("names file " + std::to_string(index) + " of only " + std::to_string(fileCount));
    return index;
}

}  // namespace

std::vector<TFolderItem> ParseFolderItems(std::string_view bytes, size_t fileCount) {
    std::vector<TFolderItem> items;
    TByteReader in(bytes, "a folder's item list");
    while (!in.AtEnd()) {
        uint8_t first = in.Byte();
        TFolderItem item;
        // 0x80 means file, 0x40 shortcut and 0x20 internet shortcut. 0x85 is a file with flags 5:
        // overwrite mode 1, permanent.
        switch (first & 0xF0) {
            case 0x80:
                item.kind = TFolderItem::Kind::File;
                item.flags = first & 0x0F;
                item.fileIndex = FileIndex(in, fileCount, false);
                break;
            case 0x40:
                item.kind = TFolderItem::Kind::Shortcut;
                item.fileIndex = FileIndex(in, fileCount, false);
                item.name = in.ShortString();
                item.description = in.ShortString();
                item.arguments = in.ShortString();
                // Only the low nibble is kept, so icon indices run from 0 to 15.
                item.iconIndex = in.Byte() & 0x0F;
                item.iconFileIndex = FileIndex(in, fileCount, true);
                break;
            case 0x20:
                item.kind = TFolderItem::Kind::InternetShortcut;
                item.url = in.ShortString();
                item.name = in.ShortString();
                item.iconIndex = in.Byte() & 0x0F;
                item.iconFileIndex = FileIndex(in, fileCount, true);
                break;
            // Any other high nibble, such as 0xC0 or 0x00, consumes just that one byte and is
            // skipped without an error.
            default:
                continue;
        }
        items.push_back(std::move(item));
    }
    return items;
}
