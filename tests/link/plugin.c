/* A plug-in for the loader's test. */
int msr_answer(void);
int msr_answer(void) { return 42; }
