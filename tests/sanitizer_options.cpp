// The address sanitizer's settings for the whole unit-test program.
#if defined(__SANITIZE_ADDRESS__)
// Refused allocations are part of what the tests check (the image slots and
// the JPEG decoder report them): let one return null to the program as the C
// library does, instead of stopping the run.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif
