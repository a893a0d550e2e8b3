// Leak-sanitizer builds only: fontconfig keeps, once per process, the font configuration that
// the text libraries never hand back (and its own default configuration). The amount does not
// grow with documents or threads, so it is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
