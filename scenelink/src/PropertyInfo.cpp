// Property records: pooled creation and the wire order, which is not the declaration order.
#include "ms/PropertyInfo.h"

#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

std::shared_ptr<PropertyInfo> PropertyInfo::create() {
    return makePooled<PropertyInfo>();
}

std::shared_ptr<PropertyInfo> PropertyInfo::create(std::istream& is) {
    // The record is built through readPooled from the stream rather than default-built and filled.
    return readPooled<PropertyInfo>(is);
}

void PropertyInfo::setString(const char* bytes, std::size_t n) {
    type = String;
    // Exactly n bytes are stored, so the text needs no terminator and may hold zero bytes.
    data.assign(bytes, n);
}

void PropertyInfo::serialize(std::ostream& os) const {
    // Wire order differs from field order: text1 before text0, data before text2, name last.
    // Deserialize must follow it field for field.
    write(os, type);
    write(os, intValue);
    write(os, text1);
    write(os, text0);
    write(os, value0);
    write(os, value1);
    write(os, data);
    write(os, text2);
    write(os, name);
}

void PropertyInfo::deserialize(std::istream& is) {
    read(is, type);
    read(is, intValue);
    read(is, text1);
    read(is, text0);
    read(is, value0);
    read(is, value1);
    read(is, data);
    read(is, text2);
    read(is, name);
}

void resetForPool(PropertyInfo& record) {
    // Only data is reset, and only when its view is non-null; every other field keeps its value
    // into the next use.
    if (record.data.view() != nullptr)
        record.data = mu::CopyOnWriteArray<char>();
}

}  // namespace ms
