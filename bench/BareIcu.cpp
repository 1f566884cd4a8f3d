// The floor for a command line's start: a C++ program that links only ICU, asks it one thing and
// leaves. bench/startup runs it beside `quillmore languages` and `quillmore detect`.
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/uversion.h>

int main()
{
    UVersionInfo version;
    u_getUnicodeVersion(version);
    std::printf("%d %d\n", version[0], u_isalpha(U'a') ? 1 : 0);
    return 0;
}
