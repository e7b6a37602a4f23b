#pragma once

#include <exception>

namespace choc::value
{
/** What the value classes throw when a value is used as something it is not. The texts are
    fixed literals, so throwing never allocates. */
class Error : public std::exception
{
  public:
    explicit Error (const char* text) noexcept : description (text) {}

    const char* what() const noexcept override { return description; }

    const char* description;
};

namespace errors
{
constexpr const char* indexOutOfRange = "Index out of range";
constexpr const char* notAnObject = "This type is not an object";
constexpr const char* noSubElements = "This type doesn't have sub-elements";
constexpr const char* invalidType = "Invalid type";
constexpr const char* notAString = "Value is not a string";
} // namespace errors
} // namespace choc::value
