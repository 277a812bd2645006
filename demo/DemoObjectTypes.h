#pragma once
// The numbers the server's tables and views use for a kind of object and for the
// language of a recording, as the demo server writes them.

#include <cstdint>

namespace demo {

constexpr int64_t kTypeSubscriber = 1;
constexpr int64_t kTypeCallHandler = 3;
constexpr int64_t kTypeInterviewHandler = 5;

// US English, the language of every recording of the demo server.
constexpr int64_t kEnglish = 1033;

} // namespace demo
