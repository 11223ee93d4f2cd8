/*
 * Turns an ordered list of typed values into one marked string and back. Add wraps a value in a
 * CVar whose type says which field holds it, ToString writes type numbers and values, and
 * FromString walks such text and hands finished pairs to appendParsed, which rebuilds them. The
 * type number steers the reading, so its meaning and the three markers must be the same on both
 * sides. The getters check index and type before they touch a field, and log a mismatch.
 */
#include "core/CVarList.h"

#include "core/log.h"
#include "core/utils.h"

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

// Floats travel as "%f" text with a "." whatever the user's LC_NUMERIC (Qt
// takes the user's locale into the C library): a list written under one
// locale is read under another, and the peers expect the dot.
std::string floatText(float value)
{
    // Six decimals are kept: 1.5 becomes 1.500000, and 0.0000001 becomes 0.000000.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(6) << static_cast<double>(value);
    return out.str();
}

float floatFromText(const std::string &text)
{
    // Reading stops where the number ends, so 1,5 gives 1: the classic locale takes the comma
    // neither as decimal point nor as grouping.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    if (in >> value)
        return static_cast<float>(value);
    // No digits in front (inf, nan, a word): atof's reading, which does not
    // depend on the decimal point, and 0 for a word.
    return stringToFloat(text);
}

} // namespace

CVar::CVar()
{
    Reset();
}

CVar::CVar(int value)
{
    Reset();
    type = VAR_TYPE_INT;
    intValue = value;
}

CVar::CVar(float value)
{
    Reset();
    type = VAR_TYPE_FLOAT;
    floatValue = value;
}

CVar::CVar(const std::string &value, bool isObj)
{
    Reset();
    if (isObj) {
        type = VAR_TYPE_OBJ;
        objValue = value;
    } else {
        type = VAR_TYPE_STRING;
        stringValue = value;
    }
}

CVar::CVar(const std::u16string &value)
{
    Reset();
    type = VAR_TYPE_WSTRING;
    wstringValue = value;
}

// Each constructor with a value calls this first and then fills one field, so the others stay zero
// or empty.
void CVar::Reset()
{
    type = VAR_TYPE_NONE;
    intValue = 0;
    floatValue = 0.0f;
    stringValue.clear();
    wstringValue.clear();
    objValue.clear();
}

CVarList::CVarList()
    : endMark("!end")
    , separator("!r!n")
    , beginMark("begin!")
{
}

CVarList &CVarList::Add(const CVar &value)
{
    items.push_back(value);
    return *this;
}

CVarList &CVarList::Add(const std::u16string &value)
{
    items.emplace_back(value);
    return *this;
}

CVarList &CVarList::Add(const std::string &value)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a value
    // shorter than endMark. A value kept as an object is read with GetObjValue; GetStringValue
    // rejects it.
    const bool isObj = value.size() >= endMark.size()
        && value.compare(value.size() - endMark.size(), endMark.size(), endMark) == 0;
    items.emplace_back(value, isObj);
    return *this;
}

CVarList &CVarList::Add(float value)
{
    items.emplace_back(value);
    return *this;
}

CVarList &CVarList::Add(int value)
{
    items.emplace_back(value);
    return *this;
}

// Appends the values of the other list flat, one by one. To nest a non-empty list as a single
// value, pass its ToString() text to Add instead.
CVarList &CVarList::Add(const CVarList &other)
{
    // Copy first: `other` may be this very list.
    const std::vector<CVar> copy = other.items;
    items.insert(items.end(), copy.begin(), copy.end());
    return *this;
}

// An int 5 followed by a string ab gives begin!0!r!n5!r!n2!r!nab!end. An empty list gives
// beginMark alone, because endMark is written with the last value.
std::string CVarList::ToString() const
{
    std::string text = beginMark;
    for (size_t i = 0; i < items.size(); ++i) {
        const CVar &v = items[i];
        text += std::to_string(v.type);
        text += separator;
        switch (v.type) {
        case VAR_TYPE_INT:
            text += intToString(v.intValue);
            break;
        case VAR_TYPE_FLOAT:
            text += floatText(v.floatValue);
            break;
        case VAR_TYPE_STRING:
            text += v.stringValue;
            break;
        case VAR_TYPE_WSTRING:
            text += toAnsi(v.wstringValue);
            break;
        case VAR_TYPE_OBJ:
            text += v.objValue;
            break;
        // VAR_TYPE_NONE writes its number with an empty value; appendParsed has no case for it, so
        // it does not come back when the text is read.
        default:
            break;
        }
        text += (i + 1 < items.size()) ? separator : endMark;
    }
    return text;
}

