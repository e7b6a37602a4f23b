/*
 * Turns a percent-encoded request path into the bytes of one regular file below a fixed folder. A
 * read goes through its stages in order: decode the text, check it as a plain relative path,
 * resolve folder and file on disk, confirm that one lies below the other, then test type and size
 * before loading. A failed stage ends the read with an empty optional and gives no reason. The
 * object keeps only the folder and the size limit, which a read leaves unchanged.
 */
#include "framework/webui/ResourceFolder.h"

#include <algorithm>
#include <fstream>

namespace palvex
{
namespace
{
int hexDigitValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Compares whole path parts, so /ui-old/a.js is not inside /ui although its text starts alike. The
// file needs at least one part more, which rules out the folder itself. Both paths must be
// canonical.
bool isInside (const std::filesystem::path& file, const std::filesystem::path& folder)
{
    const auto [folderEnd, fileAt] =
        std::mismatch (folder.begin(), folder.end(), file.begin(), file.end());
    return folderEnd == folder.end() && fileAt != file.end();
}
} // namespace

ResourceFolder::ResourceFolder (std::filesystem::path folderToRead, std::uintmax_t maxBytes)
    : folder (std::move (folderToRead)), maxFileBytes (maxBytes)
{
}

std::optional<ResourceFolder::File>
ResourceFolder::read (std::string_view encodedRelativePath) const
{
    const auto relative = percentDecode (encodedRelativePath);
    // Checked after decoding, so "%2e%2e/a" is judged as "../a" and refused.
    if (! relative || ! isPlainRelativePath (*relative))
        return {};

    std::error_code error;
    const auto realFolder = std::filesystem::canonical (folder, error);
    if (error)
        return {};

    // Resolving symlinks first means a link inside the folder cannot lead out of it.
    const auto realFile = std::filesystem::canonical (realFolder / *relative, error);
    if (error || ! isInside (realFile, realFolder))
        return {};

    if (! std::filesystem::is_regular_file (realFile, error) || error)
        return {};

    const auto size = std::filesystem::file_size (realFile, error);
    if (error || size > maxFileBytes)
        return {};

    std::ifstream stream (realFile, std::ios::binary);
    if (! stream)
        return {};

    File file;
    file.data.resize (static_cast<std::size_t> (size));
    stream.read (reinterpret_cast<char*> (file.data.data()), static_cast<std::streamsize> (size));
    // A file that shrank after its size was taken would otherwise come back with zeros at its end.
    if (static_cast<std::uintmax_t> (stream.gcount()) != size || stream.bad())
        return {};

    const auto name = realFile.filename().string();
    // A link takes the extension of its target; "a.tar.gz" gives "gz", and a name without a dot
    // leaves it empty.
    if (const auto dot = name.rfind ('.'); dot != std::string::npos)
        file.extension = name.substr (dot + 1);

    return file;
}

std::optional<std::string> ResourceFolder::percentDecode (std::string_view text)
{
    std::string decoded;
    decoded.reserve (text.size());

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            decoded += text[i];
            continue;
        }

        if (i + 2 >= text.size())
            return {};

        const auto high = hexDigitValue (text[i + 1]);
        const auto low = hexDigitValue (text[i + 2]);
        if (high < 0 || low < 0)
            return {};

        // "%41" gives 4 * 16 + 1 = 65, "A". Skipping both digits keeps the decoding single:
        // "%2541" becomes "%41".
        decoded += static_cast<char> (high * 16 + low);
        i += 2;
    }
    return decoded;
}

bool ResourceFolder::isPlainRelativePath (std::string_view path) noexcept
{
    if (path.empty() || path.front() == '~')
        return false;

    if (path.find ('\\') != std::string_view::npos || path.find ('\0') != std::string_view::npos)
        return false;

    std::size_t start = 0;
    while (true)
    {
        const auto end = std::min (path.find ('/', start), path.size());
        const auto part = path.substr (start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == path.size())
            return true;
        // For "a/" start becomes 2, the size of the path, so the next part is empty and the path
        // is refused.
        start = end + 1;
    }
}
} // namespace palvex
