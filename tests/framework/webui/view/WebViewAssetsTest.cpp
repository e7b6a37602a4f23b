/*
 * Checks what a page gets when it fetches assets through a web view, and what the view displays
 * when a load fails or is cancelled. A fetch runs as script in the opened page, and its status,
 * headers and body length come back as a report. Served files come from the embedded page table
 * or, under /$RES/, from the resources folder in the fixture's temporary home, which the tests
 * fill before opening the view.
 */
#include "tests/framework/webui/view/ViewTestSupport.h"

#include <filesystem>

using view_tests::ViewFixture;

namespace
{
using AssetsInView = ViewFixture;

// The report is awaited before returning and is not tagged with the path, so fetches must run one
// at a time. If none arrives, the test is marked failed and an empty value is returned.
choc::value::Value fetchIn (ViewFixture::OpenView& open, const std::string& path)
{
    open.view->evaluateJavascript ("window.fixture.fetchInfo (" + ViewFixture::quoted (path) +
                                   ");");
    const auto fetched = open.reports->take ("fetched");
    EXPECT_TRUE (fetched) << path;
    return fetched ? *fetched : choc::value::Value();
}
} // namespace

TEST_F (AssetsInView, AFetchSeesTheResponseHeaders)
{
    auto& open = openView();
    const auto fetched = fetchIn (open, "/scripts/fixture.mjs");

    EXPECT_EQ (fetched["status"].castToInt64 (0), 200);
    // Fetch lists header names in lower case, so they are looked up that way.
    const auto headers = fetched["headers"];
    EXPECT_EQ (headers["content-type"].castToType<std::string> (""), "text/javascript");
    EXPECT_EQ (headers["cache-control"].castToType<std::string> (""), "no-store");
    EXPECT_EQ (headers["access-control-allow-origin"].castToType<std::string> (""), "*");
    EXPECT_EQ (headers["content-length"].castToType<std::string> (""),
               std::to_string (FixturePage::fixture_mjsSize));
    EXPECT_EQ (fetched["length"].castToInt64 (0), FixturePage::fixture_mjsSize);
}

TEST_F (AssetsInView, MissingFilesAndEscapesAre404)
{
    // The folder must exist and the file must sit right beside it, so that the paths with a parent
    // step point at a real file and a 404 is not just due to nothing being there.
    std::filesystem::create_directories (
        home.getSystemDataFolder().getFullPathName().toStdString() + "/resources");
    home.getSystemDataFolder().getChildFile ("secret.txt").replaceWithText ("secret");

    auto& open = openView();
    for (const auto* path : {"/favicon.ico", "/$RES/../secret.txt", "/$RES/%2e%2e/secret.txt",
                             "/$RES/", "/$RES/missing.png"})
    {
        const auto fetched = fetchIn (open, path);
        EXPECT_EQ (fetched["status"].castToInt64 (0), 404) << path;
        // The fallback of -1 keeps a report without a length from passing as an empty body.
        EXPECT_EQ (fetched["length"].castToInt64 (-1), 0) << path;
    }
}

TEST_F (AssetsInView, ServesResourceFolderImagesWithTheirType)
{
    const auto images = home.getSystemDataFolder().getChildFile ("resources/images");
    images.createDirectory();
    images.getChildFile ("key.png").replaceWithText ("not really a png");

    auto& open = openView();
    const auto fetched = fetchIn (open, "/$RES/images/key.png");
    EXPECT_EQ (fetched["status"].castToInt64 (0), 200);
    // The content is plain text, so the type can only come from the file extension; the length is
    // that text's 16 characters.
    EXPECT_EQ (fetched["headers"]["content-type"].castToType<std::string> (""), "image/png");
    EXPECT_EQ (fetched["length"].castToInt64 (0), 16);
}

TEST_F (AssetsInView, AFailedLoadShowsTheEscapedErrorPage)
{
    struct FailingServer : AssetServer
    {
        // Throws for every path, the home page included, so the very first load fails.
        std::optional<Resource> getResource (std::string_view) override
        {
            throw std::runtime_error ("<b>broken</b> & gone");
        }
    } failing;

    palvex::WebUIConnection failingConnection (failing);
    auto view = failingConnection.createWebView();
    view_tests::PageReports reports;
    reports.attach (*view);
    failingConnection.setupWebview (*view);

    // The error page is a document of its own, so the bound script runs in it too.
    choc::value::Value document;
    testing_support::pumpMessagesUntil (
        [&]
        {
            // Until the error page is up the title differs and the script reports nothing, so it
            // is sent again on each pass.
            view->evaluateJavascript (R"(if (document.title === "Error")
                window.fixture_report ("document", { html: document.body.innerHTML, text: document.body.textContent });)");
            testing_support::pumpMessagesFor (50);
            if (auto d = reports.take ("document", 0))
                document = *d;
            return ! document.isVoid();
        },
        view_tests::loadTimeoutMs);

    ASSERT_FALSE (document.isVoid());
    EXPECT_NE (document["html"].getString().find ("&lt;b&gt;broken&lt;/b&gt; &amp; gone"),
               std::string::npos)
        << document["html"].getString();
    // Text content turns the entities back into characters, so finding the raw message here shows
    // that its tags were displayed and not parsed as markup.
    EXPECT_NE (document["text"].getString().find ("<b>broken</b> & gone"), std::string::npos);

    // This view was made outside openView, so the fixture's TearDown does not remove it.
    failingConnection.removeWebview (*view);
}

TEST_F (AssetsInView, ACancelledLoadShowsNoErrorPage)
{
    auto& open = openView();

    // The second navigation cancels the first.
    open.view->navigate ("choc://choc.choc/first.html");
    open.view->navigate (choc::ui::WebView::getDefaultHomeURI());
    // Opening the view already took the first ready report, so this one belongs to the second
    // navigation.
    ASSERT_TRUE (open.reports->take ("ready"));

    // Leaves time for a late error page from the cancelled load to replace the document before its
    // title is read.
    testing_support::pumpMessagesFor (500);
    open.view->evaluateJavascript ("window.fixture.reportDocument();");
    const auto document = open.reports->take ("document");
    ASSERT_TRUE (document);
    EXPECT_EQ ((*document)["title"].getString(), "view fixture");
}
