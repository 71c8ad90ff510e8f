/*
 * Reads a component record: a flags byte, the name, a counted list of component indices it depends
 * on, and all remaining bytes as the description.
 */
#include "installer/TComponentData.h"

#include "installer/TByteReader.h"

TComponentData TComponentData::Parse(std::string_view record, size_t componentCount) {
    TByteReader in(record, "a component record");
    TComponentData c;
    uint8_t flags = in.Byte();
    // Bit 1 means selectable and bit 0 means selected, so flags 3 set both.
    c.selectable = (flags & 2) != 0;
    c.selected = (flags & 1) != 0;
    c.name = in.ShortString();
    c.dependencyCount = in.Byte();
    // The count is one byte, at most 255, so it always fits the 256-entry array.
    for (int i = 0; i < c.dependencyCount; ++i) {
        c.dependencies[i] = in.Byte();
        if (c.dependencies[i] >= componentCount)
            in.Fail("depends on component " + std::to_string(c.dependencies[i]) + " of only " +
                    std::to_string(componentCount));
    }
    // The description has no terminator and runs to the record's end.
    c.description = std::string(in.Bytes(in.Left()));
    return c;
}
