// Sanitizer builds only: keep every shared object loaded so that leak reports
// can name the modules they come from.
extern "C" int dlclose(void *) { return 0; }
