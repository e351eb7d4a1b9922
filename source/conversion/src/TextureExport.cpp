// Texture export: the exporter dispatch, the shader exporters, image files (copied, alpha,
// grey, mixed), baked shaders and colours, and the placing of every file.
#include "orvel/conversion/TextureExport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <limits>
#include <optional>

#include "ColumnChunks.h"
#include "TextureNames.h"
#include "host/Color.h"
#include "host/Plugins.h"
#include "host/TextConvert.h"
#include "host/Threads.h"
#include "orvel/conversion/ConverterSession.h"
#include "orvel/conversion/MaterialConversion.h"
#include "orvel/conversion/RedshiftMaterialAdapter.h"
#include "orvel/conversion/ShaderBaker.h"

namespace orvel::conversion {
namespace {

using host::Int32;
using host::UInt16;

// Parameters of the host's bitmap shader and of the material it sits in.
constexpr Int32 BITMAPSHADER_FILENAME = 1000;
// Non-zero means the material uses the bitmap's image alpha, which selects alpha extraction.
constexpr Int32 MATERIAL_ALPHA_IMAGEALPHA = 1013;
// Data of the image-texture shader and of its transform node.
constexpr Int32 IMAGETEXTURE_FILENAME = 1100;
constexpr Int32 IMAGETEXTURE_INVERT = 1104;
// Passed on unchanged as the alphaMode of ExportFileTexture.
constexpr Int32 IMAGETEXTURE_ALPHAMODE = 1105;
// Link to the transform node whose data supplies tiling, offset and rotation.
constexpr Int32 IMAGETEXTURE_TRANSFORM = 1110;
constexpr Int32 TRANSFORM_ROTATION = 1268;
constexpr Int32 TRANSFORM_TILING_U = 1269;
constexpr Int32 TRANSFORM_TILING_V = 1270;
constexpr Int32 TRANSFORM_OFFSET_U = 1272;
constexpr Int32 TRANSFORM_OFFSET_V = 1273;
// The file of the file shader.
constexpr Int32 FILESHADER_FILENAME = 11520;
// Parameters of the sampler node of a classic graph: its file, and its texture transform.
const host::DescID SamplerNodeFile(host::DescLevel(1000, 130), host::DescLevel(10000, 1036765));
// Tiling and offset are read as vectors whose x and y give the u and v values.
constexpr Int32 SAMPLERNODE_TILING = 10011;
constexpr Int32 SAMPLERNODE_OFFSET = 10012;
constexpr Int32 SAMPLERNODE_ROTATION = 10013;

// The longest slot text a file name takes, in bytes.
constexpr std::size_t MaxSlotTextBytes = 63;

// Maps a host shader type to the exporter that handles it. ExportTexture takes the first row whose
// type is equal.
struct ShaderExporterRow {
    Int32 shaderType;
    TextureExporter exporter;
};

// Shaders whose image files are exported; every other shader is baked.
constexpr ShaderExporterRow ShaderExporters[] = {
    {host::Xbitmap, ExportBitmapTexture},
    {ImageTextureShaderType, ExportImageTextureShader},
    {FileShaderType, ExportFileShaderTexture},
};

// Predicates for the shaderless rows below; only the first one that is true picks the exporter.
bool hasSamplerNode(const TextureSource& s) {
    return s.samplerNode != nullptr;
}
bool hasNodeTexture(const TextureSource& s) {
    return s.nodeTexture != nullptr;
}
bool hasColourFallback(const TextureSource& s) {
    return s.colourFallback;
}

struct SourceExporterRow {
    bool (*matches)(const TextureSource&);
    TextureExporter exporter;
};

// Sources without a shader, tried in this order.
constexpr SourceExporterRow SourceExporters[] = {
    {hasSamplerNode, ExportSamplerNodeTexture},
    {hasNodeTexture, ExportNodeTexture},
    {hasColourFallback, BakeShaderTexture},
};

// A float result as a pixel value: truncated toward zero, saturated at the int32 range.
Int32 truncateToInt(float value) {
    // Only NaN compares unequal to itself, and it becomes 0.
    if (!(value == value))
        return 0;
    // 2147483647.0f rounds up to 2^31 as a float, so this catches every value too large for Int32.
    // For example, 3e9 gives the maximum.
    if (value >= 2147483647.0f)
        return std::numeric_limits<Int32>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<Int32>::min();
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<Int32>(value);
}

// The file found by the host's texture-path search against the document folder: as named, else
// its file part with its own folder suggested. Empty when not found or not a supported image.
host::Filename resolveImageFile(const ConverterSession& session, const host::Filename& file) {
    host::Filename resolved = host::GenerateTexturePath(session.documentFolder, file, {});
    // A path that fails as named is retried as its bare file name, with its own folder passed as a
    // place to look.
    if (resolved.IsEmpty())
        resolved =
            host::GenerateTexturePath(session.documentFolder, file.GetFile(), file.GetDirectory());
    // A file whose suffix is not in IsSupportedImageFile's list is dropped here even when it is
    // found.
    if (resolved.IsEmpty() || !IsSupportedImageFile(resolved))
        return {};
    // A found path that is a directory or another non-regular entry also ends up empty.
    return detail::RegularTextureFile(resolved);
}

bool hasUsableCacheFolder(const ConverterSession& session) {
    // A path that is set but whose folder is missing on disk counts as unusable.
    return session.cacheFolder.IsPopulated() && host::FolderExists(session.cacheFolder);
}

// A cleaned file name for this material's texture. A name that another material (another export
// name) produced in this sync gets "_2", "_3", ... before its suffix, so that no two materials
// share a file; produced tells that this material made the file already.
struct ClaimedName {
    host::Filename name;
    // True when the name is already recorded for this same export name.
    bool produced = false;
};

ClaimedName claimFileName(const TextureSource& source, const host::Filename& wanted) {
    const auto& exported = source.session->exportedTextures;
    const host::String suffix = wanted.GetSuffix();
    const host::String stem = wanted.GetFileStem();
    // n = 1 tries the wanted name itself; later tries rebuild it from stem and suffix.
    // "Wood_Diffuse.png" held by another export name becomes "Wood_Diffuse_2.png", and a name with
    // no suffix gets no dot. The loop ends at the first name that is free or already belongs to
    // this export name.
    for (host::Int64 n = 1;; ++n) {
        host::Filename candidate = wanted;
        if (n > 1) {
            candidate = host::Filename(stem + "_" + host::StringFromInt(n) +
                                       (suffix.IsEmpty() ? host::String() : "." + suffix));
        }
        const auto it = exported.find(candidate);
        if (it == exported.end())
            return {candidate, false};
        if (it->second == source.entry->exportName)
            return {candidate, true};
    }
}

// Points the texture at a file to be made in the cache folder under the claimed name; nullopt
// (texture absent) without a usable cache folder, so that nothing is written elsewhere.
std::optional<bool> placeInCache(Orvel::OrvelTexture& texture, const TextureSource& source,
                                 const host::Filename& wanted) {
    // Without a cache folder, nothing in texture changes and no file is made.
    if (!hasUsableCacheFolder(*source.session))
        return std::nullopt;
    const ClaimedName claimed = claimFileName(source, wanted);
    // outputPath keeps the bare name, while sourcePath is where the file lives in the cache
    // folder.
    texture.outputPath = claimed.name;
    texture.sourcePath = source.session->cacheFolder + claimed.name;
    return claimed.produced;
}

// The resolved file used as it is.
bool exportUnchanged(Orvel::OrvelTexture& texture, const TextureSource& source,
                     const host::Filename& resolved, const host::String& slot) {
    texture.sourcePath = resolved;
    // The output name keeps the original file name and its suffix. Entry "Wood", slot "Diffuse"
    // and file "oak.jpg" give "Wood_Diffuse_oak.jpg", which is then claimed against other
    // materials.
    texture.outputPath =
        claimFileName(source,
                      detail::SlotFileName(source, slot, "_" + resolved.GetFile().GetString()))
            .name;
    // Success shows only in present; this function itself always returns true.
    texture.present = CopyTextureToOutput(texture, source);
    return true;
}

// Whether the first alpha channel holds any value other than 255; the chunks stop as soon as
// one of them finds one.
bool hasTransparency(const host::BaseBitmap& bitmap, const host::AlphaChannel* alpha) {
    const Int32 height = bitmap.GetBh();
    std::atomic<bool> found{false};
    detail::ForEachColumnChunk(bitmap.GetBw(), [&](Int32 first, Int32 end, Int32) {
        // The shared flag is checked once per row, so after a find the other chunks stop at the
        // start of their next row.
        for (Int32 y = 0; y < height && !found.load(std::memory_order_relaxed); ++y) {
            for (Int32 x = first; x < end; ++x) {
                // Starts at 255, so a pixel the call does not write reads as opaque.
                UInt16 value = 255;
                bitmap.GetAlphaPixel(alpha, x, y, &value);
                if (value != 255) {
                    found.store(true, std::memory_order_relaxed);
                    // This leaves only this chunk's loop.
                    return;
                }
            }
        }
    });
    return found.load();
}

// Every pixel of the bitmap through fn(rgb) in place, a chunk's columns read and written as one
// run per row.
template <typename Fn>
void mapPixels(host::BaseBitmap& bitmap, Fn fn) {
    const Int32 height = bitmap.GetBh();
    detail::ForEachColumnChunk(bitmap.GetBw(), [&](Int32 first, Int32 end, Int32) {
        // One band holds up to BandRows rows of the chunk's columns, at three bytes per pixel.
        host::UInt8 band[detail::BandRows][detail::ColumnChunk * 3];
        const Int32 count = end - first;
        detail::ForEachBand(height, first, [&](Int32 top, Int32 rows) {
            // All rows are read, transformed, then written back, so each row costs one read call
            // and one write call.
            for (Int32 r = 0; r < rows; ++r)
                bitmap.GetPixelCnt(first, top + r, count, band[r]);
            for (Int32 r = 0; r < rows; ++r) {
                for (Int32 i = 0; i < count; ++i)
                    fn(&band[r][i * 3]);
            }
            for (Int32 r = 0; r < rows; ++r)
                bitmap.SetPixelCnt(first, top + r, count, band[r]);
        });
    });
}

void makeGrey(host::BaseBitmap& bitmap) {
    mapPixels(bitmap, [](host::UInt8* rgb) {
        // Integer average, truncated: (10, 11, 11) gives 32 / 3 = 10. The sum is at most 765 and
        // is computed as int, so it cannot wrap.
        const auto grey = static_cast<host::UInt8>((rgb[0] + rgb[1] + rgb[2]) / 3);
        rgb[0] = rgb[1] = rgb[2] = grey;
    });
}

// Each channel of every pixel through mix(pixel, colour). A channel's result depends only on its
// 256 possible pixel values, so each is computed once, by the formula itself, into a table.
template <typename Mix>
void mixPixels(host::BaseBitmap& bitmap, const host::Color8& c, Mix mix) {
    // There is one 256-entry table per channel, because each channel mixes with its own colour
    // component.
    std::array<std::array<host::UInt8, 256>, 3> table{};
    const Int32 colour[3] = {c.r, c.g, c.b};
    for (std::size_t k = 0; k < 3; ++k) {
        // mix runs 768 times in all, however large the image. Its results are clamped to 0..255
        // before narrowing.
        for (Int32 p = 0; p < 256; ++p)
            table[k][static_cast<std::size_t>(p)] =
                static_cast<host::UInt8>(std::clamp(mix(p, colour[k]), 0, 255));
    }
    mapPixels(bitmap, [&table](host::UInt8* rgb) {
        // Each byte is replaced by a lookup indexed by its old value.
        rgb[0] = table[0][rgb[0]];
        rgb[1] = table[1][rgb[1]];
        rgb[2] = table[2][rgb[2]];
    });
}

// A file this material's texture makes in the cache folder: nothing to do when the material
// made it already in this sync; else make() writes it to sourcePath (true when written) and it
// is put in place.
template <typename Make>
void produceInCache(Orvel::OrvelTexture& texture, const TextureSource& source,
                    const host::Filename& wanted, Make make) {
    const auto produced = placeInCache(texture, source, wanted);
    // With no cache folder, present stays as the caller set it.
    if (!produced)
        return;
    // The same export name made this file earlier in this sync, so the texture is only marked
    // present.
    if (*produced) {
        texture.present = true;
        return;
    }
    // When make fails, present keeps the caller's value and no copy is attempted.
    if (make())
        texture.present = CopyTextureToOutput(texture, source);
}

// Alpha mode 1: the first alpha channel alone, when the image has a non-opaque value.
void exportAlpha(Orvel::OrvelTexture& texture, const TextureSource& source,
                 const host::Filename& resolved, const host::String& slot) {
    // The name always ends in "_Alpha.png", whatever the source's type, because the channel is
    // saved as PNG.
    const auto name =
        detail::SlotFileName(source, slot, "_" + resolved.GetFileStem() + "_Alpha.png");
    produceInCache(texture, source, name, [&] {
        host::BaseBitmap bitmap;
        // An image without an alpha channel produces no file.
        if (bitmap.Load(resolved) != host::IMAGERESULT::OK || bitmap.GetChannelCount() < 1)
            return false;
        const host::AlphaChannel* alpha = bitmap.GetChannelNum(0);
        // A fully opaque alpha channel is not written, so the texture stays absent.
        return hasTransparency(bitmap, alpha) &&
               bitmap.SaveChannel(alpha, texture.sourcePath, host::FILTER_PNG) ==
                   host::IMAGERESULT::OK;
    });
}

// Alpha mode 2: a grey copy of the image.
void exportGrey(Orvel::OrvelTexture& texture, const TextureSource& source,
                const host::Filename& resolved, const host::String& slot) {
    const auto name =
        detail::SlotFileName(source, slot, "_" + resolved.GetFileStem() + "_Alpha.png");
    produceInCache(texture, source, name, [&] {
        host::BaseBitmap bitmap;
        // A failed load leaves no pixels, and so shows as a failed save.
        bitmap.Load(resolved);
        makeGrey(bitmap);
        return bitmap.Save(texture.sourcePath, host::FILTER_PNG) == host::IMAGERESULT::OK;
    });
}

// The image mixed with the source's colour.
void exportMixed(Orvel::OrvelTexture& texture, const TextureSource& source,
                 const host::Filename& resolved, const host::String& slot) {
    // Same scheme as the alpha names but ending in "_Mix.png"; the mixed image is always saved as
    // PNG.
    const auto name = detail::SlotFileName(source, slot, "_" + resolved.GetFileStem() + "_Mix.png");
    produceInCache(texture, source, name, [&] {
        host::BaseBitmap bitmap;
        if (bitmap.Load(resolved) != host::IMAGERESULT::OK)
            return false;
        ApplyColorMix(bitmap, source);
        return bitmap.Save(texture.sourcePath, host::FILTER_PNG) == host::IMAGERESULT::OK;
    });
}

// Exporters of shaders need a shader and no node.
bool isShaderSource(const TextureSource& source) {
    // A source with a sampler node or a node texture is left to the source exporters, even if a
    // shader is also set.
    return source.shader != nullptr && source.samplerNode == nullptr &&
           source.nodeTexture == nullptr;
}

bool isUsable(const TextureSource& source) {
    // Exporters need both the session (folders and exported names) and the entry (names and export
    // name).
    return source.session != nullptr && source.entry != nullptr;
}

}  // namespace

namespace detail {

std::optional<host::String> SlotText(const Orvel::OrvelTexture& texture) {
    const host::String text = host::FromWString(std::u16string(texture.slotName));
    // Slot text longer than 63 UTF-8 bytes gives nullopt, and every exporter that asks for it then
    // returns false without making a file.
    if (static_cast<std::size_t>(text.GetUtf8Length()) > MaxSlotTextBytes)
        return std::nullopt;
    return text;
}

host::Filename SlotFileName(const TextureSource& source, const host::String& slot,
                            const host::String& rest) {
    // Built as entry name, underscore, slot, then rest, and stripped of the characters that are
    // not allowed in file names.
    return SanitizeTextureFileName(host::Filename(source.entry->name + "_" + slot + rest));
}

host::Filename RegularTextureFile(const host::Filename& found) {
    // An empty name passes through without touching the file system.
    if (found.IsEmpty())
        return found;
    std::error_code ec;
    // The error_code form does not throw. An error reads as false and leaves the file out, like
    // any non-regular entry.
    if (std::filesystem::is_regular_file(found.ToPath(), ec))
        return found;
    host::DiagnosticOutput("Texture " + found.GetString() + " is not a regular file: left out",
                           __FILE_NAME__, __LINE__);
    return {};
}

}  // namespace detail

Orvel::OrvelTexture* AddSlotTexture(Orvel::OrvelMaterial& record, Orvel::TextureSlot slot,
                                    const TextureSource& source) {
    // A source with nothing to export creates no texture and returns nullptr.
    if (source.shader == nullptr && source.samplerNode == nullptr &&
        source.nodeTexture == nullptr && !source.colourFallback)
        return nullptr;
    std::unique_ptr<Orvel::OrvelTexture> texture = record.createSlotTexture(slot);
    // A null texture from createSlotTexture adds nothing to the record.
    if (!texture)
        return nullptr;
    // The export result is not checked. The texture is appended even when no file came of it, and
    // its present field tells whether one did.
    ExportTexture(*texture, source);
    record.textures.push_back(std::move(texture));
    // The pointer stays owned by record.textures.
    return record.textures.back().get();
}

bool ExportTexture(Orvel::OrvelTexture& texture, const TextureSource& source) {
    if (source.shader != nullptr) {
        const Int32 type = source.shader->GetType();
        // An exact type match picks an image exporter; every other shader type falls through to
        // baking.
        for (const ShaderExporterRow& row : ShaderExporters) {
            if (row.shaderType == type)
                return row.exporter(texture, source);
        }
        return BakeShaderTexture(texture, source);
    }
    for (const SourceExporterRow& row : SourceExporters) {
        if (row.matches(source))
            return row.exporter(texture, source);
    }
    // With no shader and no matching source there is nothing to export, and this counts as
    // success.
    return true;
}

bool ExportBitmapTexture(Orvel::OrvelTexture& texture, const TextureSource& source) {
    if (!isShaderSource(source))
        return true;
    texture.localUv = false;
    const host::Filename file =
        source.shader->GetParameterData(BITMAPSHADER_FILENAME).GetFilename();
    // Alpha extraction needs an entry with a material and that material's image-alpha switch
    // turned on.
    const bool alphaOn =
        source.entry != nullptr && source.entry->material != nullptr &&
        source.entry->material->GetParameterData(MATERIAL_ALPHA_IMAGEALPHA).GetInt32() != 0;
    texture.isInverted = source.invert;
    return ExportFileTexture(texture, source, file, alphaOn ? ALPHA_EXTRACT : ALPHA_NONE);
}

bool ExportImageTextureShader(Orvel::OrvelTexture& texture, const TextureSource& source) {
    if (!isShaderSource(source) || !isUsable(source))
        return true;
    const host::BaseContainer& data = source.shader->GetDataInstance();
    const host::Filename file = data.GetFilename(IMAGETEXTURE_FILENAME);
    const Int32 alphaMode = data.GetInt32(IMAGETEXTURE_ALPHAMODE);
    texture.isInverted = data.GetBool(IMAGETEXTURE_INVERT);
    // Only a linked transform node switches to local UV with tiling, offset and rotation. Without
    // one, localUv is false and the transform fields are left as they were.
    if (const host::BaseList2D* transform = data.GetLink(IMAGETEXTURE_TRANSFORM)) {
        const host::BaseContainer& t = transform->GetDataInstance();
        texture.localUv = true;
        texture.uTiling = ToRecordFloat(t.GetFloat(TRANSFORM_TILING_U));
        texture.vTiling = ToRecordFloat(t.GetFloat(TRANSFORM_TILING_V));
        // The transform's offset is in tiles and about the centre; the texture's is in UV.
        const double uTiling = texture.uTiling;
        const double vTiling = texture.vTiling;
        texture.uOffset = ToRecordFloat(t.GetFloat(TRANSFORM_OFFSET_U) / uTiling +
                                        (1.0 - 1.0 / uTiling) / 2.0 + source.entry->offsetU);
        texture.vOffset = ToRecordFloat(t.GetFloat(TRANSFORM_OFFSET_V) / vTiling +
                                        (1.0 - 1.0 / vTiling) / 2.0 + source.entry->offsetV);
        texture.rotation = ToRecordFloat(t.GetFloat(TRANSFORM_ROTATION));
    } else {
        texture.localUv = false;
    }
    return ExportFileTexture(texture, source, file, alphaMode);
}

bool ExportFileShaderTexture(Orvel::OrvelTexture& texture, const TextureSource& source) {
    if (!isShaderSource(source))
        return true;
    texture.localUv = false;
    texture.isInverted = source.invert;
    const host::Filename file = source.shader->GetParameterData(FILESHADER_FILENAME).GetFilename();
    // With no file name this returns early without resetting present.
    if (file.IsEmpty())
        return true;
    return ExportFileTexture(texture, source, file, ALPHA_EXTRACT);
}

bool ExportSamplerNodeTexture(Orvel::OrvelTexture& texture, const TextureSource& source) {
    // Reset first, so every early return leaves the texture marked absent.
    texture.present = false;
    const std::optional<host::String> slot = detail::SlotText(texture);
    if (!slot)
        return false;
    if (!isUsable(source) || source.samplerNode == nullptr)
        return true;
    const host::BaseList2D& node = *source.samplerNode;
    host::GeData file;
    // A node without the file parameter is skipped without error.
    if (!node.GetParameter(SamplerNodeFile, file))
        return true;
    const host::Filename resolved = resolveImageFile(
        *source.session, file.GetType() == host::DataType::File ? file.GetFilename()
                                                                : host::Filename(file.GetString()));
    if (resolved.IsEmpty())
        return true;
    texture.isInverted = source.invert;
    // Offset and tiling are copied as read, with none of the centring that the image texture
    // shader's transform goes through.
    const host::Vector offset = node.GetParameterData(SAMPLERNODE_OFFSET).GetVector();
    const host::Vector tiling = node.GetParameterData(SAMPLERNODE_TILING).GetVector();
    texture.uOffset = ToRecordFloat(offset.x);
    texture.vOffset = ToRecordFloat(offset.y);
    texture.uTiling = ToRecordFloat(tiling.x);
    texture.vTiling = ToRecordFloat(tiling.y);
    texture.rotation = ToRecordFloat(node.GetParameterData(SAMPLERNODE_ROTATION).GetFloat());
    exportUnchanged(texture, source, resolved, *slot);
    // The result is whether the copy succeeded, not exportUnchanged's constant true.
    return texture.present;
}

bool ExportFileTexture(Orvel::OrvelTexture& texture, const TextureSource& source,
                       const host::Filename& file, std::int32_t alphaMode) {
    texture.present = false;
    const std::optional<host::String> slot = detail::SlotText(texture);
    if (!slot)
        return false;
    if (!isUsable(source))
        return true;

    const host::Filename resolved = resolveImageFile(*source.session, file);
    if (resolved.IsEmpty())
        return true;

    // Colour-fallback sources choose by alphaMode; all other sources choose by the colour mix.
    if (source.colourFallback) {
        host::StatusSetText("Export Texture: " + resolved.GetFile().GetString());
        const bool alphaFile = resolved.CheckSuffix("png") || resolved.CheckSuffix("tif") ||
                               resolved.CheckSuffix("tga");
        // Extraction happens only for png, tif and tga files. Other suffixes in extract mode are
        // copied unchanged, while grey mode applies to every suffix.
        if (alphaMode == ALPHA_EXTRACT && alphaFile)
            exportAlpha(texture, source, resolved, *slot);
        else if (alphaMode == ALPHA_GREY)
            exportGrey(texture, source, resolved, *slot);
        else
            exportUnchanged(texture, source, resolved, *slot);
        // Returns true whatever happened; present carries the outcome.
        return true;
    }
    // A normal mix at exactly full strength leaves the image as it is, so it is copied rather than
    // rewritten. A strength of 0.5 goes through exportMixed instead.
    if (source.mixMode == MIX_NORMAL && source.mixStrength == 1.0f)
        return exportUnchanged(texture, source, resolved, *slot);
    exportMixed(texture, source, resolved, *slot);
    return true;
}

bool BakeShaderTexture(Orvel::OrvelTexture& texture, const TextureSource& source) {
    texture.isInverted = source.invert;
    texture.present = false;
    const std::optional<host::String> slot = detail::SlotText(texture);
    if (!slot)
        return false;
    if (!isUsable(source))
        return true;
    // Only a failed bitmap Init makes the bake return false. A failed bake, a failed save or a
    // missing cache folder still returns true, with present false.
    bool initialised = true;
    produceInCache(texture, source, detail::SlotFileName(source, *slot, ".png"), [&] {
        // Read once per bake, so a change made on another thread applies to the next bake.
        const Int32 resolution = BakeResolution.load();
        host::BaseBitmap bitmap;
        if (bitmap.Init(resolution, resolution) != host::IMAGERESULT::OK) {
            initialised = false;
            return false;
        }
        if (source.shader != nullptr) {
            if (!ShaderBaker(source.session->document, *source.shader, bitmap))
                return false;
        } else {
            // Components scale to 0..255 by truncation: 0.5 gives 127.5, stored as 127.
            const Int32 r = truncateToInt(static_cast<float>(source.colour.x * 255.0));
            const Int32 g = truncateToInt(static_cast<float>(source.colour.y * 255.0));
            const Int32 b = truncateToInt(static_cast<float>(source.colour.z * 255.0));
            for (Int32 y = 0; y < resolution; ++y) {
                for (Int32 x = 0; x < resolution; ++x)
                    bitmap.SetPixel(x, y, r, g, b);
            }
        }
        return bitmap.Save(texture.sourcePath, host::FILTER_PNG) == host::IMAGERESULT::OK;
    });
    return initialised;
}

bool CopyTextureToOutput(Orvel::OrvelTexture& texture, const TextureSource& source) {
    // A source file that does not exist is neither copied nor recorded.
    if (!isUsable(source) || !host::FileExists(texture.sourcePath))
        return false;
    if (source.exportContext == nullptr) {
        // Without an export context, the texture points at its copy in the cache folder rather
        // than at an output path.
        texture.useOutputPath = false;
        if (!hasUsableCacheFolder(*source.session))
            return false;
        const host::Filename target = source.session->cacheFolder + texture.outputPath;
        if (!host::CopyFile(texture.sourcePath, target, true))
            return false;
        // sourcePath now names the copy, so the texture no longer refers to the original file.
        texture.sourcePath = target;
    } else {
        texture.useOutputPath = true;
        // The context receives the source file and its place inside the export,
        // textures/<outputPath>.
        if (!source.exportContext->AddTextureFile(texture.sourcePath,
                                                  "textures/" + texture.outputPath.GetString()))
            return false;
    }
    // The first export name to record a file name owns it. Once one export name has recorded
    // "Wood_Diffuse.png", the same name from another export name returns false, and claimFileName
    // numbers later names around it.
    const auto [it, inserted] =
        source.session->exportedTextures.try_emplace(texture.outputPath, source.entry->exportName);
    return inserted || it->second == source.entry->exportName;
}

host::Filename SanitizeTextureFileName(const host::Filename& name) {
    constexpr std::u16string_view forbidden = u"/\\:*?\"<>|";
    std::u16string units;
    for (const char16_t unit : name.GetString().Units()) {
        // Drops control units below 32, DEL and the nine characters in forbidden, so "a:b?.png"
        // becomes "ab.png". The check works per UTF-16 unit, so surrogate pairs are kept.
        if (unit < 32 || unit == 127 || forbidden.find(unit) != std::u16string_view::npos)
            continue;
        units += unit;
    }
    return host::Filename(host::String(std::move(units)));
}

bool IsSupportedImageFile(const host::Filename& file) {
    // Only these seven suffixes count as images; resolveImageFile refuses anything else.
    for (const char* suffix : {"png", "jpg", "jpeg", "bmp", "tga", "tif", "tiff"}) {
        if (file.CheckSuffix(suffix))
            return true;
    }
    return false;
}

void ApplyColorMix(host::BaseBitmap& bitmap, const TextureSource& source) {
    // In each formula below, v is this 8-bit colour component, p is the pixel's channel value and
    // s is the strength.
    const host::Color8 c = host::ColorToColor8(source.colour);
    const float s = source.mixStrength;
    switch (source.mixMode) {
        case MIX_NORMAL:
            // Linear blend: s 0.25, p 200 and v 100 give 75 + 50 = 125.
            mixPixels(bitmap, c, [s](Int32 p, Int32 v) {
                return truncateToInt(static_cast<float>(v) * (1.0f - s) +
                                     static_cast<float>(p) * s);
            });
            break;
        case MIX_ADD:
            // Adds the colour to the scaled pixel, capped at 255: s 1, p 200 and v 100 give 255.
            mixPixels(bitmap, c, [s](Int32 p, Int32 v) {
                return std::min(truncateToInt(static_cast<float>(p) * s + static_cast<float>(v)),
                                255);
            });
            break;
        case MIX_SUBTRACT:
            // Subtracts the scaled colour, floored at 0: s 0.5, p 100 and v 100 give 50.
            mixPixels(bitmap, c, [s](Int32 p, Int32 v) {
                return std::max(truncateToInt(static_cast<float>(p) - static_cast<float>(v) * s),
                                0);
            });
            break;
        case MIX_MULTIPLY:
            mixPixels(bitmap, c, [s](Int32 p, Int32 v) {
                // p 200, s 1 and v 128 give 25600 / 255 = 100.39, truncated to 100.
                return truncateToInt(static_cast<float>(p) * s * static_cast<float>(v) / 255.0f);
            });
            break;
        // An unknown mode leaves the bitmap as loaded, and exportMixed still saves it as the mixed
        // file.
        default:
            break;
    }
}

}  // namespace orvel::conversion
