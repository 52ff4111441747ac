#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace odbc {

// An ODBC connection string as an ordered list of keyword/value pairs.
// Values read back unbraced ("{a;b}" gives a;b, "}}" inside braces gives }).
class ConnectionString {
public:
    using Attribute = std::pair<std::string, std::string>;

    static ConnectionString parse(std::string_view text);

    // The value of the first attribute whose keyword matches, ignoring case.
    std::optional<std::string> value(std::string_view keyword) const;
    bool has(std::string_view keyword) const { return value(keyword).has_value(); }

    const std::vector<Attribute>& attributes() const { return attributes_; }

private:
    std::vector<Attribute> attributes_;
};

// A value as it must stand in a connection string: unchanged when it is
// ordinary, enclosed in braces with each "}" doubled when it holds ";", "{"
// or "}", or begins or ends with a blank (a driver would otherwise cut it,
// trim it, or read part of it as further keywords).
std::string formatValue(std::string_view value);

// "keyword=value;" with the value formatted as above.
std::string attribute(std::string_view keyword, std::string_view value);

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace odbc
