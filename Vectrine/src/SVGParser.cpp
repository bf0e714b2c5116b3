#include "SVGParser.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>

#include "foundation/InputLimits.h"

namespace Vectrine {

void SVGParserDelegate::didStartElement(std::string_view elementName,
                                        const std::map<std::string, std::string, std::less<>>& attributes) {
    if (elementName != "path") return;
    auto value = [&](std::string_view name) -> std::optional<std::string> {
        auto found = attributes.find(name);
        if (found == attributes.end()) return std::nullopt;
        return found->second;
    };
    // The last path element wins whole: an attribute it lacks is absent even if an earlier one had it.
    result = SVGAttributes{value("d"),
                           value("fill-rule"),
                           value("stroke-linecap"),
                           value("stroke-linejoin"),
                           value("stroke-miterlimit"),
                           value("stroke-dashoffset"),
                           value("stroke-dasharray")};
}

namespace {

struct ParseState {
    SVGParserDelegate* delegate = nullptr;
    xmlParserCtxtPtr context = nullptr;
    bool refused = false;
};

std::string writtenName(const xmlChar* localName, const xmlChar* prefix) {
    std::string name;
    if (prefix) name.append(reinterpret_cast<const char*>(prefix)).push_back(':');
    name.append(reinterpret_cast<const char*>(localName));
    return name;
}

void startElement(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int,
                  const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    auto* state = static_cast<ParseState*>(user);
    std::string name = writtenName(localName, prefix);
    if (name != "path") return;
    std::map<std::string, std::string, std::less<>> values;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** a = attributes + 5 * i;
        values.emplace(writtenName(a[0], a[1]),
                       std::string(reinterpret_cast<const char*>(a[3]), reinterpret_cast<const char*>(a[4])));
    }
    state->delegate->didStartElement(name, values);
}

// A file that declares an entity is not read on: nothing is expanded (no billion laughs) and
// nothing outside the file is fetched.
void entityDeclared(void* user, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    auto* state = static_cast<ParseState*>(user);
    state->refused = true;
    xmlStopParser(state->context);
}

void unparsedEntityDeclared(void* user, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
    entityDeclared(user, nullptr, 0, nullptr, nullptr, nullptr);
}

void silent(void*, const xmlError*) {}
void silentMessage(void*, const char*, ...) {}

xmlSAXHandler makeHandler() {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = startElement;
    handler.entityDecl = entityDeclared;
    handler.unparsedEntityDecl = unparsedEntityDeclared;
    handler.serror = reinterpret_cast<xmlStructuredErrorFunc>(silent);
    handler.warning = silentMessage;
    handler.error = silentMessage;
    handler.fatalError = silentMessage;
    return handler;
}

class File {
public:
    explicit File(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool SVGParser::parse(const std::string& path, std::size_t maxFileBytes) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    File file(path);
    struct stat info {};
    // Only a regular file: a FIFO or device would block or never end.
    if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (std::size_t(info.st_size) > maxFileBytes) return false;

    std::array<char, 64 * 1024> buffer;
    std::size_t total = 0;
    auto readChunk = [&]() -> ssize_t {
        ssize_t n;
        do n = ::read(file.fd(), buffer.data(), buffer.size());
        while (n < 0 && errno == EINTR);
        if (n > 0) total += std::size_t(n);
        return n;
    };

    // Every piece passes the markup caps before the parser sees it: libxml2 compares each attribute
    // of an element with all earlier ones, and 160,000 of them held it for seconds. A start tag may
    // be as long as the file, for a path's data.
    plat::input::XMLCaps caps;
    caps.maxBytes = maxFileBytes;
    caps.maxStartTagBytes = maxFileBytes;
    caps.doctypeAllowed = true;
    plat::input::XMLScan scan(caps);
    auto admitted = [&](ssize_t n) {
        if (n <= 0 || scan.feed(std::string_view(buffer.data(), std::size_t(n)))) return true;
        plat::input::logRefusal("An SVG file", scan.refusal());
        return false;
    };

    ssize_t first = readChunk();
    if (first < 0 || !admitted(first)) return false;
    xmlSAXHandler handler = makeHandler();
    ParseState state;
    state.delegate = &parserDelegate;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &state, buffer.data(), int(first), nullptr);
    if (!context) return false;
    state.context = context;
    // No DTD loading, no entity substitution, no network; errors are not printed. libxml2's own
    // cap on one attribute (10 MB) would refuse path data silently below the reader's stated
    // limits: lifted, so that the file size and SVGPath::maxCommands are the only caps.
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);

    bool ok = true;
    while (ok && !state.refused && context->instate != XML_PARSER_EOF) {
        ssize_t n = readChunk();
        if (n < 0 || total > maxFileBytes || !admitted(n)) {
            ok = false;
            break;
        }
        xmlParseChunk(context, buffer.data(), int(n), n == 0);
        if (n == 0) break;
    }
    // libxml2 keeps a document of its own for a document type declaration even in SAX mode.
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
    return ok && !state.refused;
}

}  // namespace Vectrine
