// CVarList's text form travels between threads and can come from anywhere a
// string does. Two properties:
//  - any text parses without reading outside it or looping, and so do the
//    nested lists found inside it;
//  - a list built by Add from values that hold no marker text survives
//    ToString then FromString with every kind and value intact.
#include "core/CVarList.h"
#include "core/utils.h"
#include "fuzzSupport.h"

namespace {

void parseNested(const std::string &text, int depth)
{
    CVarList list;
    list.FromString(text);
    FUZZ_CHECK(list.Count() >= 0);
    for (const CVar &v : list.items) {
        FUZZ_CHECK(v.type >= VAR_TYPE_INT && v.type <= VAR_TYPE_OBJ);
        if (v.type == VAR_TYPE_OBJ && depth < 4)
            parseNested(v.objValue, depth + 1);
    }
    // Whatever was read can be written again.
    (void)list.ToString();
}

// The text form escapes nothing: a value may not hold a marker, nor end with
// "begin", which turns the separator after it into a begin marker.
bool markerFree(const std::string &s)
{
    static const std::string begin = "begin";
    const bool endsWithBegin
        = s.size() >= begin.size() && s.compare(s.size() - begin.size(), begin.size(), begin) == 0;
    return s.find('!') == std::string::npos && !endsWithBegin;
}

// Builds values from the input; nested lists come from the same input.
void build(FuzzInput &in, CVarList &list, int depth)
{
    const int count = in.byte() % 8;
    for (int i = 0; i < count && !in.empty(); ++i) {
        switch (in.byte() % 5) {
        case 0: {
            int v = 0;
            for (int b = 0; b < 4; ++b)
                v = static_cast<int>((static_cast<unsigned>(v) << 8) | in.byte());
            list.Add(v);
            break;
        }
        case 1: {
            uint32_t bits = 0;
            for (int b = 0; b < 4; ++b)
                bits = (bits << 8) | in.byte();
            float f;
            static_assert(sizeof f == sizeof bits, "float is 32 bits");
            memcpy(&f, &bits, sizeof f);
            list.Add(f);
            break;
        }
        case 2: {
            const std::string s = in.piece(64);
            if (markerFree(s))
                list.Add(s);
            break;
        }
        case 3: {
            const std::string s = in.piece(64);
            const std::u16string w = fromAnsi(s);
            if (markerFree(toAnsi(w)))
                list.Add(w);
            break;
        }
        case 4:
            if (depth < 3) {
                CVarList inner;
                build(in, inner, depth + 1);
                if (inner.Count() > 0)
                    list.Add(inner.ToString());
            }
            break;
        }
    }
}

void checkSame(const CVarList &a, const CVarList &b)
{
    FUZZ_CHECK(a.Count() == b.Count());
    for (int i = 0; i < a.Count(); ++i) {
        const CVar &x = a.items[i];
        const CVar &y = b.items[i];
        FUZZ_CHECK(x.type == y.type);
        switch (x.type) {
        case VAR_TYPE_INT:
            FUZZ_CHECK(x.intValue == y.intValue);
            break;
        case VAR_TYPE_FLOAT:
            // Six decimals are what the text form keeps.
            FUZZ_CHECK(floatToString(x.floatValue) == floatToString(y.floatValue)
                || floatToString(stringToFloat(floatToString(x.floatValue))) == floatToString(y.floatValue));
            break;
        case VAR_TYPE_STRING:
            FUZZ_CHECK(x.stringValue == y.stringValue);
            break;
        case VAR_TYPE_WSTRING:
            FUZZ_CHECK(fromAnsi(toAnsi(x.wstringValue)) == y.wstringValue);
            break;
        case VAR_TYPE_OBJ: {
            FUZZ_CHECK(x.objValue == y.objValue);
            CVarList xi, yi;
            xi.FromString(x.objValue);
            yi.FromString(y.objValue);
            checkSame(xi, yi);
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        parseNested(std::string(reinterpret_cast<const char *>(data + 1), size - 1), 0);
        return 0;
    }
    FuzzInput in(data + 1, size - 1);
    CVarList built;
    build(in, built, 0);
    CVarList back;
    back.FromString(built.ToString());
    checkSame(built, back);
    return 0;
}
