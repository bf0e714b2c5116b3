// Design data files at and beyond the loader's caps: each loads or is refused in a moment, within
// a memory limit, and never crashes; deep files decode on a thread with a small stack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/Files.h"
#include "foundation/Log.h"
#include "model/DesignFile.h"
#include "model/Layer.h"
#include "testing/TestSupport.h"

using namespace mirelo;

namespace {

// Address space a child loading one file may take (RLIMIT_AS).
constexpr rlim_t kMemoryLimit = rlim_t(2) << 30;

std::string emptyLayers(std::size_t count) {
    std::string json = R"({"layers":[)";
    json.reserve(json.size() + count * 3 + 3);
    for (std::size_t i = 0; i < count; ++i) json += i ? ",{}" : "{}";
    return json + "]}";
}

// `root` as the root layer object of a design file of the usual shape, record around it.
std::string inUsualShape(const std::string& root) { return R"({"data":{"id":"d1","data":)" + root + "}}"; }

// A root with a chain of `levels` layers below it, the deepest named "deepest".
std::string nested(int levels) {
    std::string json = R"({"name":"root")";
    for (int i = 0; i < levels; ++i) json += R"(,"layers":[{"id":)" + std::to_string(i + 1);
    json += R"(,"name":"deepest")";
    for (int i = 0; i < levels; ++i) json += "}]";
    return json + "}";
}

std::string brackets(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct TreeShape {
    std::size_t layers = 0;  // below the root
    std::size_t depth = 0;
    std::string deepestName;
};

TreeShape shapeOf(const LayerPtr& root) {
    TreeShape shape;
    std::vector<std::pair<const Layer*, std::size_t>> pending{{root.get(), 0}};
    while (!pending.empty()) {
        auto [layer, depth] = pending.back();
        pending.pop_back();
        if (depth > shape.depth) {
            shape.depth = depth;
            shape.deepestName = layer->name.value_or("");
        }
        for (const auto& child : layer->layers) pending.push_back({child.get(), depth + 1});
        shape.layers += layer->layers.size();
    }
    return shape;
}

struct ChildOutcome {
    bool exitedCleanly = false;
    bool finishedInTime = false;
    double cpuSeconds = 0;
    std::string report;  // what the child wrote
};

// Runs `work` in a forked child under the memory limit; its report comes back through a pipe.
ChildOutcome inLimitedChild(const std::function<std::string()>& work, double wallSeconds) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (!orvtest::boundsRelaxed()) {  // AddressSanitizer reserves terabytes of address space for its shadow
            rlimit limit{kMemoryLimit, kMemoryLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::string report = work();
        (void)!write(fds[1], report.data(), report.size());
        _exit(0);
    }
    close(fds[1]);
    ChildOutcome outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            outcome.finishedInTime = true;
            break;
        }
        outcome.report.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (!outcome.finishedInTime) kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    outcome.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return outcome;
}

std::string writeFile(const std::string& folder, const std::string& bytes) {
    std::string path = folder + "/data.json";
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

}  // namespace

TEST(DesignFileLimits, EachFileLoadsOrIsRefusedInAMomentUnderAMemoryLimit) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& folder)> file;  // path of the file made
        std::size_t layers;      // below the root when loaded; 0 when refused
        const char* logged;      // part of the refusal's log line, or nullptr
    };
    const Case cases[] = {
        {"as many empty layers as the count cap",
         [](const std::string& f) { return writeFile(f, emptyLayers(kMaxDesignLayers)); }, kMaxDesignLayers, nullptr},
        {"one layer over the count cap",
         [](const std::string& f) { return writeFile(f, emptyLayers(kMaxDesignLayers + 1)); }, 0, "layers"},
        {"as many empty layers as the count cap, in a file of the usual shape",
         [](const std::string& f) { return writeFile(f, inUsualShape(emptyLayers(kMaxDesignLayers))); },
         kMaxDesignLayers, nullptr},
        {"one layer over the count cap, in a file of the usual shape",
         [](const std::string& f) { return writeFile(f, inUsualShape(emptyLayers(kMaxDesignLayers + 1))); }, 0,
         "more than 500000 layers"},
        {"1,000,000 empty layers", [](const std::string& f) { return writeFile(f, emptyLayers(1'000'000)); }, 0,
         "more than 500000 layers"},
        {"2,047 levels of layers", [](const std::string& f) { return writeFile(f, nested(2047)); }, 2047, nullptr},
        {"2,100 levels of layers", [](const std::string& f) { return writeFile(f, nested(2100)); }, 0, "nested"},
        {"100,000 levels of brackets", [](const std::string& f) { return writeFile(f, brackets(100000)); }, 0,
         "nested"},
        {"one byte over the size cap",
         [](const std::string& f) {
             // Sparse: the loader must refuse it by its size, without reading it.
             std::string path = f + "/data.json";
             int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDesignFileBytes + 1)), 0);
             ::close(fd);
             return path;
         },
         0, "larger than 256 MiB"},
    };
    orvtest::TempHome home;
    double slowest = 0;
    const char* slowestCase = "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.file(home.path());
        auto outcome = inLimitedChild(
            [&path] {
                plat::LogCapture log;
                auto design = loadDesign(path);
                if (!design.root) return std::string("no root");
                TreeShape shape = shapeOf(design.root);
                return std::to_string(shape.layers) + " " + std::to_string(log.messages().size()) + " " +
                       log.text();
            },
            60);
        ASSERT_TRUE(outcome.finishedInTime);
        ASSERT_TRUE(outcome.exitedCleanly) << outcome.report;
        if (outcome.cpuSeconds >= slowest) {
            slowest = outcome.cpuSeconds;
            slowestCase = c.name;
        }
        std::size_t layers = 0, lines = 0;
        ASSERT_EQ(std::sscanf(outcome.report.c_str(), "%zu %zu", &layers, &lines), 2) << outcome.report;
        EXPECT_EQ(layers, c.layers);
        if (c.logged) {
            EXPECT_EQ(lines, 1u) << outcome.report;
            EXPECT_NE(outcome.report.find(c.logged), std::string::npos) << outcome.report;
        } else {
            EXPECT_EQ(lines, 0u) << outcome.report;
        }
    }
    if (orvtest::boundsRelaxed())
        GTEST_SKIP() << "no memory limit and no processor-time bound here: AddressSanitizer reserves "
                        "terabytes of address space and slows every access";
    // A few seconds of processor time even on a busy virtual machine, where first touches of
    // fresh memory are slow: the largest file accepted takes about 400 MB.
    EXPECT_LT(slowest, 10.0) << slowestCase;
}

