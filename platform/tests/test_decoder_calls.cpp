// Every call into a third-party decoder of outside bytes is made by its bounded wrapper, which
// checks the bytes first (markup and property lists: the pre-scan of foundation/InputLimits;
// pictures, PDFs and fonts: the bounded readers of platform/graphics). The scan below reads the
// program's sources (not its tests, fuzz targets, benchmarks or test peers) as text and lists each
// call by library; a call in a file not on the library's list fails, and so does a wrapper that
// no longer calls its guard. A new reader of outside bytes is thus either a wrapper's caller or a
// decision made here, with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TestSupport.h"

namespace {

struct Wrapper {
    std::string file;                 // relative to the source folder
    std::vector<std::string> guards;  // names the file must call as well
};

struct Decoder {
    std::string library;
    std::vector<std::string> calls;  // functions or types whose use decodes outside bytes
    std::vector<Wrapper> wrappers;
};

const std::vector<std::string> kMarkupGuards{"admitMarkup", "kMarkupIgnoresDeclaredEncoding"};
const std::vector<std::string> kXMLGuards{"admitMarkup", "kMarkupIgnoresDeclaredEncoding", "stopAtFatalError"};

const std::vector<Decoder>& decoders() {
    static const std::vector<Decoder> list{
        {"libpng or cairo's PNG reader",
         {"png_create_read_struct", "png_read_info", "png_read_image", "png_read_png", "png_image_begin_read_from_memory",
          "png_image_begin_read_from_file", "cairo_image_surface_create_from_png",
          "cairo_image_surface_create_from_png_stream"},
         // The bounded picture decoder: sizes from the header against the kind's caps, never on
         // the main thread.
         {{"platform/graphics/PictureDecoder.cpp", {"pngHeaderSize", "pictureCaps", "offMainThread"}}}},
        {"poppler",
         {"poppler_document_new_from_bytes", "poppler_document_new_from_data", "poppler_document_new_from_file",
          "poppler_document_new_from_stream", "poppler_document_new_from_gfile", "poppler_page_render",
          "poppler_page_render_for_printing"},
         // The bounded PDF renderer: the pre-scan admits the file before poppler reads it, never on
         // the main thread.
         {{"platform/graphics/PDFPicture.cpp", {"scan", "offMainThread"}}}},
        {"FreeType",
         {"FT_New_Face", "FT_New_Memory_Face", "FT_Open_Face", "FT_Attach_File", "FcConfigAppFontAddFile",
          "FcFreeTypeQuery", "FcFreeTypeQueryFace"},
         // Font files and downloaded fonts' bytes, each held to the font file cap.
         {{"platform/graphics/Font.cpp", {"kMaxFileBytes"}}}},
        {"libxml2's XML reader",
         {"xmlReadMemory", "xmlReadFile", "xmlReadFd", "xmlReadDoc", "xmlReadIO", "xmlCtxtReadMemory", "xmlCtxtReadFile",
          "xmlCtxtReadFd", "xmlCtxtReadDoc", "xmlCtxtReadIO", "xmlParseMemory", "xmlParseFile", "xmlParseDoc",
          "xmlRecoverMemory", "xmlRecoverFile", "xmlRecoverDoc", "xmlSAXUserParseMemory", "xmlSAXUserParseFile",
          "xmlSAXParseMemory", "xmlSAXParseFile", "xmlCreatePushParserCtxt", "xmlCreateMemoryParserCtxt",
          "xmlCreateFileParserCtxt", "xmlCreateDocParserCtxt", "xmlParseChunk", "xmlParseDocument",
          "xmlParseInNodeContext", "xmlParseBalancedChunkMemory", "xmlReaderForMemory", "xmlReaderForFile",
          "xmlReaderForDoc", "xmlReaderForFd", "xmlNewTextReader", "xmlNewTextReaderFilename"},
         {{"platform/foundation/XMLDocument.cpp", kXMLGuards},
          {"platform/xcodeproj/XMLParser.cpp", kXMLGuards},
          {"Vectrine/src/SVGParser.cpp", kXMLGuards}}},
        {"libxml2's HTML reader",
         {"htmlReadMemory", "htmlReadFile", "htmlReadDoc", "htmlReadFd", "htmlReadIO", "htmlCtxtReadMemory",
          "htmlCtxtReadFile", "htmlCtxtReadDoc", "htmlCtxtReadFd", "htmlParseDoc", "htmlParseFile", "htmlSAXParseDoc",
          "htmlSAXParseFile", "htmlCreatePushParserCtxt", "htmlCreateMemoryParserCtxt", "htmlParseChunk",
          "htmlParseDocument"},
         {{"platform/foundation/HTMLText.cpp", kMarkupGuards}}},
        {"libplist",
         {"plist_from_bin", "plist_from_xml", "plist_from_memory", "plist_from_json", "plist_from_openstep",
          "plist_read_from_file"},
         {{"platform/foundation/PropertyList.cpp", {"checkPropertyList"}},
          {"platform/foundation/PropertyListEdit.cpp", {"checkPropertyList", "checkPropertyListForRewrite"}},
          // Reads back a one-object list of its own making (a number's bytes), no outside bytes.
          {"platform/runtime/KeyedArchiver.cpp", {}}}},
        {"Boost.JSON",
         {"boost::json::parse", "boost::json::parser", "boost::json::stream_parser", "boost::json::basic_parser",
          "boost::json::value_stack", "boost::json::parse_into"},
         // The program's one JSON parser, which reads every double to the nearest one (Boost.JSON's
         // own reading does not): its callers give the depth cap (plat::json::parse(text) the
         // platform's, the others parse_options of their own).
         {{"platform/foundation/JsonParser.h", {}},
          // The design decoder's: the lists and objects of a layer's members made from simdjson's
          // index onto a value stack (numbers through the reader's one number reading, what it
          // does not decide left to the parser above), and its check of a member it does not read
          // (no value, no number made), with a depth cap of its own.
          {"MireloPlugin/model/SimdjsonDecoding.cpp", {"max_depth"}}}},
        {"simdjson's number reading",
         {"get_number", "get_number_type", "ondemand::number", "numberparsing::parse_number"},
         // Through the design decoder's own writer: simdjson's own number type loses a number of
         // more than 19 digits.
         {{"MireloPlugin/model/SimdjsonDecoding.h", {"NumberWriter"}}}},
        {"simdjson",
         {"ondemand::parser", "dom::parser", "simdjson::parser"},
         {{"MireloPlugin/model/SimdjsonDecoding.cpp", {}}, {"MireloPlugin/model/SimdjsonDecoding.h", {}}}},
    };
    return list;
}

// The text without comments, string and character literals (each replaced by a space), so that a
// name in a comment or a message is not taken for a call.
std::string codeOnly(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            out.push_back(' ');
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            out.push_back(' ');
        } else if (text.compare(i, 2, "R\"") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            const std::size_t open = text.find('(', i);
            if (open == std::string::npos) break;
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = text.find(close, open);
            i = end == std::string::npos ? text.size() : end + close.size();
            out.push_back(' ');
        } else if (text[i] == '"' || (text[i] == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
            const char quote = text[i++];
            while (i < text.size() && text[i] != quote && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
            ++i;
            out.push_back(' ');
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

bool inName(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Where `name` stands as a whole name (not part of a longer one) in `code`.
bool uses(const std::string& code, const std::string& name) {
    for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        const bool before = at > 0 && inName(code[at - 1]);
        const bool after = at + name.size() < code.size() && inName(code[at + name.size()]);
        if (!before && !after) return true;
    }
    return false;
}

// The names a file may call a library by: "boost::json::parse", and "bj::parse" after
// "namespace bj = boost::json;".
std::vector<std::string> spellings(const std::string& code, const std::string& call) {
    std::vector<std::string> out{call};
    const std::size_t colons = call.rfind("::");
    if (colons == std::string::npos) return out;
    const std::string space = call.substr(0, colons), member = call.substr(colons);
    for (std::size_t at = code.find("namespace"); at != std::string::npos; at = code.find("namespace", at + 1)) {
        std::istringstream words(code.substr(at + 9, 200));
        std::string alias, equals, target;
        words >> alias >> equals >> target;
        if (equals == "=" && (target == space + ";" || target == "::" + space + ";")) out.push_back(alias + member);
    }
    if (code.find("using namespace " + space) != std::string::npos) out.push_back(member.substr(2));
    return out;
}

struct Finding {
    std::string file;
    std::string library;
    std::string call;
};

// The calls of `code` (of the file at `path`) made outside the library's wrappers, and the
// wrappers' missing guards.
std::vector<std::string> faults(const std::string& path, const std::string& text, std::vector<Finding>* found = nullptr) {
    const std::string code = codeOnly(text);
    std::vector<std::string> out;
    for (const auto& decoder : decoders()) {
        const auto wrapper = std::find_if(decoder.wrappers.begin(), decoder.wrappers.end(),
                                          [&](const Wrapper& w) { return w.file == path; });
        bool called = false;
        for (const auto& call : decoder.calls) {
            for (const auto& spelling : spellings(code, call)) {
                if (!uses(code, spelling)) continue;
                called = true;
                if (found) found->push_back({path, decoder.library, spelling});
                if (wrapper == decoder.wrappers.end())
                    out.push_back(path + " calls " + spelling + " (" + decoder.library + ") outside its bounded wrapper");
            }
        }
        if (called && wrapper != decoder.wrappers.end())
            for (const auto& guard : wrapper->guards)
                if (!uses(code, guard)) out.push_back(path + " calls " + decoder.library + " without " + guard + " first");
    }
    return out;
}

TEST(DecoderCalls, EveryCallIntoADecoderOfOutsideBytesIsItsWrappers) {
    namespace fs = std::filesystem;
    const fs::path root = orvtest::sourceDir();
    std::vector<Finding> found;
    std::vector<std::string> all;
    std::size_t files = 0;
    for (const char* top : {"MireloPlugin", "Marionet", "Quillary", "Vectrine", "Pictavo", "platform"}) {
        for (auto it = fs::recursive_directory_iterator(root / top); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && (name == "tests" || name == "fuzz")) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string extension = it->path().extension().string();
            if (!it->is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c" && extension != ".cc"))
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ++files;
            for (auto& fault : faults(fs::relative(it->path(), root).string(), text, &found)) all.push_back(fault);
        }
    }
    EXPECT_GT(files, 300u);
    for (const auto& fault : all) ADD_FAILURE() << fault;
    // Each wrapper is found calling its library: a list that names a file no longer calling it, or
    // a scan that no longer sees a call, would pass without looking.
    for (const auto& decoder : decoders())
        for (const auto& wrapper : decoder.wrappers)
            EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                    [&](const Finding& f) { return f.file == wrapper.file && f.library == decoder.library; }))
                << wrapper.file << " no longer calls " << decoder.library << ": take it off the list";
}

// The scan sees a new call however it is written, and only calls.
TEST(DecoderCalls, TheScanSeesANewCallAndOnlyACall) {
    const struct {
        std::string path;
        std::string text;
        bool fault;
    } cases[] = {
        {"MireloPlugin/x/A.cpp", "auto d = xmlReadMemory(p, n, nullptr, nullptr, 0);", true},
        {"MireloPlugin/x/A.cpp", "namespace bj = boost::json;\nauto v = bj::parse(text);", true},
        {"MireloPlugin/x/A.cpp", "auto v = boost::json::parse(text);", true},
        {"MireloPlugin/x/A.cpp", "simdjson::ondemand::number n; value.get_number().get(n);", true},
        {"MireloPlugin/x/A.cpp", "using namespace boost::json;\nbasic_parser<H> p{parse_options{}};", true},
        {"platform/foundation/JsonParser.cpp", "namespace bj = boost::json;\nbj::parse_options o; bj::storage_ptr s;", false},
        {"platform/foundation/JsonParser.cpp", "namespace bj = boost::json;\nauto v = bj::parse(text);", true},
        {"MireloPlugin/x/A.cpp", "plist_from_bin(b, n, &root);", true},
        {"MireloPlugin/x/A.cpp", "auto s = cairo_image_surface_create_from_png_stream(read, &state);", true},
        {"MireloPlugin/x/A.cpp", "FT_New_Memory_Face(library, data, size, 0, &face);", true},
        {"MireloPlugin/x/A.cpp", "PopplerDocument* d = poppler_document_new_from_bytes(bytes, nullptr, &e);", true},
        {"MireloPlugin/x/A.cpp", "auto v = plat::json::parse(text); // not boost::json::parse(text)", false},
        {"MireloPlugin/x/A.cpp", "log(\"xmlReadMemory failed\"); /* htmlReadMemory */", false},
        {"MireloPlugin/x/A.cpp", "myxmlReadMemory(); xmlReadMemoryish();", false},
        {"platform/foundation/HTMLText.cpp", "htmlReadMemory(t, n, 0, input::kMarkupEncoding, o | input::kMarkupIgnoresDeclaredEncoding); admitMarkup();", false},
        {"platform/foundation/HTMLText.cpp", "htmlReadMemory(t, n, 0, \"UTF-8\", o);", true},
        {"platform/graphics/PictureDecoder.cpp", "pngHeaderSize(b, n); pictureCaps(k); picturecheck::offMainThread(k, s); png_create_read_struct(v, 0, f, w);", false},
        {"platform/graphics/PictureDecoder.cpp", "png_create_read_struct(v, 0, f, w);", true},
        {"platform/graphics/PDFPicture.cpp", "poppler_document_new_from_stream(s, n, 0, 0, &e);", true},
        {"MireloPlugin/assets/fonts/FontsViewController.cpp", "FT_New_Memory_Face(l, b, n, 0, &f);", true},
    };
    for (const auto& c : cases) EXPECT_EQ(!faults(c.path, c.text).empty(), c.fault) << c.text;
}

}  // namespace
