// Reads the Swift source file named by its argument and exits 0 when the Swift grammar parses it without an ERROR or a
// MISSING node; otherwise prints where the first one is and exits 1 (2 on bad input).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tree_sitter/api.h>

const TSLanguage* tree_sitter_swift(void);

// Generated code is a few kilobytes; far more is no input of ours.
enum { kMaxSource = 4 << 20 };

static int firstFault(TSNode node, TSNode* fault) {
    if (ts_node_is_missing(node) || strcmp(ts_node_type(node), "ERROR") == 0) {
        *fault = node;
        return 1;
    }
    if (!ts_node_has_error(node)) return 0;
    uint32_t count = ts_node_child_count(node);
    for (uint32_t i = 0; i < count; ++i)
        if (firstFault(ts_node_child(node, i), fault)) return 1;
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
    TSTree* tree = ts_parser_parse_string(parser, NULL, source, (uint32_t)length);
    TSNode root = ts_tree_root_node(tree);
    TSNode fault;
    int failed = firstFault(root, &fault);
    if (failed) {
        TSPoint at = ts_node_start_point(fault);
        fprintf(stderr, "%s at line %u column %u\n", ts_node_is_missing(fault) ? "MISSING" : "ERROR", at.row + 1,
                at.column + 1);
        char* tree_text = ts_node_string(root);
        fprintf(stderr, "%s\n", tree_text);
        free(tree_text);
    }
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    free(source);
    return failed ? 1 : 0;
}
