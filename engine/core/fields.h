#pragma once
// The number of fields of a plain record, for the checks that must notice a new one whatever
// its size: a `bool` added to a record often fits its padding and leaves sizeof unchanged.
//
//     static_assert(fieldCount<Light>() == 8, "a new light field belongs in its level statement");
//
// It counts the values brace initialisation takes: a record that is an aggregate (no
// constructors, no private fields, no base class), whose fields are no C arrays (a struct
// that holds one, as Mat4, counts as one field).

#include <cstddef>
#include <utility>

namespace velko {

namespace fields_detail {

// Stands for a value of any type in an unevaluated brace initialisation.
struct AnyValue {
    template <class T>
    constexpr operator T() const noexcept;  // NOLINT: only ever named, never called
};

template <class T, std::size_t... I>
constexpr bool takes(std::index_sequence<I...>) {
    return requires { T{(static_cast<void>(I), AnyValue{})...}; };
}

template <class T, std::size_t N>
constexpr std::size_t countFrom() {
    if constexpr (N > 64 || !takes<T>(std::make_index_sequence<N + 1>{})) {
        return N;
    } else {
        return countFrom<T, N + 1>();
    }
}

}  // namespace fields_detail

// The fields of the aggregate T (at most 64 are counted).
template <class T>
consteval std::size_t fieldCount() {
    return fields_detail::countFrom<T, 0>();
}

}  // namespace velko
