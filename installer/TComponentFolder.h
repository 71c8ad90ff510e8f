#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "installer/TFolderItem.h"

// One folder of a component's tree. The root's children are the top-level
// folders, named by a folder macro ("%APPFOLDER%\Data"); their names are
// expanded when the tree is read and again when the user changes the install
// folders. Deeper folders keep their plain names and their parent's shared flag.
class TComponentFolder {
  public:
    // Name as stored in the package (unexpanded for top-level folders).
    std::string name;
    // Top-level folders: the expansion of `name`; deeper folders: unused.
    std::string expandedName;
    uint8_t shared = 0;
    TComponentFolder* parent = nullptr;
    // In stored order, which is the order they are installed in.
    std::vector<std::pair<std::string, std::unique_ptr<TComponentFolder>>> children;
    // The inflated item block (empty when the folder has none) and its items.
    std::string itemBytes;
    std::vector<TFolderItem> items;

    bool IsRoot() const { return parent == nullptr; }
    bool IsTopLevel() const { return parent && parent->IsRoot(); }
    TComponentFolder& AddChild(const std::string& childName);
    // The top-level folder's expanded path, then "\" and the names down the tree.
    std::string FullPath() const;
};
