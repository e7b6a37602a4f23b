#pragma once

#include "platform/persistent/detail/VectorBase.h"

namespace immer
{
template <typename T> class flex_vector;

/** An immutable vector with structural sharing; every update returns a new vector.

    Copying, moving and destroying never allocate (a copy bumps one atomic count), so a vector
    can be copied on the audio thread and released on any other. Releasing the last copy frees
    its memory on the releasing thread. Construction, push_back, set, update and take allocate:
    push_back, set and update copy one chunk and the path to it, O(log n), and share the rest.
    Reading is O(log n) by index and O(1) per step when iterating. Values may be read and
    copied from several threads at once; one vector object is assigned by one thread at a time.
*/
template <typename T> class vector : public detail::VectorBase<vector<T>, T>
{
    using Base = detail::VectorBase<vector<T>, T>;

  public:
    using typename Base::size_type;

    using Base::Base; // from an initializer list, or from iterators
    vector() noexcept = default;

  private:
    friend class flex_vector<T>;
};

} // namespace immer
