// A shared library that is not a COM server: it exports a function, but none of the
// COM entry points. The COM runtime's tests register a class to it.

extern "C" int velkarNotAServer()
{
    return 0;
}
