// Type ids and parameter ids of the host that the plug-in's code and the tests name.
#pragma once

#include "host/Types.h"

namespace host {

// Families: IsInstanceOf(Obase) holds for every object, IsInstanceOf(Mbase) for every material.
constexpr Int32 Obase = 5155;
constexpr Int32 Mbase = 5702;

// Object types.
constexpr Int32 Opolygon = 5100;
constexpr Int32 Olight = 5102;
constexpr Int32 Ocamera = 5103;
constexpr Int32 Oinstance = 5126;
constexpr Int32 Onull = 5140;
constexpr Int32 Oarray = 5150;
constexpr Int32 Ocloner = 1018544;
// Cameras and lights of other renderers' plug-ins for the host.
constexpr Int32 Orscamera = 1057516;     // a camera (aperture 1006, focal length 500)
constexpr Int32 Ocoronalight = 1032104;  // a light (type 6010, size 6032/6033, power 6127)
constexpr Int32 Orslight = 1036751;      // a light (type 10000, size 11016/11017)

// Tag types.
constexpr Int32 Ttexture = 5616;
constexpr Int32 Tuvw = 5671;
constexpr Int32 Tpolygonselection = 5673;
constexpr Int32 Tnormal = 5711;
constexpr Int32 Toctanelight = 1029526;  // a light tag whose power (1151) replaces the light's

// Material and shader types.
constexpr Int32 Mmaterial = 5703;
constexpr Int32 Xcolor = 5832;
constexpr Int32 Xbitmap = 5833;

// Materials and shaders of other renderers' plug-ins for the host.
constexpr Int32 Moctane = 1029501;
constexpr Int32 Mcorona = 1032100;
constexpr Int32 Mcorona2 = 1035372;                // a later Corona material, read alike
constexpr Int32 XoctaneRgb = 1029504;              // a colour (vector 1200)
constexpr Int32 XoctaneFloat = 1029506;            // a value (real 1080)
constexpr Int32 XoctaneBlackbody = 1029641;        // emission by temperature (reals 2020, 2021)
constexpr Int32 XoctaneTextureEmission = 1029642;  // emission by a texture (real 2171, link 2170)

// Other node types.
constexpr Int32 Gvnode = 1001101;  // a node of a classic node graph
constexpr Int32 Ttrack = 5350;
constexpr Int32 Drenderdata = 110304;
constexpr Int32 Dview = 110305;
constexpr Int32 Ddocument = 110059;

// Object parameters.
constexpr Int32 ID_BASEOBJECT_VISIBILITY_EDITOR = 901;  // 0 on, 1 off, 2 default
constexpr Int32 ID_BASEOBJECT_REL_POSITION = 903;
constexpr Int32 ID_BASEOBJECT_REL_ROTATION = 904;
constexpr Int32 ID_BASEOBJECT_REL_SCALE = 905;
constexpr Int32 ID_BASEOBJECT_GENERATOR_FLAG = 906;  // the enabled switch
constexpr Int32 INSTANCEOBJECT_LINK = 1001;
constexpr Int32 CAMERA_FOCUS = 500;
constexpr Int32 CAMERAOBJECT_APERTURE = 1006;

// Editor visibility modes.
constexpr Int32 MODE_ON = 0;
constexpr Int32 MODE_OFF = 1;
constexpr Int32 MODE_UNDEF = 2;

// Texture tag parameters.
constexpr Int32 TEXTURETAG_OFFSET_U = 1000;
constexpr Int32 TEXTURETAG_OFFSET_V = 1001;
constexpr Int32 TEXTURETAG_LENGTH_U = 1002;
constexpr Int32 TEXTURETAG_LENGTH_V = 1003;
constexpr Int32 TEXTURETAG_RESTRICTION = 1006;
constexpr Int32 TEXTURETAG_MATERIAL = 1010;

// Document parameters.
constexpr Int32 DOCUMENT_TIME = 1000;
constexpr Int32 DOCUMENT_FPS = 1001;
constexpr Int32 DOCUMENT_MINTIME = 1002;
constexpr Int32 DOCUMENT_MAXTIME = 1003;
constexpr Int32 DOCUMENT_FILEPATH = 1012;  // the folder of the document's file
constexpr Int32 DOCUMENT_FILENAME = 1013;
constexpr Int32 DOCUMENT_DOCUNIT = 2117;
constexpr Int32 DTYPE_UNITSCALE = 200000275;

// Render-settings parameters.
constexpr Int32 RDATA_XRES = 5008;
constexpr Int32 RDATA_YRES = 5009;

// Commands built into the host.
constexpr Int32 COMMAND_SAVE_DOCUMENT = 12098;

}  // namespace host
