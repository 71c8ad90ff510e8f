/*
 * Builds component folder trees and derives each folder's full path from its chain of parents.
 */
#include "installer/TComponentFolder.h"

TComponentFolder& TComponentFolder::AddChild(const std::string& childName) {
    auto child = std::make_unique<TComponentFolder>();
    child->name = childName;
    // Each child lives on the heap behind a unique_ptr, so the returned reference stays valid when
    // the children vector grows.
    child->parent = this;
    TComponentFolder& ref = *child;
    children.emplace_back(childName, std::move(child));
    return ref;
}

std::string TComponentFolder::FullPath() const {
    if (IsRoot()) return std::string();
    if (IsTopLevel()) return expandedName;
    // A top-level folder expanded to C:\App with a child Bin gives C:\App\Bin. The root itself
    // contributes nothing.
    return parent->FullPath() + "\\" + name;
}
