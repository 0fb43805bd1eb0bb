// Compiles nothing of its own: the target exists to build a precompiled header others reuse.
