#include "analytics/RandomNumber.h"

#include <cstdio>

namespace analytics {

uint32_t ReadRandom32From(const char* device)
{
    FILE* file = std::fopen(device, "rb");
    if (!file)
        return 1;
    uint32_t result = 0;
    // A failed read keeps the byte read before it ("1" before the first).
    unsigned char byte = 0x31;
    for (int i = 0; i < 4; ++i)
    {
        const int got = std::fgetc(file);
        if (got != EOF)
            byte = static_cast<unsigned char>(got);
        result = result * 256u + byte;
    }
    std::fclose(file);
    return result;
}

uint32_t ReadRandom32()
{
    return ReadRandom32From("/dev/random");
}

wxString GetRandomNumber()
{
    return wxString::Format("%lu", static_cast<unsigned long>(ReadRandom32()));
}

} // namespace analytics
