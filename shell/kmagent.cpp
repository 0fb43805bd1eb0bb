#include <cstdio>

// kmagent is not part of this build yet; say so instead of pretending to run.
int main()
{
    std::fprintf(stderr, "kmagent: this program is not available in this build yet.\n");
    return 2;
}
