// The fields of a form-encoded body ("a=1&b=%20"), as the Universal Analytics hits carry them.
#pragma once

#include <algorithm>
#include <map>
#include <string>

namespace orvel::testing {

// The fields by name, their values decoded.
inline std::map<std::string, std::string> formFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string field = body.substr(start, end - start);
        const std::size_t equals = std::min(field.find('='), field.size());
        std::string value;
        for (std::size_t i = equals + 1; i < field.size(); ++i) {
            if (field[i] == '%' && i + 2 < field.size()) {
                value += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += field[i];
            }
        }
        fields[field.substr(0, equals)] = value;
        start = end + 1;
    }
    return fields;
}

}  // namespace orvel::testing
