#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex
{
/** Reads files below one folder by the relative path of a request, which comes from the
    page and so is not trusted: it is percent-decoded once, and anything that could name a
    file outside the folder, or anything but a readable regular file within the size limit,
    reads as nothing. */
class ResourceFolder
{
  public:
    struct File
    {
        std::vector<std::uint8_t> data;
        std::string extension; // after the last "." of the file name, without it
    };

    ResourceFolder (std::filesystem::path folder, std::uintmax_t maxFileBytes);

    std::optional<File> read (std::string_view encodedRelativePath) const;

    /** Empty for a "%" not followed by two hex digits. */
    static std::optional<std::string> percentDecode (std::string_view text);

    /** Parts separated by "/", none empty, "." or "..", no leading "~", no backslash or NUL. */
    static bool isPlainRelativePath (std::string_view path) noexcept;

  private:
    std::filesystem::path folder;
    std::uintmax_t maxFileBytes;
};
} // namespace palvex
