/*
 * Checks how the asset server turns a request path into bytes and a MIME type. Ordinary paths are
 * looked up among the embedded resources by a name derived from their last part, for which `Table`
 * stands in and records each lookup. Paths that begin with /$RES/ are read from a resources folder
 * on disk, which the `ResourcesFolder` fixture fills with files, links and a secret just outside.
 * Most of the folder tests are refusals: a path must be plain both as written and once decoded,
 * and its file must lie inside the folder.
 */
#include "framework/webui/BinaryDataAssetServer.h"
#include "tests/support/TempDir.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

using palvex::BinaryDataAssetServer;

namespace
{
// A resource table as juce_add_binary_data makes one: resource name to bytes and the
// original file name.
struct Table
{
    // Maps a resource name to its bytes first and its original file name second.
    std::map<std::string, std::pair<std::string, std::string>> entries;
    // Holds every name asked for, including those not found, in order of the calls.
    std::vector<std::string> lookedUp;

    BinaryDataAssetServer makeServer()
    {
        // Both callbacks keep a pointer to this table, so it must stay in place and outlive the
        // server. Entries may still be changed in between, as each request searches the map again.
        return BinaryDataAssetServer (
            [this] (const char* name, int& size) -> const char*
            {
                lookedUp.push_back (name);
                const auto found = entries.find (name);
                if (found == entries.end())
                    return nullptr;
                size = (int)found->second.first.size();
                return found->second.first.data();
            },
            [this] (const char* name) -> const char*
            {
                const auto found = entries.find (name);
                return found == entries.end() ? nullptr : found->second.second.c_str();
            });
    }
};

std::string text (const AssetServer::Resource& resource)
{
    // Built from the whole range, so zero bytes in the data are kept.
    return {resource.data.begin(), resource.data.end()};
}

struct EmbeddedCase
{
    std::string path, lookedUp, mimeType;
};

struct EmbeddedFiles : ::testing::TestWithParam<EmbeddedCase>
{
    // The keys follow the resource name rule: hyphens vanish, dots become underscores and a
    // leading digit gets an underscore in front, so index-ndVao-GY.js becomes indexndVaoGY_js and
    // 3d.png becomes _3d_png. The last entry has an original name that disagrees with its key, to
    // show which of the two decides the type.
    Table table{{{"index_html", {"<html>", "index.html"}},
                 {"indexndVaoGY_js", {"js", "index-ndVao-GY.js"}},
                 {"indexDJuGGwAB_css", {"css", "index-DJuGGwAB.css"}},
                 {"RubikVariable_ttf", {"ttf", "Rubik-Variable.ttf"}},
                 {"MSPMincho_woff2", {"woff2", "MSPMincho.woff2"}},
                 {"_3d_png", {"png", "3d.png"}},
                 {"README", {"readme", "README"}},
                 {"page_js", {"mislabelled", "page.css"}}},
                {}};
};
} // namespace

TEST_P (EmbeddedFiles, AreFoundByTheirLastPathPartWithTheOriginalNamesType)
{
    auto server = table.makeServer();
    const auto resource = server.getResource (GetParam().path);

    ASSERT_TRUE (resource) << GetParam().path;
    // The last lookup is compared because the derived name is what is being tested; the bytes
    // alone would not show how they were found.
    EXPECT_EQ (table.lookedUp.back(), GetParam().lookedUp);
    EXPECT_EQ (resource->mimeType, GetParam().mimeType);
    EXPECT_EQ (text (*resource), table.entries[GetParam().lookedUp].first);
}

// The bare slash stands for index.html, and folders before the last part are ignored. README has
// no extension and gets the general binary type, while /page.js is served as CSS because its
// original name is page.css.
INSTANTIATE_TEST_SUITE_P (
    ResourceNameRule, EmbeddedFiles,
    ::testing::Values (EmbeddedCase{"/", "index_html", "text/html"},
                       EmbeddedCase{"/index.html", "index_html", "text/html"},
                       EmbeddedCase{"/assets/index-ndVao-GY.js", "indexndVaoGY_js",
                                    "text/javascript"},
                       EmbeddedCase{"/assets/index-DJuGGwAB.css", "indexDJuGGwAB_css", "text/css"},
                       EmbeddedCase{"/fonts/Rubik-Variable.ttf", "RubikVariable_ttf", "font/ttf"},
                       EmbeddedCase{"/a/b/c/MSPMincho.woff2", "MSPMincho_woff2", "font/woff2"},
                       EmbeddedCase{"/3d.png", "_3d_png", "image/png"},
                       EmbeddedCase{"/README", "README", "application/octet-stream"},
                       EmbeddedCase{"/page.js", "page_js", "text/css"}));

