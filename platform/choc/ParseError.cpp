#include "platform/choc/ParseError.h"

namespace choc::json
{
ParseError::ParseError (const std::string& desc, std::size_t byteOffset, std::size_t lineNumber,
                        std::size_t columnNumber)
    : std::runtime_error (desc + " at line " + std::to_string (lineNumber) + ", column " +
                          std::to_string (columnNumber)),
      description (desc), offset (byteOffset), line (lineNumber), column (columnNumber)
{
}
} // namespace choc::json
