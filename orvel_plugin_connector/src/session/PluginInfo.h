// The plug-in information text handed to the renderer in every scene information; one per
// process, set through the facade's setDccPluginInfo.
#pragma once

#include <string>

namespace orvel::connector {

std::u16string dccPluginInfo();
void setDccPluginInfoText(std::u16string text);

}  // namespace orvel::connector
