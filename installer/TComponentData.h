#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "installer/TComponentFolder.h"

// One component of the package as the wizard and the install engine see it.
struct TComponentData {
    bool selectable = false;
    bool selected = false;
    // Set at run time when a selected or required component depends on it.
    bool required = false;
    // The selection while the components page is open, restored by Back.
    bool savedSelection = false;
    // From the log of a previous installation.
    bool previouslyInstalled = false;
    std::string name;
    std::string description;
    std::array<uint8_t, 256> dependencies{};
    uint8_t dependencyCount = 0;
    std::unique_ptr<TComponentFolder> root;

    // Reads an inflated component record. Dependencies on components at or
    // beyond `componentCount` raise ESetupError.
    static TComponentData Parse(std::string_view record, size_t componentCount);
};
