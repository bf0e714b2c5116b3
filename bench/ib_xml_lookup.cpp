// Labelling views of a large XIB through the XML run of the label command, against one parse of
// the same file in the same run. The XIB is generated with a fixed seed: 10,000 views in 100
// containers, each with its frame, colour and constraints; the commands pick views at random.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "foundation/XMLDocument.h"
#include "ibautomation/AXIBViewProxy.h"
#include "ibautomation/IdentificationCommands.h"

namespace {

int views = 10000, commands = 1000;

std::string objectID(int n) {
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
        "        <placeholder placeholderIdentifier=\"IBFilesOwner\" id=\"-1\" userLabel=\"File's Owner\"/>\n"
        "        <view contentMode=\"scaleToFill\" id=\"root-00-000\">\n"
        "            <rect key=\"frame\" x=\"0.0\" y=\"0.0\" width=\"390\" height=\"844\"/>\n"
        "            <subviews>\n";
    const int containers = 100;
    for (int c = 0; c < containers; ++c) {
        s += "                <view contentMode=\"scaleToFill\" id=\"C" + objectID(c) + "\">\n";
        s += "                    <rect key=\"frame\" x=\"0.0\" y=\"" + std::to_string(c * 8) + "\" width=\"390\" height=\"8\"/>\n";
        s += "                    <subviews>\n";
        for (int v = c; v < views; v += containers) {
            s += "                        <label opaque=\"NO\" userInteractionEnabled=\"NO\" contentMode=\"left\" text=\"Label " +
                 std::to_string(v) + "\" textAlignment=\"natural\" id=\"" + objectID(v) + "\">\n";
            s += "                            <rect key=\"frame\" x=\"" + std::to_string(v % 390) +
                 "\" y=\"0.0\" width=\"42\" height=\"21\"/>\n";
            s += "                            <color key=\"textColor\" white=\"0.0\" alpha=\"1\" colorSpace=\"custom\" "
                 "customColorSpace=\"genericGamma22GrayColorSpace\"/>\n";
            s += "                            <nil key=\"highlightedColor\"/>\n";
            s += "                        </label>\n";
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

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) {
        auto xml = plat::XMLDocument::parse(bytes());
        benchmark::DoNotOptimize(xml);
    }
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_LabelCommands(benchmark::State& state) {
    std::mt19937 random(20261214);
    std::vector<std::shared_ptr<mirelo::SetExplicitLabelAXIBCommand>> batch;
    for (int i = 0; i < commands; ++i)
        batch.push_back(std::make_shared<mirelo::SetExplicitLabelAXIBCommand>(
            std::make_shared<mirelo::AXIBViewProxy>(objectID(int(random() % unsigned(views)))),
            "Label " + std::to_string(i)));
    std::shared_ptr<plat::XMLDocument> xml;
    for (auto _ : state) {
        state.PauseTiming();
        xml = plat::XMLDocument::parse(bytes());
        state.ResumeTiming();
        for (auto& command : batch) command->run(*xml);
    }
    const auto& last = *batch.back();
    if (xml->nodes("//*[@id='" + last.view->id() + "']").at(0).attribute("userLabel") != last.label)
        state.SkipWithError("the label command did not write the label");
}
BENCHMARK(BM_LabelCommands)->Unit(benchmark::kMillisecond);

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
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_LabelCommands", "BM_Parse",
                        "1,000 label commands' XML runs / one parse of the XIB; target <= 3");
    benchmark::Shutdown();
    return 0;
}
