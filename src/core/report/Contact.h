#pragma once

namespace report {

// Where users reach the maker. Each address is written here and nowhere else.
inline constexpr const char* kSupportEmail = "support@quorvale.example";
inline constexpr const char* kHomePage = "https://quorvale.example/";

}  // namespace report
