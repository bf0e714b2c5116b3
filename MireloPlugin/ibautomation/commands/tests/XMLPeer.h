#pragma once
// xmllint as the independent reader of the XML the commands write.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Files.h"
#include "foundation/Process.h"
#include "foundation/XMLDocument.h"

namespace ibcommands_test {

// The document written to a file of a temporary folder (removed with the peer).
class XMLPeer {
public:
    XMLPeer() : folder_(plat::fs::makeTemporaryDirectory("ib-xml")) {}
    ~XMLPeer() { plat::fs::removeItem(folder_); }

    std::string write(const plat::XMLDocument& document, const std::string& name = "doc.xml") const {
        const std::string path = folder_ + "/" + name;
        EXPECT_TRUE(plat::fs::writeAtomically(path, document.data()));
        return path;
    }
    // What `xmllint --xpath` prints for the expression, trailing line feed removed.
    std::string xpath(const plat::XMLDocument& document, const std::string& expression) const {
        return run({"--xpath", expression, write(document)});
    }
    // The canonical form (`xmllint --c14n`) of the document.
    std::string canonical(const plat::XMLDocument& document, const std::string& name) const {
        return run({"--c14n", write(document, name)});
    }

private:
    static std::string run(const std::vector<std::string>& args) {
        auto result = plat::runProcess("/usr/bin/xmllint", args);
        if (!result) {
            ADD_FAILURE() << "xmllint did not start";
            return {};
        }
        std::string out = result->output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    std::string folder_;
};

// A document "<r/>" holding a copy of the element.
inline std::shared_ptr<plat::XMLDocument> documentHolding(const plat::XMLNode& element) {
    auto document = plat::XMLDocument::create("r");
    document->rootElement().appendCopy(element);
    return document;
}

}  // namespace ibcommands_test
