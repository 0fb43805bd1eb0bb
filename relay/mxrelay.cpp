#include <cstdio>

// mxrelay is not part of this build yet; say so instead of pretending to run.
int main()
{
    std::fprintf(stderr, "mxrelay: this program is not available in this build yet.\n");
    return 2;
}
