#pragma once
// Only what carries this mark is visible outside the library.
#define QUILLARY_EXPORT __attribute__((visibility("default")))