TEST (EmbeddedFiles, UnknownNamesGiveNothing)
{
    Table table{{{"index_html", {"<html>", "index.html"}}}, {}};
    auto server = table.makeServer();
    EXPECT_FALSE (server.getResource ("/favicon.ico"));
    EXPECT_FALSE (server.getResource ("/$RES"));
}

TEST (EmbeddedFiles, TheProductsTableServesTheParameterDeclarations)
{
    // Uses the generated lookup functions themselves, so it also shows that they fit the callbacks
    // that `Table` imitates.
    BinaryDataAssetServer server (BinaryData::getNamedResource,
                                  BinaryData::getNamedResourceOriginalFilename);
    const auto resource = server.getResource ("/Parameters.yaml");
    ASSERT_TRUE (resource);
    EXPECT_EQ (resource->mimeType, "application/octet-stream");
    EXPECT_EQ (resource->data.size(), (size_t)BinaryData::Parameters_yamlSize);
    EXPECT_FALSE (server.getResource ("/favicon.ico"));
}

TEST (MimeTypes, FollowTheExtensionExactly)
{
    // The last three rows fall back to the general type: the match is case-sensitive and covers
    // the whole extension, so neither PNG nor htm is recognised.
    const std::pair<const char*, const char*> cases[] = {
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ttf", "font/ttf"},
        {"html", "text/html"},
        {"wasm", "application/wasm"},
        {"webm", "video/webm"},
        {"woff2", "font/woff2"},
        {"PNG", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"htm", "application/octet-stream"},
    };
    for (const auto& [extension, type] : cases)
        EXPECT_EQ (BinaryDataAssetServer::getMimeType (extension), type) << extension;
}

TEST (MimeTypes, ToResourceCopiesAllTheBytes)
{
    // The explicit length keeps the zero and the b; without it the string would end after the
    // first letter.
    const std::string bytes ("a\0b", 3);
    const auto resource = BinaryDataAssetServer::toResource (bytes.data(), bytes.size(), "x/y");
    EXPECT_EQ (text (resource), bytes);
    EXPECT_EQ (resource.mimeType, "x/y");
    // A null pointer with length zero is allowed and gives an empty resource.
    EXPECT_TRUE (BinaryDataAssetServer::toResource (nullptr, 0, "x/y").data.empty());
}

namespace
{
struct ResourcesFolder : ::testing::Test
{
    // The order of the members matters: the folder path comes from the home, and the server holds
    // callbacks into `table`, so the table is built before the server and destroyed after it.
    testing_support::TempHome home;
    std::filesystem::path resources =
        std::filesystem::path (home.getSystemDataFolder().getFullPathName().toStdString()) /
        "resources";
    Table table{{{"x", {"embedded", "x"}}}, {}};
    BinaryDataAssetServer server = table.makeServer();

    void SetUp() override
    {
        std::filesystem::create_directories (resources / "images");
        write (resources / "images" / "key.png", "png bytes");
        // Differs from the file above only in case, so the tests need a file system that keeps the
        // two apart; otherwise this text would replace the first.
        write (resources / "images" / "KEY.PNG", "upper");
        write (resources / "x", "resource x");
        write (resources / "a b%.svg", "<svg/>");
        write (resources / "empty.css", "");
        // Lies one level above the folder, exactly where ../secret.txt would lead.
        write (resources.parent_path() / "secret.txt", "secret");
    }

    static void write (const std::filesystem::path& file, const std::string& content)
    {
        juce::File (file.string()).replaceWithText (content);
    }
};
} // namespace

