// Reads the Swift source file named by its argument and exits 0 when the Swift grammar parses it without an ERROR or a
// MISSING node and no declaration is named by a reserved word; otherwise prints where the first fault is and exits 1
// (2 on bad input). The grammar reads a keyword where a name stands ("let in = 1") as that name, and leaves a name
// that is missing altogether ("let  = 1") inside a node of its own: the compiler refuses both.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tree_sitter/api.h>

const TSLanguage* tree_sitter_swift(void);

// Generated code is a few kilobytes; far more is no input of ours.
enum { kMaxSource = 4 << 20 };

// Swift's keywords that no declaration may be named by unless the name is written in back quotes.
static const char* const kReserved[] = {
    "Any", "Self", "as", "associatedtype", "break", "case", "catch", "class", "continue", "default", "defer",
    "deinit", "do", "else", "enum", "extension", "fallthrough", "false", "fileprivate", "for", "func", "guard", "if",
    "import", "in", "init", "inout", "internal", "is", "let", "nil", "operator", "precedencegroup", "private",
    "protocol", "public", "repeat", "rethrows", "return", "self", "static", "struct", "subscript", "super", "switch",
    "throw", "throws", "true", "try", "typealias", "var", "where", "while"};

static const char* gSource;

static int isReservedName(TSNode node) {
    if (strcmp(ts_node_type(node), "simple_identifier") != 0) return 0;
    uint32_t start = ts_node_start_byte(node), end = ts_node_end_byte(node);
    for (size_t i = 0; i < sizeof kReserved / sizeof *kReserved; ++i)
        if (strlen(kReserved[i]) == end - start && memcmp(kReserved[i], gSource + start, end - start) == 0) return 1;
    return 0;
}

static int firstFault(TSNode node, TSNode* fault) {
    if (ts_node_is_missing(node) || strcmp(ts_node_type(node), "ERROR") == 0) {
        *fault = node;
        return 1;
    }
    // The name a declaration binds: a pattern's bound identifier, a function's name.
    const char* type = ts_node_type(node);
    const char* field = strcmp(type, "pattern") == 0 ? "bound_identifier" : strcmp(type, "function_declaration") == 0 ? "name" : NULL;
    if (field) {
        TSNode name = ts_node_child_by_field_name(node, field, (uint32_t)strlen(field));
        if (!ts_node_is_null(name) && isReservedName(name)) {
            *fault = name;
            return 1;
        }
    }
    uint32_t count = ts_node_child_count(node);
    for (uint32_t i = 0; i < count; ++i)
        if (firstFault(ts_node_child(node, i), fault)) return 1;
    // An error that none of the visible children holds is a missing token hidden inside this node.
    if (ts_node_has_error(node)) {
        *fault = node;
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    FILE* input = argc == 2 ? fopen(argv[1], "rb") : NULL;
    if (!input) {
        fprintf(stderr, "usage: swift_syntax FILE\n");
        return 2;
    }
    char* source = malloc(kMaxSource + 1);
    if (!source) return 2;
    size_t length = fread(source, 1, kMaxSource + 1, input);
    fclose(input);
    if (length > kMaxSource) {
        fprintf(stderr, "input too large\n");
        return 2;
    }
    TSParser* parser = ts_parser_new();
    if (!ts_parser_set_language(parser, tree_sitter_swift())) {
        fprintf(stderr, "grammar version not supported\n");
        return 2;
    }
    gSource = source;
    TSTree* tree = ts_parser_parse_string(parser, NULL, source, (uint32_t)length);
    TSNode root = ts_tree_root_node(tree);
    TSNode fault;
    int failed = firstFault(root, &fault);
    if (failed) {
        TSPoint at = ts_node_start_point(fault);
        const char* kind = ts_node_is_missing(fault)                     ? "MISSING"
                           : strcmp(ts_node_type(fault), "ERROR") == 0  ? "ERROR"
                           : isReservedName(fault)                       ? "RESERVED WORD AS NAME"
                                                                         : "MISSING inside";
        fprintf(stderr, "%s at line %u column %u\n", kind, at.row + 1, at.column + 1);
        char* tree_text = ts_node_string(root);
        fprintf(stderr, "%s\n", tree_text);
        free(tree_text);
    }
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    free(source);
    return failed ? 1 : 0;
}