// Builds the CVar directly instead of going through Add: the kind from the text decides between
// string and object, not the way the value ends. An unknown kind adds nothing.
void CVarList::appendParsed(const std::string &item, int kind)
{
    switch (kind) {
    case VAR_TYPE_INT:
        items.emplace_back(stringToInt(item));
        break;
    case VAR_TYPE_FLOAT:
        items.emplace_back(floatFromText(item));
        break;
    case VAR_TYPE_STRING:
        items.emplace_back(item, false);
        break;
    case VAR_TYPE_WSTRING:
        items.emplace_back(fromAnsi(item));
        break;
    case VAR_TYPE_OBJ:
        items.emplace_back(item, true);
        break;
    default:
        break;
    }
}

// Appends to the values already held, so call Clear first to replace them. Text shorter than
// beginMark changes nothing.
void CVarList::FromString(const std::string &text)
{
    if (text.empty() || text.size() < beginMark.size())
        return;
    const std::string body = text.substr(beginMark.size());
    const size_t n = body.size();
    const size_t sepLen = separator.size();
    const size_t endLen = endMark.size();
    const size_t beginLen = beginMark.size();
    if (sepLen == 0 || endLen == 0)
        return;  // markers that cannot be found would never end the walk

    auto at = [&](size_t pos, const std::string &mark) {
        return pos + mark.size() <= n && body.compare(pos, mark.size(), mark) == 0;
    };

    std::string item;
    // No kind read yet: a body that starts with endMark reaches appendParsed with -1 and adds
    // nothing.
    int kind = -1;
    bool expectKind = true;
    size_t i = 0;
    // Each jump of i follows a match that at() kept inside body, so i stays at or below n and the
    // unsigned n - i cannot wrap. If the text runs out before endMark, the loop ends and the value
    // being collected is not appended.
    while (n - i >= sepLen && n - i >= endLen) {
        if (!at(i, separator)) {
            if (at(i, endMark)) {
                appendParsed(item, kind);
                return;
            }
            item += body[i];
            ++i;
            continue;
        }
        // Separators alternate in meaning: the first closes a kind, the next closes its value.
        if (expectKind) {
            kind = stringToInt(item);
            item.clear();
            expectKind = false;
            i += sepLen;
            if (kind == VAR_TYPE_OBJ && beginLen > 0 && at(i, beginMark)) {
                // A nested list: take everything up to its matching endMark.
                int depth = 1;
                // depth counts the beginMarks seen and is not lowered again; ends counts the
                // endMarks. The outer list closes when the two are equal, which also holds for
                // several nested lists side by side.
                int ends = 0;
                size_t j = i + beginLen;
                bool closed = false;
                while (j < n) {
                    if (at(j, beginMark)) {
                        ++depth;
                    } else if (at(j, endMark)) {
                        ++ends;
                        if (ends == depth) {
                            closed = true;
                            break;
                        }
                    }
                    ++j;
                }
                if (!closed)
                    return;  // unbalanced: the pending value is dropped
                // The item keeps its own markers, so it can be given to FromString later. In
                // 4!r!nbegin!0!r!n5!end!end, i is 5 and j stops at 17: 16 characters are taken and
                // i moves to 21, where the outer endMark closes the value.
                item = body.substr(i, j + endLen - i);
                i = j + endLen;
            }
        } else {
            appendParsed(item, kind);
            item.clear();
            expectKind = true;
            i += sepLen;
        }
    }
}

// The markers stay as they are; only the values go.
int CVarList::Clear()
{
    items.clear();
    return 1;
}

int CVarList::GetIntValue(int index) const
{
    // The index test must stay first: it keeps items[index] from being evaluated out of range.
    if (!validIndex(index) || items[index].type != VAR_TYPE_INT) {
        writeLog("GetIntValue 错误的参数\n");
        return -9999;
    }
    return items[index].intValue;
}

float CVarList::GetFloatValue(int index) const
{
    if (!validIndex(index) || items[index].type != VAR_TYPE_FLOAT) {
        writeLog("GetFloatValue 错误的参数\n");
        return -9999.0f;
    }
    return items[index].floatValue;
}

std::string CVarList::GetStringValue(int index) const
{
    if (!validIndex(index) || items[index].type != VAR_TYPE_STRING) {
        writeLog("GetStringValue 错误的参数\n");
        return std::string();
    }
    return items[index].stringValue;
}

std::u16string CVarList::GetWStringValue(int index) const
{
    if (!validIndex(index) || items[index].type != VAR_TYPE_WSTRING) {
        writeLog("GetStringValue 错误的参数\n");
        return std::u16string();
    }
    return items[index].wstringValue;
}

std::string CVarList::GetObjValue(int index) const
{
    if (!validIndex(index) || items[index].type != VAR_TYPE_OBJ) {
        writeLog("GetObjValue 错误的参数\n");
        return std::string();
    }
    return items[index].objValue;
}

CVar CVarList::GetVar(int index) const
{
    // A bad index gives an empty wide string value, so its type is VAR_TYPE_WSTRING and not
    // VAR_TYPE_NONE.
    if (!validIndex(index)) {
        writeLog("GetStringValue 错误的参数\n");
        return CVar(std::u16string());
    }
    return items[index];
}

void registerCVarListMetaType()
{
    qRegisterMetaType<CVarList>("CVarList");
}
