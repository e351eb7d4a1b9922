// Texture export: turns the source of a material's texture slot (an image file behind a shader,
// any other shader, a plain colour, a node of a node graph) into one image file in the session's
// cache folder (or the export) and fills the slot's record.
#pragma once

#include <cstdint>

#include "host/BaseBitmap.h"
#include "host/BaseMaterial.h"
#include "orvel/conversion/MaterialAssignmentKey.h"
#include "orvel/conversion/OrvelMaterial.h"

namespace orvel::conversion {

class ConverterSession;

// A texture node of a node material; the node-graph conversion defines it.
struct NodeTexture;

// Where an archive export takes texture files; none during a live sync.
class TextureExportContext {
public:
    virtual ~TextureExportContext() = default;
    // Adds the file to the export under entryName ("textures/" and the file's name); false on an
    // error.
    virtual bool AddTextureFile(const host::Filename& file, const host::String& entryName) = 0;
};

// What every material conversion is handed: the session, one material assignment and the
// export context.
struct AdapterInput {
    ConverterSession* session = nullptr;
    const MaterialAssignmentKey* entry = nullptr;
    TextureExportContext* exportContext = nullptr;
};

// Where one slot texture comes from. A conversion starts from ForInput and sets what the slot
// needs.
struct TextureSource {
    ConverterSession* session = nullptr;
    const MaterialAssignmentKey* entry = nullptr;  // names the files; offsets of image textures
    TextureExportContext* exportContext = nullptr;
    host::BaseShader* shader = nullptr;
    host::BaseList2D* samplerNode = nullptr;  // a sampler node of a classic node graph
    const NodeTexture* nodeTexture = nullptr;
    // Without a shader, a texture filled with colour is baked; an image file is exported as it
    // is (apart from its alpha mode) instead of being mixed with colour.
    bool colourFallback = false;
    bool invert = false;       // becomes the texture's isInverted
    host::Vector colour;       // mixed in or baked, components 0..1
    float mixStrength = 1.0f;  // 1.0: the texture alone
    std::int32_t mixMode = 0;  // MIX_NORMAL, MIX_ADD, MIX_SUBTRACT or MIX_MULTIPLY

    static TextureSource ForInput(const AdapterInput& input) {
        TextureSource source;
        source.session = input.session;
        source.entry = input.entry;
        source.exportContext = input.exportContext;
        return source;
    }
};

// Mix modes: how colour and the image combine, per channel with p the pixel, c the colour
// (0..255) and s the strength. Other values leave the pixels as they are.
inline constexpr std::int32_t MIX_NORMAL = 0;    // c (1 - s) + p s
inline constexpr std::int32_t MIX_ADD = 1;       // p s + c, at most 255
inline constexpr std::int32_t MIX_SUBTRACT = 2;  // p - c s, at least 0
inline constexpr std::int32_t MIX_MULTIPLY = 3;  // p s c / 255

// Alpha modes of ExportFileTexture (with colourFallback only): the image unchanged; its first
// alpha channel alone (png, tif and tga files; no texture when fully opaque); a grey copy.
inline constexpr std::int32_t ALPHA_NONE = 0;
inline constexpr std::int32_t ALPHA_EXTRACT = 1;
inline constexpr std::int32_t ALPHA_GREY = 2;

// Shader types with an exporter of their own; every other shader is baked.
inline constexpr std::int32_t ImageTextureShaderType = 1029508;
inline constexpr std::int32_t FileShaderType = 1036473;

// Every exporter fills the texture from the source and returns false only when the slot text
// cannot be converted, a bitmap cannot be initialised or (for node exporters) a copy fails;
// `present` tells whether a file was produced.
using TextureExporter = bool (*)(Orvel::OrvelTexture& texture, const TextureSource& source);

// Makes the record's slot texture, exports it and appends it (also without a file). A source
// with nothing to export (no shader, node or colourFallback) appends nothing. Returns the
// appended texture, or nullptr.
Orvel::OrvelTexture* AddSlotTexture(Orvel::OrvelMaterial& record, Orvel::TextureSlot slot,
                                    const TextureSource& source);
// The exporter that fits the source: by the shader's type, else by its node, else a colour bake.
bool ExportTexture(Orvel::OrvelTexture& texture, const TextureSource& source);

// The host's bitmap shader: its file (parameter 1000); alpha extracted when the material's
// parameter 1013 is set.
bool ExportBitmapTexture(Orvel::OrvelTexture& texture, const TextureSource& source);
// The image-texture shader: file, alpha mode and inversion from its data; its transform node,
// when linked, gives the texture its own tiling, offsets (plus the entry's) and rotation.
bool ExportImageTextureShader(Orvel::OrvelTexture& texture, const TextureSource& source);
// The file shader: its file (parameter 11520), alpha extracted.
bool ExportFileShaderTexture(Orvel::OrvelTexture& texture, const TextureSource& source);
// The sampler node of a classic graph: its file (used as it is, copied into place) with the
// node's tiling, offsets and rotation; false when the copy fails.
bool ExportSamplerNodeTexture(Orvel::OrvelTexture& texture, const TextureSource& source);
// An image file: resolved against the document, then copied, alpha-extracted, greyed or mixed
// with the source's colour (alphaMode: ALPHA_NONE, ALPHA_EXTRACT or ALPHA_GREY).
bool ExportFileTexture(Orvel::OrvelTexture& texture, const TextureSource& source,
                       const host::Filename& file, std::int32_t alphaMode);
// The source's shader (or, without one, its colour) baked into a PNG of BakeResolution pixels
// square.
bool BakeShaderTexture(Orvel::OrvelTexture& texture, const TextureSource& source);
// Puts the file at sourcePath where the renderer reads it (the cache folder or the export) and
// registers outputPath as this material's; true when done.
bool CopyTextureToOutput(Orvel::OrvelTexture& texture, const TextureSource& source);

// The file name without control characters, 127 and / \ : * ? " < > |.
host::Filename SanitizeTextureFileName(const host::Filename& name);
// png, jpg, jpeg, bmp, tga, tif or tiff, in any case.
bool IsSupportedImageFile(const host::Filename& file);
// The colour-mix pass over a loaded bitmap (source's colour, mixStrength and mixMode).
void ApplyColorMix(host::BaseBitmap& bitmap, const TextureSource& source);

}  // namespace orvel::conversion
