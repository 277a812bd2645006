// Nothing of its own: the targets built from this file make the precompiled headers that
// the test binaries reuse (cmake/VelkarTest.cmake).
