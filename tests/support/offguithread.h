#pragma once

// Runs a blocking call that a test makes itself (an SDK request to see what
// the service answers) on a thread of its own and waits for its result: no
// blocking call runs on the GUI thread (guithreadcheck.h aborts the test).

#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

template <typename F> auto OffGuiThread(F&& call)
{
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
        std::thread([&call] { call(); }).join();
    } else {
        std::optional<Result> result;
        std::thread([&call, &result] { result.emplace(call()); }).join();
        return std::move(*result);
    }
}
