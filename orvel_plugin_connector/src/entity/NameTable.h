// A table keyed by exact wide text that keeps its entries in insertion order, so everything
// written from it (streams, XML, archives) comes out the same on every run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "entity/OrvelEntity.h"

namespace orvel::connector {

template <typename Value>
class NameTable {
public:
    using Entry = std::pair<std::u16string, Value>;

    // The value stored under the name, or null.
    Value* find(std::u16string_view name) {
        const auto it = index_.find(name);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    const Value* find(std::u16string_view name) const {
        return const_cast<NameTable*>(this)->find(name);
    }
    bool contains(std::u16string_view name) const { return find(name) != nullptr; }

    // Refuses (returns null) when the name is taken; the stored value stays.
    Value* insert(std::u16string name, Value value) {
        const auto [it, inserted] = index_.try_emplace(name, entries_.size());
        if (!inserted)
            return nullptr;
        entries_.emplace_back(std::move(name), std::move(value));
        return &entries_.back().second;
    }

    // Removes every entry the predicate (name, value) accepts; the others keep their order.
    template <typename Predicate>
    void eraseIf(Predicate&& remove) {
        std::vector<Entry> kept;
        kept.reserve(entries_.size());
        for (auto& entry : entries_) {
            if (!remove(entry.first, entry.second))
                kept.push_back(std::move(entry));
        }
        entries_ = std::move(kept);
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i)
            index_.emplace(entries_[i].first, i);
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    // Names hash like entity parameter names.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const { return entityKeyHash(text); }
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::u16string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace orvel::connector
