// Background colours set through the XML run of the colour command on a large XIB, against bare
// libxml2 evaluations of the same id queries on that tree, in the same run. The XIB is generated
// with a fixed seed: 5,000 views in 50 containers, each with its frame and a white background;
// half the commands set that same white (already applied), half a red.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "foundation/XMLDocument.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/commands/ColourCommands.h"

namespace {

int views = 5000, commands = 1000;

std::string viewID(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03X-%02X-%03X", unsigned(n % 4096), unsigned(n / 4096 % 256), unsigned(n * 7 % 4096));
    return buf;
}

// Shaped as Interface Builder writes a XIB.
std::string generate() {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<document type=\"com.apple.InterfaceBuilder3.CocoaTouch.XIB\" version=\"3.0\" toolsVersion=\"21701\" "
        "targetRuntime=\"iOS.CocoaTouch\" propertyAccessControl=\"none\" useAutolayout=\"YES\">\n"
        "    <objects>\n"
        "        <view contentMode=\"scaleToFill\" id=\"root-00-000\">\n"
        "            <rect key=\"frame\" x=\"0.0\" y=\"0.0\" width=\"390\" height=\"844\"/>\n"
        "            <subviews>\n";
    const int containers = 50;
    for (int c = 0; c < containers; ++c) {
        s += "                <view contentMode=\"scaleToFill\" id=\"C" + viewID(c) + "\">\n";
        s += "                    <rect key=\"frame\" x=\"0.0\" y=\"" + std::to_string(c * 16) + "\" width=\"390\" height=\"16\"/>\n";
        s += "                    <subviews>\n";
        for (int v = c; v < views; v += containers) {
            s += "                        <view contentMode=\"scaleToFill\" id=\"" + viewID(v) + "\">\n";
            s += "                            <rect key=\"frame\" x=\"" + std::to_string(v % 390) +
                 "\" y=\"0.0\" width=\"42\" height=\"16\"/>\n";
            s += "                            <color key=\"backgroundColor\" white=\"1.0\" alpha=\"1.0\" "
                 "colorSpace=\"calibratedWhite\"/>\n";
            s += "                        </view>\n";
        }
        s += "                    </subviews>\n                </view>\n";
    }
    s += "            </subviews>\n        </view>\n    </objects>\n</document>\n";
    return s;
}

const std::string& bytes() {
    static const std::string text = generate();
    return text;
}

// The views the commands name, picked with a fixed seed.
const std::vector<std::string>& targets() {
    static const std::vector<std::string> ids = [] {
        std::mt19937 random(20261214);
        std::vector<std::string> out;
        for (int i = 0; i < commands; ++i) out.push_back(viewID(int(random() % unsigned(views))));
        return out;
    }();
    return ids;
}

void BM_BareIDQueries(benchmark::State& state) {
    xmlDocPtr doc = xmlReadMemory(bytes().data(), int(bytes().size()), nullptr, nullptr, XML_PARSE_NONET);
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    std::vector<std::string> expressions;
    for (const auto& id : targets()) expressions.push_back("//*[@id='" + id + "']");
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& expression : expressions) {
            xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
            found += result && result->nodesetval ? std::size_t(result->nodesetval->nodeNr) : 0;
            xmlXPathFreeObject(result);
        }
    }
    benchmark::DoNotOptimize(found);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
}
BENCHMARK(BM_BareIDQueries)->Unit(benchmark::kMillisecond);

void BM_BackgroundColorCommands(benchmark::State& state) {
    std::vector<std::shared_ptr<mirelo::SetBackgroundColorAXIBCommand>> batch;
    int applied = 0;
    for (int i = 0; i < commands; ++i)
        batch.push_back(std::make_shared<mirelo::SetBackgroundColorAXIBCommand>(
            std::make_shared<mirelo::AXIBViewProxy>(targets()[std::size_t(i)]),
            [&applied](mirelo::BubbleState s) { applied += s == mirelo::BubbleState::Applied; },
            i % 2 ? plat::Color::rgb(1, 0, 0) : plat::Color::calibratedWhite(1)));
    std::shared_ptr<plat::XMLDocument> xml;
    for (auto _ : state) {
        state.PauseTiming();
        xml = plat::XMLDocument::parse(bytes());
        applied = 0;
        state.ResumeTiming();
        for (auto& command : batch) command->run(*xml);
    }
    if (applied == 0 || applied > commands / 2) state.SkipWithError("the colour commands did not write half the colours");
}
BENCHMARK(BM_BackgroundColorCommands)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--views=", 0) == 0)
            views = std::max(100, std::atoi(argv[i] + 8));
        else
            rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    (void)bytes();  // generated before any timing
    (void)targets();
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_BackgroundColorCommands", "BM_BareIDQueries",
                        "1,000 background colour commands' XML runs / 1,000 bare id queries; target <= 2");
    benchmark::Shutdown();
    return 0;
}
