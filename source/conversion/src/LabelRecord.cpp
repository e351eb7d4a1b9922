// Labels in unique-id records.
#include "LabelRecord.h"

#include "host/Filename.h"
#include "host/TextConvert.h"
#include "orvel/conversion/ConverterSession.h"

namespace orvel::conversion::detail {

// Gives nullopt only when the node has no record under LabelRecordId; a record that is present but
// empty gives an empty label.
std::optional<host::String> readLabel(const host::BaseList2D& node) {
    std::optional<std::string> bytes = node.FindUniqueID(LabelRecordId);
    if (!bytes)
        return std::nullopt;
    // Drops one trailing zero byte, so a zero-terminated record and one written by writeLabel read
    // back as the same text.
    if (!bytes->empty() && bytes->back() == '\0')
        bytes->pop_back();
    host::String label;
    label.SetUtf8(bytes->data(), static_cast<host::Int64>(bytes->size()));
    return label;
}

void writeLabel(host::BaseList2D& node, const host::String& label) {
    const std::string bytes = host::ToUtf8String(label);
    node.AddUniqueID(LabelRecordId, bytes.data(), static_cast<host::Int64>(bytes.size()));
}

host::String withUuidTag(const host::String& text) {
    // For example, "Wood" becomes "Wood[" plus four UUID characters plus "]", so two materials
    // named alike still get distinct labels.
    return text + "[" + host::CreateUuidString().Left(4) + "]";
}

}  // namespace orvel::conversion::detail
