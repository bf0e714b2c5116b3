#pragma once

namespace orvtest {

// A test program that crashes (a segmentation fault, an abort) prints every thread's stack before
// it ends, through gdb attached from a child, so that a crash seen once in a CI log can be traced.
// Not under AddressSanitizer, whose own report says more; not in a death test's child, whose end
// is expected.
void printStacksOnCrash();

}  // namespace orvtest
