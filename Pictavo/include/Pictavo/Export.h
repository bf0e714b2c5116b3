#pragma once
// Only what carries this mark is visible outside the library.
#define PICTAVO_EXPORT __attribute__((visibility("default")))
