// Realtime events: 10,000 Socket.IO event packets of every kind the service sends (projects with
// colours and fonts, designs, tags, spots, messages) decoded to event name and data, against a
// bare Boost.JSON parse of the same payloads.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "net/SocketIO.h"

namespace {

// Measures what decoding an event costs beyond parsing its JSON. The packet texts are built once
// and kept in a static list, so both benchmarks work on the same bytes. The bare one cuts off the
// packet type and parses the rest, while the other hands the whole packet to the decoder and
// counts the names that come back. The ratio is printed after the run, when both timings exist.
constexpr int kPackets = 10000;

// The largest payload of the mix: six colours and three fonts sit under data, each with its own
// usages list. Only the id depends on i.
boost::json::object projectPayload(int i) {
    boost::json::array colors, fonts;
    for (int c = 0; c < 6; ++c)
        colors.push_back(boost::json::object{{"name", "Colour " + std::to_string(c)},
                                             {"hex", "#1A2B3C"},
                                             {"color", boost::json::object{{"red", 26}, {"green", 43}, {"blue", 60}, {"alpha", 1}}},
                                             {"usages", boost::json::array{"b1", "b2"}}});
    for (int f = 0; f < 3; ++f)
        fonts.push_back(boost::json::object{{"fontFamily", "Inter"}, {"fontStyle", f == 0 ? "Regular" : "Bold"},
                                            {"usages", boost::json::array{"b1"}}});
    return {{"id", "5f1b2c3d4e5f6a7b8c9d" + std::to_string(i)}, {"user", "u1"}, {"type", "ios"}, {"name", "Project"},
            {"bundles", boost::json::array{"b1", "b2", "b3"}}, {"bundlesCount", 3},
            {"updatedAt", "2023-05-12T10:22:33.512Z"}, {"bundlesUpdatedAt", "2023-05-12T10:22:33.512Z"},
            {"role", "active"}, {"data", boost::json::object{{"colors", colors}, {"fonts", fonts}}}};
}

std::vector<std::string> packets() {
    std::vector<std::string> list;
    for (int i = 0; i < kPackets; ++i) {
        std::string n = std::to_string(i);
        boost::json::array event;
        // The remainder picks the kind, so the kinds alternate through the list instead of coming
        // in blocks. 10,000 is 6 × 1,666 + 4, so remainders 0 to 3 occur 1,667 times and 4 and 5
        // occur 1,666 times.
        switch (i % 6) {
            case 0: event = {"project:update", projectPayload(i)}; break;
            case 1:
                event = {"bundle:ready", boost::json::object{{"id", "b" + n}, {"name", "Screen " + n}, {"project", "p1"},
                                                             {"version", 4}, {"blobUrlPrefix", "https://files.example/b" + n},
                                                             {"updatedAt", "2023-05-12T10:22:33.512Z"}, {"type", "ios"}}};
                break;
            case 2: event = {"project:tags:update", boost::json::object{{"id", "b" + n}, {"projectId", "p1"}, {"tags", boost::json::array{"a", "b"}}}}; break;
            case 3:
                event = {"bundleSpot:create", boost::json::object{{"id", "s" + n}, {"bundle", "b1"}, {"title", "Look"}, {"number", 3},
                                                                  {"color", "#00FF00"}, {"position", boost::json::object{{"x", 10.5}, {"y", 20}}}}};
                break;
            case 4: event = {"message:create", boost::json::object{{"id", "m" + n}, {"spot", "s1"}, {"text", "Hello \u00e9 there"}, {"author", "u2"}}}; break;
            // A name without data, so the decoder also meets an array of one element.
            default: event = {"mentionees:refresh"}; break;
        }
        // In the Socket.IO protocol a leading 2 marks an event; the array after it holds the name
        // first and then the data.
        list.push_back("2" + boost::json::serialize(event));
    }
    return list;
}

const std::vector<std::string>& all() {
    static const std::vector<std::string> list = packets();
    return list;
}

void BM_BareParse(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& packet : all()) {
            // The view drops the type digit without copying the packet. With the digit left in,
            // the text would not be a single JSON value.
            auto value = boost::json::parse(std::string_view(packet).substr(1));
            benchmark::DoNotOptimize(value);
        }
}
BENCHMARK(BM_BareParse);

void BM_DecodeEvents(benchmark::State& state) {
    std::size_t named = 0;
    for (auto _ : state) {
        // Starts again in each iteration, so the count left after the loop is that of one pass and
        // can be compared with the size of the list.
        named = 0;
        for (const auto& packet : all()) {
            auto event = plat::decodeSocketIOEvent(packet);
            named += !event.name.empty();
            benchmark::DoNotOptimize(event);
        }
    }
    if (named != all().size()) state.SkipWithError("every packet is a named event");
}
BENCHMARK(BM_DecodeEvents);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_DecodeEvents", "BM_BareParse", "Socket.IO event decoding / Boost.JSON parse of the same payloads; target <= 1.3");
    benchmark::Shutdown();
    return 0;
}
