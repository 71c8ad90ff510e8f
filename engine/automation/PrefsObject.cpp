/*
 * Exposes preferences through automation: methods for the configuration and blocked-list files, a
 * get and put property pair for each setting in Preferences::Settings(), and a Get/Set method pair
 * for each of four lists. It has no event channel.
 */
#include "engine/automation/PrefsObject.h"

#include "engine/automation/AutomationValues.h"

using platform::HResult;
using platform::InvokeKind;
using platform::Variant;

namespace engine {

PrefsObject::PrefsObject(std::shared_ptr<Engine> engine)
    : EngineObject(std::move(engine), nullptr) {
    AddMethod(1, "LoadConfig", [this](std::string path) { E().LoadConfig(path); });
    AddMethod(2, "SaveConfig", [this](std::string path) { E().SaveConfig(path); });
    AddMethod(3, "LoadBlocked",
              [this](std::string path) { E().Prefs().LoadBlocked(EngineFile::HostPath(path)); });
    AddMethod(4, "SaveBlocked",
              [this](std::string path) { E().Prefs().SaveBlocked(EngineFile::HostPath(path)); });

    // Each setting's id serves both its PropertyGet and its PropertyPut entry; the invoke kind
    // tells them apart.
    for (const Preferences::Setting& setting : Preferences::Settings()) {
        platform::DispId id = setting.id;
        AddRaw(id, InvokeKind::PropertyGet, setting.name,
               [this, id](std::vector<Variant>& args, Variant* result) -> HResult {
                   if (!args.empty()) return platform::DISP_E_BADPARAMCOUNT;
                   // A get with no result slot still succeeds without reading the preference.
                   if (result) *result = E().Prefs().Get(id);
                   return platform::S_OK;
               });
        AddRaw(id, InvokeKind::PropertyPut, setting.name,
               [this, id](std::vector<Variant>& args, Variant* result) -> HResult {
                   if (args.size() != 1) return platform::DISP_E_BADPARAMCOUNT;
                   // Deref unwraps a by-reference argument before Put. Put's result is returned
                   // unchanged, and the result slot is cleared only on success.
                   HResult hr = E().Prefs().Put(id, args[0].Deref());
                   if (platform::Succeeded(hr) && result) *result = Variant();
                   return hr;
               });
    }

    struct ListMembers {
        platform::DispId read;
        platform::DispId write;
        const char* name;
        Preferences::List list;
    };
    // Reading and writing use separate dispatch ids, and the BlockedHosts names map to the
    // BlockedRanges list.
    const ListMembers lists[] = {
        {54, 55, "PermanentHosts", Preferences::List::PermanentHosts},
        {56, 57, "HostFilters", Preferences::List::HostFilters},
        {58, 59, "SearchFilters", Preferences::List::SearchFilters},
        {60, 61, "BlockedHosts", Preferences::List::BlockedRanges},
    };
    for (const ListMembers& members : lists) {
        Preferences::List list = members.list;
        // Names are built from prefixes: for example, GetPermanentHosts uses id 54 and
        // SetPermanentHosts uses id 55.
        AddMethod(members.read, std::string("Get") + members.name,
                  [this, list] { return E().Prefs().GetList(list); });
        AddTextListMethod(members.write, std::string("Set") + members.name,
                          [this, list](const std::vector<std::string>& entries) {
                              E().Prefs().SetList(list, entries);
                          });
    }
}

}  // namespace engine