TEST(DesignFileLimits, TheDeepestAcceptedFileDecodesAndIsFreedOnASmallStack) {
    // The 512 KiB that worker threads get elsewhere, far below what the platform queues' threads
    // get here: the parser's recursion is bounded by the nesting cap and takes under 384 KiB, so
    // decoding and freeing the tree must not recurse as deep as the file nests.
    constexpr std::size_t kStack = 512 << 10;
    orvtest::TempHome home;
    const std::string path = writeFile(home.path(), nested(2047));
    struct Work {
        std::string path;
        TreeShape shape;
    } work{path, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto* w = static_cast<Work*>(argument);
                      auto design = loadDesign(w->path);
                      if (design.root) w->shape = shapeOf(design.root);
                      return nullptr;  // the tree is freed here, on this thread
                  },
                  &work),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(work.shape.depth, 2047u);
    EXPECT_EQ(work.shape.deepestName, "deepest");
}

TEST(DesignFileLimits, BytesInMemoryHaveTheSameCaps) {
    plat::LogCapture log;
    auto design = loadDesignFromBytes(brackets(5000), "/nonexistent");
    ASSERT_TRUE(design.root);
    EXPECT_TRUE(design.root->layers.empty());
    EXPECT_TRUE(log.contains("nested deeper than 4096 levels"));
    EXPECT_EQ(shapeOf(loadDesignFromBytes(nested(2047), "/nonexistent").root).depth, 2047u);
}
