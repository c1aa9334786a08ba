#pragma once
// Visits a std::variant with one lambda per alternative:
//   std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value);

namespace melotir {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Older compilers (clang 14) do not deduce an aggregate's arguments by themselves.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace melotir
