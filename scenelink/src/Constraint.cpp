// Constraints: the factory and their wire form.
#include "ms/Constraint.h"

#include "ArrayReuse.h"
#include "ms/ObjectPool.h"
#include "ms/Serialization.h"

namespace ms {

// The switch maps each wire code to a new pooled instance. The base ConstraintType code has no
// case, so a record tagged as a plain Constraint also falls to the empty pointer.
std::shared_ptr<Constraint> Constraint::create(std::istream& is) {
    // Without its kind a record's length is unknown: nothing after it can be read, so an
    // unknown code is an error like in the other families.
    return readTyped(is, "Constraint::create() failed", [](std::int32_t type) {
        switch (type) {
            case AimType:
                return std::shared_ptr<Constraint>(AimConstraint::create());
            case ParentType:
                return std::shared_ptr<Constraint>(ParentConstraint::create());
            case PositionType:
                return std::shared_ptr<Constraint>(PositionConstraint::create());
            case RotationType:
                return std::shared_ptr<Constraint>(RotationConstraint::create());
            case ScaleType:
                return std::shared_ptr<Constraint>(ScaleConstraint::create());
            default:
                return std::shared_ptr<Constraint>();
        }
    });
}

Constraint::Type Constraint::getType() const {
    return ConstraintType;
}

// The type code goes first so that create(std::istream&) can pick the class before any field is
// read. deserialize therefore starts at path, because create has already consumed the code.
void Constraint::serialize(std::ostream& os) const {
    write(os, static_cast<std::int32_t>(getType()));
    write(os, path);
    writeList(os, sourcePaths);
}

// The order must stay path, then sourcePaths, matching serialize after its type code, or every
// later field shifts.
void Constraint::deserialize(std::istream& is) {
    read(is, path);
    readList(is, sourcePaths);
}

void Constraint::clear() {
    path.clear();
    sourcePaths.clear();
}

// Pooled constraints are reset through clear(), so an object taken from the pool starts with no
// path and no sources.
void resetForPool(Constraint& constraint) {
    constraint.clear();
}

template <Constraint::Type Code>
std::shared_ptr<PlainConstraint<Code>> PlainConstraint<Code>::create() {
    return makePooled<PlainConstraint<Code>>();
}

// Explicit instantiations emit create() for the four plain codes. ParentType is absent because
// ParentConstraint is its own class with extra sourceRecords.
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

// The base fields come first and sourceRecords last; deserialize reads them in the same order.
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
    // sourceRecords is emptied through emptyForReuse, the same helper the pool reset uses for
    // arrays, instead of a plain clear().
    detail::emptyForReuse(sourceRecords);
}

}  // namespace ms
