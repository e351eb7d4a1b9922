// Everything the plug-in's code uses of the host, in one include:
//   #include "host/Host.h"
//   using namespace host;
#pragma once

#include "host/BaseBitmap.h"    // IWYU pragma: export
#include "host/BaseDocument.h"  // IWYU pragma: export
#include "host/BaseMaterial.h"  // IWYU pragma: export
#include "host/BaseObject.h"    // IWYU pragma: export
#include "host/BaseTag.h"       // IWYU pragma: export
#include "host/Color.h"         // IWYU pragma: export
#include "host/Filename.h"      // IWYU pragma: export
#include "host/GeData.h"        // IWYU pragma: export
#include "host/Ids.h"           // IWYU pragma: export
#include "host/Plugins.h"       // IWYU pragma: export
#include "host/Render.h"        // IWYU pragma: export
#include "host/TextConvert.h"   // IWYU pragma: export
#include "host/Threads.h"       // IWYU pragma: export
