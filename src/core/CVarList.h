#pragma once

#include <QMetaType>
#include <string>
#include <vector>

// Kind of a CVar value.
enum VAR_TYPE : int
{
    VAR_TYPE_NONE = -1,
    VAR_TYPE_INT = 0,
    VAR_TYPE_FLOAT = 1,
    VAR_TYPE_STRING = 2,
    VAR_TYPE_WSTRING = 3,
    VAR_TYPE_OBJ = 4,
};

// One typed value of a CVarList. Only the field named by `type` carries
// meaning; the others stay zero or empty.
class CVar
{
public:
    CVar();
    explicit CVar(int value);
    explicit CVar(float value);
    CVar(const std::string &value, bool isObj);
    explicit CVar(const std::u16string &value);
    CVar(const CVar &other) = default;
    CVar &operator=(const CVar &other) = default;
    virtual ~CVar() = default;

    void Reset();

    int type = VAR_TYPE_NONE;
    int intValue = 0;
    float floatValue = 0.0f;
    std::string stringValue;
    std::u16string wstringValue;
    std::string objValue;  // text form of a nested CVarList
};

// Ordered list of typed values: the payload of every window event, worker
// request and worker answer. A plain value type; copies share nothing, so a
// list may cross threads by copy (queued signals, worker queues).
//
// The text form is beginMark, then "kind separator value" pairs joined by
// separator, then endMark. Nothing is escaped.
class CVarList
{
public:
    CVarList();
    CVarList(const CVarList &other) = default;
    CVarList &operator=(const CVarList &other) = default;

    virtual ~CVarList() = default;
    virtual CVarList &Add(const CVar &value);
    virtual CVarList &Add(const std::u16string &value);
    // A string that ends with endMark is stored as a nested object.
    virtual CVarList &Add(const std::string &value);
    virtual CVarList &Add(float value);
    virtual CVarList &Add(int value);
    virtual CVarList &Add(const CVarList &other);
    virtual std::string ToString() const;
    // Parses a text form and appends its values. Never reads outside `text`
    // and always ends; malformed text appends what was complete before it.
    virtual void FromString(const std::string &text);

    // Avoids binding string literals to the std::u16string or int overloads.
    CVarList &Add(const char *value) { return Add(std::string(value ? value : "")); }

    int Count() const { return static_cast<int>(items.size()); }
    int Clear();

    // Typed getters: a bad index or another kind logs the getter's message
    // and returns -9999 or an empty text. There is no conversion of kinds.
    int GetIntValue(int index) const;
    float GetFloatValue(int index) const;
    std::string GetStringValue(int index) const;
    std::u16string GetWStringValue(int index) const;
    std::string GetObjValue(int index) const;
    CVar GetVar(int index) const;

    std::vector<CVar> items;
    std::string endMark;
    std::string separator;
    std::string beginMark;

private:
    bool validIndex(int index) const { return index >= 0 && index < Count(); }
    void appendParsed(const std::string &item, int kind);
};

Q_DECLARE_METATYPE(CVarList)

// Registers CVarList under the name "CVarList" so that it can travel in
// queued connections. Safe to call more than once, from any thread.
void registerCVarListMetaType();
