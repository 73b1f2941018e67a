// A libFuzzer target for the package reader shared by the program and the
// compile launcher (built and run by scripts/fuzz, not by the normal build).
// Besides staying inside its input, the reader must give either no package
// or a well-formed dotted name, and a package once read must not change when
// more text follows the declaration.
#include "javasource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool wellFormed(const std::string &name)
{
    bool partStart = true;
    for (const char ch : name) {
        const unsigned char c = ch;
        if (c == '.') {
            if (partStart)
                return false;
            partStart = true;
            continue;
        }
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
        if (!letter && !(c >= '0' && c <= '9' && !partStart))
            return false;
        partStart = false;
    }
    return !partStart;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string source(reinterpret_cast<const char *>(data), size);
    const std::string package = javasource::packageOf(source);
    if (!package.empty() && !wellFormed(package))
        std::abort();
    if (!package.empty() && javasource::packageOf(source + "\\u0022\"'\"\"\"*/(\\") != package)
        std::abort();
    javasource::sourceRoot("/x/" + source, package);
    javasource::encodingOf(source);
    return 0;
}
