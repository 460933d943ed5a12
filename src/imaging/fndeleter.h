#pragma once

namespace lumenbox {

// Deleter for C handles held in std::unique_ptr: calls Fn on a non-null pointer, so
// the handle is released the way it was acquired.
template <auto Fn>
struct FnDeleter
{
    template <class T>
    void operator()(T *p) const
    {
        if (p)
            Fn(p);
    }
};

} // namespace lumenbox
