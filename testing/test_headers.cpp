// Nothing of its own: it carries the tests' precompiled header.
