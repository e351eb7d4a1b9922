// Emptying the arrays of an object that goes back to its pool.
#pragma once

#include "mu/CopyOnWriteArray.h"

namespace ms::detail {

// Size 0. Own storage is kept for the next user; a view is let go, since the memory it views
// may be gone by the time the object is reused.
template <class T>
void emptyForReuse(mu::CopyOnWriteArray<T>& array) {
    if (array.view() != nullptr)
        array = mu::CopyOnWriteArray<T>();
    else
        array.clear();
}

}  // namespace ms::detail
