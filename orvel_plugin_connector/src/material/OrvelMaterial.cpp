// The second-generation material record and its "Material_2" XML text.
#include "material/OrvelMaterial.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "files/FileUtils.h"
#include "material/MaterialLibrary.h"

namespace orvel::connector {

namespace {

template <typename T>
T elementAt(const EntityParameter& parameter, std::size_t index) {
    T value;
    std::memcpy(&value, parameter.data.data() + index * sizeof(T), sizeof(T));
    return value;
}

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
        appendNumber(text, elementAt<T>(parameter, i));
        if (count != 1)
            text += ',';
    }
    return text;
}

std::u16string textUpToZero(const EntityParameter& parameter) {
    std::u16string text(parameter.count(), u'\0');
    if (!text.empty())
        std::memcpy(text.data(), parameter.data.data(), text.size() * 2);
    text.resize(std::min(text.size(), text.find(u'\0')));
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
                pushElement(printer, name, wideToUtf8(textUpToZero(*parameter)));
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
    for (const EntityParameter* parameter : orderedParameters()) {
        if (parameter->kind != StringParameter)
            continue;
        auto path = textUpToZero(*parameter);
        if (std::find(files.begin(), files.end(), path) == files.end() && fileExists(path)) {
            files.push_back(std::move(path));
        }
    }
    return files;
}

}  // namespace orvel::connector
