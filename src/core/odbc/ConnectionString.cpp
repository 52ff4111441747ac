/*
 * Reads connection strings into an ordered list of keyword/value pairs and writes values back in
 * the same brace syntax. parse strips the braces and halves each doubled "}", while formatValue
 * adds braces and doubles each "}". A value written by attribute therefore reads back unchanged.
 * Lookups by value() match keywords through equalsIgnoringCase.
 */
#include "core/odbc/ConnectionString.h"

#include <cctype>

namespace odbc {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// Compares byte by byte through std::tolower, so only single-byte case differences match; the
// sizes must be equal first.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

ConnectionString ConnectionString::parse(std::string_view text) {
    ConnectionString result;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t equals = text.find('=', pos);
        // Text after the last pair that holds no "=" is dropped, e.g. the "x" in "A=1;x".
        if (equals == std::string_view::npos) break;
        // Keywords are trimmed but values are not; an empty keyword is kept.
        std::string keyword(trimmed(text.substr(pos, equals - pos)));
        size_t cursor = equals + 1;
        std::string value;
        // In a braced value "}}" gives "}", a lone "}" ends the value, and anything after it up to
        // the next ";" is skipped. An unclosed brace takes the rest of the text.
        // "Pwd={a}}b;c};S=x" gives a}b;c and x.
        if (cursor < text.size() && text[cursor] == '{') {
            ++cursor;
            while (cursor < text.size()) {
                if (text[cursor] == '}') {
                    if (cursor + 1 < text.size() && text[cursor + 1] == '}') {
                        value += '}';
                        cursor += 2;
                        continue;
                    }
                    ++cursor;
                    break;
                }
                value += text[cursor++];
            }
            size_t semicolon = text.find(';', cursor);
            pos = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
        } else {
            size_t semicolon = text.find(';', cursor);
            size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
            value = std::string(text.substr(cursor, end - cursor));
            pos = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
        }
        result.attributes_.emplace_back(std::move(keyword), std::move(value));
    }
    return result;
}

std::optional<std::string> ConnectionString::value(std::string_view keyword) const {
    for (const auto& [key, value] : attributes_) {
        // Duplicate keywords are all kept; the first one wins here.
        if (equalsIgnoringCase(key, keyword)) return value;
    }
    return std::nullopt;
}

std::string formatValue(std::string_view value) {
    // Only a space counts as a blank here, not a tab; an empty value stays empty.
    const bool needsBraces = value.find_first_of(";{}") != std::string_view::npos ||
                             (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!needsBraces) return std::string(value);
    std::string braced = "{";
    for (char c : value) {
        braced += c;
        if (c == '}') braced += '}';
    }
    braced += '}';
    return braced;
}

std::string attribute(std::string_view keyword, std::string_view value) {
    return std::string(keyword) + "=" + formatValue(value) + ";";
}

}  // namespace odbc
