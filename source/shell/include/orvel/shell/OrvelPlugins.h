// The module's two plug-ins and what the host registers them under: the command that opens the
// converter panel, and the scene saver that adds the archive format to the host's export menu.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/Plugins.h"
#include "orvel/shell/PanelIds.h"

namespace orvel::shell {

inline constexpr std::int32_t ConverterCommandId = PanelDialogId;  // 1055557
inline constexpr std::int32_t ArchiveSaverId = 1056564;
inline constexpr std::int32_t ConverterNameStringId = 10000;  // name and help text
inline constexpr std::string_view ConverterIconFile = "orvel_icon.ico";
inline constexpr std::string_view ArchiveSaverName = "OrvelA(.orvela)";
inline constexpr std::string_view ArchiveSaverDescription = "OrvelA export";
inline constexpr std::string_view ArchiveSuffix = "orvela";

// The named marker made at module start, and the product key of the GA set-up.
inline constexpr std::string_view MarkerMutexName = "Orvel Sync for Cinema 4D";
inline constexpr std::u16string_view ProductKey = u"Cinema 4D";

// Opens the one converter panel; holds nothing of its own.
class OrvelConverter : public host::CommandData {
public:
    // Frees the panel: the host frees the command after the module's end, and the panel touches
    // nothing that end destroyed.
    ~OrvelConverter() override;
    // The panel as an asynchronous (dockable) dialog; false when there is no panel.
    bool Execute(host::BaseDocument* doc) override;
    // The panel into a layout the host restores; false when there is no panel.
    bool RestoreLayout(void* secret) override;
};

// The archive format of the export menu; holds nothing of its own.
class OrvelAExport : public host::SceneSaverData {
public:
    // The host's allocator: a fresh saver, or nullptr when it cannot be made.
    static host::SceneSaverData* Alloc();

    // Exports the whole scene to name under the progress dialog, through the panel's conversion
    // calls, and reports the outcome: 0 when the export ran (with or without a file), -4 when
    // it failed. The export menu reports to GA only.
    host::Int32 Save(host::BaseSceneSaver* node, const host::Filename& name,
                     host::BaseDocument* doc, host::Int32 flags) override;
};

}  // namespace orvel::shell
