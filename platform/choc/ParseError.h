#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace choc::json
{
/** Thrown for text that is not JSON. The message names the fault and where it is, as a line
    and a column (both from 1, columns counted in characters); the byte offset is kept too. */
class ParseError : public std::runtime_error
{
  public:
    ParseError (const std::string& description, std::size_t offset, std::size_t line,
                std::size_t column);

    const std::string& getDescription() const noexcept { return description; }
    std::size_t getOffset() const noexcept { return offset; }
    std::size_t getLine() const noexcept { return line; }
    std::size_t getColumn() const noexcept { return column; }

  private:
    std::string description;
    std::size_t offset, line, column;
};
} // namespace choc::json
