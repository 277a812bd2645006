#pragma once
// Test support: the vtable slot (counted from 0, QueryInterface = 0) of a virtual member
// function, read from its member pointer as the Itanium C++ ABI lays it out (one more
// than the byte offset of the slot). Callers on the other side of a COM boundary call
// by slot, so tests check that each member sits where they expect it.

#include <cstddef>
#include <cstdint>
#include <cstring>

template <class T, class F> size_t vtableSlot(F T::*member)
{
    static_assert(sizeof member == 2 * sizeof(uintptr_t), "an Itanium member function pointer");
    uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    return (words[0] - 1) / sizeof(void*);
}
