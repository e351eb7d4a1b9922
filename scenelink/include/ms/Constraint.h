// The scene's relations between objects: a constrained path and its source paths, carried and
// written but never evaluated.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "mu/CopyOnWriteArray.h"

namespace ms {

// Objects come from the pool of their kind and go back to it, cleared, when the last reference
// is dropped.
class Constraint {
public:
    // Type codes on the wire, first field of every constraint; the base is never read.
    enum Type : std::int32_t {
        ConstraintType = 0,
        AimType = 1,
        ParentType = 2,
        PositionType = 3,
        RotationType = 4,
        ScaleType = 5,
    };

    // Reads the type code, then a constraint of that kind; an unknown code throws
    // std::runtime_error "Constraint::create() failed" after reading only the code.
    static std::shared_ptr<Constraint> create(std::istream& is);

    virtual ~Constraint() = default;

    virtual Type getType() const;
    // The type code and the fields; deserialize reads the fields (create consumed the code).
    virtual void serialize(std::ostream& os) const;
    virtual void deserialize(std::istream& is);
    virtual void clear();

    std::string path;
    std::vector<std::string> sourcePaths;
};

void resetForPool(Constraint& constraint);

// The constraints that carry nothing beyond the paths.
template <Constraint::Type Code>
class PlainConstraint : public Constraint {
public:
    static std::shared_ptr<PlainConstraint> create();

    Type getType() const override { return Code; }
};

using AimConstraint = PlainConstraint<Constraint::AimType>;
using PositionConstraint = PlainConstraint<Constraint::PositionType>;
using RotationConstraint = PlainConstraint<Constraint::RotationType>;
using ScaleConstraint = PlainConstraint<Constraint::ScaleType>;

extern template class PlainConstraint<Constraint::AimType>;
extern template class PlainConstraint<Constraint::PositionType>;
extern template class PlainConstraint<Constraint::RotationType>;
extern template class PlainConstraint<Constraint::ScaleType>;

// Seven words per source, carried as read.
struct ParentSourceRecord {
    std::uint32_t words[7];
};
static_assert(sizeof(ParentSourceRecord) == 28);

class ParentConstraint : public Constraint {
public:
    static std::shared_ptr<ParentConstraint> create();

    Type getType() const override;
    void serialize(std::ostream& os) const override;
    void deserialize(std::istream& is) override;
    void clear() override;

    mu::CopyOnWriteArray<ParentSourceRecord> sourceRecords;
};

}  // namespace ms
