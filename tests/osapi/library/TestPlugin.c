/* A tiny shared library that the library-loading tests open. */
__attribute__((visibility("default"))) int zephTestPlugin_answer(void);

int zephTestPlugin_answer(void) { return 42; }
