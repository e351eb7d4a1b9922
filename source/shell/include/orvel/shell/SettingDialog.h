// The settings dialog: the edge length of baked textures, and a button that checks for a newer
// plug-in again once a check has found one.
#pragma once

#include "host/Dialogs.h"

namespace orvel::shell {

// The edge lengths the baked textures may have: 256, 512, 1024, 2048 and 4096.
bool IsBakeResolution(host::Int32 value);

class SettingDialog : public host::GeDialog {
public:
    bool CreateLayout() override;
    // Shows the current bake resolution.
    bool InitValues() override;
    // 10001 checks for an update; 10003 stores the chosen resolution (one of the five, else
    // nothing) and reports it.
    bool Command(host::Int32 id, const host::BaseContainer& msg) override;
};

}  // namespace orvel::shell
