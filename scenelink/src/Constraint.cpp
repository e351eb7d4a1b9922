// Constraints: the factory and their wire form.
#include "ms/Constraint.h"

#include <stdexcept>

#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

std::shared_ptr<Constraint> Constraint::create(std::istream& is) {
    std::int32_t type = 0;
    read(is, type);
    std::shared_ptr<Constraint> constraint;
    switch (type) {
        case AimType:
            constraint = AimConstraint::create();
            break;
        case ParentType:
            constraint = ParentConstraint::create();
            break;
        case PositionType:
            constraint = PositionConstraint::create();
            break;
        case RotationType:
            constraint = RotationConstraint::create();
            break;
        case ScaleType:
            constraint = ScaleConstraint::create();
            break;
        default:
            // Without its kind the record's length is unknown: nothing after it can be read.
            throw std::runtime_error("Constraint::create() failed");
    }
    constraint->deserialize(is);
    return constraint;
}

Constraint::Type Constraint::getType() const {
    return ConstraintType;
}

void Constraint::serialize(std::ostream& os) const {
    write(os, static_cast<std::int32_t>(getType()));
    write(os, path);
    writeList(os, sourcePaths);
}

void Constraint::deserialize(std::istream& is) {
    read(is, path);
    readList(is, sourcePaths);
}

void Constraint::clear() {
    path.clear();
    sourcePaths.clear();
}

void resetForPool(Constraint& constraint) {
    constraint.clear();
}

template <Constraint::Type Code>
std::shared_ptr<PlainConstraint<Code>> PlainConstraint<Code>::create() {
    return makePooled<PlainConstraint<Code>>();
}

template class PlainConstraint<Constraint::AimType>;
template class PlainConstraint<Constraint::PositionType>;
template class PlainConstraint<Constraint::RotationType>;
template class PlainConstraint<Constraint::ScaleType>;

std::shared_ptr<ParentConstraint> ParentConstraint::create() {
    return makePooled<ParentConstraint>();
}

Constraint::Type ParentConstraint::getType() const {
    return ParentType;
}

void ParentConstraint::serialize(std::ostream& os) const {
    Constraint::serialize(os);
    write(os, sourceRecords);
}

void ParentConstraint::deserialize(std::istream& is) {
    Constraint::deserialize(is);
    read(is, sourceRecords);
}

void ParentConstraint::clear() {
    Constraint::clear();
    // A view of a stream's buffer must not outlive the read; own storage is kept for reuse.
    if (sourceRecords.view() != nullptr)
        sourceRecords = mu::CopyOnWriteArray<ParentSourceRecord>();
    else
        sourceRecords.clear();
}

}  // namespace ms
