// Instance records: pooled creation and their wire form.
#include "ms/InstanceInfo.h"

#include "ArrayReuse.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

std::shared_ptr<InstanceInfo> InstanceInfo::create() {
    // Takes a record from the object pool instead of allocating a new one each time.
    return makePooled<InstanceInfo>();
}

std::shared_ptr<InstanceInfo> InstanceInfo::create(std::istream& is) {
    return readPooled<InstanceInfo>(is);
}

void InstanceInfo::serialize(std::ostream& os) const {
    // The field order must match deserialize exactly, because nothing on the wire marks the
    // fields.
    write(os, text0);
    write(os, text1);
    write(os, matrices);
}

void InstanceInfo::deserialize(std::istream& is) {
    read(is, text0);
    read(is, text1);
    read(is, matrices);
}

void resetForPool(InstanceInfo& record) {
    // Empties the record before the pool hands it out again.
    record.text0.clear();
    record.text1.clear();
    detail::emptyForReuse(record.matrices);
}

}  // namespace ms
