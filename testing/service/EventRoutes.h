#pragma once
// The stand-in service's usage-event endpoint "POST /api/event": it answers {"status":200} as JSON
// unless a test sets another reply; the service records the request as it records every request.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "testing/service/StandInService.h"

namespace orvtest {

struct EventReply {
    int httpStatus = 200;
    std::optional<std::string> contentType = std::string("application/json");
    std::string body = R"({"status":200})";
};

class EventRoutes {
public:
    // Registers the endpoint with its default reply (the service does so when it starts).
    static void install(StandInService& service) { setReply(service, EventReply{}); }
    // Later requests get this reply.
    static void setReply(StandInService& service, const EventReply& reply) {
        service.route("POST", "/api/event", [reply](const httplib::Request&, httplib::Response& res) {
            res.status = reply.httpStatus;
            if (reply.contentType)
                res.set_content(reply.body, *reply.contentType);
            else
                res.body = reply.body;
        });
    }
};

}  // namespace orvtest
