// The XML tree: files come back byte for byte, refused input, XPath literals that no text can
// break out of, comparison and the atomic write.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/Files.h"
#include "foundation/XMLDocument.h"

namespace {

using plat::XMLDocument;

const char* const kStoryboard =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<document type=\"com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB\" version=\"3.0\" toolsVersion=\"21701\">\n"
    "    <!-- keep me -->\n"
    "    <scenes>\n"
    "        <scene sceneID=\"s1\">\n"
    "            <view id=\"a\"   userLabel=\"Card &amp; &quot;Title&quot;\" contentMode=\"scaleToFill\">\n"
    "                <rect key=\"frame\" x=\"0.0\" y=\"0.0\" width=\"390\" height=\"844\"/>\n"
    "\t\t\t\t<string key=\"text\">Hello\n  world</string>\n"
    "            </view>\n"
    "        </scene>\n"
    "    </scenes>\n"
    "</document>\n";

TEST(XMLDocumentTest, AnEditChangesOnlyWhatWasEdited) {
    auto xml = XMLDocument::parse(kStoryboard);
    auto view = xml->nodes("//*[@id='a']").at(0);
    EXPECT_EQ(view.attribute("userLabel"), "Card & \"Title\"");
    view.setAttribute("userLabel", "New");
    std::string expected = kStoryboard;
    // libxml2 writes attributes with single spaces between them.
    expected.replace(expected.find("id=\"a\"   userLabel=\"Card &amp; &quot;Title&quot;\""),
                     std::string("id=\"a\"   userLabel=\"Card &amp; &quot;Title&quot;\"").size(),
                     "id=\"a\" userLabel=\"New\"");
    EXPECT_EQ(xml->data(), expected);
}

TEST(XMLDocumentTest, DoctypesEntitiesAndMalformedInputAreRefused) {
    const char* refused[] = {
        "<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><d>&e;</d>",
        "<!DOCTYPE d SYSTEM \"http://example.com/d.dtd\"><d/>",
        "<d><e></d>",
        "<d>&undeclared;</d>",
        "",
    };
    for (const char* text : refused) EXPECT_THROW(XMLDocument::parse(text), plat::XMLError) << text;
    EXPECT_THROW(XMLDocument::parse(std::string(XMLDocument::kMaxBytes + 1, ' ')), plat::XMLError);
    EXPECT_THROW(XMLDocument::parse("<d/>")->nodes("//*["), plat::XMLError);
}

// Refusing a DOCTYPE is not enough when the parser has already fetched what it names: no file
// it names is opened and no address it names is connected to.
TEST(XMLDocumentTest, ADoctypeOpensNoOutsideFileAndNoAddress) {
    const std::string folder = plat::fs::makeTemporaryDirectory("xml-outside");
    const std::string secret = folder + "/secret.txt", dtd = folder + "/d.dtd";
    ASSERT_TRUE(plat::fs::writeAtomically(secret, "the user's secret", 0644));
    ASSERT_TRUE(plat::fs::writeAtomically(dtd, "<!ENTITY e \"from the DTD\">", 0644));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string http = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/d.dtd";

    const std::string refused[] = {
        "<!DOCTYPE d [<!ENTITY e SYSTEM \"file://" + secret + "\">]><d>&e;</d>",
        "<!DOCTYPE d SYSTEM \"file://" + dtd + "\"><d>&e;</d>",
        "<!DOCTYPE d [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><d>&e;</d>",
        "<!DOCTYPE d SYSTEM \"" + http + "\"><d>&e;</d>",
        "<!DOCTYPE d [<!ENTITY e SYSTEM \"" + http + "\">]><d>&e;</d>",
    };
    for (const auto& text : refused) EXPECT_THROW(XMLDocument::parse(text), plat::XMLError) << text;

    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "a file of the folder was opened";
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the DTD's address was connected to";
    ::close(listener);
    ::close(watch);
    plat::fs::removeItem(folder);
}

TEST(XMLDocumentTest, ALiteralMatchesExactlyItsOwnText) {
    const std::string labels[] = {"plain", "x' or '1'='1", "say \"hi\"", "it's \"both\"", "'", "\"'\"", ""};
    auto xml = XMLDocument::create("objects");
    for (const auto& label : labels) xml->rootElement().addChild("view").setAttribute("userLabel", label);
    for (const auto& label : labels) {
        auto found = xml->nodes("//view[@userLabel=" + plat::xpathLiteral(label) + "]");
        ASSERT_EQ(found.size(), 1u) << plat::xpathLiteral(label);
        EXPECT_EQ(found[0].attribute("userLabel"), label);
    }
}

TEST(XMLDocumentTest, TheIdentifierIndexFindsWhatTheXPathFindsAfterEveryEdit) {
    auto xml = XMLDocument::parse("<d><!-- c --><a id=\"1\"><b id=\"2\"/><b id=\"1\" n=\"inner\"/></a>"
                                  "<c id=\"3\"/><e xmlns:p=\"u\" p:id=\"4\"/></d>");
    const auto agree = [&](const std::string& id) {
        auto byXPath = xml->nodes("//*[@id=" + plat::xpathLiteral(id) + "]");
        auto byIndex = xml->elementWithID(id);
        ASSERT_EQ(byIndex.has_value(), !byXPath.empty()) << id;
        if (byIndex) {
            EXPECT_TRUE(*byIndex == byXPath.front()) << id;
        }
    };
    const auto agreeAll = [&] {
        for (const char* id : {"1", "2", "3", "4", "5"}) agree(id);
    };
    agreeAll();
    xml->nodes("//c").at(0).setAttribute("id", "5");
    agreeAll();
    xml->nodes("//a").at(0).removeAttribute("id");
    agreeAll();
    xml->nodes("//b[@id='2']").at(0).detach();
    agreeAll();
    xml->rootElement().addChild("f").setAttribute("id", "2");
    agreeAll();
}

TEST(XMLDocumentTest, EqualityIgnoresAttributeOrderButNotChildOrder) {
    auto a = XMLDocument::parse("<d><v id=\"1\" x=\"2\"/><w/></d>");
    EXPECT_TRUE(a->isEqual(*XMLDocument::parse("<d><v x=\"2\" id=\"1\"/><w/></d>")));
    EXPECT_FALSE(a->isEqual(*XMLDocument::parse("<d><w/><v id=\"1\" x=\"2\"/></d>")));
    EXPECT_FALSE(a->isEqual(*XMLDocument::parse("<d><v id=\"1\" x=\"3\"/><w/></d>")));
    auto node = a->nodes("//v").at(0);
    EXPECT_TRUE(node.isEqual(XMLDocument::parse("<v x=\"2\" id=\"1\"/>")->rootElement()));
}

TEST(XMLDocumentTest, WritingReplacesTheFileAndKeepsItsPermissions) {
    const std::string folder = plat::fs::makeTemporaryDirectory("xmldoc");
    const std::string path = folder + "/Main.xib";
    ASSERT_TRUE(plat::fs::writeAtomically(path, std::string(kStoryboard), 0644));
    auto xml = XMLDocument::read(path);
    xml->rootElement().addChild("resources");
    xml->writeAtomically(path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(XMLDocument::read(path)->isEqual(*xml));
    EXPECT_EQ(XMLDocument::read(path)->nodes("/document/resources").size(), 1u);
    plat::fs::removeItem(folder);
}

// Fault: the rename replaced the link itself, so the real document never got the edit.
TEST(XMLDocumentTest, WritingThroughASymbolicLinkReplacesItsTarget) {
    const std::string folder = plat::fs::makeTemporaryDirectory("xmldoc");
    const std::string real = folder + "/Real.xib", link = folder + "/Main.xib";
    ASSERT_TRUE(plat::fs::writeAtomically(real, std::string(kStoryboard), 0640));
    ASSERT_EQ(::symlink("Real.xib", link.c_str()), 0);
    auto xml = XMLDocument::read(link);
    xml->rootElement().addChild("resources");
    xml->writeAtomically(link);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(XMLDocument::read(real)->nodes("/document/resources").size(), 1u);
    EXPECT_EQ(plat::fs::contentsOfDirectory(folder), (std::vector<std::string>{"Main.xib", "Real.xib"}));
    // A link that leads nowhere is not turned into a file.
    ASSERT_EQ(::symlink("Gone.xib", (folder + "/Dangling.xib").c_str()), 0);
    EXPECT_THROW(xml->writeAtomically(folder + "/Dangling.xib"), plat::XMLError);
    ASSERT_EQ(::lstat((folder + "/Dangling.xib").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    plat::fs::removeItem(folder);
}

// Fault: an added element went onto its parent's closing line, and a removed one left a blank line.
// Added elements take their siblings' line break and indentation (one level below the parent when
// it has none); a removed element takes its line with it; a file without line breaks stays so.
TEST(XMLDocumentTest, AddedAndRemovedElementsKeepTheFilesLayout) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const struct {
        const char* what;
        std::string before, xpath, after;
        bool remove;
    } cases[] = {
        {"beside siblings", "<a>\n    <b/>\n</a>", "/a", "<a>\n    <b/>\n    <new/>\n</a>", false},
        {"tab indentation", "<a>\n\t<b>\n\t\t<c/>\n\t</b>\n</a>", "/a/b", "<a>\n\t<b>\n\t\t<c/>\n\t\t<new/>\n\t</b>\n</a>", false},
        {"first child", "<a>\n    <b/>\n</a>", "/a/b", "<a>\n    <b>\n        <new/>\n    </b>\n</a>", false},
        {"after a comment", "<a>\n    <b/>\n    <!-- c -->\n</a>", "/a", "<a>\n    <b/>\n    <!-- c -->\n    <new/>\n</a>", false},
        {"one line", "<a><b/></a>", "/a", "<a><b/><new/></a>", false},
        {"remove middle", "<a>\n    <b/>\n    <c/>\n    <d/>\n</a>", "/a/c", "<a>\n    <b/>\n    <d/>\n</a>", true},
        {"remove first", "<a>\n    <b/>\n    <c/>\n</a>", "/a/b", "<a>\n    <c/>\n</a>", true},
        {"remove on one line", "<a><b/><c/></a>", "/a/b", "<a><c/></a>", true},
        {"remove the only child", "<r>\n    <a>\n        <b/>\n    </a>\n</r>", "/r/a/b", "<r>\n    <a/>\n</r>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto xml = XMLDocument::parse(head + c.before + "\n");
        auto node = xml->nodes(c.xpath).at(0);
        if (c.remove) node.detach();
        else node.addChild("new");
        EXPECT_EQ(xml->data(), head + c.after + "\n");
    }
    // An element added to an empty one and removed again leaves the document as it was.
    const std::string nested = head + "<r>\n    <a/>\n</r>\n";
    auto twice = XMLDocument::parse(nested);
    auto added = twice->nodes("/r/a").at(0).addChild("new");
    EXPECT_EQ(twice->data(), head + "<r>\n    <a>\n        <new/>\n    </a>\n</r>\n");
    added.detach();
    EXPECT_EQ(twice->data(), nested);
    EXPECT_TRUE(twice->isEqual(*XMLDocument::parse(nested)));

    // A copy appended (as values are attached) is laid out the same way.
    auto xml = XMLDocument::parse(head + "<a>\n    <b/>\n</a>\n");
    xml->rootElement().appendCopy(XMLDocument::parse("<color key=\"x\"/>")->rootElement());
    EXPECT_EQ(xml->data(), head + "<a>\n    <b/>\n    <color key=\"x\"/>\n</a>\n");

    // A storyboard edited: only the new element's own line is added, indented as its siblings.
    auto storyboard = XMLDocument::parse(kStoryboard);
    storyboard->nodes("//*[@id='a']").at(0).addChild("color").setAttribute("key", "backgroundColor");
    std::string expected = kStoryboard;
    const std::string text = "\t\t\t\t<string key=\"text\">Hello\n  world</string>\n";
    expected.insert(expected.find(text) + text.size(), "\t\t\t\t<color key=\"backgroundColor\"/>\n");
    std::string written = storyboard->data();
    // libxml2's attribute spacing, as in the test above.
    written.replace(written.find("id=\"a\" userLabel"), std::string("id=\"a\" userLabel").size(), "id=\"a\"   userLabel");
    EXPECT_EQ(written, expected);
}

}  // namespace
