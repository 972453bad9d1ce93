// varno-extract ARCHIVE DIR: extracts an archive the way a package or a restored save folder is
// extracted, for timing against other tools. Prints "ok", or the error text and exits 1.
#include <cstdio>

#include "platform/zip/extract.hpp"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: varno-extract ARCHIVE DIR\n");
        return 2;
    }
    auto result = varno::zip::extract_zip(argv[1], argv[2]);
    std::puts(result ? "ok" : result.error().c_str());
    return result ? 0 : 1;
}
