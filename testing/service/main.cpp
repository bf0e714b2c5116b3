// orvelt-service: the loopback stand-in of the design-handoff service, for running the
// application where the real service is out of reach.
//   orvelt-service [--port N] [--bundle PATH] [--user EMAIL:PASSWORD]
// With --bundle, token requests must carry the client secret of that bundle's Info.plist.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Bundle.h"
#include "testing/service/ArchiveRoutes.h"
#include "testing/service/AuthRoutes.h"
#include "testing/service/BrandbookRoutes.h"
#include "testing/service/FileRoutes.h"
#include "testing/service/ProjectRoutes.h"
#include "testing/service/SpotRoutes.h"
#include "testing/service/StandInService.h"

int main(int argc, char** argv) {
    int port = 8787;
    std::string bundlePath;
    std::string user = "demo@orvelt.local:orvelt";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--port") port = std::atoi(argv[i + 1]);
        else if (option == "--bundle") bundlePath = argv[i + 1];
        else if (option == "--user") user = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--port N] [--bundle PATH] [--user EMAIL:PASSWORD]\n", argv[0]);
            return 2;
        }
    }

    orvtest::StandInService service;
    if (!bundlePath.empty()) {
        auto bundle = plat::Bundle::open(bundlePath);
        // A bundle that does not open yields an empty value, so it ends in the same error as a
        // missing key.
        auto secret = bundle ? bundle->objectForInfoDictionaryKey("OrveltClientSecret") : plat::Value();
        if (!secret.string()) {
            std::fprintf(stderr, "orvelt-service: no client secret in %s\n", bundlePath.c_str());
            return 1;
        }
        service.setClientCredentials("mirelo-ps", *secret.string());
    }
    auto authRoutes = orvtest::AuthRoutes::install(service);
    auto projectRoutes = orvtest::ProjectRoutes::install(service);
    auto archiveRoutes = orvtest::ArchiveRoutes::install(service);
    auto spotRoutes = orvtest::SpotRoutes::install(service);
    auto fileRoutes = orvtest::FileRoutes::install(service);
    // Every project has an empty brand book: no fonts, no colours.
    auto brandbookRoutes = orvtest::BrandbookRoutes::install(service);
    brandbookRoutes->setReplyForEveryProject(orvtest::CannedReply{200, R"({"status":200,"data":{"data":{}}})"});
    // Splits at the first colon, so "a@b:c:d" gives the password "c:d"; without a colon no user is
    // added.
    if (auto colon = user.find(':'); colon != std::string::npos) service.addUser(user.substr(0, colon), user.substr(colon + 1));

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before start(): new threads inherit this mask, and sigwait needs the signals
    // blocked, or their default action would end the process before stop() runs.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (!service.start(port)) {
        std::fprintf(stderr, "orvelt-service: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("orvelt-service listening on %s\n", service.baseURL().c_str());
    // A piped stdout is buffered, and the wait below would hold the line back.
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    service.stop();
    return 0;
}
