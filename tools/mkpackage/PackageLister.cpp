/*
 * Prints a readable dump of a package by opening it with the installer's TSetupPackage reader and
 * walking what that reader reports. ListPackage creates a private temporary folder for the reader
 * and reads the whole header once. It then prints the settings, messages, file table, components,
 * registry, file types and the finish, uninstall and update items, in that order. ListFolder and
 * ListKeyBody recurse through component folder trees and registry key bodies, indenting two spaces
 * per level. Hex, Quoted and FileRef only format values; FileRef turns a file index into "#n name"
 * or "none".
 */
#include "tools/mkpackage/PackageLister.h"

#include <stdlib.h>

#include <cstdio>
#include <iomanip>

#include "installer/FolderMacros.h"
#include "installer/TSetupPackage.h"

namespace mkpackage {

namespace fs = std::filesystem;

namespace {

std::string Hex(uint32_t value, int width = 8) {
    char text[16];
    // "%0*X" takes the field width from the argument, so Hex(255, 2) gives "FF" and Hex(255) gives
    // "000000FF". A 32-bit value needs at most 8 digits, which fits the buffer.
    std::snprintf(text, sizeof text, "%0*X", width, value);
    return text;
}

std::string Quoted(const std::string& text) {
    // Quotes inside the text are not doubled, so this output is for reading and is not meant to be
    // fed back to the manifest parser.
    return "\"" + text + "\"";
}

std::string FileRef(const TSetupPackage& p, uint16_t index) {
    // kNoFile marks an unset reference, and such a reference is printed as "none" instead of an
    // index.
    if (index == TSetupPackage::kNoFile) return "none";
    return "#" + std::to_string(index) + " " + p.FileName(index);
}

void ListFolder(const TSetupPackage& p, const TComponentFolder& folder, int depth,
                std::ostream& out) {
    // At depth d each line starts with 2*d + 2 spaces, so the top folders and items of a component
    // (depth 1) start at column 4.
    std::string indent(2 * depth, ' ');
    // Subfolders are printed before the folder's own items. Only top-level folders also show their
    // expanded name and the shared mark.
    for (const auto& [name, child] : folder.children) {
        out << indent << "  folder " << Quoted(name);
        if (child->IsTopLevel())
            out << " -> " << Quoted(child->expandedName) << (child->shared ? " shared" : "");
        out << "\n";
        ListFolder(p, *child, depth + 1, out);
    }
    for (const TFolderItem& item : folder.items) {
        out << indent << "  ";
        switch (item.kind) {
            case TFolderItem::Kind::File:
                out << "file " << FileRef(p, item.fileIndex) << " overwrite "
                    << int(item.OverwriteMode()) << (item.Permanent() ? " permanent" : "")
                    << (item.Register() ? " register" : "");
                break;
            case TFolderItem::Kind::Shortcut:
                out << "shortcut to " << FileRef(p, item.fileIndex) << " name " << Quoted(item.name)
                    << " description " << Quoted(item.description) << " arguments "
                    << Quoted(item.arguments) << " icon " << FileRef(p, item.iconFileIndex) << ","
                    << int(item.iconIndex);
                break;
            case TFolderItem::Kind::InternetShortcut:
                out << "internet shortcut " << Quoted(item.name) << " url " << Quoted(item.url)
                    << " icon " << FileRef(p, item.iconFileIndex) << "," << int(item.iconIndex);
                break;
        }
        out << "\n";
    }
}

void ListKeyBody(const std::vector<TRegistryOperation>& body, int depth, std::ostream& out) {
    std::string indent(2 * depth, ' ');
    for (const TRegistryOperation& op : body) {
        out << indent;
        switch (op.code) {
            case TRegistryOperation::kOpenKey:
                out << "key " << Quoted(op.text) << "\n";
                ListKeyBody(op.body, depth + 1, out);
                // An open key prints its own line and then its nested body. The continue skips the
                // newline added after the other operations, which would otherwise leave a blank
                // line.
                continue;
            case TRegistryOperation::kSelectValue:
                out << "value " << Quoted(op.text);
                break;
            case TRegistryOperation::kNoteValue:
                out << "note value";
                break;
            case TRegistryOperation::kTextValue:
                out << "text " << Quoted(op.text);
                break;
            case TRegistryOperation::kDwordValue:
                out << "dword " << op.number;
                break;
            case TRegistryOperation::kBinaryValue:
                out << "binary";
                // Iterating as unsigned char stops bytes above 0x7F from sign-extending, so the
                // byte 0xFF prints as "FF".
                for (unsigned char c : op.text) out << " " << Hex(c, 2);
                break;
            case TRegistryOperation::kNoteKey:
                out << "note key";
                break;
        }
        out << "\n";
    }
}

}  // namespace

void ListPackage(const fs::path& package, std::ostream& out) {
    // Support files are extracted to a private folder that goes with the reader.
    std::string pattern = (fs::temp_directory_path() / "mkpackage-list-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside pattern's own buffer, so afterwards pattern holds the
    // name of the created folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    struct RemoveFolder {
        fs::path path;
        ~RemoveFolder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{pattern};

    FolderMacros macros;
    TSetupPackage p(fs::absolute(package).string(), pattern);
    // Every getter below depends on the header having been read here. Any reader error propagates
    // out of ListPackage.
    p.ReadWholeHeader(macros);
    const TSetupPackage::Settings& s = p.GetSettings();

    out << "Package " << p.PackagePath() << "\n";
    out << "  DataOffset " << p.DataOffset() << ", VolumeSize " << p.VolumeSize() << "\n";
    out << "  title " << Quoted(p.ProductTitle()) << ", publisher " << Quoted(p.PublisherDisplay())
        << "\n";
    out << "Settings\n";
    // Pointers into the settings record let one loop print every text field without copying it.
    const std::pair<const char*, const std::string*> fields[] = {
        {"PublisherName", &s.publisherName},
        {"PublisherURL", &s.publisherURL},
        {"ProductName", &s.productName},
        {"ProductURL", &s.productURL},
        {"ProductVersion", &s.productVersion},
        {"HeaderNote", &s.headerNote},
        {"IconFile", &s.iconFile},
        {"ReadmeFile", &s.readmeFile},
        {"LicenseFile", &s.licenseFile},
        {"SupportLibrary", &s.supportLibrary},
        {"AppFolder", &s.appFolder},
        {"AppCommonFolder", &s.appCommonFolder},
        {"AppMenu", &s.appMenu},
        {"BackgroundImage", &s.backgroundImage},
        {"BackgroundTopText", &s.backgroundTopText},
        {"BackgroundBottomText", &s.backgroundBottomText},
    };
    for (const auto& [name, value] : fields) out << "  " << name << " " << Quoted(*value) << "\n";
    out << "  ReleaseDate " << s.releaseDate << "\n";
    out << "  ShowAdvanced " << p.ShowAdvanced() << ", ShadedWindow " << p.ShadedWindow()
        << ", HeaderFont " << Quoted(p.HeaderFont().name) << " " << int(p.HeaderFont().size)
        << "pt colour " << Hex(p.HeaderFont().color) << " style " << int(p.HeaderFont().style)
        << "\n";
    if (p.HasBackground()) {
        const TBackgroundRecord& bg = p.Background();
        out << "  Background " << Hex(bg.gradientColor1) << " to " << Hex(bg.gradientColor2)
            << ", top font " << Quoted(bg.topFont.name) << ", bottom font "
            << Quoted(bg.bottomFont.name) << "\n";
    }
    out << "Messages " << p.Messages().size() << "\n";
    for (size_t i = 0; i < p.Messages().size(); ++i)
        out << "  " << std::setw(2) << i << " " << p.Messages()[i] << "\n";
    out << "Files " << p.FileCount() << "\n";
    for (size_t i = 0; i < p.FileCount(); ++i) {
        const auto& version = p.FileVersions()[i];
        out << "  #" << i << " " << Quoted(p.FileName(i)) << " size " << p.FileSize()[i] << " crc "
            << Hex(p.FileCRC()[i]) << " date " << Hex(uint32_t(p.FileDate()[i])) << " at "
            << (p.DataPosition()[i] == TSetupPackage::kSupportFile
                    ? std::string("support file")
                    : std::to_string(p.DataPosition()[i]));
        // kNoVersion in the low word marks a file with no version data. Otherwise each word holds
        // two 16-bit parts, so high 0x00010002 with low 0x00030004 prints as 1.2.3.4.
        if (version.low != TSetupPackage::kNoVersion)
            out << " version " << (version.high >> 16) << "." << (version.high & 0xFFFF) << "."
                << (version.low >> 16) << "." << (version.low & 0xFFFF);
        out << "\n";
    }
    out << "Components " << p.Components().size() << "\n";
    for (const TComponentData& c : p.Components()) {
        out << "  component " << Quoted(c.name) << (c.selectable ? " selectable" : " fixed")
            << (c.selected ? " selected" : "") << " description " << Quoted(c.description);
        if (c.dependencyCount) {
            out << " depends";
            for (int d = 0; d < c.dependencyCount; ++d)
                out << " " << Quoted(p.Components()[c.dependencies[d]].name);
        }
        out << "\n";
        ListFolder(p, *c.root, 1, out);
    }
    out << "Registry\n";
    for (const TRegistryRootSection& root : p.RegistryTree().roots) {
        out << "  root " << root.name << "\n";
        ListKeyBody(root.body, 2, out);
    }
    out << "File types " << p.FileTypes().size() << "\n";
    for (const TFileType& t : p.FileTypes()) {
        out << "  " << t.extension << " " << Quoted(t.description)
            << (t.selected ? " selected" : "") << " icon " << FileRef(p, t.iconFileIndex) << ","
            << int(t.iconIndex) << "\n";
        for (const TFileTypeAction& v : t.verbs)
            out << "    verb " << v.verb << " -> " << FileRef(p, v.targetFileIndex) << " "
                << Quoted(v.arguments) << "\n";
    }
    out << "Finish flags " << Hex(p.FinishFlags(), 2);
    // The run file and its parameters are printed only when the run flag is set in the finish
    // flags.
    if (p.FinishFlags() & TSetupPackage::kFinishRunFile)
        out << ", run " << FileRef(p, p.RunFileIndex()) << " " << Quoted(p.RunParameters());
    out << "\nUninstall run ";
    // Here an index of zero is read as meaning no uninstall run file.
    if (p.UninstallRunFileIndex())
        out << FileRef(p, p.UninstallRunFileIndex()) << " " << Quoted(p.UninstallRunParameters());
    else
        out << "none";
    out << ", uninstall shortcut " << p.CreateUninstallShortcut() << "\n";
    out << "Update flags " << Hex(p.UpdateFlags(), 2) << ", minimum previous date "
        << p.MinimumPreviousDate() << "\n";
    // The blocked lines are listed only for packages that have the update-only flag.
    if (p.UpdateFlags() & TSetupPackage::kUpdateOnly)
        for (const std::string& line : p.UpdateBlockedLines())
            out << "  blocked line " << Quoted(line) << "\n";
}

}  // namespace mkpackage
