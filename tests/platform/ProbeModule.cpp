// A tiny shared module the loading tests carry in memory. It calls back into
// the test program, as the window module calls into the launcher.
extern "C" int quillmoran_probe_base();

extern "C" int quillmoran_probe_answer() { return quillmoran_probe_base() + 1; }