TEST_F (ResourcesFolder, ServesFilesBelowItWithTheirType)
{
    const auto image = server.getResource ("/$RES/images/key.png");
    ASSERT_TRUE (image);
    EXPECT_EQ (text (*image), "png bytes");
    EXPECT_EQ (image->mimeType, "image/png");

    // The file is found by its exact name, but its upper-case extension has no type of its own.
    const auto upper = server.getResource ("/$RES/images/KEY.PNG");
    ASSERT_TRUE (upper);
    EXPECT_EQ (upper->mimeType, "application/octet-stream");

    // The escapes %20 and %25 stand for a space and a percent sign, so this names the file "a
    // b%.svg".
    const auto decoded = server.getResource ("/$RES/a%20b%25.svg");
    ASSERT_TRUE (decoded);
    EXPECT_EQ (decoded->mimeType, "image/svg+xml");

    // A file of the folder comes before an embedded file of the same last name.
    ASSERT_TRUE (server.getResource ("/$RES/x"));
    EXPECT_EQ (text (*server.getResource ("/$RES/x")), "resource x");

    const auto empty = server.getResource ("/$RES/empty.css");
    ASSERT_TRUE (empty);
    // An empty file is still a resource, unlike a request that finds nothing.
    EXPECT_TRUE (empty->data.empty());
}

TEST_F (ResourcesFolder, RefusesEverythingThatIsNotAPlainFileInside)
{
    // Two links lead out, one directly to a file and one through a folder; the third points to a
    // file within the folder and must keep working.
    std::filesystem::create_symlink (resources.parent_path() / "secret.txt", resources / "out.txt");
    std::filesystem::create_directory_symlink (resources.parent_path(), resources / "up");
    std::filesystem::create_symlink (resources / "images" / "key.png", resources / "in.png");

    // Steps such as .. and doubled slashes are refused even where the result would stay inside, as
    // in images/../x. Escapes count as what they decode to, so %2e%2e and %2F gain nothing, a
    // broken escape such as %zz is refused, and x%00.png must not be cut short to x. Several paths
    // end in x, which is also an embedded resource: a refused path must not fall back to it.
    for (const auto* path : {"/$RES/",
                             "/$RES/missing.png",
                             "/$RES/../secret.txt",
                             "/$RES/./$RES/./x",
                             "/$RES//etc/passwd",
                             "/$RES/~/x",
                             "/$RES/%2e%2e/secret.txt",
                             "/$RES/%2E%2E/secret.txt",
                             "/$RES/images/..%2F..%2Fsecret.txt",
                             "/$RES/images/../x",
                             "/$RES/images//key.png",
                             "/$RES/images/",
                             "/$RES/images",
                             "/$RES/out.txt",
                             "/$RES/up/secret.txt",
                             "/$RES/images\\key.png",
                             "/$RES/x%00.png",
                             "/$RES/%zz",
                             "/$RES/x%2",
                             "/$RES/$RES/x",
                             "/$RES/%2Fetc%2Fpasswd"})
        EXPECT_FALSE (server.getResource (path)) << path;

    // A link that stays inside is a file of the folder.
    EXPECT_TRUE (server.getResource ("/$RES/in.png"));
}

TEST_F (ResourcesFolder, RefusesUnreadableAndOversizedFiles)
{
    const auto unreadable = resources / "locked.png";
    write (unreadable, "locked");
    std::filesystem::permissions (unreadable, std::filesystem::perms::none);

    // Root reads whatever the permissions say, so only check where they hold.
    if (! std::ifstream (unreadable))
    {
        EXPECT_FALSE (server.getResource ("/$RES/locked.png"));
    }

    // Created empty and then stretched to one byte over the limit, so no large content has to be
    // written.
    const auto big = resources / "big.webm";
    std::ofstream (big).close();
    std::filesystem::resize_file (big, BinaryDataAssetServer::maxResourceFileBytes + 1);
    EXPECT_FALSE (server.getResource ("/$RES/big.webm"));
}

TEST_F (ResourcesFolder, IsMissingWithoutTheFolder)
{
    // The server already exists when the folder disappears, so the request itself must cope with
    // its absence.
    std::filesystem::remove_all (resources);
    EXPECT_FALSE (server.getResource ("/$RES/images/key.png"));
}
