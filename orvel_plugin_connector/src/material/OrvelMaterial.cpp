// The second-generation material record and its "Material_2" XML text.
#include "material/OrvelMaterial.h"

#include <spdlog/spdlog.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "files/FileUtils.h"
#include "material/MaterialLibrary.h"
#include "orvel/platform/RegularFile.h"

namespace orvel::connector {

namespace {

// "%d" for integers; "%g" for floats widened to double, independent of the process locale.
void appendNumber(std::string& out, std::int32_t value) {
    out += std::to_string(value);
}
void appendNumber(std::string& out, float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

// One value alone; any other count as every value followed by ",".
template <typename T>
std::string numberList(const EntityParameter& parameter) {
    std::string text;
    const std::size_t count = parameter.count();
    for (std::size_t i = 0; i < count; ++i) {
        appendNumber(text, parameter.element<T>(i));
        if (count != 1)
            text += ',';
    }
    return text;
}

// Element names are written as they are, only with every space turned into "--".
std::string elementName(const std::u16string& parameterName) {
    std::u16string name;
    for (const char16_t unit : parameterName) {
        if (unit == u' ') {
            name += u"--";
        } else {
            name += unit;
        }
    }
    return wideToUtf8(name);
}

// The parameter that holds the host material's own name: whatever it says, it names no texture.
constexpr std::u16string_view MaterialNameParameter = u"name";

// The suffixes the texture export takes, with the first bytes of the formats that have them.
struct TextureKind {
    std::string_view suffix;
    std::string_view signature;  // empty: the format has none at its start (TGA)
    std::string_view signature2;
};
constexpr TextureKind TextureKinds[] = {
    {"png", "\x89PNG\r\n\x1A\n", {}},
    {"jpg", "\xFF\xD8\xFF", {}},
    {"jpeg", "\xFF\xD8\xFF", {}},
    {"bmp", "BM", {}},
    {"tif", std::string_view("II*\0", 4), std::string_view("MM\0*", 4)},
    {"tiff", std::string_view("II*\0", 4), std::string_view("MM\0*", 4)},
    {"tga", {}, {}},
};

const TextureKind* textureKindOf(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return nullptr;
    std::string suffix(path.substr(dot + 1));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const TextureKind& kind : TextureKinds) {
        if (kind.suffix == suffix)
            return &kind;
    }
    return nullptr;
}

// Why a text that looks like a file is no texture for the archive; empty when it is one. Only an
// absolute path counts (a relative one would resolve against the process's working folder), of
// a regular file with a texture suffix whose first bytes are those of its format: a material's
// texts come from a shared document and must not carry any other file of the user's along.
std::string textureRefusal(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return "not an absolute path";
    const TextureKind* kind = textureKindOf(path);
    if (kind == nullptr)
        return "not a texture file type";
    const platform::FileDescriptor file = platform::openRegularFile(path);
    if (!file.valid())
        return errno == ENOENT ? "missing" : "not a readable regular file";
    if (kind->signature.empty())
        return {};
    char start[8] = {};
    const ssize_t got = ::pread(file.get(), start, sizeof start, 0);
    const std::string_view head(start, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (head.starts_with(kind->signature) ||
        (!kind->signature2.empty() && head.starts_with(kind->signature2)))
        return {};
    return "its bytes are not those of a ." + std::string(kind->suffix) + " file";
}

// A text the archive has to decide on: a path, or a name with a texture suffix. Colours, numbers
// and words are no files and pass without a word.
bool looksLikeFile(std::string_view text) {
    return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
           textureKindOf(text) != nullptr;
}

void pushElement(tinyxml2::XMLPrinter& printer, const std::string& name, const std::string& text) {
    printer.OpenElement(name.c_str());
    printer.PushText(text.c_str());
    printer.CloseElement();
}

}  // namespace

void OrvelMaterial::setTemplateIndex(std::int32_t index) {
    if (materialTemplatePath(index))
        templateIndex_ = index;
}

std::vector<const EntityParameter*> OrvelMaterial::orderedParameters() const {
    std::vector<const EntityParameter*> ordered;
    ordered.reserve(parameters_.size());
    for (const auto& [key, parameter] : parameters_)
        ordered.push_back(&parameter);
    std::sort(ordered.begin(), ordered.end(),
              [](const EntityParameter* a, const EntityParameter* b) { return a->name < b->name; });
    return ordered;
}

std::u16string OrvelMaterial::xml() const {
    tinyxml2::XMLPrinter printer;  // indented: four spaces a level, a line end after the root
    printer.OpenElement("Material_2");
    pushElement(printer, "id", wideToUtf8(name_));
    pushElement(printer, "Type", wideToUtf8(materialTemplatePath(templateIndex_).value_or(u"")));
    for (const EntityParameter* parameter : orderedParameters()) {
        const std::string name = elementName(parameter->name);
        switch (parameter->kind) {
            case IntParameter:
                pushElement(printer, name, numberList<std::int32_t>(*parameter));
                break;
            case FloatParameter:
                pushElement(printer, name, numberList<float>(*parameter));
                break;
            case StringParameter:
                pushElement(printer, name, wideToUtf8(parameter->text()));
                break;
            default:
                printer.OpenElement(name.c_str());
                printer.CloseElement();
                break;
        }
    }
    printer.CloseElement();
    return utf8ToWide(std::string_view(printer.CStr(), std::strlen(printer.CStr())));
}

std::vector<std::u16string> OrvelMaterial::existingTextureFiles() const {
    std::vector<std::u16string> files;
    std::vector<std::u16string> refused;
    for (const EntityParameter* parameter : orderedParameters()) {
        if (parameter->kind != StringParameter || parameter->name == MaterialNameParameter)
            continue;
        auto path = parameter->text();
        const std::string bytes = wideToUtf8(path);
        if (!looksLikeFile(bytes) || std::find(files.begin(), files.end(), path) != files.end() ||
            std::find(refused.begin(), refused.end(), path) != refused.end())
            continue;
        if (const std::string why = textureRefusal(bytes); !why.empty()) {
            spdlog::info("texture {} of material {} left out of the archive: {}", bytes,
                         wideToUtf8(name_), why);
            refused.push_back(std::move(path));
            continue;
        }
        files.push_back(std::move(path));
    }
    return files;
}

}  // namespace orvel::connector
