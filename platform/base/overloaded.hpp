#pragma once

namespace talvora::platform::base {

// One visitor from several lambdas: `std::visit(overloaded{[](const A&) {..}, [](const B&) {..}}, v)`.
template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace talvora::platform::base
